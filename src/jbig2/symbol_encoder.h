// Page coding mode 2 of the encoder: the page as a symbol dictionary and a
// text region.
#pragma once

#include <cstdint>

#include "ombrel/jbig2.h"

// Registers, for `page` of `context`, a symbol dictionary holding the page's
// distinct components and a text region placing them. 0 on success; negative
// when the symbol analysis fails, in which case nothing has been registered
// and the caller codes the page as a generic region. The page image is left
// to the caller (the page encoder releases it after a success).
int32_t EncodePageSymbols(DJBig2Context* context, DJBig2Page* page);
