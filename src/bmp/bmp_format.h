// Facts about bitmap pixel formats shared by the memory and frame-buffer
// decoders and the command line.
#pragma once

#include <cstdint>

#include "ombrel/bmp.h"

namespace ombrel {
namespace bmp {

// The bit depth and compression pairs the decoders handle.
inline bool IsHandled(uint32_t bitCount, uint32_t compression) {
  switch (bitCount) {
    case 1:
    case 16:
    case 24:
      return true;
    case 4:
      return compression == kBmpRgb || compression == kBmpRle4;
    case 8:
      return compression == kBmpRgb || compression == kBmpRle8;
    case 32:
      return compression == kBmpRgb || compression == kBmpBitFields;
    default:
      return false;
  }
}

inline bool IsRle(uint32_t bitCount, uint32_t compression) {
  return (bitCount == 8 && compression == kBmpRle8) || (bitCount == 4 && compression == kBmpRle4);
}

inline uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Bytes that `pixels` stored pixels take, without row padding.
inline uint64_t StoredBytes(uint32_t bitCount, uint64_t pixels) {
  return (pixels * bitCount + 7) / 8;
}

// Bytes from one stored row to the next in a bitmap file.
inline uint64_t FileStride(uint32_t bitCount, uint64_t width) {
  return (width * bitCount + 31) / 32 * 4;
}

// Output stride of BMPDecode (a handled format assumed).
inline uint64_t OutputStride(uint32_t bitCount, uint64_t width) {
  if (bitCount == 1) return (width + 31) / 32 * 4;
  if (bitCount == 4 || bitCount == 8) return RoundUp4(width);
  return RoundUp4(width * 3);
}

// Bits set in a mask, and the place of its lowest set bit (0 for none).
inline int CountBits(uint32_t mask) { return __builtin_popcount(mask); }
inline int LowestBit(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The 5-5-5 masks that 16-bit pixels have unless bit fields say otherwise.
constexpr uint32_t kDefault16Masks[3] = {0x7C00, 0x03E0, 0x001F};
// The masks of plain 32-bit pixels (blue, green, red, unused).
constexpr uint32_t kStandard32Masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

// Pixel data that end before the last row: a damage record at the first
// row missing (counted in stored order, from 0) and the warning result.
DSResult ReportShortPixels(uint64_t rowsDone, uint32_t height);

}  // namespace bmp
}  // namespace ombrel
