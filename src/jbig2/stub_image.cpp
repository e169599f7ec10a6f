// Temporary: plain image and storage bodies until their real files land.
#include <cstring>

#include "ombrel/jbig2.h"

namespace {
// Keeps a growable byte buffer and an image of two-valued pixels stored in rows of stride bytes.
// Appends go through Reserve first, so a false return means nothing was added. An image gets its
// storage in Create and gives it up in Destroy, which also runs before each new Create. Compose,
// BoundingBox and CompareRows work through single pixels, while Fill and Invert treat the storage
// as plain bytes. The pixel ceiling is shared by all images and read at each Create.
uint64_t g_ceiling = uint64_t{1} << 31;
}

uint64_t JBig2PixelCeiling() { return g_ceiling; }
void SetJBig2PixelCeiling(uint64_t pixels) { g_ceiling = pixels; }

DJBig2Bytes::~DJBig2Bytes() { Free(); }
bool DJBig2Bytes::Reserve(size_t extra) {
  if (m_size + extra <= m_capacity) return true;
  // The spare 8192 bytes keep runs of small appends from reallocating each time: 100 bytes held
  // plus 50 asked for gives a capacity of 8342.
  size_t capacity = m_size + extra + 8192;
  void* grown = MKreallocI(m_data, capacity, ombrel::kAllocationTag);
  if (!grown) return false;
  m_data = static_cast<uint8_t*>(grown);
  m_capacity = capacity;
  return true;
}
bool DJBig2Bytes::Append(const void* bytes, size_t count) {
  if (!Reserve(count)) return false;
  if (count) std::memcpy(m_data + m_size, bytes, count);
  m_size += count;
  return true;
}
bool DJBig2Bytes::AppendU16(uint32_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return Append(b, 2);
}
bool DJBig2Bytes::AppendU32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return Append(b, 4);
}
void DJBig2Bytes::Consume(size_t count) {
  if (count >= m_size) {
    m_size = 0;
    return;
  }
  // The two ranges can overlap, which memmove allows and memcpy does not.
  std::memmove(m_data, m_data + count, m_size - count);
  m_size -= count;
}
void DJBig2Bytes::Trim() {}
void DJBig2Bytes::Clear() { m_size = 0; }
void DJBig2Bytes::Free() {
  MKfree(m_data);
  m_data = nullptr;
  m_size = m_capacity = 0;
}

DJBig2Image::~DJBig2Image() { Destroy(); }
bool DJBig2Image::Create(uint32_t w, uint32_t h) {
  Destroy();
  // The product is taken in 64 bits, so 65536 x 65536 gives 2^32 and is refused under the initial
  // ceiling instead of wrapping to 0.
  if (uint64_t{w} * h > g_ceiling) return false;
  width = w;
  height = h;
  stride = StrideFor(w);
  size_t bytes = size_t{stride} * h;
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
void DJBig2Image::Compose(const DJBig2Image& source, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t sx, int32_t sy, int32_t op) {
  if (op < 0 || op > 4) return;
  for (int64_t j = 0; j < h; ++j) {
    for (int64_t i = 0; i < w; ++i) {
      // The 64-bit loop counters widen these sums, so offsets near the int32_t limits cannot
      // overflow before the clipping tests.
      int64_t dx = x + i, dy = y + j;
      if (dx < 0 || dy < 0 || dx >= width || dy >= height) continue;
      int64_t px = sx + i, py = sy + j;
      if (px < 0 || py < 0 || px >= source.width || py >= source.height) continue;
      int s = source.GetPixel(px, py), d = GetPixel(dx, dy);
      int r = op == 0 ? (d | s) : op == 1 ? (d & s) : op == 2 ? (d ^ s) : op == 3 ? !(d ^ s) : s;
      SetPixel(dx, dy, r);
    }
  }
}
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
  // No hit leaves bx1 at 0, since a hit sets it to at least 1; the box then becomes the whole
  // image.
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
bool DJBig2Image::CompareRows(int64_t a, int64_t b) const {
  if (a < 0 || b < 0 || a >= height || b >= height) return false;
  for (uint32_t x = 0; x < width; ++x)
    if (GetPixel(x, a) != GetPixel(x, b)) return false;
  return true;
}

