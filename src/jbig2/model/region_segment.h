// The region segment information field (T.88 7.4.1) as written by the
// region segments and the streaming encoder.
#pragma once

#include <cstdint>

#include "ombrel/jbig2_model.h"

namespace ombrel {
namespace jbig2 {

// Appends width, height, x, y and the flags byte. False, with nothing
// appended, when out of memory.
bool AppendRegionInformation(DJBig2Bytes* out, uint32_t width, uint32_t height, uint32_t x,
                             uint32_t y, uint8_t flags);

}  // namespace jbig2
}  // namespace ombrel
