// DJBIGDecoder: JBIG1 decoding over JBIG-KIT's libjbig (2.x).
//
// The object holds libjbig's decoder state by value and maps each member onto
// one libjbig call. Four things differ from the libjbig interface underneath:
//
// - Result numbering. libjbig 2.x returns the error class in bits 4..7 and a
//   detail number in bits 0..3, and its classes are ordered differently from
//   the 1.x series. Decode_in answers with the 1.x numbers that callers of
//   this class know (DJBIGDecoder::Result).
// - Sizes before any data. libjbig 2.x answers 0 for width and height while
//   no layer is available; this class answers -1.
// - Memory. libjbig allocates its buffers with malloc and aborts the process
//   when an allocation fails. Before the last byte of the bi-level image
//   header reaches it, the planes the header announces are asked of the host
//   allocator (and given back at once); when they cannot be had, Decode_in
//   answers kNoMemory and the header is not passed on.
// - Failures stay. libjbig's state is not fit to be driven on after it has
//   reported an error (a header rejected late leaves it half set up), so
//   after a failure Decode_in answers the same code without calling it.
//
// Copies share the plane and line buffers (libjbig's state is a tree of
// malloc'ed arrays that cannot be duplicated from the outside). The objects
// sharing one set of buffers are linked in a ring, and only the last of them
// to go frees the buffers.
#include "ombrel/jbig1.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "frame/damage_report.h"

namespace {

// libjbig 2.x error classes (JBG_E* >> 4) to the 1.x numbering.
int32_t ToClassicResult(int code) {
  static constexpr int32_t kByClass[16] = {
      DJBIGDecoder::kComplete,       DJBIGDecoder::kInterrupted,
      DJBIGDecoder::kNeedMore,       DJBIGDecoder::kNoMemory,
      DJBIGDecoder::kAborted,        DJBIGDecoder::kUnknownMarker,
      DJBIGDecoder::kInvalid,        DJBIGDecoder::kNotImplemented,
      DJBIGDecoder::kNotContinued,   DJBIGDecoder::kInvalid,
      DJBIGDecoder::kInvalid,        DJBIGDecoder::kInvalid,
      DJBIGDecoder::kInvalid,        DJBIGDecoder::kInvalid,
      DJBIGDecoder::kInvalid,        DJBIGDecoder::kInvalid};
  return kByClass[(static_cast<unsigned>(code) >> 4) & 0x0F];
}

constexpr unsigned long kNoLimit = 0xFFFFFFFFUL;
constexpr uint32_t kHeaderSize = 20;
// Images of more pixels (width x height x planes) are refused before libjbig
// sees their header: it aborts the process when an allocation fails.
std::atomic<uint64_t> g_pixelCeiling{uint64_t{1} << 31};

uint32_t BigEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
constexpr int kDefaultMaxLayers = 256;

// libjbig leaves some fields unset until a header is accepted, and a header
// it rejects late leaves them so; starting from zero keeps them null.
void InitState(jbg_dec_state* state) {
  std::memset(state, 0, sizeof(*state));
  jbg_dec_init(state);
}

void ResetLimits(jbg_dec_state* state) {
  state->xmax = kNoLimit;
  state->ymax = kNoLimit;
  state->dmax = kDefaultMaxLayers;
}

}  // namespace

DJBIGDecoder::DJBIGDecoder()
    : m_header(), m_failure(kComplete), m_sharePrev(this), m_shareNext(this), m_lastResult(kNeedMore),
      m_cutShown(false) {
  InitState(&m_state);
  ResetLimits(&m_state);
}

DJBIGDecoder::~DJBIGDecoder() { Release(); }

DJBIGDecoder::DJBIGDecoder(const DJBIGDecoder& other)
    : m_header(), m_failure(kComplete), m_sharePrev(this), m_shareNext(this), m_lastResult(kNeedMore),
      m_cutShown(false) {
  InitState(&m_state);
  *this = other;
}

