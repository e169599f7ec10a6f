// The 1-bit image of the JBIG2 code: creation under the pixel ceiling,
// composition (T.88 6.4.1 / 7.4.1 combination operators), bounding box,
// inversion, filling and row comparison.
//
// Compose is the hot path of text-region decoding (every symbol instance is
// drawn onto the region), so it works a byte at a time: for each destination
// byte of the clipped rectangle the eight source bits that land on it are
// gathered with one shift of a two-byte window, and only the first and last
// bytes of a row are masked. ComposePlain is its per-pixel twin.
#include "jbig2/model/image.h"

#include <cstring>

#include "jbig2/model/owned.h"

namespace {

uint64_t g_pixelCeiling = uint64_t{1} << 31;
// Bytes an image may take beyond twice the ceiling (in bytes), for small ceilings.
constexpr uint64_t kPaddingAllowance = uint64_t{1} << 16;

// The rectangle left after clipping to both images; all fields in range.
struct ClippedRect {
  int64_t x, y, width, height, sourceX, sourceY;
};

// Clips (x, y, width, height) at (sourceX, sourceY) to both images. A
// negative position on either side moves both starts and shortens the
// rectangle, so that only pixels present in both images remain.
bool Clip(const DJBig2Image& dst, const DJBig2Image& src, int64_t x, int64_t y, int64_t width,
          int64_t height, int64_t sourceX, int64_t sourceY, ClippedRect* out) {
  if (x < 0) {
    sourceX -= x;
    width += x;
    x = 0;
  }
  if (y < 0) {
    sourceY -= y;
    height += y;
    y = 0;
  }
  if (sourceX < 0) {
    x -= sourceX;
    width += sourceX;
    sourceX = 0;
  }
  if (sourceY < 0) {
    y -= sourceY;
    height += sourceY;
    sourceY = 0;
  }
  if (width <= 0 || height <= 0 || x >= dst.width || y >= dst.height || sourceX >= src.width ||
      sourceY >= src.height)
    return false;
  if (width > dst.width - x) width = dst.width - x;
  if (width > src.width - sourceX) width = src.width - sourceX;
  if (height > dst.height - y) height = dst.height - y;
  if (height > src.height - sourceY) height = src.height - sourceY;
  *out = {x, y, width, height, sourceX, sourceY};
  return true;
}

// The combination operators (T.88 6.4.1, 7.4.1) on a word of pixels
// (destination d, source s), spelled out once: the byte and the 64-bit
// composition paths call it with their operator fixed at compile time, the
// pixel-by-pixel twin with the one it is given. Any operator other than the
// four is REPLACE.
template <typename Word>
inline Word CombineBits(Word d, Word s, int32_t op) {
  switch (op) {
    case kJBig2ComposeOr: return static_cast<Word>(d | s);
    case kJBig2ComposeAnd: return static_cast<Word>(d & s);
    case kJBig2ComposeXor: return static_cast<Word>(d ^ s);
    case kJBig2ComposeXnor: return static_cast<Word>(d ^ ~s);
    default: return s;
  }
}

template <int Op>
inline uint8_t Merge(uint8_t d, uint8_t s, uint8_t mask) {
  return static_cast<uint8_t>((d & ~mask) | (CombineBits<uint8_t>(d, s, Op) & mask));
}

// The eight bits of `row` starting at bit `bit` (-7 or more); bytes outside
// [0, rowBytes) read as 0. Used for the masked ends of a row only.
inline uint8_t FetchChecked(const uint8_t* row, int64_t rowBytes, int64_t bit) {
  const int64_t index = ((bit + 8) >> 3) - 1;
  const unsigned shift = static_cast<unsigned>((bit + 8) & 7);
  const unsigned hi = index >= 0 && index < rowBytes ? row[index] : 0;
  const unsigned lo = index + 1 >= 0 && index + 1 < rowBytes ? row[index + 1] : 0;
  return static_cast<uint8_t>((((hi << 8) | lo) << shift) >> 8);
}

template <int Op>
void ComposeRows(DJBig2Image& dst, const DJBig2Image& src, const ClippedRect& r) {
  const int64_t firstByte = r.x >> 3;
  const int64_t lastByte = (r.x + r.width - 1) >> 3;
  uint8_t firstMask = static_cast<uint8_t>(0xFF >> (r.x & 7));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - ((r.x + r.width - 1) & 7)));
  if (firstByte == lastByte) firstMask &= lastMask;
  // Source bit under the first bit of destination byte firstByte.
  const int64_t firstBit = r.sourceX - (r.x & 7);
  const int64_t middleCount = lastByte - firstByte - 1;  // whole bytes between the ends
  const int64_t middleBit = firstBit + 8;                // >= 1
  const unsigned shift = static_cast<unsigned>(middleBit & 7);
  const int64_t lastBit = firstBit + 8 * (lastByte - firstByte);
  const int64_t sourceBytes = src.stride;
  for (int64_t j = 0; j < r.height; ++j) {
    uint8_t* d = dst.bits + (r.y + j) * int64_t{dst.stride} + firstByte;
    const uint8_t* s = src.bits + (r.sourceY + j) * int64_t{src.stride};
    d[0] = Merge<Op>(d[0], FetchChecked(s, sourceBytes, firstBit), firstMask);
    if (middleCount < 0) continue;
    // Every source bit a middle byte takes lies inside the clipped source
    // rectangle, so both bytes of the window exist.
    const uint8_t* p = s + (middleBit >> 3);
    uint8_t* q = d + 1;
    if (shift == 0) {
      for (int64_t n = 0; n < middleCount; ++n) q[n] = CombineBits<uint8_t>(q[n], p[n], Op);
    } else {
      const unsigned back = 8 - shift;
      for (int64_t n = 0; n < middleCount; ++n)
        q[n] = CombineBits<uint8_t>(
            q[n], static_cast<uint8_t>((p[n] << shift) | (p[n + 1] >> back)), Op);
    }
    uint8_t& tail = d[lastByte - firstByte];
    tail = Merge<Op>(tail, FetchChecked(s, sourceBytes, lastBit), lastMask);
  }
}

