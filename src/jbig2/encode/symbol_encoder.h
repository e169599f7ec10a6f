// Page coding mode 2 of the encoder: the page as a symbol dictionary and a
// text region.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

class GenericPageCoder;
struct RefinedInstances;

// Registers, for `page` of `context`, a symbol dictionary holding the page's
// distinct components and a text region placing them. 0 on success; negative
// when the symbol analysis fails, in which case nothing has been registered
// and the caller codes the page as a generic region. The page image is left
// to the caller (the page encoder releases it after a success).
// With DJbig2Codec::kCompactSymbols in the context's options the text region
// takes the compact layout (ChooseCompactLayout), both segments are written
// at once, and when the page as one generic region would take no more bytes
// (ChooseSymbolsOrGeneric) nothing is registered and 1 is returned: the
// caller codes the page as that generic region, whose arithmetic coding
// (a GenericPageCoder's) is then appended to `genericCoded` when given.
int32_t EncodePageSymbols(DJBig2Context* context, DJBig2Page* page,
                          DJBig2Bytes* genericCoded = nullptr);

// Whether `image` as one immediate generic region segment (template 0,
// nominal AT pixels, no TPGDON: the generic mode's region; header and
// fields counted) takes at most `bytes` bytes. Stops coding as soon as it
// does not. False also when memory runs out.
bool GenericRegionFits(const DJBig2Image& image, size_t bytes);

// Puts `region` in its compact layout (ChooseCompactLayout) and decides
// whether the page coded by `generic` as one generic region segment takes
// no more bytes than the symbols do: the region's data and segment header
// plus `otherBytes` (the dictionaries' segments and the region's header).
// The generic region is coded only as far as the decision needs, and once:
// once it is known smaller, the layouts still tried stop at its size. On
// *useGeneric the generic coding is complete in `generic`; otherwise the
// region is written (with `refined`, as its refinements: see
// RefinedInstances). 0, or kNoMemory.
int32_t ChooseSymbolsOrGeneric(DJBig2TextRegion* region, size_t otherBytes,
                               GenericPageCoder* generic, bool* useGeneric,
                               const RefinedInstances* refined = nullptr);

// Bytes a segment header takes with `referred` references to segments
// numbered up to 256 and a page number below 256.
constexpr size_t SegmentHeaderSize(size_t referred) { return 11 + referred; }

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
