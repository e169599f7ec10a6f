// The two forms of the generic refinement region procedure (T.88 6.3):
// DecodeRefinement takes the fast one; tests compare the two.
#pragma once

#include "jbig2/decode/refinement_procedure.h"

namespace ombrel {
namespace jbig2 {

// Contexts from 3-pixel windows of the reference rows and of the decoded
// rows that shift along the row (AT pixels away from their nominal places
// fetched one by one).
int32_t DecodeRefinementFast(const RefinementParams& params, ArithDecoder& decoder,
                             uint8_t* contexts, DJBig2Image* image);
// Every template pixel fetched on its own.
int32_t DecodeRefinementPlain(const RefinementParams& params, ArithDecoder& decoder,
                              uint8_t* contexts, DJBig2Image* image);

}  // namespace jbig2
}  // namespace ombrel
