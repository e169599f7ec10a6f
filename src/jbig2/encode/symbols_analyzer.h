// The symbol analysis behind DJB2_SymbolsAnalyzer, with a choice of how a
// component is grown, so that tests can hold the fast way against the plain
// one.
#pragma once

#include <cstdint>

#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

enum class ComponentGrowth {
  // Spans: each row piece of the component is found and taken whole, and
  // only the cells next to a piece, in the rows above and below it, are
  // looked at for more. Linear in the component's size, with a few steps
  // per piece instead of eight looks per pixel; but its looks branch on the
  // pixels, which a dithered page mispredicts.
  kSpans,
  // A work list: every pixel of a component is taken once and its eight
  // neighbours looked at once. Linear in the component's size.
  kWorkList,
  // Repeated sweeps over the growing bounding box, downward, rightward,
  // upward and leftward, until no pixel is left waiting. Plain, but a
  // winding component costs a sweep per turn.
  kSweeps,
  // Spans where the page's runs of component pixels are long (text, 4
  // pixels or more on average), the work list where they are short
  // (dithering, noise). The result is the same either way. The default.
  kByRuns,
};

// Analyze with the growth chosen; the results land in `analyzer`.
int32_t AnalyzeSymbols(DJB2_SymbolsAnalyzer* analyzer, const DJBig2Image& image,
                       ComponentGrowth growth);

// Where a key goes in a sorted list of n keys, by the binary search whose
// answer for equal keys fixes the final symbol order: an equal key found on
// the way is answered at once. `compare(i)` tells how the key compares with
// entry i (negative, 0, positive).
template <typename Compare>
size_t SymbolInsertPosition(size_t n, Compare compare) {
  if (n == 0) return 0;
  if (n == 1) return compare(0) > 0 ? 1 : 0;
  size_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    const int c = compare(mid);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
  if (compare(lo) <= 0) return lo;
  if (hi == n) return hi;
  return compare(hi) > 0 ? hi + 1 : hi;
}

}  // namespace jbig2
}  // namespace ombrel