// Up to 8 bytes at p as a big-endian word, first byte on top; `available`
// bytes may be read (the rest read as 0).
inline uint64_t LoadWord(const uint8_t* p, int64_t available) {
  uint64_t v = 0;
  if (available >= 8) {
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  for (int64_t i = 0; i < available; ++i) v |= uint64_t{p[i]} << (56 - 8 * i);
  return v;
}

inline void StoreWord(uint8_t* p, int64_t available, uint64_t v) {
  if (available >= 8) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
    return;
  }
  for (int64_t i = 0; i < available; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// Rectangles whose rows fit one 64-bit window on both sides (most symbols
// of a text region): each row is one load of source and destination, one
// masked combination and one store, instead of the byte loop's masked ends.
// Bytes of the window outside the rectangle are stored back unchanged.
template <int Op>
void ComposeNarrowRows(DJBig2Image& dst, const DJBig2Image& src, const ClippedRect& r) {
  const int64_t firstByte = r.x >> 3;
  const unsigned dstShift = static_cast<unsigned>(r.x & 7);
  const int64_t sourceByte = r.sourceX >> 3;
  const unsigned sourceShift = static_cast<unsigned>(r.sourceX & 7);
  const uint64_t top = ~uint64_t{0} << (64 - r.width);  // the rectangle's width, on top
  const uint64_t mask = top >> dstShift;
  const int64_t dstAvailable = int64_t{dst.stride} - firstByte;
  const int64_t sourceAvailable = int64_t{src.stride} - sourceByte;
  for (int64_t j = 0; j < r.height; ++j) {
    uint8_t* d = dst.bits + (r.y + j) * int64_t{dst.stride} + firstByte;
    const uint8_t* s = src.bits + (r.sourceY + j) * int64_t{src.stride} + sourceByte;
    const uint64_t sv = ((LoadWord(s, sourceAvailable) << sourceShift) & top) >> dstShift;
    const uint64_t dv = LoadWord(d, dstAvailable);
    StoreWord(d, dstAvailable, (dv & ~mask) | (CombineBits<uint64_t>(dv, sv, Op) & mask));
  }
}

template <int Op>
void ComposeRectangle(DJBig2Image& dst, const DJBig2Image& src, const ClippedRect& r) {
  if ((r.x & 7) + r.width <= 64 && (r.sourceX & 7) + r.width <= 64)
    ComposeNarrowRows<Op>(dst, src, r);
  else
    ComposeRows<Op>(dst, src, r);
}

// One pixel (0 or 1) of each.
int CombinePixel(int d, int s, int32_t op) {
  return CombineBits<int>(d, s, op) & 1;
}

// Bits of the last, partial byte of a row that are pixels (0 when the width
// is a multiple of 8).
uint8_t PartialMask(uint32_t width) {
  return width % 8 ? static_cast<uint8_t>(0xFF << (8 - width % 8)) : 0;
}

int LeadingZeros8(uint8_t v) {
  int n = 0;
  while (!(v & 0x80)) {
    v = static_cast<uint8_t>(v << 1);
    ++n;
  }
  return n;
}

int TrailingZeros8(uint8_t v) {
  int n = 0;
  while (!(v & 1)) {
    v = static_cast<uint8_t>(v >> 1);
    ++n;
  }
  return n;
}

}  // namespace

namespace ombrel {
uint64_t JBig2PixelCeiling() { return g_pixelCeiling; }
void SetJBig2PixelCeiling(uint64_t pixels) { g_pixelCeiling = pixels; }

namespace jbig2 {

bool ImageSizeAllowed(uint64_t width, uint64_t height) {
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > g_pixelCeiling) return false;
  // Rows are padded to 32 bits: an image a few pixels wide and hundreds of
  // millions of rows tall would cost up to 32 times the ceiling in memory,
  // and clearing it seconds. Images 33 pixels wide or more never pass twice
  // the ceiling.
  const uint64_t rowBytes = ((width + 7) / 8 + 3) & ~uint64_t{3};
  return rowBytes * height <= g_pixelCeiling / 4 + kPaddingAllowance;
}

}  // namespace jbig2
}  // namespace ombrel

