// DJBig2Context: the segments and pages behind one codec, segment lookup
// through the parent contexts (global segments) and encoder registration.
#include "jbig2/model/number_index.h"
#include "jbig2/model/owned.h"
#include "ombrel/jbig2.h"

DJBig2Context::~DJBig2Context() {
  ombrel::jbig2::FreeOwnedItems(segments);
  ombrel::jbig2::FreeOwnedItems(pages);
  input.Free();
  ombrel::jbig2::FreeOwned(m_segmentIndex);
  ombrel::jbig2::FreeOwned(m_pageIndex);
}

namespace {

// Lists this short are walked: most files have one page and a handful of
// segments, and need no index (nor its memory).
constexpr size_t kWalkedItems = 16;

// The item of that number through the index, which is made on first use; a
// walk for a short list, or when the index's memory cannot be had.
template <typename Item>
Item* FindByNumber(ombrel::jbig2::NumberIndex<Item>*& index, const DJBig2List<Item*>& list,
                   uint32_t number) {
  if (list.size() > kWalkedItems && !index)
    index = ombrel::jbig2::MakeOwned<ombrel::jbig2::NumberIndex<Item>>().release();
  if (list.size() > kWalkedItems && index) return index->Find(list, number);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->number == number) return list[i];
  return nullptr;
}

}  // namespace

DJBig2Segment* DJBig2Context::FindSegment(uint32_t number) const {
  if (DJBig2Segment* own = FindByNumber(m_segmentIndex, segments, number)) return own;
  for (const DJBig2Context* context = parent; context && context != this;
       context = context->parent) {
    for (size_t i = 0; i < context->segments.size(); ++i)
      if (context->segments[i]->number == number) return context->segments[i];
    // A context lent to itself would loop here.
    if (context->parent == this) break;
  }
  return nullptr;
}

DJBig2Page* DJBig2Context::FindPage(uint32_t number) const {
  return FindByNumber(m_pageIndex, pages, number);
}

bool DJBig2Context::RegisterSegment(DJBig2Segment* segment, uint8_t type,
                                    uint32_t pageAssociation) {
  if (!segment) return false;
  segment->type = type;
  segment->pageAssociation = pageAssociation;
  segment->owner = this;
  if (!segments.Append(segment)) return false;
  segment->number = static_cast<uint32_t>(segments.size());
  if (pageAssociation != 0 && pageAssociation - 1 < pages.size() &&
      !pages[pageAssociation - 1]->segments.Append(segment)) {
    // Not registered after all: the caller keeps the segment.
    segments.RemoveLast();
    return false;
  }
  return true;
}
