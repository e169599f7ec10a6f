// Writes of the segment kinds the encoders never code: halftone and
// refinement regions carry their region information only, and a pattern
// dictionary writes nothing.
#include "ombrel/jbig2.h"

namespace {
int32_t RegionInformationOnly(DJBig2RegionSegment* segment, DJBig2Page* page) {
  if (segment->written) return 0;
  const int32_t result = segment->DJBig2RegionSegment::Write(page);
  segment->written = true;
  segment->dataLength = static_cast<uint32_t>(segment->data.size());
  return result;
}
}  // namespace

int32_t DJBig2HalftoneRegion::Write(DJBig2Page* page) { return RegionInformationOnly(this, page); }
int32_t DJBig2RefinementRegion::Write(DJBig2Page* page) {
  return RegionInformationOnly(this, page);
}
int32_t DJBig2PatternDictionary::Write(DJBig2Page*) { return 0; }
