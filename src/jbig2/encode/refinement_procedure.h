// The generic refinement encoding procedure (the inverse of T.88 6.3.5 with
// GRTEMPLATE 1 and TPGRON 0), pixel by pixel: what a text region's refined
// instances are coded with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/mq_encoder.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// Contexts of template 1.
constexpr size_t kRefinementTemplate1Contexts = 1024;

// Codes every pixel of `target` with the contexts of template 1 over the
// target's coded pixels and `reference` placed at (dx, dy) of it
// (GRREFERENCEDX, GRREFERENCEDY); pixels outside either image are 0.
void EncodeRefinementTemplate1(const DJBig2Image& target, const DJBig2Image& reference, int32_t dx,
                               int32_t dy, MQEncoder& encoder, uint8_t* contexts);

// The same, every context pixel read through GetPixel: the plain twin the
// tests hold the fast path against.
void EncodeRefinementTemplate1Plain(const DJBig2Image& target, const DJBig2Image& reference,
                                    int32_t dx, int32_t dy, MQEncoder& encoder, uint8_t* contexts);

}  // namespace jbig2
}  // namespace ombrel
