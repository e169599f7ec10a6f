// What the LZW engine and control keep beyond their exported fields: the
// code reader shared by the byte-hook and buffer paths, and the control's
// working state, which lives in the control's m_work bytes.
#pragma once

#include <cstdint>
#include <new>

#include "ombrel/lzw.h"

struct LZWControl::Work {
  uint32_t carryPos = 0;            // carried bytes already handed out
  uint32_t runFrom = kTableSize;    // codes from here up were made in the current fast run
  int64_t inputBefore = 0;          // input bytes taken before the current buffer (damage positions)
  ByteHooks hooks = ByteHooks::kBuffers;
};
inline LZWControl::Work& LZWControl::work() {
  static_assert(sizeof(Work) <= sizeof(m_work) && alignof(Work) <= 8,
                "the working state fits the control's bytes");
  return *std::launder(reinterpret_cast<Work*>(m_work));
}

namespace ombrel {
namespace lzw {

// Reads one code of `width` bits with `next()` giving byte pointers (null =
// none), least significant bit first when kLsbFirst; -1 when the bytes run
// out (the bits read so far stay in the accumulator).
template <bool kLsbFirst, class NextByte>
int32_t ReadCode(uint32_t& bits, uint32_t& bitCount, uint32_t width, NextByte next) {
  while (bitCount < width) {
    const unsigned char* p = next();
    if (!p) return -1;
    if (kLsbFirst) {
      bits |= static_cast<uint32_t>(*p) << bitCount;
    } else {
      bits = (bits << 8) | *p;
    }
    bitCount += 8;
  }
  bitCount -= width;
  uint32_t code;
  if (kLsbFirst) {
    code = bits & ((1u << width) - 1);
    bits >>= width;
  } else {
    code = bits >> bitCount;
    bits &= (1u << bitCount) - 1;
  }
  return static_cast<int32_t>(code);
}

}  // namespace lzw
}  // namespace ombrel
