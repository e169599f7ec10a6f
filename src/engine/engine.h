// The pieces Decode, Encode, Decoder and the C functions share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ombrel/decode.h"

namespace ombrel {
namespace engine {

// The parameter checks every entry point makes before any work: 0, or the
// failure Decode gives for them.
DSResult CheckParms(Filter filter, const DecodeParms& parms);

// The row layout of Flate or LZW data with a predictor (Predictor > 1):
// Columns samples of Colors components of BitsPerComponent bits.
void SetPredictedLayout(const DecodeParms& parms, DecodeInfo* info);

// Whether Columns x Rows pass the CCITT pixel ceiling (refused at once, as
// the stream function does).
bool CcittTooLarge(const DecodeParms& parms);

// The bytes of one packed row of `width` samples.
size_t PackedRowBytes(uint64_t width, uint32_t components, uint32_t bits);

// Decodes with the filter's stream function into *out (already empty),
// filling the layout fields of *info and, for JBIG2 files, *detail. The
// codec's own result.
DSResult DecodeWhole(Filter filter, const DecodeParms& parms, const DecodeChoices& choices,
                     const uint8_t* in, size_t inSize, std::vector<uint8_t>* out, DecodeInfo* info,
                     DecodeDetail* detail);

// The result every entry point gives: success is 0; any warning of damage
// becomes kCodecWarning, and damage seen under a success result too;
// `damageRecords` is what the call raised. Sets info->damaged and
// info->rowsDecoded (from `outSize`).
DSResult Conclude(DSResult code, uint64_t damageRecords, size_t outSize, DecodeInfo* info);

// CCITT's `rows` as a limit: cuts *out to that many rows; kFewerRows when
// the data held fewer (and `code` is a success), else `code`.
DSResult LimitRows(DSResult code, const DecodeParms& parms, size_t rowBytes,
                   std::vector<uint8_t>* out);

// Reserves room for the output a header announces (nothing when it
// cannot be had: the output then grows as it comes).
void ReserveOutput(const DecodeInfo& info, std::vector<uint8_t>* out);

// A Decoder's result once it has ended: Conclude's, with 1 for success.
// Every later call gives the same.
inline DSResult FinalResult(DSResult concluded) { return concluded == 0 ? 1 : concluded; }

// Changes B, G, R triples into R, G, B in place.
void SwapRedBlue(uint8_t* samples, size_t count);

}  // namespace engine
}  // namespace ombrel
