// DJBig2RegionSegment: the region segment information field (T.88 7.4.1)
// shared by text, halftone, generic and refinement regions, and drawing a
// region onto its page (T.88 8.2).
#include <limits>

#include "jbig2/model/big_endian.h"
#include "ombrel/jbig2.h"

namespace {
constexpr size_t kRegionInfoSize = 17;
}

DJBig2RegionSegment::~DJBig2RegionSegment() { delete bitmap; }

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

int32_t DJBig2RegionSegment::Write(DJBig2Page*) {
  if (!data.Reserve(kRegionInfoSize)) return -1;
  data.AppendU32(regionWidth);
  data.AppendU32(regionHeight);
  data.AppendU32(regionX);
  data.AppendU32(regionY);
  data.AppendByte(regionFlags);
  return 0;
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
