// The generic region decoding procedures of T.88 6.2: arithmetic (6.2.5)
// and MMR (6.2.6). Used by generic regions, symbol dictionaries, pattern
// dictionaries and halftone regions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jbig2/coding/mq_decoder.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/frame.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

struct GenericParams {
  GenericParams() { std::memcpy(at, kNominalAt[0], sizeof at); }

  bool mmr = false;        // MMR
  uint32_t templateId = 0; // GBTEMPLATE, 0..3
  bool tpgdon = false;     // TPGDON
  // USESKIP / SKIP: pixels whose SKIP bit is 1 are 0 and not decoded.
  const DJBig2Image* skip = nullptr;
  int8_t at[8];  // GBATX1, GBATY1, ... (4 pairs for template 0, 1 otherwise); nominal of template 0
};

// Number of context bytes the arithmetic procedure needs for a template
// (65536, 8192, 1024, 1024).
size_t GenericContextSize(uint32_t templateId);

// Decodes `image` (created by the caller, GBW x GBH; every pixel is written)
// with the arithmetic procedure, using and updating `contexts`. 0; or
// kCodecWarning when the data ran out (the decoder exhausted, see
// ArithDecoder::Exhausted) and the rows from there on were left white, the
// damage noted; or negative on failure.
int32_t DecodeGeneric(const GenericParams& params, ArithDecoder& decoder, uint8_t* contexts,
                      DJBig2Image* image);

// How MMR data ended.
enum class MmrEnd : int32_t {
  kComplete = 0,    // every row decoded
  kEndOfBlock = 1,  // an EOFB before the last row; the rows after it are white
  kRanOut = 2,      // the data end before the last row; the rest is white
  kInvalidCode = 3, // every row decoded, but invalid codes were dropped on the way
};

// Decodes `image` from MMR data (T.4/T.6 two-dimensional coding, black is 1)
// through the CCITT codec. *consumed receives the bytes used, including an
// EOFB when there is one; *end (when given) how the data ended, noted as
// damage when it is kRanOut or kInvalidCode. 0, or negative on failure.
int32_t DecodeGenericMmr(const uint8_t* data, size_t size, DJBig2Image* image, size_t* consumed,
                         MmrEnd* end = nullptr);

}  // namespace jbig2
}  // namespace ombrel
