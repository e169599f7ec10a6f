// The data of a page information segment (T.88 7.4.8), for the page
// encoder's segment and the streaming encoder.
#pragma once

#include <cstdint>

#include "ombrel/jbig2_model.h"

namespace ombrel {
namespace jbig2 {

// Appends width, height, x and y resolution, the flags byte and the
// striping field. False when out of memory.
bool AppendPageInformation(DJBig2Bytes* out, uint32_t width, uint32_t height,
                           uint32_t xResolution, uint32_t yResolution, uint8_t flags,
                           uint16_t striping);

}  // namespace jbig2
}  // namespace ombrel
