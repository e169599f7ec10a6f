// Internal entry points of the generic region encoder. The straightforward
// twin gathers every context pixel by pixel: it codes regions whose AT pixels
// are not at their nominal places, and tests compare it with the windowed
// fast path.
#pragma once

#include <cstdint>

#include "jbig2/encode/generic_procedure.h"

namespace ombrel {
namespace jbig2 {

// The context of pixel (x, y) for the template and AT pixels of `params`
// (T.88 6.2.5.3: pixel x - 1 of the current row in bit 0).
uint32_t GenericContextPlain(const GenericEncodeParams& params, const DJBig2Image& image,
                             int64_t x, int64_t y);

void EncodeGenericPlain(const GenericEncodeParams& params, const DJBig2Image& image,
                        MQEncoder& encoder, uint8_t* contexts);

// Codes row y of `image` with template 0 and its nominal AT pixels, without
// typical prediction (the streaming encoder's row step); the rows above must
// already be in JBIG2 polarity.
void EncodeGenericRowTemplate0(const DJBig2Image& image, uint32_t y, MQEncoder& encoder,
                               uint8_t* contexts);

// Whether the AT pixels are the nominal ones of the template.
bool GenericAtIsNominal(const GenericEncodeParams& params);

}  // namespace jbig2
}  // namespace ombrel
