// The two forms of the arithmetic generic region procedure (T.88 6.2.5):
// DecodeGeneric takes the fast one; tests compare the two.
#pragma once

#include "jbig2/decode/generic_procedure.h"

namespace ombrel {
namespace jbig2 {

// Whether params.at holds the nominal AT pixels of params.templateId.
bool GenericAtNominal(const GenericParams& params);

// Contexts from bit windows of the rows above (AT pixels away from their
// nominal places fetched one by one); with a SKIP bitmap, pixel by pixel.
int32_t DecodeGenericFast(const GenericParams& params, ArithDecoder& decoder, uint8_t* contexts,
                          DJBig2Image* image);
// The same with AT offsets of any size (the pattern dictionary's).
int32_t DecodeGenericFastAt(const GenericParams& params, const int32_t at[8], ArithDecoder& decoder,
                            uint8_t* contexts, DJBig2Image* image);
// Every template pixel fetched on its own; any AT pixels, SKIP.
int32_t DecodeGenericPlain(const GenericParams& params, ArithDecoder& decoder, uint8_t* contexts,
                           DJBig2Image* image);
// The same with AT offsets of any size (a pattern dictionary's A1 is
// (-HDPW, 0), and HDPW goes up to 255).
int32_t DecodeGenericPlainAt(const GenericParams& params, const int32_t at[8],
                             ArithDecoder& decoder, uint8_t* contexts, DJBig2Image* image);

}  // namespace jbig2
}  // namespace ombrel