DJBIGDecoder& DJBIGDecoder::operator=(const DJBIGDecoder& other) {
  if (this == &other) return *this;
  Release();
  std::memcpy(&m_state, &other.m_state, sizeof(m_state));
  std::memcpy(m_header, other.m_header, sizeof(m_header));
  m_failure = other.m_failure;
  m_lastResult = other.m_lastResult;
  m_cutShown = other.m_cutShown;
  // Join the other object's ring.
  DJBIGDecoder* source = const_cast<DJBIGDecoder*>(&other);
  m_sharePrev = source;
  m_shareNext = source->m_shareNext;
  source->m_shareNext->m_sharePrev = this;
  source->m_shareNext = this;
  return *this;
}

void DJBIGDecoder::Release() {
  if (m_shareNext == this) {
    jbg_dec_free(&m_state);
  } else {
    m_sharePrev->m_shareNext = m_shareNext;
    m_shareNext->m_sharePrev = m_sharePrev;
    m_sharePrev = m_shareNext = this;
  }
  // The buffers now belong to someone else or are gone; start afresh.
  InitState(&m_state);
  m_failure = kComplete;
  m_lastResult = kNeedMore;
  m_cutShown = false;
  ResetLimits(&m_state);
}

void DJBIGDecoder::SetMaxSize(uint32_t width, uint32_t height) {
  if (width != 0) m_state.xmax = width;
  if (height != 0) m_state.ymax = height;
}

int DJBIGDecoder::Decode_pscd(unsigned char* data, uint32_t length, uint32_t* used) {
  size_t consumed = 0;
  int code = jbg_dec_in(&m_state, data, length, &consumed);
  *used = static_cast<uint32_t>(consumed);
  return code;
}

namespace ombrel {
uint64_t Jbig1PixelCeiling() { return g_pixelCeiling.load(std::memory_order_relaxed); }
void SetJbig1PixelCeiling(uint64_t pixels) {
  g_pixelCeiling.store(pixels, std::memory_order_relaxed);
}
}  // namespace ombrel

bool DJBIGDecoder::PlanesFit() const {
  // Header: DL, D, P, fill, XD, YD, L0, MX, MY, order, options.
  const uint64_t layers = m_header[1];
  const uint64_t planes = m_header[2];
  const uint64_t width = BigEndian32(m_header + 4);
  const uint64_t height = BigEndian32(m_header + 8);
  // The full-size planes, and the half-size ones of the layer below.
  const uint64_t ceiling = g_pixelCeiling.load(std::memory_order_relaxed);
  if (height && width > ceiling / height) return false;
  if (planes && width * height > ceiling / planes) return false;
  uint64_t bytes = (width + 7) / 8 * height;
  if (layers > 0) bytes += ((width + 1) / 2 + 7) / 8 * ((height + 1) / 2);
  bytes *= planes;
  if (bytes == 0) return true;  // libjbig rejects such headers itself
  if (bytes > std::numeric_limits<size_t>::max()) return false;
  void* probe = MKallocI(static_cast<size_t>(bytes), ombrel::kAllocationTag);
  MKfree(probe);
  return probe != nullptr;
}

int32_t DJBIGDecoder::Decode_in(unsigned char* data, uint32_t length, uint32_t* count) {
  if (m_failure != kComplete) {
    if (count) *count = 0;
    return m_failure;
  }
  if (m_state.bie_len < kHeaderSize && length > 0) {
    uint32_t have = static_cast<uint32_t>(m_state.bie_len);
    uint32_t take = length < kHeaderSize - have ? length : kHeaderSize - have;
    std::memcpy(m_header + have, data, take);
    if (have + take == kHeaderSize && !PlanesFit()) {
      if (count) *count = 0;
      return m_failure = kNoMemory;
    }
  }
  uint32_t used = 0;
  int32_t result = ToClassicResult(Decode_pscd(data, length, &used));
  if (count) *count = used;
  // After an interruption at the limits the next call goes on decoding the
  // following layers.
  if (result == kInterrupted) ResetLimits(&m_state);
  // Bytes after a complete entity change nothing; an interruption or a
  // complete image stays what the data came to.
  if (length > 0 || m_lastResult == kNeedMore) m_lastResult = result;
  if (result > kNeedMore) {
    m_failure = result;
    // Damage of the data (not a missing feature or memory): whatever was
    // decoded before it is all there is.
    if (result != kNotImplemented && result != kNoMemory)
      ombrel::ReportDamage({ombrel::damage_codec::kJbig1, ombrel::DamageSeverity::kIncomplete,
                            ombrel::DamagePlace::kNone, 0, Describe(result)});
  }
  return result;
}

