// What the block digests share: the 64-bit bit count kept as two 32-bit
// words (low word first), the final padding of 0x80, zeros and the count,
// and the buffering of a partial block between Update calls.
#pragma once

#include <cstdint>
#include <cstring>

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

// Feeds `length` bytes to a digest whose partial block sits in buffer[0,
// index): completes and compresses that block, compresses the whole blocks
// straight from `data`, and keeps the rest in the buffer. compress(data,
// blocks) runs the compression over whole blocks.
template <uint32_t kBlock, typename Compress>
inline void FeedBlocks(unsigned char* buffer, uint32_t index, const unsigned char* data,
                       uint32_t length, Compress compress) {
  uint32_t done = 0;
  // Written so that lengths close to 4 GiB cannot wrap the test around.
  if (length > kBlock - 1 - index) {
    done = kBlock - index;
    std::memcpy(buffer + index, data, done);
    compress(buffer, 1);
    const uint32_t blocks = (length - done) / kBlock;
    if (blocks) compress(data + done, blocks);
    done += kBlock * blocks;
    index = 0;
  }
  std::memcpy(buffer + index, data + done, length - done);
}

}  // namespace ombrel
