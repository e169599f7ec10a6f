// Temporary: plain bodies for the model until its real files land.
#include <cstring>

#include "ombrel/jbig2.h"

namespace {
// Supplies the data model that decoding rests on: byte buffers, images, segments, pages and the
// context that owns them. A segment collects its bytes through Feed, finds the segments it refers
// to through its owner's FindSegment, and a region draws its bitmap onto the page image with
// Compose. Parsing and the codec's entry points do no work here: they report failure or leave
// their objects empty. The pixel ceiling is one value for the whole process, and changing it
// affects later Create calls, not existing images.
uint64_t g_ceiling = uint64_t{1} << 31;
}

uint64_t JBig2PixelCeiling() { return g_ceiling; }
void SetJBig2PixelCeiling(uint64_t pixels) { g_ceiling = pixels; }

DJBig2Bytes::~DJBig2Bytes() { Free(); }
// Makes room for extra more bytes without changing m_size. The fields are replaced only after the
// reallocation succeeded, so on false the buffer still describes its old contents. Growth may move
// the block, so pointers into it must be fetched again afterwards.
bool DJBig2Bytes::Reserve(size_t extra) {
  if (m_size + extra <= m_capacity) return true;
  size_t capacity = m_size + extra + 8192;
  void* grown = MKreallocI(m_data, capacity, ombrel::kAllocationTag);
  if (!grown) return false;
  m_data = static_cast<uint8_t*>(grown);
  m_capacity = capacity;
  return true;
}
bool DJBig2Bytes::Append(const void* bytes, size_t count) {
  if (!Reserve(count)) return false;
  // A count of 0 skips the copy, so bytes may then be null.
  if (count) std::memcpy(m_data + m_size, bytes, count);
  m_size += count;
  return true;
}
// Stores the low 16 bits with the high byte first: 0x1234 becomes 12 34, and higher bits of v are
// dropped.
bool DJBig2Bytes::AppendU16(uint32_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return Append(b, 2);
}
bool DJBig2Bytes::AppendU32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return Append(b, 4);
}
// Drops bytes from the front by moving the rest down: of 10 bytes, consuming 4 moves 6 to the
// start. Asking for more than is held just empties the buffer; the capacity stays in either case.
void DJBig2Bytes::Consume(size_t count) {
  if (count >= m_size) {
    m_size = 0;
    return;
  }
  std::memmove(m_data, m_data + count, m_size - count);
  m_size -= count;
}
void DJBig2Bytes::Trim() {}
// Keeps the block for reuse, whereas Free gives it back.
void DJBig2Bytes::Clear() { m_size = 0; }
void DJBig2Bytes::Free() {
  MKfree(m_data);
  m_data = nullptr;
  m_size = m_capacity = 0;
}

