// Temporary: plain bodies for segments, pages, the context and the codec until its real files land.
#include <cstring>

#include "ombrel/jbig2.h"

// Links segments, pages and their context for decoding. The context owns its segments and pages
// and deletes them, while a segment only looks through its owner for the segments it refers to.
// DecodeReferred and WriteReferred run those in order and hand a negative result up. The codec
// owns its context, but its decoding calls only report failure, and InitDecoder leaves the
// constructor's null context in place.
DJBig2Segment::~DJBig2Segment() {}
uint32_t DJBig2Segment::Feed(const uint8_t* bytes, uint32_t count) {
  // The size test keeps the unsigned subtraction from wrapping once the segment is full. With
  // dataLength 100, 90 bytes held and 25 offered, 10 are taken and the other 15 are left to the
  // caller.
  size_t want = dataLength > data.size() ? dataLength - data.size() : 0;
  if (want > count) want = count;
  data.Append(bytes, want);
  return static_cast<uint32_t>(want);
}
int32_t DJBig2Segment::Decode(DJBig2Page*) { return 0; }
void* DJBig2Segment::Query() { return nullptr; }
int32_t DJBig2Segment::DecodeReferred(DJBig2Page* page) {
  int32_t result = 0;
  for (size_t i = 0; i < referred.size(); ++i) {
    DJBig2Segment* s = owner ? owner->FindSegment(referred[i]) : nullptr;
    if (!s) continue;
    result = s->Decode(page);
    if (result < 0) break;
  }
  return result;
}
// Mirrors DecodeReferred for writing: without an owner nothing is found, and the result is 0.
int32_t DJBig2Segment::WriteReferred(DJBig2Page* page) {
  int32_t result = 0;
  for (size_t i = 0; i < referred.size(); ++i) {
    DJBig2Segment* s = owner ? owner->FindSegment(referred[i]) : nullptr;
    if (!s) continue;
    result = s->Write(page);
    if (result < 0) break;
  }
  return result;
}
int32_t DJBig2Segment::Write(DJBig2Page*) { return 0; }
bool DJBig2Segment::WriteHeader(DJBig2Bytes*) const { return false; }
int32_t JBig2ParseSegmentHeader(const uint8_t*, size_t, DJBig2Segment** segment) {
  *segment = nullptr;
  return 0;
}

DJBig2RegionSegment::~DJBig2RegionSegment() { delete bitmap; }
int32_t DJBig2RegionSegment::Decode(DJBig2Page*) { return 0; }
int32_t DJBig2RegionSegment::Write(DJBig2Page*) { return 0; }
void DJBig2RegionSegment::ComposeOntoPage(DJBig2Page* page) const {
  // A region without a bitmap, or a page without an image, is passed over silently.
  if (page && page->image && bitmap)
    page->image->Compose(*bitmap, int32_t(regionX), int32_t(regionY), PageComposeOp(page));
}
int32_t DJBig2RegionSegment::PageComposeOp(const DJBig2Page*) const { return regionFlags & 7; }

int32_t DJBig2PageInformation::Decode(DJBig2Page*) { return 0; }
int32_t DJBig2EndOfStripe::Decode(DJBig2Page*) { return 0; }

DJBig2Page::~DJBig2Page() { delete image; }
int32_t DJBig2Page::SetUp() { return 0; }

// The parent context is not deleted here, so it must be kept alive by its own owner while lookups
// may reach it.
DJBig2Context::~DJBig2Context() {
  for (size_t i = 0; i < segments.size(); ++i) delete segments[i];
  for (size_t i = 0; i < pages.size(); ++i) delete pages[i];
}
DJBig2Segment* DJBig2Context::FindSegment(uint32_t n) const {
  for (const DJBig2Context* c = this; c; c = c->parent)
    for (size_t i = 0; i < c->segments.size(); ++i)
      if (c->segments[i]->number == n) return c->segments[i];
  return nullptr;
}
// Unlike FindSegment, this does not go on to the parent contexts.
DJBig2Page* DJBig2Context::FindPage(uint32_t n) const {
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i]->number == n) return pages[i];
  return nullptr;
}
bool DJBig2Context::RegisterSegment(DJBig2Segment*, uint8_t, uint32_t) { return false; }
int32_t DJBig2Context::ParseInput() { return 0; }

DJbig2Codec::DJbig2Codec() : m_mode(0), m_context(nullptr) {}
DJbig2Codec::~DJbig2Codec() { delete m_context; }
void DJbig2Codec::InitDecoder(uint32_t, DJbig2Codec*, DJBig2Callback1, DJBig2Callback2, int32_t) {}
int32_t DJbig2Codec::PumpData(const unsigned char*, uint32_t) { return -1; }
int32_t DJbig2Codec::PreDecode() { return -1; }
// This is -1 seen as unsigned, so callers must test for it before using it as a loop bound.
uint32_t DJbig2Codec::GetPagesCount() { return 0xFFFFFFFF; }
int32_t DJbig2Codec::GetPageInfo(uint32_t, uint32_t&, uint32_t&, uint32_t&, uint32_t&) { return -1; }
int32_t DJbig2Codec::DecodePage(uint32_t) { return -1; }
unsigned char* DJbig2Codec::GetPageData(uint32_t) { return nullptr; }
void DJbig2Codec::FreePageData(uint32_t) {}
DSResult JBIG2Decode(DSIO*, DSIO*, int64_t, int64_t, DSIO*, int64_t, int64_t, uint32_t*, uint32_t*,
                     int) {
  return ombrel::kCodecFailed;
}
