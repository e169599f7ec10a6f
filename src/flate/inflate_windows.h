// InflateBuff's path for input streams with direct access.
#pragma once

#include <cstdint>

#include "morvane/dsio.h"

namespace ombrel {

// Whether InflateWindows can run on this build's zlib and this input.
bool CanInflateWindows(DSIO* in);

// InflateBuff from the input's direct-access windows (positioned at the
// start of the data, length >= 0): the same results, pieces and input
// position as the scratch-block path.
DSResult InflateWindows(DSIO* out, DSIO* in, int32_t length);

}  // namespace ombrel
