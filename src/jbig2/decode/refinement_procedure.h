// The generic refinement region decoding procedure of T.88 6.3. Used by
// refinement regions, symbol dictionaries (refinement and aggregation) and
// text regions (refined instances).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/mq_decoder.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

struct RefinementParams {
  uint32_t templateId = 0;  // GRTEMPLATE, 0 or 1
  bool tpgron = false;      // TPGRON
  const DJBig2Image* reference = nullptr;  // GRREFERENCE
  int32_t dx = 0;  // GRREFERENCEDX
  int32_t dy = 0;  // GRREFERENCEDY
  int8_t at[4] = {-1, -1, -1, -1};  // GRATX1, GRATY1, GRATX2, GRATY2 (template 0)
};

// 8192 for template 0, 1024 for template 1.
size_t RefinementContextSize(uint32_t templateId);

// Decodes `image` (created by the caller, GRW x GRH). 0; kCodecWarning
// when the data ran out (rows from there on white, the damage noted, as in
// DecodeGeneric); or negative.
int32_t DecodeRefinement(const RefinementParams& params, ArithDecoder& decoder,
                         uint8_t* contexts, DJBig2Image* image);

}  // namespace jbig2
}  // namespace ombrel
