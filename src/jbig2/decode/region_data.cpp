// The size checks shared by the region decoders.
#include "jbig2/decode/region_data.h"

namespace ombrel {
namespace jbig2 {

int32_t CreateRegionImage(DJBig2Image** image, uint32_t width, uint32_t height) {
  *image = nullptr;
  if (uint64_t{width} * height > JBig2PixelCeiling()) return kImageTooLarge;
  DJBig2Image* created = new DJBig2Image;
  if (!created) return kNoMemory;
  if (!created->Create(width, height)) {
    delete created;
    return kNoMemory;
  }
  *image = created;
  return 0;
}

}  // namespace jbig2
}  // namespace ombrel