DJBig2Image::~DJBig2Image() { Destroy(); }

bool DJBig2Image::Create(uint32_t w, uint32_t h) {
  Destroy();
  if (uint64_t{w} * h > g_pixelCeiling) return false;
  // In 64 bits: StrideFor would wrap for widths near 2^32.
  const uint64_t rowBytes = ((uint64_t{w} + 7) / 8 + 3) & ~uint64_t{3};
  const uint64_t bytes = rowBytes * h;  // below 2^62
  if (bytes > SIZE_MAX || !ombrel::jbig2::ImageSizeAllowed(w, h)) return false;
  if (bytes != 0) {
    bits = static_cast<uint8_t*>(MKallocI(static_cast<size_t>(bytes), ombrel::kAllocationTag));
    if (!bits) return false;
  }
  width = w;
  height = h;
  stride = static_cast<uint32_t>(rowBytes);
  return true;
}

void DJBig2Image::Destroy() {
  MKfree(bits);
  bits = nullptr;
  width = height = stride = 0;
}

DJBig2Image* DJBig2Image::Copy() const {
  ombrel::jbig2::Owned<DJBig2Image> copy = ombrel::jbig2::MakeOwned<DJBig2Image>();
  if (!copy || !copy->Create(width, height)) return nullptr;
  if (bits) std::memcpy(copy->bits, bits, size_t{stride} * height);
  return copy.release();
}

void DJBig2Image::Compose(const DJBig2Image& source, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t sourceX, int32_t sourceY, int32_t op) {
  ClippedRect r;
  if (op < kJBig2ComposeOr || op > kJBig2ComposeReplace || !bits || !source.bits ||
      !Clip(*this, source, x, y, w, h, sourceX, sourceY, &r))
    return;
  switch (op) {
    case kJBig2ComposeOr: ComposeRectangle<kJBig2ComposeOr>(*this, source, r); break;
    case kJBig2ComposeAnd: ComposeRectangle<kJBig2ComposeAnd>(*this, source, r); break;
    case kJBig2ComposeXor: ComposeRectangle<kJBig2ComposeXor>(*this, source, r); break;
    case kJBig2ComposeXnor: ComposeRectangle<kJBig2ComposeXnor>(*this, source, r); break;
    default: ComposeRectangle<kJBig2ComposeReplace>(*this, source, r); break;
  }
}

