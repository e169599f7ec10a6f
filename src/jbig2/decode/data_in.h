// The data-in parser of the JBIG2 decoder: splits received bytes into the
// file header, segment headers and segment data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// The longest file header: ID string, flags and page count (T.88 D.4).
constexpr size_t kLongFileHeader = 13;

// Runs the parser of `context` over `bytes` as far as they allow and sets
// *consumed to the bytes it used; the rest must be offered again, with more
// after them. Returns 0 (waiting for more), 1 (end of file reached) or -1
// (not a JBIG2 file header, or out of memory).
int32_t RunDataIn(DJBig2Context* context, const uint8_t* bytes, size_t count, size_t* consumed);

}  // namespace jbig2
}  // namespace ombrel