int32_t DJBIGDecoder::EndOfData() {
  if (m_failure != kComplete) return m_failure;
  if (m_lastResult != kNeedMore) return m_lastResult;  // complete, or stopped at a layer
  ShowCutImage();
  ombrel::ReportDamage({ombrel::damage_codec::kJbig1, ombrel::DamageSeverity::kIncomplete,
                        ombrel::DamagePlace::kNone, 0, Describe(kNeedMore)});
  return kNeedMore;
}

const char* DJBIGDecoder::Describe(int32_t result) {
  switch (result) {
    case kComplete: return "the image entity is complete";
    case kInterrupted: return "decoding stopped at a layer within the size limits";
    case kNeedMore: return "the data end before the image is complete";
    case kNoMemory: return "not enough memory";
    case kAborted: return "the data contain an abort marker";
    case kUnknownMarker: return "the data contain an unknown marker segment";
    case kNotContinued: return "the data do not start a new image";
    case kInvalid: return "the data are not valid JBIG1";
    case kNotImplemented: return "the image uses a feature this decoder lacks";
    default: return "decoding failed";
  }
}

// libjbig shows a layer only once its last stripe is done, so a cut
// single-layer image would show nothing. Its rows are decoded straight into
// the layer's plane, though: for one plane and one layer, the stripes done
// (the stripe loop is then the only one that moves) and the lines done of
// the current stripe are the rows there; the rest of the plane is cleared.
void DJBIGDecoder::ShowCutImage() {
  if (HasImage() || m_state.bie_len < kHeaderSize || m_state.d != 0 || m_state.planes != 1 || !m_state.lhp[0] ||
      !m_state.lhp[0][0])
    return;
  const uint64_t stripe = uint64_t{m_state.ii[0]} + m_state.ii[1] + m_state.ii[2];
  uint64_t rows = stripe * m_state.l0 + m_state.i;
  if (rows > m_state.yd) rows = m_state.yd;
  const uint64_t stride = (uint64_t{m_state.xd} + 7) / 8;
  std::memset(m_state.lhp[0][0] + rows * stride, 0, static_cast<size_t>((m_state.yd - rows) * stride));
  m_cutShown = true;
}

bool DJBIGDecoder::HasImage() const {
  // The plane arrays exist once libjbig has accepted a header.
  return m_state.lhp[0] && m_state.lhp[1] && jbg_dec_getimage(&m_state, 0) != nullptr;
}

unsigned char* DJBIGDecoder::GetImage(int32_t plane) {
  if (m_cutShown && plane == 0) return m_state.lhp[0][0];
  if (plane < 0 || plane >= m_state.planes || !HasImage()) return nullptr;
  return jbg_dec_getimage(&m_state, plane);
}

unsigned char** DJBIGDecoder::GetImage() {
  if (m_cutShown) return m_state.lhp[0];
  if (!HasImage()) return nullptr;
  // The state keeps the layers alternately in lhp[0] and lhp[1]; the array
  // wanted is the one whose first plane libjbig reports as current.
  unsigned char* first = jbg_dec_getimage(&m_state, 0);
  for (unsigned char** planes : m_state.lhp) {
    if (planes && planes[0] == first) return planes;
  }
  return nullptr;
}

int32_t DJBIGDecoder::GetWidth() {
  if (m_cutShown) return static_cast<int32_t>(m_state.xd);
  return HasImage() ? static_cast<int32_t>(jbg_dec_getwidth(&m_state)) : -1;
}

int32_t DJBIGDecoder::GetHeight() {
  if (m_cutShown) return static_cast<int32_t>(m_state.yd);
  return HasImage() ? static_cast<int32_t>(jbg_dec_getheight(&m_state)) : -1;
}

DJbigCodec::DJbigCodec() = default;
DJbigCodec::~DJbigCodec() = default;
