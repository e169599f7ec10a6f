// The row-wise DCT Encoder: rows are gathered from the caller's pieces and
// coded by libjpeg-turbo as each one is whole, and the coded bytes leave
// through the caller's output areas as the library writes them.
#pragma once

#include <memory>

#include "ombrel/decode.h"

namespace ombrel {
namespace engine {

// An encoder of `parms` (checked: kDCT's sizes, components, bits and
// quality), or null with *result set (kNoMemory). Its bytes are those of
// DCT_EncodeSamples with the same width, height, components, quality and
// bits.
std::unique_ptr<Encoder> MakeDctEncoder(const EncodeParms& parms, DSResult* result);

}  // namespace engine
}  // namespace ombrel
