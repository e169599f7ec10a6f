// DJBig2Context: the segments and pages behind one codec, segment lookup
// through the parent contexts (global segments) and encoder registration.
#include "jbig2/model/owned.h"
#include "ombrel/jbig2.h"

DJBig2Context::~DJBig2Context() {
  ombrel::jbig2::FreeOwnedItems(segments);
  ombrel::jbig2::FreeOwnedItems(pages);
  input.Free();
}

DJBig2Segment* DJBig2Context::FindSegment(uint32_t number) const {
  for (const DJBig2Context* context = this; context; context = context->parent) {
    for (size_t i = 0; i < context->segments.size(); ++i)
      if (context->segments[i]->number == number) return context->segments[i];
    // A context lent to itself would loop here.
    if (context->parent == this) break;
  }
  return nullptr;
}

DJBig2Page* DJBig2Context::FindPage(uint32_t number) const {
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i]->number == number) return pages[i];
  return nullptr;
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
