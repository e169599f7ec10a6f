// DJBig2Page: a page's set-up from its page information and, for a striped
// page of initially unknown height, its end-of-stripe segments (T.88 8.2).
#include "jbig2/model/owned.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"

using ombrel::jbig2::kUnknownHeight;

DJBig2Page::~DJBig2Page() { ombrel::jbig2::FreeOwned(image); }

int32_t DJBig2Page::SetUp() {
  if (!infoKnown) {
    DJBig2Segment* info = nullptr;
    for (size_t i = 0; i < segments.size() && !info; ++i)
      if (segments[i]->type == kJBig2PageInformation) info = segments[i];
    if (!info) return -1;
    info->Decode(this);
    if (!infoKnown) return -1;
  }
  if (width == 0) return -1;
  if (height == kUnknownHeight) {
    // T.88 8.2 step 2: the page grows stripe by stripe and ends with the
    // last end row. Since no segment may touch rows below the end row of a
    // later stripe, gathering the end rows first gives the same page.
    bool any = false;
    uint32_t lastRow = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
      if (segments[i]->type != kJBig2EndOfStripe) continue;
      auto* stripe = dynamic_cast<DJBig2EndOfStripe*>(segments[i]);
      if (!stripe) continue;
      stripe->Decode(this);
      if (!any || stripe->endRow > lastRow) lastRow = stripe->endRow;
      any = true;
    }
    if (!any || lastRow == kUnknownHeight) return -1;
    height = lastRow + 1;
  }
  // A height of 0 is not a page T.88 describes; the stripe size is the only
  // other height the page information offers.
  if (height == 0) height = maxStripeSize;
  return height == 0 ? -1 : 0;
}
