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

namespace {

// 64 pixels of row y from column x on (x may be negative), the first in
// the highest bit; pixels outside the image are 0, as are the bits past a
// symbol's width in the analysis's images.
uint64_t Pixels64(const DJBig2Image& image, int64_t y, int64_t x) {
  if (y < 0 || y >= int64_t{image.height}) return 0;
  const uint8_t* row = image.Row(static_cast<uint32_t>(y));
  const int64_t rowBytes = (int64_t{image.width} + 7) / 8;
  const int64_t first = x >= 0 ? x / 8 : -((-x + 7) / 8);  // floor(x / 8)
  unsigned __int128 bits = 0;
  for (int64_t b = first; b < first + 9; ++b)
    bits = bits << 8 | (b >= 0 && b < rowBytes ? row[b] : 0);
  return static_cast<uint64_t>(bits >> (8 - (x - 8 * first)));
}

// The 1 bits of a word, by adding neighbouring fields (without a population
// count instruction in the target the builtin is a library call).
uint32_t BitsIn(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((v * 0x0101010101010101u) >> 56);
}

// Pixels in which `target` and `reference` placed at (dx, dy) of it
// differ, counted until more than `enough`.
uint64_t Difference(const DJBig2Image& target, const DJBig2Image& reference, int32_t dx,
                    int32_t dy, uint64_t enough) {
  const int64_t x0 = std::min<int64_t>(0, dx), y0 = std::min<int64_t>(0, dy);
  const int64_t x1 = std::max<int64_t>(target.width, int64_t{dx} + reference.width);
  const int64_t y1 = std::max<int64_t>(target.height, int64_t{dy} + reference.height);
  uint64_t count = 0;
  for (int64_t y = y0; y < y1 && count <= enough; ++y)
    for (int64_t x = x0; x < x1; x += 64) {
      const uint64_t differ = Pixels64(target, y, x) ^ Pixels64(reference, y - dy, x - dx);
      const int64_t n = std::min<int64_t>(64, x1 - x);
      const uint64_t mask = n == 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> n);
      count += BitsIn(differ & mask);
    }
  return count;
}

}  // namespace

namespace {

// Glyph-sized: what a scan of text is made of. Dots and large shapes
// (a dithered picture's) are neither refined nor refined from.
bool GlyphSized(const DJBig2Image& symbol) {
  return symbol.height >= 6 && symbol.height <= 128 && symbol.width >= 3 && symbol.width <= 128;
}

}  // namespace

bool WorthRefining(const DJBig2SymbolDictionary& dictionary, const DJBig2TextRegion& region) {
  std::vector<uint32_t> uses(dictionary.symbols.size(), 0);
  for (size_t i = 0; i < region.instances.size(); ++i)
    if (region.instances[i].symbol < uses.size()) ++uses[region.instances[i].symbol];
  size_t once = 0;
  uint64_t covered = 0;  // the instances' boxes, in pixels
  for (size_t k = 0; k < uses.size(); ++k) {
    const DJBig2Image& symbol = *dictionary.symbols[k];
    once += uses[k] == 1 && GlyphSized(symbol);
    covered += uint64_t{uses[k]} * symbol.width * symbol.height;
  }
  // Text leaves most of a page white; a picture (dithered, say) does not.
  const uint64_t area = uint64_t{region.regionWidth} * region.regionHeight;
  return once >= 16 && once * 2 > uses.size() && covered * 3 < area;
}

