// JPEG2000: the codec object. Decoding reads the whole compressed input
// through Input_Read into host memory (OpenJPEG needs to know where the data
// ends, which the hooks cannot tell) and lets OpenJPEG decode it from there;
// GetPageInfo reads the header itself; encoding is in encoder.cpp.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/damage_report.h"
#include "frame/host.h"
#include "jpeg2000/cut_repair.h"
#include "jpeg2000/header_info.h"
#include "jpeg2000/image_writer.h"
#include "jpeg2000/openjpeg_glue.h"
#include "jpeg2000/settings.h"

int32_t JPEG2000::Input_Read(char*, int32_t) { return 0; }
int32_t JPEG2000::Input_Seek(int32_t, int32_t) { return 0; }
int32_t JPEG2000::Output_Write(char*, int32_t) { return 0; }
int32_t JPEG2000::Output_Seek(int32_t, int32_t) { return 0; }
JPEG2000::~JPEG2000() = default;

namespace ombrel {
namespace {

constexpr size_t kFirstReadSize = 64 * 1024;

// Reads through Input_Read until it reports nothing more. False when memory
// runs out.
bool ReadWholeInput(JPEG2000& codec, HostBlock* block, size_t* size) {
  size_t used = 0;
  if (!block->Allocate(kFirstReadSize)) return false;
  for (;;) {
    if (used == block->size()) {
      if (block->size() > SIZE_MAX / 2 || !block->Resize(block->size() * 2)) return false;
    }
    size_t room = block->size() - used;
    int32_t ask = static_cast<int32_t>(room < INT32_MAX ? room : INT32_MAX);
    int32_t got = codec.Input_Read(reinterpret_cast<char*>(block->data() + used), ask);
    if (got <= 0) break;
    used += static_cast<size_t>(got > ask ? ask : got);
  }
  *size = used;
  return true;
}

// What OpenJPEG warned about in one decode of the data. Each warning is a
// place of damaged data (the intact files of every encoder we test against
// raise none); they are reported once it is known which decode's image is
// used.
struct DecodeDamage {
  static constexpr uint32_t kKept = 8;
  static constexpr size_t kLength = 160;
  uint32_t count = 0;
  char messages[kKept][kLength];
};

void CollectWarning(const char* message, void* user) {
  DecodeDamage& damage = *static_cast<DecodeDamage*>(user);
  if (damage.count < DecodeDamage::kKept) {
    char* kept = damage.messages[damage.count];
    size_t length = 0;
    // OpenJPEG ends its messages with a line end.
    while (message[length] && message[length] != '\n' && length + 1 < DecodeDamage::kLength) {
      kept[length] = message[length];
      ++length;
    }
    kept[length] = '\0';
  }
  ++damage.count;
}

void ReportWarnings(const DecodeDamage& damage) {
  const uint32_t kept = damage.count < DecodeDamage::kKept ? damage.count : DecodeDamage::kKept;
  for (uint32_t i = 0; i < kept; ++i)
    ReportDamage(DamageRecord{damage_codec::kJpx, DamageSeverity::kIncomplete, DamagePlace::kNone,
                              0, damage.messages[i]});
  if (damage.count > kept) {
    char text[64];
    std::snprintf(text, sizeof text, "%u more OpenJPEG warnings", damage.count - kept);
    ReportDamage(DamageRecord{damage_codec::kJpx, DamageSeverity::kIncomplete, DamagePlace::kNone,
                              0, text});
  }
}

bool WithinCeiling(const opj_image_t& image) {
  uint64_t width = image.x1 > image.x0 ? image.x1 - image.x0 : 0;
  uint64_t height = image.y1 > image.y0 ? image.y1 - image.y0 : 0;
  uint64_t ceiling = Jpeg2000SampleCeiling();
  if (width == 0 || height == 0) return false;
  if (width > ceiling / height) return false;
  return width * height <= ceiling / (image.numcomps ? image.numcomps : 1);
}

}  // namespace
}  // namespace ombrel

JPEG2000_Fmt JPEG2000::GetFormat() {
  uint8_t head[12];
  int32_t have = 0;
  while (have < static_cast<int32_t>(sizeof head)) {
    int32_t got = Input_Read(reinterpret_cast<char*>(head + have), sizeof head - have);
    if (got <= 0) break;
    have += got;
  }
  return ombrel::DetectFormat(head, static_cast<size_t>(have));
}

