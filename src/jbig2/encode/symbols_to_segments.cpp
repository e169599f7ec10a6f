// From a page image to the symbol dictionary and text region that code it.
#include "jbig2/encode/symbols_to_segments.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "jbig2/model/owned.h"

namespace ombrel {
namespace jbig2 {

int32_t AnalyzeIntoSegments(DJBig2Image* page, DJBig2SymbolDictionary* dictionary,
                            DJBig2TextRegion* region) {
  Owned<DJB2_SymbolsAnalyzer> analyzer = MakeOwned<DJB2_SymbolsAnalyzer>();
  if (!analyzer) return kNoMemory;
  int32_t result = analyzer->Analyze(page);
  if (result == 0 && (!dictionary->symbols.Reserve(dictionary->symbols.size() +
                                                   analyzer->symbols.size()) ||
                      !region->instances.Reserve(region->instances.size() +
                                                 analyzer->instances.size()) ||
                      !region->dictionaries.Append(dictionary)))
    result = kNoMemory;
  if (result != 0) return result;
  // The segments take the images and placements over.
  for (size_t i = 0; i < analyzer->symbols.size(); ++i)
    dictionary->symbols.Append(analyzer->symbols[i]);
  analyzer->symbols.Clear();
  for (size_t i = 0; i < analyzer->instances.size(); ++i)
    region->instances.Append(analyzer->instances[i]);
  dictionary->exportedCount = dictionary->newCount = analyzer->symbolCount;

  region->instanceCount = static_cast<uint32_t>(analyzer->instances.size());
  region->regionX = region->regionY = 0;
  region->regionWidth = page->width;
  region->regionHeight = page->height;
  region->regionFlags = kJBig2ComposeOr;
  region->referenceCorner = 1;  // top left
  region->huffman = region->refinement = region->transposed = false;
  region->stripSize = 1;
  region->sOffset = 0;
  region->refinementTemplate = 0;
  region->defaultPixel = analyzer->inverted ? 1 : 0;
  region->combinationOp = analyzer->inverted ? kJBig2ComposeAnd : kJBig2ComposeOr;
  return 0;
}

namespace {

constexpr uint32_t kBottomLeft = 0, kTopLeft = 1;  // REFCORNER

// The symbol of instance `id` among the region's dictionaries, in order.
const DJBig2Image* SymbolOf(const DJBig2TextRegion& region, size_t id) {
  for (size_t d = 0; d < region.dictionaries.size() && region.dictionaries[d]; ++d) {
    const DJBig2List<DJBig2Image*>& symbols = region.dictionaries[d]->symbols;
    if (id < symbols.size()) return symbols[id];
    id -= symbols.size();
  }
  return nullptr;
}

// Orders the instances by the strip their reference corner's row falls in,
// then by x (stable, so equal keys keep the analysis order).
void OrderInstances(DJBig2TextRegion* region, uint32_t corner, uint32_t strips) {
  std::vector<std::pair<std::pair<int64_t, int64_t>, DJBig2TextInstance>> keyed;
  keyed.reserve(region->instances.size());
  for (size_t i = 0; i < region->instances.size(); ++i) {
    const DJBig2TextInstance& instance = region->instances[i];
    const DJBig2Image* symbol = SymbolOf(*region, instance.symbol);
    const int64_t t = int64_t{instance.y} +
                      (corner == kBottomLeft && symbol ? int64_t{symbol->height} - 1 : 0);
    keyed.push_back({{t / strips, instance.x}, instance});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) region->instances[i] = keyed[i].second;
}

}  // namespace

void GapsToLineBottoms(const DJBig2TextInstance* instances, size_t count,
                       const std::function<uint32_t(uint32_t)>& heightOf, uint32_t pageHeight,
                       std::vector<uint32_t>* gaps) {
  gaps->assign(count, 0);
  // Rows some glyph covers; a line is a band of them between uncovered rows.
  std::vector<uint8_t> covered(pageHeight, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t end = std::min<uint64_t>(uint64_t{instances[i].y} + heightOf(instances[i].symbol),
                                            pageHeight);
    for (uint64_t y = instances[i].y; y < end; ++y) covered[y] = 1;
  }
  std::vector<uint32_t> bandBottom(pageHeight, 0), bandTop(pageHeight, 0);
  for (uint32_t y = pageHeight, bottom = 0; y-- > 0;) {
    if (!covered[y]) continue;
    if (y + 1 == pageHeight || !covered[y + 1]) bottom = y;
    bandBottom[y] = bottom;
  }
  for (uint32_t y = 0, top = 0; y < pageHeight; ++y) {
    if (!covered[y]) continue;
    if (y == 0 || !covered[y - 1]) top = y;
    bandTop[y] = top;
  }
  // A band more than four typical glyphs tall is no line of text (a
  // picture, a dithered area): its glyphs are left as they are.
  std::vector<uint32_t> heights(count);
  for (size_t i = 0; i < count; ++i) heights[i] = heightOf(instances[i].symbol);
  if (count == 0) return;
  std::nth_element(heights.begin(), heights.begin() + count / 2, heights.end());
  const uint64_t tallestLine = 4 * uint64_t{heights[count / 2]};
  for (size_t i = 0; i < count; ++i) {
    const uint64_t bottom = uint64_t{instances[i].y} + heightOf(instances[i].symbol) - 1;
    if (bottom >= pageHeight) continue;
    const uint32_t line = bandBottom[bottom] - bandTop[bottom] + 1;
    if (line <= tallestLine) (*gaps)[i] = bandBottom[bottom] - static_cast<uint32_t>(bottom);
  }
}

uint32_t GapVotes::Winner() const {
  uint32_t best = 0, most = 0;
  for (const auto& vote : votes)
    if (vote.second > most) {  // in increasing gaps: a tie keeps the smaller
      best = vote.first;
      most = vote.second;
    }
  return best;
}

DJBig2Image* PaddedBelow(const DJBig2Image& symbol, uint32_t rows) {
  if (uint64_t{symbol.height} + rows > UINT32_MAX) return nullptr;
  Owned<DJBig2Image> padded = MakeOwned<DJBig2Image>();
  if (!padded || !padded->Create(symbol.width, symbol.height + rows)) return nullptr;
  padded->Fill(0);
  const size_t rowBytes = (symbol.width + 7) / 8;
  for (uint32_t y = 0; y < symbol.height && rowBytes; ++y)
    std::memcpy(padded->Row(y), symbol.Row(y), rowBytes);
  return padded.release();
}

int32_t PadSymbolsToLineBottoms(DJBig2SymbolDictionary* dictionary, DJBig2TextRegion* region) {
  DJBig2List<DJBig2Image*>& symbols = dictionary->symbols;
  // White rows only add nothing where the symbols are ORed onto white.
  if (region->defaultPixel != 0 || region->combinationOp != kJBig2ComposeOr || region->transposed ||
      region->dictionaries.size() != 1 || region->dictionaries[0] != dictionary)
    return 0;
  std::vector<uint32_t> gaps;
  GapsToLineBottoms(region->instances.data(), region->instances.size(),
                    [&symbols](uint32_t id) { return id < symbols.size() ? symbols[id]->height : 0; },
                    region->regionHeight, &gaps);
  std::vector<GapVotes> votes(symbols.size());
  for (size_t i = 0; i < region->instances.size(); ++i)
    if (region->instances[i].symbol < symbols.size()) votes[region->instances[i].symbol].Add(gaps[i]);
  for (size_t k = 0; k < symbols.size(); ++k) {
    const uint32_t rows = votes[k].Winner();
    if (rows == 0) continue;
    DJBig2Image* padded = PaddedBelow(*symbols[k], rows);
    if (!padded) return kNoMemory;
    FreeOwned(symbols[k]);
    symbols[k] = padded;
  }
  // Height classes again: the symbols by height, then width (stable), and
  // the instances' IDs after them.
  std::vector<uint32_t> order(symbols.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
  std::stable_sort(order.begin(), order.end(), [&symbols](uint32_t a, uint32_t b) {
    const DJBig2Image &p = *symbols[a], &q = *symbols[b];
    return p.height != q.height ? p.height < q.height : p.width < q.width;
  });
  std::vector<uint32_t> place(order.size());
  std::vector<DJBig2Image*> sorted(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    place[order[k]] = static_cast<uint32_t>(k);
    sorted[k] = symbols[order[k]];
  }
  for (size_t k = 0; k < sorted.size(); ++k) symbols[k] = sorted[k];
  for (size_t i = 0; i < region->instances.size(); ++i)
    if (region->instances[i].symbol < place.size())
      region->instances[i].symbol = place[region->instances[i].symbol];
  return 0;
}

int32_t ChooseCompactLayout(DJBig2TextRegion* region,
                            const std::function<size_t(size_t)>& afterFirst) {
  if (region->transposed || region->instances.empty()) return 0;
  size_t bestSize = SIZE_MAX;  // of the layouts within the limit
  size_t limit = SIZE_MAX;
  bool outOfMemory = false;
  DJBig2Bytes best;  // the smallest coding so far
  // Codes the region as it is set; true when that is the smallest so far.
  // A coding stops as soon as it cannot be.
  const auto smallest = [&] {
    region->data.Clear();
    region->written = false;
    const size_t within = std::min(limit, bestSize - 1);
    const int32_t result = WriteTextRegionWithin(region, within);
    if (result == kNoMemory) outOfMemory = true;
    if (result != 0 || region->data.size() > within) return false;
    bestSize = region->data.size();
    best.Clear();
    if (!best.Append(region->data.data(), region->data.size())) outOfMemory = true;
    return true;
  };
  uint32_t bestCorner = region->referenceCorner, bestStrips = region->stripSize;
  bool first = true;
  for (const uint32_t corner : {kBottomLeft, kTopLeft})
    for (const uint32_t strips : {1u, 2u, 4u, 8u}) {
      // Glyphs of a line share their bottom row, rarely their top one: the
      // top-left corner is only tried with strips of one row.
      if (corner == kTopLeft && strips != 1) continue;
      region->referenceCorner = corner;
      region->stripSize = strips;
      OrderInstances(region, corner, strips);
      if (smallest()) {
        bestCorner = corner;
        bestStrips = strips;
      }
      if (first && afterFirst) {
        first = false;
        limit = afterFirst(bestSize);
        if (bestSize > limit) bestSize = SIZE_MAX;  // the first layout is out too
      }
    }
  region->referenceCorner = bestCorner;
  region->stripSize = bestStrips;
  OrderInstances(region, bestCorner, bestStrips);
  // SBDSOFFSET moves the gaps between neighbours towards 0, where the
  // integer coder is cheapest.
  int32_t bestOffset = region->sOffset;
  for (const int32_t offset : {1, 2, 3}) {
    region->sOffset = offset;
    if (smallest()) bestOffset = offset;
  }
  region->sOffset = bestOffset;
  region->data.Clear();
  region->written = false;
  if (outOfMemory) return kNoMemory;
  if (bestSize == SIZE_MAX) {
    region->data.Free();
    return kNoLayoutWithin;
  }
  // The smallest coding is the region's data: it is not coded again.
  if (!region->data.Append(best.data(), best.size())) return kNoMemory;
  region->data.Trim();
  region->dataLength = static_cast<uint32_t>(region->data.size());
  region->written = true;
  return 0;
}

}  // namespace jbig2
}  // namespace ombrel