void DJBig2Image::BoundingBox(int32_t background, uint32_t* x0, uint32_t* y0, uint32_t* x1,
                              uint32_t* y1) const {
  *x0 = 0;
  *y0 = 0;
  *x1 = width;
  *y1 = height;
  if (!bits || !width) return;
  const uint8_t backgroundByte = background ? 0xFF : 0x00;
  const uint32_t wholeBytes = width / 8;
  const uint8_t partial = PartialMask(width);
  auto isBackground = [&](uint32_t y) {
    const uint8_t* row = Row(y);
    for (uint32_t i = 0; i < wholeBytes; ++i)
      if (row[i] != backgroundByte) return false;
    return !partial || ((row[wholeBytes] ^ backgroundByte) & partial) == 0;
  };
  uint32_t top = 0;
  while (top < height && isBackground(top)) ++top;
  if (top == height) return;
  uint32_t bottom = height;
  while (isBackground(bottom - 1)) --bottom;
  // The columns start empty (left at the width, right at 0) and widen.
  const uint32_t rowBytes = (width + 7) / 8;
  uint32_t left = width, right = 0;
  for (uint32_t y = top; y < bottom; ++y) {
    const uint8_t* row = Row(y);
    auto foreground = [&](uint32_t i) {
      uint8_t v = static_cast<uint8_t>(row[i] ^ backgroundByte);
      return i == wholeBytes ? static_cast<uint8_t>(v & partial) : v;
    };
    for (uint32_t i = 0; i < rowBytes && 8 * i < left; ++i) {
      if (uint8_t v = foreground(i)) {
        const uint32_t at = 8 * i + static_cast<uint32_t>(LeadingZeros8(v));
        if (at < left) left = at;
        break;
      }
    }
    for (uint32_t i = rowBytes; i-- > 0 && 8 * i + 8 > right;) {
      if (uint8_t v = foreground(i)) {
        const uint32_t end = 8 * i + 8 - static_cast<uint32_t>(TrailingZeros8(v));
        if (end > right) right = end;
        break;
      }
    }
  }
  *x0 = left;
  *y0 = top;
  *x1 = right;
  *y1 = bottom;
}

void DJBig2Image::Invert() {
  const size_t count = size_t{stride} * height;
  for (size_t i = 0; i < count; ++i) bits[i] = static_cast<uint8_t>(~bits[i]);
}

void DJBig2Image::Fill(int32_t value) {
  if (bits) std::memset(bits, value ? 0xFF : 0x00, size_t{stride} * height);
}

bool DJBig2Image::CompareRows(int64_t a, int64_t b) const {
  if (a < 0 || b < 0 || a >= height || b >= height) return false;
  const uint8_t* rowA = Row(static_cast<uint32_t>(a));
  const uint8_t* rowB = Row(static_cast<uint32_t>(b));
  const uint32_t wholeBytes = width / 8;
  if (std::memcmp(rowA, rowB, wholeBytes) != 0) return false;
  const uint8_t partial = PartialMask(width);
  return !partial || ((rowA[wholeBytes] ^ rowB[wholeBytes]) & partial) == 0;
}

namespace ombrel {
namespace jbig2 {

void ComposePlain(DJBig2Image& dst, const DJBig2Image& src, int32_t x, int32_t y, int32_t width,
                  int32_t height, int32_t sourceX, int32_t sourceY, int32_t op) {
  if (op < kJBig2ComposeOr || op > kJBig2ComposeReplace) return;
  for (int64_t j = 0; j < height; ++j) {
    for (int64_t i = 0; i < width; ++i) {
      const int64_t dx = x + i, dy = y + j, sx = sourceX + i, sy = sourceY + j;
      if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
      if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) continue;
      dst.SetPixel(dx, dy, CombinePixel(dst.GetPixel(dx, dy), src.GetPixel(sx, sy), op));
    }
  }
}

}  // namespace jbig2
}  // namespace ombrel
