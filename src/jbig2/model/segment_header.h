// Sizes of the segment header fields (T.88 7.2), shared by the parser and
// the writers, and the one header writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2_model.h"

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

// The fields a segment header is written from.
struct SegmentHeaderFields {
  uint32_t number = 0;
  uint8_t type = 0;
  uint8_t flagBits = 0;  // bit 7 (deferred non-retain) is written
  const uint32_t* referred = nullptr;
  size_t referredCount = 0;
  uint32_t pageAssociation = 0;  // the 4-byte form from 256 on
  uint32_t dataLength = 0;
};

// Appends the header to `out`: the short referred-to count form up to four
// segments, the long form (with cleared retain bits) beyond. False, with
// nothing appended, when out of memory or the count does not fit 29 bits.
bool AppendSegmentHeader(DJBig2Bytes* out, const SegmentHeaderFields& fields);

}  // namespace jbig2
}  // namespace ombrel
