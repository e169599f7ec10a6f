// From a page image to the symbol dictionary and text region that code it.
#include "jbig2/encode/symbols_to_segments.h"

#include <algorithm>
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
