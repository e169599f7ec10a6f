// Little CMS and ISA-L for the Release tool, loaded when a file first needs
// them instead of at every start.
//
// Both exist only as shared libraries on Debian, and loading them (finding,
// mapping, relocating) is a good part of the start of a process that then
// decodes a small page in a fraction of a millisecond. Only JPEG 2000 images
// with an ICC profile need Little CMS, only Flate decoding needs ISA-L; so
// the tool defines the few functions of theirs the library calls, and each
// looks the real one up in the library, opened on the first call. The
// library itself (libombrel, static or shared) is unchanged and links both
// as before: this file is part of the statically linked tool only (see
// tools/CMakeLists.txt), and --as-needed leaves the two out of its list of
// libraries while these definitions cover every call.
//
// When a library cannot be loaded the tool says so on standard error, once,
// and goes on without it: an image with an ICC profile then fails to
// convert (cmsCreateContext gives null, which the library reports as a
// failed conversion), and Flate streams are inflated by zlib alone (ISA-L's
// inflate gives an error at once, which hands the stream to zlib).
#include <dlfcn.h>
#include <lcms2.h>
#if OMBREL_HAVE_ISAL
#include <isa-l.h>
#include <zlib.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

class LazyLibrary {
 public:
  LazyLibrary(const char* soname, const char* name, const char* without)
      : m_soname(soname), m_name(name), m_without(without) {}

  // The library's own definition of `symbol`, or null when the library (or
  // the symbol) cannot be had. The first call opens the library.
  void* Find(const char* symbol) {
    void* handle = Handle();
    void* found = handle ? dlsym(handle, symbol) : nullptr;
    if (handle && !found) Complain(dlerror());
    return found;
  }
  bool Loaded() const { return m_loaded.load(std::memory_order_acquire); }

 private:
  void* Handle() {
    std::call_once(m_once, [this] {
      m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
      if (!m_handle) Complain(dlerror());
      m_loaded.store(m_handle != nullptr, std::memory_order_release);
    });
    return m_handle;
  }
  void Complain(const char* why) {
    if (m_complained.exchange(true)) return;
    std::fprintf(stderr, "ombrel: %s (%s) cannot be loaded: %s; %s\n", m_name, m_soname,
                 why ? why : "unknown reason", m_without);
  }

  const char* const m_soname;
  const char* const m_name;
  const char* const m_without;
  std::once_flag m_once;
  void* m_handle = nullptr;
  std::atomic<bool> m_loaded{false};
  std::atomic<bool> m_complained{false};
};

LazyLibrary& LittleCms() {
  static LazyLibrary library(OMBREL_LCMS_SONAME, "Little CMS",
                             "images with an ICC profile cannot be converted");
  return library;
}

#if OMBREL_HAVE_ISAL
LazyLibrary& IsaL() {
  static LazyLibrary library(OMBREL_ISAL_SONAME, "ISA-L", "inflating with zlib alone");
  return library;
}
#endif

// The real function `name` of `library` with the type of `Function`,
// looked up once.
template <typename Function>
Function Real(LazyLibrary& library, const char* name) {
  return reinterpret_cast<Function>(library.Find(name));
}

}  // namespace

