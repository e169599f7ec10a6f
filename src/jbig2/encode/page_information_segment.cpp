// Building the data of a page information segment (T.88 7.4.8) from its page.
#include "ombrel/jbig2.h"

int32_t DJBig2PageInformation::Write(DJBig2Page* page) {
  if (written) return 0;
  if (!page && owner) page = owner->FindPage(pageAssociation);
  if (!page) return -1;
  written = true;
  const uint32_t striping =
      page->striped && page->maxStripeSize ? 0x8000u | (page->maxStripeSize & 0x7FFF) : 0;
  if (!data.AppendU32(page->width) || !data.AppendU32(page->height) ||
      !data.AppendU32(page->xResolution) || !data.AppendU32(page->yResolution) ||
      !data.AppendByte(page->flags) || !data.AppendU16(striping))
    return ombrel::kNoMemory;
  data.Trim();
  dataLength = static_cast<uint32_t>(data.size());
  return 0;
}
