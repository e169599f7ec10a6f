// Internal helpers of the JBIG2 image beside the exported DJBig2Image.
#pragma once

#include <cstdint>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// DJBig2Image::Compose done one pixel at a time: every pixel of the
// rectangle that lies inside both images is combined. The reference the
// byte-wise version is tested against.
// Whether an image of that size may be created: at most the pixel ceiling
// (JBig2PixelCeiling), and its rows, padded to 32 bits, at most twice the
// ceiling in memory (plus 64 KiB). The second rule refuses only images
// narrower than 33 pixels and tens of millions of rows tall, which no page
// holds and damaged data ask for.
bool ImageSizeAllowed(uint64_t width, uint64_t height);

void ComposePlain(DJBig2Image& dst, const DJBig2Image& src, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t sourceX, int32_t sourceY, int32_t op);

}  // namespace jbig2
}  // namespace ombrel
