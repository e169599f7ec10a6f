// Building the data of a page information segment (T.88 7.4.8) from its page.
#include "jbig2/encode/page_information_segment.h"

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

bool AppendPageInformation(DJBig2Bytes* out, uint32_t width, uint32_t height,
                           uint32_t xResolution, uint32_t yResolution, uint8_t flags,
                           uint16_t striping) {
  return out->AppendU32(width) && out->AppendU32(height) && out->AppendU32(xResolution) &&
         out->AppendU32(yResolution) && out->AppendByte(flags) && out->AppendU16(striping);
}

}  // namespace jbig2
}  // namespace ombrel

int32_t DJBig2PageInformation::Write(DJBig2Page* page) {
  if (written) return 0;
  if (!page && owner) page = owner->FindPage(pageAssociation);
  if (!page) return -1;
  written = true;
  const uint32_t striping =
      page->striped && page->maxStripeSize ? 0x8000u | (page->maxStripeSize & 0x7FFF) : 0;
  if (!ombrel::jbig2::AppendPageInformation(&data, page->width, page->height, page->xResolution,
                                            page->yResolution, page->flags,
                                            static_cast<uint16_t>(striping)))
    return ombrel::kNoMemory;
  data.Trim();
  dataLength = static_cast<uint32_t>(data.size());
  return 0;
}
