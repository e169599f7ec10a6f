// Page coding mode 2 of the encoder: the page as a symbol dictionary and a
// text region.
#pragma once

#include <cstdint>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// Registers, for `page` of `context`, a symbol dictionary holding the page's
// distinct components and a text region placing them. 0 on success; negative
// when the symbol analysis fails, in which case nothing has been registered
// and the caller codes the page as a generic region. The page image is left
// to the caller (the page encoder releases it after a success).
int32_t EncodePageSymbols(DJBig2Context* context, DJBig2Page* page);

// For the streaming encoder: codes `image` (1 = black) as a symbol
// dictionary numbered `dictionaryNumber` and an immediate text region
// numbered `regionNumber` that refers to it, placed at (regionX, regionY)
// of the page, both associated with `pageNumber`, and appends the two
// segments, headers and data, to `out`.
// 0 on success; negative when the analysis fails or memory runs out, with
// nothing appended (the caller then codes the page as a generic region).
int32_t EncodeSymbolSegments(DJBig2Image* image, uint32_t dictionaryNumber, uint32_t regionNumber,
                             uint32_t pageNumber, DJBig2Bytes* out, uint32_t regionX = 0,
                             uint32_t regionY = 0);

}  // namespace jbig2
}  // namespace ombrel
