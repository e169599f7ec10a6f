// The symbol coding of one page image: the analysis turned into a symbol
// dictionary and an immediate text region that reproduces the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// Analyzes `page` and fills the two segment objects: the dictionary gets
// the symbol images (exported and new counts both the number of symbols),
// the region the placements, a region of the page's size at (0, 0) with
// external combination operator OR and reference corner top left. An
// inverted analysis gets default pixel 1 and combination operator AND, so
// that the complemented symbols cut the white shapes out of a black region.
// The region lists the dictionary; neither segment's numbers, type or
// referred-to segments are touched. 0, or the
// analysis failure (nothing changed then).
int32_t AnalyzeIntoSegments(DJBig2Image* page, DJBig2SymbolDictionary* dictionary,
                            DJBig2TextRegion* region);

// The compact layout of a text region about to be written: the reference
// corner and strip size (bottom left with strips of 1, 2, 4 or 8 rows, or
// top left with strips of one row) with the instances ordered by strip,
// then left to right, and then SBDSOFFSET (0 to 3), chosen by coding the
// region each way and keeping the smallest, which is left as the region's
// data (written). The region's dictionaries must hold their symbols.
// `afterFirst`, when given, is told the size of the first layout coded
// (bottom left, strips of one row) and answers the most bytes the region
// may take: layouts above that are dropped, and their coding stops there.
// 0; kNoLayoutWithin when no layout is within that limit (the region is
// left unwritten); kNoMemory. A transposed region or one without instances
// is left as it is, unwritten (0).
constexpr int32_t kNoLayoutWithin = 1;
int32_t ChooseCompactLayout(DJBig2TextRegion* region,
                            const std::function<size_t(size_t)>& afterFirst = nullptr);

// Codes the region's data as DJBig2TextRegion::Write does, stopping with 1
// as soon as the data passes `limit` bytes (incomplete then). 0 when the
// whole data is within it; negative on failure.
int32_t WriteTextRegionWithin(DJBig2TextRegion* region, size_t limit);

}  // namespace jbig2
}  // namespace ombrel