int32_t JPEG2000::GetPageInfo(uint16_t* components, uint32_t* height, uint32_t* width,
                              uint8_t* storedBitDepth, uint32_t* colourSpace, int32_t* codeStream) {
  ombrel::HostBlock record(sizeof(ombrel::JP2HeaderInfo));
  if (!record) return ombrel::kNoImage;
  ombrel::JP2HeaderInfo* info = new (record.data()) ombrel::JP2HeaderInfo();
  if (ombrel::JP2_ReadHeaderInfo(*this, info) < 0) return ombrel::kNoImage;
  *width = info->width;
  *height = info->height;
  *colourSpace = info->colourSpace;
  *codeStream = info->codeStream;
  // Report what Decode writes: B, G, R triples for sRGB data and for three
  // or more components, one byte per pixel for grey with or without an
  // extra channel.
  if (info->colourSpace == ombrel::kJp2Srgb || info->components >= 3) {
    *components = 3;
    *storedBitDepth = 7;
  } else {
    *components = 1;
    *storedBitDepth = info->storedBitDepth;
  }
  return ombrel::kImageSuccess;
}

namespace ombrel {
namespace {

// One decode of the whole data with the palette flag as asked, of the first
// `layers` quality layers (0: all); `layersInStream`, when given, receives
// how many the stream has.
DSResult DecodeOnce(const HostBlock& input, size_t size, JPEG2000_Fmt format, bool indices,
                    uint32_t layers, DecodeDamage* damage, OpjImage* decoded,
                    uint32_t* layersInStream = nullptr) {
  OpjCodec codec(opj_create_decompress(format == JPEG2000_FMT_JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return kNoImage;
  PrepareCodec(codec.get());
  opj_set_warning_handler(codec.get(), CollectWarning, damage);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (indices) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  parameters.cp_layer = layers;
  if (!opj_setup_decoder(codec.get(), &parameters)) return kNoImage;
  // OpenJPEG's strict mode stays on: cut data are made whole before (see
  // cut_repair.h), and damaged data it cannot read are refused.
  ApplyThreads(codec.get());

  MemorySource source;
  source.data = input.data();
  source.size = size;
  OpjStream stream = MakeMemoryReadStream(&source);
  if (!stream) return kNoMemory;
  opj_image_t* header = nullptr;
  bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
  OpjImage image(header);
  if (!headerRead || !image) return kNoImage;
  if (image->numcomps > 64) return kUnsupportedParameters;
  // Refuse huge declared sizes before OpenJPEG allocates for them.
  if (!WithinCeiling(*image)) return kNoImage;
  if (layersInStream) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
    *layersInStream = info ? info->m_default_tile_info.numlayers : 0;
    opj_destroy_cstr_info(&info);
  }
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return kNoImage;
  *decoded = std::move(image);
  return kImageSuccess;
}

// Whether two decoded images have the same components of the same sizes,
// all with samples.
bool SameGeometry(const opj_image_t& a, const opj_image_t& b) {
  if (a.numcomps != b.numcomps || !a.comps || !b.comps) return false;
  for (uint32_t c = 0; c < a.numcomps; ++c) {
    const opj_image_comp_t& x = a.comps[c];
    const opj_image_comp_t& y = b.comps[c];
    if (x.w != y.w || x.h != y.h || !x.data || !y.data) return false;
  }
  return true;
}

// Whether two decodes of the same header agree sample for sample.
bool SameSamples(const opj_image_t& a, const opj_image_t& b) {
  if (!SameGeometry(a, b)) return false;
  for (uint32_t c = 0; c < a.numcomps; ++c) {
    const opj_image_comp_t& x = a.comps[c];
    const opj_image_comp_t& y = b.comps[c];
    if (std::memcmp(x.data, y.data, sizeof(OPJ_INT32) * x.w * static_cast<size_t>(x.h)) != 0)
      return false;
  }
  return true;
}

// A cut stream decoded from its repair (filled with kFillerA) in `image`.
// The samples spoilt by the packet cut part-way are those a second filler
// changes; they are taken from the decode of the most quality layers in
// which the two fillers agree (the cut packet not among them). Returns the
// layers that decode has, 0 when nothing was patched.
uint32_t PatchCutPacket(const CodeStreamCut& cut, HostBlock* input, size_t size,
                        JPEG2000_Fmt format, bool indices, uint32_t layers, opj_image_t* image) {
  // Real streams have a few dozen layers at most; a damaged count is not
  // worth the decodes.
  constexpr uint32_t kMostLayers = 64;
  if (layers < 2 || layers > kMostLayers) return 0;
  DecodeDamage ignored;
  OpjImage other;
  Refill(cut, input, kFillerB);
  const bool decoded = DecodeOnce(*input, size, format, indices, 0, &ignored, &other) == kImageSuccess;
  if (!decoded || SameSamples(*image, *other)) return 0;
  // The cut packet belongs to one layer: a decode of fewer layers than
  // that is clean, one of as many or more is not. Binary search, so that a
  // stream claiming thousands of layers costs a few decodes, not thousands.
  uint32_t low = 1, high = layers > 0 ? layers - 1 : 0, best = 0;
  OpjImage clean;
  while (low <= high) {
    const uint32_t middle = low + (high - low) / 2;
    OpjImage a, b;
    Refill(cut, input, kFillerA);
    if (DecodeOnce(*input, size, format, indices, middle, &ignored, &a) != kImageSuccess) break;
    Refill(cut, input, kFillerB);
    if (DecodeOnce(*input, size, format, indices, middle, &ignored, &b) != kImageSuccess) break;
    if (SameSamples(*a, *b)) {
      best = middle;
      clean = std::move(a);
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (best == 0 || !SameGeometry(*image, *other) || !SameGeometry(*image, *clean)) return 0;
  for (uint32_t c = 0; c < image->numcomps; ++c) {
    OPJ_INT32* target = image->comps[c].data;
    const OPJ_INT32* spoilt = other->comps[c].data;
    const OPJ_INT32* from = clean->comps[c].data;
    const size_t samples = image->comps[c].w * static_cast<size_t>(image->comps[c].h);
    for (size_t i = 0; i < samples; ++i)
      if (target[i] != spoilt[i]) target[i] = from[i];
  }
  return best;
}

}  // namespace
}  // namespace ombrel

int32_t JPEG2000::Decode() {
  using namespace ombrel;
  m_damageCount = 0;
  m_writtenComponents = 0;
  Output_Seek(0, 0);
  Input_Seek(0, 0);
  HostBlock input;
  size_t size = 0;
  if (!ReadWholeInput(*this, &input, &size)) return kNoMemory;

  JPEG2000_Fmt format = DetectFormat(input.data(), size);
  if (format == JPEG2000_FMT_UNKNOWN) return kNoImage;
  // A code stream cut inside a tile-part is made whole: the missing bytes
  // become empty packets, so the image decodes at the quality that arrived.
  const CodeStreamCut cut = FindCut(input.data(), size);
  if (!RepairCut(cut, &input, &size, kFillerA)) return kNoMemory;
  DecodeDamage damage;
  OpjImage image;
  uint32_t layers = 0;
  DSResult code = DecodeOnce(input, size, format, m_paletteIndices, 0, &damage, &image, &layers);
  if (code != kImageSuccess) return code;
  uint32_t patchedFrom = 0;
  if (cut.cut)
    patchedFrom = PatchCutPacket(cut, &input, size, format, m_paletteIndices, layers, image.get());
  input.Free();
  m_damageCount = damage.count;
  if (cut.cut) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "the code stream is cut: %llu of %llu bytes, the rest decoded as empty packets",
                  static_cast<unsigned long long>(cut.present),
                  static_cast<unsigned long long>(cut.whole));
    ReportDamage(DamageRecord{damage_codec::kJpx, DamageSeverity::kIncomplete, DamagePlace::kByte,
                              cut.present, text});
    ++m_damageCount;
    if (patchedFrom != 0) {
      std::snprintf(text, sizeof text,
                    "the area of the image the cut packet covers is from %u of %u quality layers",
                    patchedFrom, layers);
      ReportDamage(DamageRecord{damage_codec::kJpx, DamageSeverity::kIncomplete,
                                DamagePlace::kByte, cut.present, text});
      ++m_damageCount;
    }
  }
  ReportWarnings(damage);
  m_writtenComponents = ombrel::WrittenComponents(*image);
  const DSResult written = WriteDecodedImage(*this, *image, m_colourSpaceOrder);
  if (written == kImageSuccess && m_damageCount > 0) return kCodecWarning;
  return written;
}
