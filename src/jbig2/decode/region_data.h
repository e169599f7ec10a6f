// Reading the fixed fields of region and dictionary segment data: big-endian
// numbers, with zero bytes standing in for bytes the data does not have, and
// the size checks shared by the region decoders (which take their context
// arrays from jbig2/coding/context_array.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/context_array.h"
#include "jbig2/model/owned.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

class SegmentData {
 public:
  SegmentData(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
  uint32_t U8(size_t at) const { return at < m_size ? m_bytes[at] : 0; }
  uint32_t U16(size_t at) const { return U8(at) << 8 | U8(at + 1); }
  uint32_t U32(size_t at) const { return U16(at) << 16 | U16(at + 2); }
  int8_t S8(size_t at) const { return static_cast<int8_t>(U8(at)); }
  // The bytes from `at` on (none when `at` is past the end).
  const uint8_t* From(size_t at) const { return at < m_size ? m_bytes + at : m_bytes + m_size; }
  size_t SizeFrom(size_t at) const { return at < m_size ? m_size - at : 0; }
  size_t size() const { return m_size; }

 private:
  const uint8_t* m_bytes;
  size_t m_size;
};

// Creates *image of width x height, refusing sizes above the pixel ceiling
// (kImageTooLarge) before allocating. 0, or negative (*image empty then).
int32_t CreateRegionImage(Owned<DJBig2Image>* image, uint32_t width, uint32_t height);

}  // namespace jbig2
}  // namespace ombrel