extern "C" {

// Little CMS: a context is the first thing the library asks for; without
// one nothing else is called.
cmsContext cmsCreateContext(void* plugin, void* userData) {
  static const auto real = Real<decltype(&cmsCreateContext)>(LittleCms(), "cmsCreateContext");
  return real ? real(plugin, userData) : nullptr;
}

void cmsDeleteContext(cmsContext context) {
  static const auto real = Real<decltype(&cmsDeleteContext)>(LittleCms(), "cmsDeleteContext");
  if (real) real(context);
}

cmsHPROFILE cmsOpenProfileFromMemTHR(cmsContext context, const void* bytes, cmsUInt32Number size) {
  static const auto real =
      Real<decltype(&cmsOpenProfileFromMemTHR)>(LittleCms(), "cmsOpenProfileFromMemTHR");
  return real ? real(context, bytes, size) : nullptr;
}

cmsColorSpaceSignature cmsGetColorSpace(cmsHPROFILE profile) {
  static const auto real = Real<decltype(&cmsGetColorSpace)>(LittleCms(), "cmsGetColorSpace");
  return real ? real(profile) : cmsColorSpaceSignature{};
}

cmsHPROFILE cmsCreate_sRGBProfileTHR(cmsContext context) {
  static const auto real =
      Real<decltype(&cmsCreate_sRGBProfileTHR)>(LittleCms(), "cmsCreate_sRGBProfileTHR");
  return real ? real(context) : nullptr;
}

cmsHTRANSFORM cmsCreateTransformTHR(cmsContext context, cmsHPROFILE input,
                                    cmsUInt32Number inputFormat, cmsHPROFILE output,
                                    cmsUInt32Number outputFormat, cmsUInt32Number intent,
                                    cmsUInt32Number flags) {
  static const auto real =
      Real<decltype(&cmsCreateTransformTHR)>(LittleCms(), "cmsCreateTransformTHR");
  return real ? real(context, input, inputFormat, output, outputFormat, intent, flags) : nullptr;
}

cmsBool cmsCloseProfile(cmsHPROFILE profile) {
  static const auto real = Real<decltype(&cmsCloseProfile)>(LittleCms(), "cmsCloseProfile");
  return real ? real(profile) : FALSE;
}

void cmsDeleteTransform(cmsHTRANSFORM transform) {
  static const auto real = Real<decltype(&cmsDeleteTransform)>(LittleCms(), "cmsDeleteTransform");
  if (real) real(transform);
}

void cmsDoTransform(cmsHTRANSFORM transform, const void* input, void* output,
                    cmsUInt32Number size) {
  static const auto real = Real<decltype(&cmsDoTransform)>(LittleCms(), "cmsDoTransform");
  if (real) real(transform, input, output, size);
}

// --version asks for the version without an image to convert: the one the
// tool was built with, until the library has been loaded for a file.
int cmsGetEncodedCMMversion(void) {
  if (!LittleCms().Loaded()) return LCMS_VERSION;
  static const auto real =
      Real<decltype(&cmsGetEncodedCMMversion)>(LittleCms(), "cmsGetEncodedCMMversion");
  return real ? real() : LCMS_VERSION;
}

#if OMBREL_HAVE_ISAL
// ISA-L: without the library its inflate fails at once, before it moves
// anything, and the stream goes to zlib.
void isal_inflate_init(struct inflate_state* state) {
  static const auto real = Real<decltype(&isal_inflate_init)>(IsaL(), "isal_inflate_init");
  if (real)
    real(state);
  else
    std::memset(state, 0, sizeof *state);  // a state the caller may read
}

void isal_inflate_reset(struct inflate_state* state) {
  static const auto real = Real<decltype(&isal_inflate_reset)>(IsaL(), "isal_inflate_reset");
  if (real) real(state);
}

int isal_inflate_set_dict(struct inflate_state* state, uint8_t* dict, uint32_t length) {
  static const auto real = Real<decltype(&isal_inflate_set_dict)>(IsaL(), "isal_inflate_set_dict");
  return real ? real(state, dict, length) : ISAL_INVALID_STATE;
}

int isal_inflate(struct inflate_state* state) {
  static const auto real = Real<decltype(&isal_inflate)>(IsaL(), "isal_inflate");
  return real ? real(state) : ISAL_INVALID_BLOCK;
}

uint32_t isal_adler32(uint32_t init, const unsigned char* bytes, uint64_t length) {
  static const auto real = Real<decltype(&isal_adler32)>(IsaL(), "isal_adler32");
  if (real) return real(init, bytes, length);
  // The same sum from zlib, in pieces it can take.
  uLong sum = init;
  while (length > 0) {
    const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    sum = adler32(sum, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(sum);
}
#endif

}  // extern "C"
