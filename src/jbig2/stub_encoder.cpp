// Temporary: no encoding until the encoder lands.
#include "ombrel/jbig2.h"

// Makes encoding fail: AddPage, Encode and EncodePage return -1 and JBIG2Encode returns
// kCodecFailed, with no input read or output written. Among the segments, the generic region and
// page information return -1, the pattern dictionary returns 0, and the other two pass on the base
// region's result.
int32_t DJBig2PatternDictionary::Write(DJBig2Page*) { return 0; }
int32_t DJBig2HalftoneRegion::Write(DJBig2Page* page) { return DJBig2RegionSegment::Write(page); }
int32_t DJBig2GenericRegion::Write(DJBig2Page*) { return -1; }
int32_t DJBig2RefinementRegion::Write(DJBig2Page* page) { return DJBig2RegionSegment::Write(page); }
int32_t DJBig2PageInformation::Write(DJBig2Page*) { return -1; }
void DJbig2Codec::InitEncoder(uint32_t) {}
int32_t DJbig2Codec::AddPage(DJBig2Image*) { return -1; }
int32_t DJbig2Codec::AddPage(const unsigned char*, uint32_t, uint32_t, int32_t) { return -1; }
int32_t DJbig2Codec::Encode(DSIO*, uint32_t) { return -1; }
int32_t DJbig2Codec::EncodePage(DJBig2Page*) { return -1; }
DSResult JBIG2Encode(DSIO*, DSIO*, uint32_t, uint32_t, uint32_t, uint32_t) {
  return ombrel::kCodecFailed;
}
