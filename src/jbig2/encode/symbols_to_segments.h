// The symbol coding of one page image: the analysis turned into a symbol
// dictionary and an immediate text region that reproduces the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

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

// Instances coded as refinements of a representative symbol. An instance
// whose symbol ID is firstId + k or more is refined: its bitmap is that ID's
// symbol among the region's dictionaries (a last dictionary of the exact
// glyphs, exporting none, so that SBNUMSYMS leaves it out), and it is coded
// as symbol references[k] (an ID below firstId) refined into that bitmap;
// every other instance has RI 0. The reference sits at offsets[k] of the
// refined bitmap (GRREFERENCEDX, GRREFERENCEDY).
struct RefinedInstances {
  uint32_t firstId = 0;
  std::vector<uint32_t> references;
  std::vector<std::pair<int32_t, int32_t>> offsets;  // the reference's place in the bitmap
  // False to measure a layout: the refinements' bitmaps are left out (the
  // data is then no valid region, only a size to compare).
  bool codeBitmaps = true;
};

// Whether the page's symbols are mostly glyph-sized ones used once (a
// noisy scan of text, where glyphs seldom repeat exactly) and their boxes
// cover less than a third of the region: then refining them pays.
bool WorthRefining(const DJBig2SymbolDictionary& dictionary, const DJBig2TextRegion& region);

// Splits the analysis's symbols into representatives, which stay in
// `dictionary`, and symbols used once that are nearly one of them (about
// its size, differing in at most a twelfth of their pixels), which move to
// `targets` (empty before; exporting none) and are coded as refinements
// (`refined`); the instances' IDs follow, and `targets` is appended to the
// region's dictionaries. The region must use `dictionary` alone. 0, or
// kNoMemory.
int32_t ClassifyForRefinement(DJBig2SymbolDictionary* dictionary, DJBig2TextRegion* region,
                              DJBig2SymbolDictionary* targets, RefinedInstances* refined);

// The white rows under each of `count` glyph placements down to the lowest
// row of its text line, a line being a band of rows that the glyphs cover
// between rows that none covers (`heightOf` gives a symbol's height; rows
// from `pageHeight` on are off the page). A band more than four times the
// median glyph height is taken for no line: its glyphs get 0. Padded with
// them, the glyphs of a
// line all end on one row: with the bottom-left reference corner a line is
// one strip, descenders and all.
void GapsToLineBottoms(const DJBig2TextInstance* instances, size_t count,
                       const std::function<uint32_t(uint32_t)>& heightOf, uint32_t pageHeight,
                       std::vector<uint32_t>* gaps);

// The rows a symbol is padded with: the gap most of its placements want
// (the smaller one on a tie).
struct GapVotes {
  void Add(uint32_t gap) { ++votes[gap]; }
  uint32_t Winner() const;
  std::map<uint32_t, uint32_t> votes;  // gap -> placements
};

// A copy of `symbol` with `rows` white rows below it; null when out of memory.
DJBig2Image* PaddedBelow(const DJBig2Image& symbol, uint32_t rows);

// The compact layout's symbols for a region combining them with OR onto
// white: each symbol padded with the white rows below it that most of its
// placements want (GapsToLineBottoms), which changes no pixel of the page;
// then the dictionary in height classes again (by height, then width) and
// the instances' IDs after it. A region that is not of that kind, or does
// not use `dictionary` alone, is left as it is. 0, or kNoMemory.
int32_t PadSymbolsToLineBottoms(DJBig2SymbolDictionary* dictionary, DJBig2TextRegion* region);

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
                            const std::function<size_t(size_t)>& afterFirst = nullptr,
                            const RefinedInstances* refined = nullptr);

// Codes the region's data as DJBig2TextRegion::Write does, stopping with 1
// as soon as the data passes `limit` bytes (incomplete then). 0 when the
// whole data is within it; negative on failure. With `refined` the region
// is written with refinement (SBREFINE 1, template 1): see RefinedInstances.
int32_t WriteTextRegionWithin(DJBig2TextRegion* region, size_t limit,
                              const RefinedInstances* refined = nullptr);

}  // namespace jbig2
}  // namespace ombrel
