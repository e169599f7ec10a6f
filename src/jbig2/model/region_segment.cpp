// DJBig2RegionSegment: the region segment information field (T.88 7.4.1)
// shared by text, halftone, generic and refinement regions, and drawing a
// region onto its page (T.88 8.2).
#include <limits>

#include "jbig2/model/big_endian.h"
#include "jbig2/model/owned.h"
#include "jbig2/model/region_segment.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::kRegionInfoSize;

DJBig2RegionSegment::~DJBig2RegionSegment() { ombrel::jbig2::FreeOwned(bitmap); }

int32_t DJBig2RegionSegment::Decode(DJBig2Page*) {
  using namespace ombrel::jbig2;
  uint8_t field[kRegionInfoSize];
  CopyPadded(data.data(), data.size(), field, sizeof field);
  regionWidth = ReadU32(field);
  regionHeight = ReadU32(field + 4);
  regionX = ReadU32(field + 8);
  regionY = ReadU32(field + 12);
  regionFlags = field[16];
  return 0;
}

int32_t DJBig2RegionSegment::DecodeRegionStart(DJBig2Page* page) {
  const int32_t result = DJBig2RegionSegment::Decode(page);
  decoded = true;
  if (result < 0) return result;
  return DecodeReferred(page);
}

namespace ombrel {
namespace jbig2 {

bool AppendRegionInformation(DJBig2Bytes* out, uint32_t width, uint32_t height, uint32_t x,
                             uint32_t y, uint8_t flags) {
  // With the room made first none of the appends can fail.
  if (!out->Reserve(kRegionInfoSize)) return false;
  out->AppendU32(width);
  out->AppendU32(height);
  out->AppendU32(x);
  out->AppendU32(y);
  out->AppendByte(flags);
  return true;
}

}  // namespace jbig2
}  // namespace ombrel

int32_t DJBig2RegionSegment::Write(DJBig2Page*) {
  return ombrel::jbig2::AppendRegionInformation(&data, regionWidth, regionHeight, regionX, regionY,
                                                regionFlags)
             ? 0
             : -1;
}

int32_t DJBig2RegionSegment::PageComposeOp(const DJBig2Page* page) const {
  // T.88 8.2 step 5 combines every region with its own external combination
  // operator. When page flags bit 6 is clear T.88 7.4.8.5 only promises that
  // the operators agree with the page default (refinements excepted, which
  // REPLACE), so the region's own value is right in both cases.
  const int32_t op = regionFlags & 7;
  if (op <= kJBig2ComposeReplace) return op;
  // 5-7 are not operators; the page default is the one a valid region
  // would have carried.
  return page ? int32_t{page->defaultOp} : int32_t{kJBig2ComposeOr};
}

void DJBig2RegionSegment::ComposeOntoPage(DJBig2Page* page) const {
  if (!page || !page->image || !bitmap) return;
  // Locations are unsigned: one past the signed range lies beyond any page
  // and must not wrap to a negative offset.
  constexpr uint32_t kMax = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (regionX > kMax || regionY > kMax) return;
  page->image->Compose(*bitmap, static_cast<int32_t>(regionX), static_cast<int32_t>(regionY),
                       PageComposeOp(page));
}
