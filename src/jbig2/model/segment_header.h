// Sizes of the segment header fields (T.88 7.2), shared by the parser and
// the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {
namespace jbig2 {

// The long form holds the referred-to count in 29 bits.
constexpr size_t kMaxReferredCount = 0x1FFFFFFF;

// Bytes of each referred-to segment number, by this segment's own number.
inline size_t ReferredNumberSize(uint32_t number) {
  return number <= 256 ? 1 : number <= 65536 ? 2 : 4;
}

// Retain-flag bytes of the long form: one bit for this segment and one per
// referred-to segment.
inline size_t RetainBytes(size_t count) { return (count + 1 + 7) / 8; }

}  // namespace jbig2
}  // namespace ombrel
