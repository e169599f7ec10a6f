// Page information segment (T.88 7.4.8): the page's size, resolution,
// flags and striping.
#include "jbig2/model/big_endian.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"


int32_t DJBig2PageInformation::Decode(DJBig2Page* page) {
  using namespace ombrel::jbig2;
  if (decoded) return 0;
  decoded = true;
  uint8_t field[kPageInformationSize];
  CopyPadded(data.data(), data.size(), field, sizeof field);
  data.Free();
  // A second page information segment on a page (not allowed by T.88 7.4.8)
  // must not change a size the page image may already have.
  if (!page || page->infoKnown) return 0;
  page->width = ReadU32(field);
  page->height = ReadU32(field + 4);
  page->xResolution = ReadU32(field + 8);
  page->yResolution = ReadU32(field + 12);
  page->flags = field[16];
  page->defaultOp = static_cast<uint8_t>((page->flags >> 3) & 3);
  page->opOverridden = (page->flags & 0x40) != 0;
  const uint32_t striping = ReadU16(field + 17);
  page->striped = (striping & 0x8000) != 0;
  page->maxStripeSize = static_cast<uint16_t>(striping & 0x7FFF);
  // T.88 7.4.8.6: a page of unknown height is striped, whatever the bit says.
  if (page->height == kUnknownHeight) page->striped = true;
  page->infoKnown = true;
  return 0;
}
