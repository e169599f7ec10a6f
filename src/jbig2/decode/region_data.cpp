// The size checks and context arrays shared by the region decoders.
#include "jbig2/decode/region_data.h"

#include <cstring>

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

ContextArray::~ContextArray() { MKfree(m_data); }

bool ContextArray::Allocate(size_t size) {
  MKfree(m_data);
  m_data = static_cast<uint8_t*>(MKallocI(size, kAllocationTag));
  if (!m_data) return false;
  std::memset(m_data, 0, size);
  return true;
}

}  // namespace jbig2
}  // namespace ombrel