DJBig2Image::~DJBig2Image() { Destroy(); }
// Old pixels are given up before the size is checked, so a failed Create leaves an empty image,
// not the previous one.
bool DJBig2Image::Create(uint32_t w, uint32_t h) {
  Destroy();
  if (uint64_t{w} * h > g_ceiling) return false;
  width = w;
  height = h;
  stride = StrideFor(w);
  size_t bytes = size_t{stride} * h;
  // A zero-sized image counts as success: it keeps its width and height but has null bits, which
  // is why Copy and Fill test bits.
  if (bytes == 0) return true;
  bits = static_cast<uint8_t*>(MKallocI(bytes, ombrel::kAllocationTag));
  if (!bits) {
    width = height = stride = 0;
    return false;
  }
  return true;
}
void DJBig2Image::Destroy() {
  MKfree(bits);
  bits = nullptr;
  width = height = stride = 0;
}
// Makes a deep copy that the caller must delete. Create applies the current ceiling again, so
// copying can fail for an image made under a higher one.
DJBig2Image* DJBig2Image::Copy() const {
  DJBig2Image* copy = new DJBig2Image;
  if (!copy) return nullptr;
  if (!copy->Create(width, height)) {
    delete copy;
    return nullptr;
  }
  if (bits) std::memcpy(copy->bits, bits, size_t{stride} * height);
  return copy;
}
// Combines a w by h block of source, starting at (sx, sy), into this image at (x, y). Pixels
// outside either image are skipped one by one, so negative offsets are allowed: with x = -2 the
// first two columns are dropped and column 0 receives source column sx + 2. An unknown op or an
// empty block changes nothing.
void DJBig2Image::Compose(const DJBig2Image& source, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t sx, int32_t sy, int32_t op) {
  if (op < 0 || op > 4) return;
  for (int64_t j = 0; j < h; ++j) {
    for (int64_t i = 0; i < w; ++i) {
      int64_t dx = x + i, dy = y + j;
      if (dx < 0 || dy < 0 || dx >= width || dy >= height) continue;
      int64_t px = sx + i, py = sy + j;
      if (px < 0 || py < 0 || px >= source.width || py >= source.height) continue;
      int s = source.GetPixel(px, py), d = GetPixel(dx, dy);
      // The operators are OR, AND, XOR, XNOR and replace, in the order 0 to 4. For d = 1 and s = 0
      // they give 1, 0, 1, 0 and 0.
      int r = op == 0 ? (d | s) : op == 1 ? (d & s) : op == 2 ? (d ^ s) : op == 3 ? !(d ^ s) : s;
      SetPixel(dx, dy, r);
    }
  }
}
// Finds the smallest box holding the pixels that differ from background; x1 and y1 lie one past
// the last such pixel. A single differing pixel at (3, 2) gives 3, 2, 4, 3.
void DJBig2Image::BoundingBox(int32_t background, uint32_t* x0, uint32_t* y0, uint32_t* x1,
                              uint32_t* y1) const {
  uint32_t bx0 = width, by0 = height, bx1 = 0, by1 = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (GetPixel(x, y) != (background ? 1 : 0)) {
        if (x < bx0) bx0 = x;
        if (y < by0) by0 = y;
        if (x + 1 > bx1) bx1 = x + 1;
        if (y + 1 > by1) by1 = y + 1;
      }
  if (bx1 == 0) {
    bx0 = by0 = 0;
    bx1 = width;
    by1 = height;
  }
  *x0 = bx0;
  *y0 = by0;
  *x1 = bx1;
  *y1 = by1;
}
void DJBig2Image::Invert() {
  for (size_t i = 0; i < size_t{stride} * height; ++i) bits[i] = uint8_t(~bits[i]);
}
void DJBig2Image::Fill(int32_t value) {
  if (bits) std::memset(bits, value ? 0xFF : 0x00, size_t{stride} * height);
}
// A row outside the image equals nothing, not even itself.
bool DJBig2Image::CompareRows(int64_t a, int64_t b) const {
  if (a < 0 || b < 0 || a >= height || b >= height) return false;
  for (uint32_t x = 0; x < width; ++x)
    if (GetPixel(x, a) != GetPixel(x, b)) return false;
  return true;
}

DJBig2Segment::~DJBig2Segment() {}
uint32_t DJBig2Segment::Feed(const uint8_t* bytes, uint32_t count) {
  size_t want = dataLength > data.size() ? dataLength - data.size() : 0;
  if (want > count) want = count;
  data.Append(bytes, want);
  return static_cast<uint32_t>(want);
}
int32_t DJBig2Segment::Decode(DJBig2Page*) { return 0; }
void* DJBig2Segment::Query() { return nullptr; }
// Decodes the referred-to segments in list order before the caller uses them. Numbers that resolve
// to no segment are skipped, and the first negative result ends the loop and is returned.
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
  if (page && page->image && bitmap)
    page->image->Compose(*bitmap, int32_t(regionX), int32_t(regionY), PageComposeOp(page));
}
// Takes the low three bits of the region flags, so 0x42 gives 2, XOR. Values 5 to 7 can come out
// too, and the full Compose ignores them.
int32_t DJBig2RegionSegment::PageComposeOp(const DJBig2Page*) const { return regionFlags & 7; }

int32_t DJBig2PageInformation::Decode(DJBig2Page*) { return 0; }
int32_t DJBig2EndOfStripe::Decode(DJBig2Page*) { return 0; }

DJBig2Page::~DJBig2Page() { delete image; }
int32_t DJBig2Page::SetUp() { return 0; }

DJBig2Context::~DJBig2Context() {
  for (size_t i = 0; i < segments.size(); ++i) delete segments[i];
  for (size_t i = 0; i < pages.size(); ++i) delete pages[i];
}
// Searches this context first and then its parents, so a number found nearer hides the same number
// further up. The pointer stays owned by the context that holds it.
DJBig2Segment* DJBig2Context::FindSegment(uint32_t n) const {
  for (const DJBig2Context* c = this; c; c = c->parent)
    for (size_t i = 0; i < c->segments.size(); ++i)
      if (c->segments[i]->number == n) return c->segments[i];
  return nullptr;
}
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
uint32_t DJbig2Codec::GetPagesCount() { return 0xFFFFFFFF; }
int32_t DJbig2Codec::GetPageInfo(uint32_t, uint32_t&, uint32_t&, uint32_t&, uint32_t&) { return -1; }
int32_t DJbig2Codec::DecodePage(uint32_t) { return -1; }
unsigned char* DJbig2Codec::GetPageData(uint32_t) { return nullptr; }
void DJbig2Codec::FreePageData(uint32_t) {}
DSResult JBIG2Decode(DSIO*, DSIO*, int64_t, int64_t, DSIO*, int64_t, int64_t, uint32_t*, uint32_t*,
                     int) {
  return ombrel::kCodecFailed;
}