int32_t ClassifyForRefinement(DJBig2SymbolDictionary* dictionary, DJBig2TextRegion* region,
                              DJBig2SymbolDictionary* targets, RefinedInstances* refined) {
  DJBig2List<DJBig2Image*>& symbols = dictionary->symbols;
  if (region->dictionaries.size() != 1 || region->dictionaries[0] != dictionary ||
      !targets->symbols.empty())
    return 0;
  const size_t n = symbols.size();
  std::vector<uint32_t> uses(n, 0);
  for (size_t i = 0; i < region->instances.size(); ++i)
    if (region->instances[i].symbol < n) ++uses[region->instances[i].symbol];
  // Representatives by size; a symbol used once is refined from the one of
  // about its size (a row or column more or less) that it differs from
  // least, when that is at most a twelfth of its pixels (three at least).
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> bySize;
  std::vector<int64_t> representative(n, -1);  // -1: the symbol stays
  std::vector<std::pair<int32_t, int32_t>> offset(n, {0, 0});
  // Pixel counts: two symbols differ in at least the difference of theirs.
  std::vector<uint64_t> pixels(n, 0);
  for (size_t k = 0; k < n; ++k)
    for (uint32_t y = 0; y < symbols[k]->height; ++y)
      for (uint32_t i = 0; i < (symbols[k]->width + 7) / 8; ++i)
        pixels[k] += BitsIn(symbols[k]->Row(y)[i]);
  for (size_t k = 0; k < n; ++k) {
    const DJBig2Image& symbol = *symbols[k];
    int64_t best = -1;
    uint64_t bestDifference = std::max<uint64_t>(3, uint64_t{symbol.width} * symbol.height / 4);
    if (!GlyphSized(symbol)) {
      representative[k] = -1;
      continue;  // stays, and is no representative either
    }
    if (uses[k] == 1) {
      // The candidates: representatives a pixel or two wider, narrower,
      // taller or shorter, not too far apart in pixel count.
      std::vector<std::pair<uint64_t, uint32_t>> candidates;  // (pixel counts apart, symbol)
      for (int64_t dw = -2; dw <= 2; ++dw)
        for (int64_t dh = -2; dh <= 2; ++dh) {
          const auto found = bySize.find({static_cast<uint32_t>(symbol.width + dw),
                                          static_cast<uint32_t>(symbol.height + dh)});
          if (found == bySize.end()) continue;
          for (uint32_t candidate : found->second) {
            const uint64_t apart = pixels[k] > pixels[candidate] ? pixels[k] - pixels[candidate]
                                                                 : pixels[candidate] - pixels[k];
            if (apart < bestDifference) candidates.push_back({apart, candidate});
          }
        }
      // The likeliest first, corners together first: that bounds the rest
      // tightly, and a candidate whose pixel count is that far apart is out.
      std::sort(candidates.begin(), candidates.end());
      for (int pass = 0; pass < 2; ++pass)
        for (const auto& [apart, candidate] : candidates) {
          if (apart >= bestDifference) break;
          for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
              if ((pass == 0) != (dx == 0 && dy == 0)) continue;
              const uint64_t difference =
                  Difference(symbol, *symbols[candidate], dx, dy, bestDifference);
              if (difference < bestDifference) {
                bestDifference = difference;
                best = candidate;
                offset[k] = {dx, dy};
              }
            }
        }
    }
    representative[k] = best;
    if (best < 0) bySize[{symbol.width, symbol.height}].push_back(static_cast<uint32_t>(k));
  }
  // A representative used once stands in the dictionary as the majority of
  // its class (itself and the symbols refined from it, placed as found) - a
  // cleaner picture of the glyph than any one noisy copy - and is itself
  // refined from that.
  std::vector<std::vector<uint32_t>> members(n);
  for (size_t k = 0; k < n; ++k)
    if (representative[k] >= 0) members[static_cast<size_t>(representative[k])].push_back(static_cast<uint32_t>(k));
  std::vector<DJBig2Image*> prototype(n, nullptr);
  bool outOfMemory = false;
  for (size_t r = 0; r < n && !outOfMemory; ++r) {
    if (representative[r] >= 0 || uses[r] != 1 || members[r].empty()) continue;
    const DJBig2Image& rep = *symbols[r];
    std::vector<uint32_t> votes(size_t{rep.width} * rep.height, 0);
    for (uint32_t y = 0; y < rep.height; ++y)
      for (uint32_t x = 0; x < rep.width; ++x) {
        uint32_t& v = votes[size_t{y} * rep.width + x];
        v += static_cast<uint32_t>(rep.GetPixel(x, y));
        for (uint32_t m : members[r])
          v += static_cast<uint32_t>(
              symbols[m]->GetPixel(int64_t{x} + offset[m].first, int64_t{y} + offset[m].second));
      }
    Owned<DJBig2Image> made = MakeOwned<DJBig2Image>();
    if (!made || !made->Create(rep.width, rep.height)) {
      outOfMemory = true;
      break;
    }
    made->Fill(0);
    const size_t voters = members[r].size() + 1;
    for (uint32_t y = 0; y < rep.height; ++y)
      for (uint32_t x = 0; x < rep.width; ++x)
        if (2 * size_t{votes[size_t{y} * rep.width + x]} > voters) made->SetPixel(x, y, 1);
    prototype[r] = made.release();
  }
  // The dictionary keeps the symbols that stay (or their prototypes), in
  // their order; the refined ones go to `targets`, after them in ID order.
  std::vector<uint32_t> slot(n, 0), id(n, 0);
  uint32_t kept = 0;
  for (size_t k = 0; k < n; ++k)
    if (representative[k] < 0) slot[k] = kept++;
  refined->firstId = kept;
  refined->references.clear();
  refined->offsets.clear();
  std::vector<DJBig2Image*> stays;
  const auto refine = [&](size_t k, uint32_t reference, std::pair<int32_t, int32_t> place) {
    id[k] = kept + static_cast<uint32_t>(refined->references.size());
    refined->references.push_back(reference);
    refined->offsets.push_back(place);
    targets->symbols.Append(symbols[k]);  // room reserved; `targets` owns it now
  };
  if (outOfMemory || !targets->symbols.Reserve(n)) {
    for (DJBig2Image*& made : prototype) FreeOwned(made);
    return kNoMemory;
  }
  for (size_t k = 0; k < n; ++k) {
    if (representative[k] >= 0) {
      refine(k, slot[static_cast<size_t>(representative[k])], offset[k]);
    } else if (prototype[k]) {
      stays.push_back(prototype[k]);
      refine(k, slot[k], {0, 0});
    } else {
      stays.push_back(symbols[k]);
      id[k] = slot[k];
    }
  }
  symbols.Clear();
  for (DJBig2Image* symbol : stays) symbols.Append(symbol);  // no more than before: room is there
  dictionary->exportedCount = dictionary->newCount = kept;
  targets->exportedCount = targets->newCount = 0;
  for (size_t i = 0; i < region->instances.size(); ++i)
    if (region->instances[i].symbol < n) region->instances[i].symbol = id[region->instances[i].symbol];
  if (!region->dictionaries.Append(targets)) return kNoMemory;
  return 0;
}

int32_t ChooseCompactLayout(DJBig2TextRegion* region,
                            const std::function<size_t(size_t)>& afterFirst,
                            const RefinedInstances* refined) {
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
    const int32_t result = WriteTextRegionWithin(region, within, refined);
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
