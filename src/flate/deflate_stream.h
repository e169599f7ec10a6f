// DeflateBuff with zlib's strategy chosen by the caller: predicted samples
// (flate_predicted.cpp) compress better with Z_FILTERED, as PNG writers use.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

namespace ombrel {
namespace flate {

DSResult Deflate(DSIO* out, DSIO* in, int32_t level, int32_t length, int64_t start,
                 int32_t strategy);

}  // namespace flate
}  // namespace ombrel
