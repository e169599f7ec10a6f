// JPEG2000: the codec object. Decoding reads the whole compressed input
// through Input_Read into host memory (OpenJPEG needs to know where the data
// ends, which the hooks cannot tell) and lets OpenJPEG decode it from there;
// GetPageInfo reads the header itself; encoding is in encoder.cpp.
#include <climits>
#include <new>

#include "frame/host.h"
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

int32_t JPEG2000::Decode() {
  using namespace ombrel;
  Output_Seek(0, 0);
  Input_Seek(0, 0);
  HostBlock input;
  size_t size = 0;
  if (!ReadWholeInput(*this, &input, &size)) return kNoMemory;

  JPEG2000_Fmt format = DetectFormat(input.data(), size);
  if (format == JPEG2000_FMT_UNKNOWN) return kNoImage;
  OpjCodec codec(opj_create_decompress(format == JPEG2000_FMT_JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return kNoImage;
  PrepareCodec(codec.get());
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return kNoImage;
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
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return kNoImage;
  stream.reset();
  codec.reset();
  input.Free();
  return WriteDecodedImage(*this, *image);
}
