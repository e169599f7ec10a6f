// Generic refinement region segments (types 40, 42, 43; T.88 7.4.7). The
// reference is the bitmap of the region segment referred to, or, without a
// reference, the page area under the region (T.88 7.4.7.4); page composition
// follows T.88 8.2 step 5 (c)-(e).
#include <utility>

#include "jbig2/decode/refinement_procedure.h"
#include "jbig2/decode/region_data.h"
#include "jbig2/model/t88_layout.h"

using ombrel::jbig2::ArithDecoder;
using ombrel::jbig2::ContextArray;
using ombrel::jbig2::kRegionInfoSize;
using ombrel::jbig2::Owned;
using ombrel::jbig2::RefinementParams;
using ombrel::jbig2::SegmentData;

namespace {

bool IsRegionType(uint8_t type) {
  switch (type) {
    case kJBig2IntermediateTextRegion:
    case kJBig2ImmediateTextRegion:
    case kJBig2ImmediateLosslessTextRegion:
    case kJBig2IntermediateHalftoneRegion:
    case kJBig2ImmediateHalftoneRegion:
    case kJBig2ImmediateLosslessHalftoneRegion:
    case kJBig2IntermediateGenericRegion:
    case kJBig2ImmediateGenericRegion:
    case kJBig2ImmediateLosslessGenericRegion:
    case kJBig2IntermediateRefinementRegion:
    case kJBig2ImmediateRefinementRegion:
    case kJBig2ImmediateLosslessRefinementRegion:
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t DJBig2RefinementRegion::Decode(DJBig2Page* page) {
  if (decoded) return 0;
  int32_t result = DecodeRegionStart(page);
  if (result < 0) return result;

  SegmentData in(data.data(), data.size());
  const uint32_t flags = in.U8(kRegionInfoSize);
  RefinementParams params;
  params.templateId = flags & 1;
  params.tpgron = (flags & 2) != 0;
  size_t offset = kRegionInfoSize + 1;
  if (params.templateId == 0) {
    for (int i = 0; i < 4; ++i) params.at[i] = in.S8(offset + i);
    offset += 4;
  }
  if (in.size() <= offset) return -1;  // no coded data at all

  // The reference: the first region segment referred to, else the page.
  const DJBig2RegionSegment* source = nullptr;
  if (!referred.empty()) {
    DJBig2Segment* segment = owner ? owner->FindSegment(referred[0]) : nullptr;
    if (!segment || !IsRegionType(segment->type)) return -1;
    source = static_cast<const DJBig2RegionSegment*>(segment);
    if (!source->bitmap) return -1;
  }

  Owned<DJBig2Image> refined;
  result = ombrel::jbig2::CreateRegionImage(&refined, regionWidth, regionHeight);
  if (result < 0) return result;
  Owned<DJBig2Image> pageArea;
  if (source) {
    params.reference = source->bitmap;
  } else {
    // GRREFERENCE is the page restricted to the region's rectangle: pixels
    // outside that rectangle read as 0, not as the page around it.
    if (!page || !page->image) return -1;
    result = ombrel::jbig2::CreateRegionImage(&pageArea, regionWidth, regionHeight);
    if (result < 0) return result;
    pageArea->Fill(0);
    if (regionX <= INT32_MAX && regionY <= INT32_MAX)
      pageArea->Compose(*page->image, 0, 0, static_cast<int32_t>(regionWidth),
                        static_cast<int32_t>(regionHeight), static_cast<int32_t>(regionX),
                        static_cast<int32_t>(regionY), kJBig2ComposeReplace);
    params.reference = pageArea.get();
  }

  ContextArray contexts;
  if (!contexts.Allocate(ombrel::jbig2::RefinementContextSize(params.templateId))) result = ombrel::kNoMemory;
  if (result >= 0) {
    ArithDecoder decoder;
    decoder.Init(in.From(offset), in.SizeFrom(offset));
    result = ombrel::jbig2::DecodeRefinement(params, decoder, contexts.data(), refined.get());
  }
  pageArea.reset();
  if (result < 0) return result;
  // Data that ran out leave the rows decoded so far, drawn as a whole region.
  const int32_t decodedResult = result == ombrel::kCodecWarning ? result : 0;
  ombrel::jbig2::ReplaceOwned(bitmap, std::move(refined));
  data.Free();

  if (type == kJBig2IntermediateRefinementRegion) return decodedResult;  // the refined buffer moves here
  if (source) {
    ComposeOntoPage(page);
  } else if (page && page->image && regionX <= INT32_MAX && regionY <= INT32_MAX) {
    // Refining the page replaces the area with its refined version (T.88 8.2 5c).
    page->image->Compose(*bitmap, static_cast<int32_t>(regionX), static_cast<int32_t>(regionY),
                         kJBig2ComposeReplace);
  }
  return decodedResult;
}
