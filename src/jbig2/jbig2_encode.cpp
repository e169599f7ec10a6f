// JBIG2Encode: raw rows (1 = white, as PDF stores them) from a host stream to
// an embedded JBIG2 stream - page information and the page's region
// segments, sequential, without file header or end-of-file segment.
#include "frame/host.h"
#include "ombrel/jbig2.h"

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
    uint32_t got = 0;
    result = ombrel::ReadWithRetry(in, image.Row(y), rowBytes, &got);
    // Input that ends inside the page leaves rows without pixels: refused
    // rather than coding undefined bytes.
    if (result == DS_E_END_OF_DATA) return ombrel::kCodecFailedF4;
    if (result < 0) return result;
  }
  image.Invert();

  DJbig2Codec codec;
  codec.InitEncoder(mode << 4);
  result = codec.AddPage(&image);
  if (result < 0) return result;
  image.Destroy();
  return codec.Encode(out, 0x1000);
}
