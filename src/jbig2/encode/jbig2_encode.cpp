// JBIG2Encode: raw rows (1 = white, as PDF stores them) from a host stream to
// an embedded JBIG2 stream - page information and the page's region
// segments, sequential, without file header or end-of-file segment.
#include <cstring>

#include "frame/host.h"
#include "frame/stream_read.h"
#include "jbig2/encode/codec_encode.h"
#include "ombrel/jbig2.h"

namespace {
// To JBIG2 polarity (1 = black), eight bytes a step.
void InvertRow(uint8_t* row, uint32_t count) {
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, row + i, sizeof word);
    word = ~word;
    std::memcpy(row + i, &word, sizeof word);
  }
  for (; i < count; ++i) row[i] = static_cast<uint8_t>(~row[i]);
}
}  // namespace

DSResult JBIG2Encode(DSIO* out, DSIO* in, uint32_t width, uint32_t height, uint32_t,
                     uint32_t mode) {
  const int64_t size = in->GetDataSize();
  if (DSFailed(size)) return DSHighHalf(size);
  DSResult result = ombrel::SeekTo(in, 0);
  if (result < 0) return result;

  if (uint64_t{width} * height > JBig2PixelCeiling()) return ombrel::kImageTooLarge;
  DJBig2Image image;
  if (!image.Create(width, height)) return ombrel::kNoMemory;
  const uint32_t rowBytes = (width + 7) / 8;
  for (uint32_t y = 0; y < height && rowBytes; ++y) {
    uint8_t* row = image.Row(y);
    // Every byte of the row, in whatever pieces the stream gives it.
    result = ombrel::ReadPiece(in, row, rowBytes, ombrel::ReadRule::kFill).code;
    // Input that ends inside the page leaves rows without pixels: refused
    // rather than coding undefined bytes.
    if (result == DS_E_END_OF_DATA) return ombrel::kCodecFailedF4;
    if (result < 0) return result;
    InvertRow(row, rowBytes);  // while the row is in the cache
  }

  DJbig2Codec codec;
  // Mode bits 0-3 become the page coding mode, bit 4 the end-of-page option.
  codec.InitEncoder(mode << DJbig2Codec::kPageModeShift);
  // The codec takes the pixels over: the page is never held twice.
  result = ombrel::jbig2::AddPageTakingPixels(&codec, &image);
  if (result < 0) return result;
  return codec.Encode(out, DJbig2Codec::kSequential);  // embedded: no file header
}
