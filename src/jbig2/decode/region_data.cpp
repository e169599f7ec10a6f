// The size checks shared by the region decoders.
#include "jbig2/decode/region_data.h"

#include <utility>

#include "jbig2/model/image.h"

namespace ombrel {
namespace jbig2 {

int32_t CreateRegionImage(Owned<DJBig2Image>* image, uint32_t width, uint32_t height) {
  image->reset();
  if (!ImageSizeAllowed(width, height)) return kImageTooLarge;
  Owned<DJBig2Image> created = MakeOwned<DJBig2Image>();
  if (!created || !created->Create(width, height)) return kNoMemory;
  *image = std::move(created);
  return 0;
}

}  // namespace jbig2
}  // namespace ombrel
