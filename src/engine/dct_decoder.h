// The row-wise DCT Decoder: libjpeg-turbo over a source that suspends when
// the input runs out, so that compressed data come in and rows go out in
// pieces, in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ombrel/decode.h"
#include "ombrel/jpeg.h"

namespace ombrel {
namespace engine {

// How the decoder lays out its rows.
enum class DctLayout {
  kEngine,   // the engine's contract: the file's components in colour-space
             // order, 12-bit samples as 16-bit big-endian (as Decode gives)
  kOptions,  // the choices of a DCTDecodeOptions, as DCT_DecodeEx has them
};

// A decoder, or null with *result set (kNoMemory).
std::unique_ptr<Decoder> MakeDctDecoder(DctLayout layout, const DCTDecodeOptions& options,
                                        DSResult* result);

// Decode's DCT: the whole input through the decoder into *out (empty),
// the layout in *info; DCT_DecodeEx's result for the same bytes.
DSResult DecodeDctWhole(const DecodeParms& parms, const uint8_t* in, size_t inSize,
                        std::vector<uint8_t>* out, DecodeInfo* info);

}  // namespace engine
}  // namespace ombrel
