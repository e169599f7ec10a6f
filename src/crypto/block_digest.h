// What MD5 and SHA-1 share: the 64-bit bit count kept as two 32-bit words
// (low word first) and the final padding of 0x80, zeros and the count.
#pragma once

#include <cstdint>

namespace ombrel {

// Adds `length` bytes to the bit count; returns the buffer index (bytes of
// the current block already buffered) from before the addition.
inline uint32_t AddToBitCount(uint32_t count[2], uint32_t length) {
  const uint32_t index = (count[0] >> 3) & 0x3F;
  const uint32_t bits = length << 3;
  count[0] += bits;
  if (count[0] < bits) ++count[1];
  count[1] += length >> 29;
  return index;
}

// 0x80 followed by zeros: the first bytes of the final padding.
constexpr unsigned char kDigestPadding[64] = {0x80};

// Padding bytes that bring the message to 56 bytes mod 64, before the count.
inline uint32_t PaddingLength(const uint32_t count[2]) {
  const uint32_t index = (count[0] >> 3) & 0x3F;
  return index < 56 ? 56 - index : 120 - index;
}

}  // namespace ombrel
