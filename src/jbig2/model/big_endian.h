// Big-endian field readers of the JBIG2 segment parsers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {
namespace jbig2 {

inline uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint32_t ReadU16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// Copies the first `size` bytes of a segment's data into `out`; zero bytes
// stand in for those the data does not have.
inline void CopyPadded(const uint8_t* data, size_t held, uint8_t* out, size_t size) {
  for (size_t i = 0; i < size; ++i) out[i] = i < held ? data[i] : 0;
}

}  // namespace jbig2
}  // namespace ombrel
