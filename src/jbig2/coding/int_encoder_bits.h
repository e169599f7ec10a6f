// The decision sequence of the integer arithmetic encoder (T.88 A.2 in
// reverse), over any bit coder with Encode(bit, context pointer), so that
// the sequence can be checked apart from the MQ coder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {
namespace jbig2 {

// The prefixes and value lengths of T.88 Table A.1, by magnitude range.
struct IntRange {
  uint32_t first;  // smallest magnitude of the range
  uint32_t prefix;  // prefix bits, most significant first
  int prefixLength;
  int valueLength;
};
constexpr IntRange kIntRanges[] = {
    {0, 0x0, 1, 2},   {4, 0x2, 2, 4},     {20, 0x6, 3, 6},
    {84, 0xE, 4, 8},  {340, 0x1E, 5, 12}, {4436, 0x1F, 5, 32},
};

// Codes the sign, then the prefix and value bits of the magnitude, each
// with the context PREV picks from the 512 `contexts`. PREV moves on as in
// A.2 step 3: once past eight bits it keeps its leading bit and the eight
// newest. Out-of-band is sign 1 with magnitude 0.
template <typename Coder>
void EncodeIntegerBits(Coder& coder, uint8_t* contexts, int sign, uint32_t magnitude) {
  uint32_t prev = 1;
  auto bit = [&](int d) {
    coder.Encode(d, &contexts[prev]);
    prev = prev < 256 ? (prev << 1) | static_cast<uint32_t>(d)
                      : (((prev << 1) | static_cast<uint32_t>(d)) & 511) | 256;
  };
  bit(sign);
  size_t r = sizeof kIntRanges / sizeof kIntRanges[0] - 1;
  while (r > 0 && magnitude < kIntRanges[r].first) --r;
  const IntRange& range = kIntRanges[r];
  for (int i = range.prefixLength - 1; i >= 0; --i) bit((range.prefix >> i) & 1);
  const uint32_t value = magnitude - range.first;
  for (int i = range.valueLength - 1; i >= 0; --i) bit((value >> i) & 1);
}

}  // namespace jbig2
}  // namespace ombrel
