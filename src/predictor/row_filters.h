// The row loops of the predictors: PNG's five filters backwards and
// forwards, and TIFF's horizontal differencing, one whole row per call.
//
// The plain loops (row_filters.cpp) take every bit depth and pixel size;
// they are the reference the fast loops (row_filters_sse2.cpp, and
// row_filters_avx2.cpp chosen at run time) are compared with. The decoding
// loops may run in place (`in` == `out`); `prev` is the previous row
// already decoded, all zeros for the first row.
#pragma once

#include <cstdint>

namespace ombrel {
namespace predictor {

enum class PngFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
constexpr uint32_t kPngFilters = 5;

// One decoding loop of a PNG filter: `size` bytes of `in` to `out`, pixels
// of `pixel` bytes.
typedef void (*UnfilterRow)(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size,
                            uint32_t pixel);

// The decoding loops of one kind, indexed by PngFilter.
struct UnfilterLoops {
  UnfilterRow loop[kPngFilters];
};

// The plain loops, and the fastest the processor allows (the SSE2 or AVX2
// loops on x86, the plain ones elsewhere or when the test mask says so).
const UnfilterLoops& PlainUnfilterLoops();
const UnfilterLoops& FastUnfilterLoops();
// The vector loops on their own, for the comparisons with the plain ones:
// null where this build or processor lacks them (SSE2 is part of every
// x86-64 build; AVX2 needs the processor's AVX2 and the test mask's leave).
const UnfilterLoops* Sse2UnfilterLoops();
const UnfilterLoops* Avx2UnfilterLoops();

// The plain loop of one filter from byte `from` of a row on (the bytes
// before it already decoded in `out`): the tails of the vector loops.
void UnfilterTail(PngFilter filter, const uint8_t* in, const uint8_t* prev, uint8_t* out,
                  uint32_t from, uint32_t size, uint32_t pixel);

// Forward PNG filter of one row of samples into `out` (size bytes).
void FilterRow(PngFilter filter, const uint8_t* raw, const uint8_t* prevRaw, uint8_t* out,
               uint32_t size, uint32_t pixel);
// The filter of smallest sum of absolute differences (bytes taken as signed),
// the lower number on a tie.
PngFilter ChooseFilter(const uint8_t* raw, const uint8_t* prevRaw, uint32_t size, uint32_t pixel);

// TIFF horizontal differencing over the first `size` bytes of a row of
// `colors` samples per pixel, `bits` each: undone (decode) or done (encode)
// in place. Samples that the size cuts off are left as they are, and so are
// the padding bits after the last whole sample.
void TiffUndoRow(uint8_t* row, uint32_t size, uint32_t colors, uint32_t bits, uint32_t columns);
void TiffDoRow(uint8_t* row, uint32_t size, uint32_t colors, uint32_t bits, uint32_t columns);
// The 8-bit case of TiffUndoRow through the fast Sub loop (a TIFF row of
// 8-bit samples is a PNG Sub row with one sample per byte).
void TiffUndoRow8(uint8_t* row, uint32_t size, uint32_t colors, const UnfilterLoops& loops);

}  // namespace predictor
}  // namespace ombrel
