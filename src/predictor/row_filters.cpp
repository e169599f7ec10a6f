// The plain row loops of the predictors, for every pixel size and bit depth,
// and the choice of the fast decoding loops.
//
// These loops are the reference: each fast loop must give the same bytes
// (fuzz/predictor checks it on rows and parameters the data chooses).
#include "predictor/row_filters.h"

#include <cstdlib>

#include "frame/cpu_features.h"

namespace ombrel {
namespace predictor {

#if defined(OMBREL_PREDICTOR_X86)
const UnfilterLoops& Sse2Loops();
const UnfilterLoops& Avx2Loops();
#endif

namespace {

// PNG's Paeth predictor: of left, above and upper left, the one nearest to
// left + above - upper left, in that order on a tie.
inline uint8_t Paeth(int left, int above, int upperLeft) {
  const int pa = std::abs(above - upperLeft);
  const int pb = std::abs(left - upperLeft);
  const int pc = std::abs(left + above - 2 * upperLeft);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(left);
  return static_cast<uint8_t>(pb <= pc ? above : upperLeft);
}

// The byte a filter predicts at i of a row of samples (`row` the samples
// themselves, `prev` the row above).
inline uint8_t Predicted(PngFilter filter, const uint8_t* row, const uint8_t* prev, uint32_t i,
                         uint32_t pixel) {
  // Sub reads no row above (TIFF's rows come without one).
  const int left = i >= pixel ? row[i - pixel] : 0;
  switch (filter) {
    case PngFilter::kNone:
      return 0;
    case PngFilter::kSub:
      return static_cast<uint8_t>(left);
    case PngFilter::kUp:
      return prev[i];
    case PngFilter::kAverage:
      return static_cast<uint8_t>((left + prev[i]) >> 1);
    case PngFilter::kPaeth:
      return Paeth(left, prev[i], i >= pixel ? prev[i - pixel] : 0);
  }
  return 0;
}

template <PngFilter filter>
void PlainUnfilterFrom(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t from,
                       uint32_t size, uint32_t pixel) {
  // `out` holds the decoded bytes to the left, which the filters read.
  for (uint32_t i = from; i < size; ++i)
    out[i] = static_cast<uint8_t>(in[i] + Predicted(filter, out, prev, i, pixel));
}

template <PngFilter filter>
void PlainUnfilter(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size,
                   uint32_t pixel) {
  PlainUnfilterFrom<filter>(in, prev, out, 0, size, pixel);
}

const UnfilterLoops kPlainLoops = {{
    PlainUnfilter<PngFilter::kNone>,
    PlainUnfilter<PngFilter::kSub>,
    PlainUnfilter<PngFilter::kUp>,
    PlainUnfilter<PngFilter::kAverage>,
    PlainUnfilter<PngFilter::kPaeth>,
}};

// Reads sample k of a row (bits 1, 2, 4, 8 or 16; most significant first).
inline uint32_t Sample(const uint8_t* row, uint32_t k, uint32_t bits) {
  if (bits == 8) return row[k];
  if (bits == 16) return (uint32_t{row[2 * k]} << 8) | row[2 * k + 1];
  const uint32_t bit = k * bits;
  const uint32_t shift = 8 - bits - bit % 8;
  return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

inline void SetSample(uint8_t* row, uint32_t k, uint32_t bits, uint32_t value) {
  if (bits == 8) {
    row[k] = static_cast<uint8_t>(value);
  } else if (bits == 16) {
    row[2 * k] = static_cast<uint8_t>(value >> 8);
    row[2 * k + 1] = static_cast<uint8_t>(value);
  } else {
    const uint32_t bit = k * bits;
    const uint32_t shift = 8 - bits - bit % 8;
    const uint32_t mask = ((1u << bits) - 1) << shift;
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
  }
}

// Whole samples within the first `size` bytes of a row of `columns` pixels.
inline uint32_t WholeSamples(uint32_t size, uint32_t colors, uint32_t bits, uint32_t columns) {
  const uint64_t inRow = uint64_t{colors} * columns;
  const uint64_t inSize = uint64_t{size} * 8 / bits;
  return static_cast<uint32_t>(inRow < inSize ? inRow : inSize);
}

}  // namespace

const UnfilterLoops& PlainUnfilterLoops() { return kPlainLoops; }

void UnfilterTail(PngFilter filter, const uint8_t* in, const uint8_t* prev, uint8_t* out,
                  uint32_t from, uint32_t size, uint32_t pixel) {
  switch (filter) {
    case PngFilter::kNone:
      return PlainUnfilterFrom<PngFilter::kNone>(in, prev, out, from, size, pixel);
    case PngFilter::kSub:
      return PlainUnfilterFrom<PngFilter::kSub>(in, prev, out, from, size, pixel);
    case PngFilter::kUp:
      return PlainUnfilterFrom<PngFilter::kUp>(in, prev, out, from, size, pixel);
    case PngFilter::kAverage:
      return PlainUnfilterFrom<PngFilter::kAverage>(in, prev, out, from, size, pixel);
    case PngFilter::kPaeth:
      return PlainUnfilterFrom<PngFilter::kPaeth>(in, prev, out, from, size, pixel);
  }
}

const UnfilterLoops* Sse2UnfilterLoops() {
#if defined(OMBREL_PREDICTOR_X86)
  return &Sse2Loops();
#else
  return nullptr;
#endif
}

const UnfilterLoops* Avx2UnfilterLoops() {
#if defined(OMBREL_PREDICTOR_X86)
  if (HasCpuFeature(CpuFeature::kAvx2Bmi2)) return &Avx2Loops();
#endif
  return nullptr;
}

const UnfilterLoops& FastUnfilterLoops() {
  if (const UnfilterLoops* loops = Avx2UnfilterLoops()) return *loops;
  if (const UnfilterLoops* loops = Sse2UnfilterLoops()) return *loops;
  return kPlainLoops;
}

void FilterRow(PngFilter filter, const uint8_t* raw, const uint8_t* prevRaw, uint8_t* out,
               uint32_t size, uint32_t pixel) {
  for (uint32_t i = 0; i < size; ++i)
    out[i] = static_cast<uint8_t>(raw[i] - Predicted(filter, raw, prevRaw, i, pixel));
}

PngFilter ChooseFilter(const uint8_t* raw, const uint8_t* prevRaw, uint32_t size, uint32_t pixel) {
  PngFilter best = PngFilter::kNone;
  uint64_t bestSum = ~uint64_t{0};
  for (uint32_t f = 0; f < kPngFilters; ++f) {
    const auto filter = static_cast<PngFilter>(f);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < size && sum < bestSum; ++i) {
      const uint8_t v = static_cast<uint8_t>(raw[i] - Predicted(filter, raw, prevRaw, i, pixel));
      sum += v < 128 ? v : 256 - v;
    }
    if (sum < bestSum) {
      bestSum = sum;
      best = filter;
    }
  }
  return best;
}

void TiffUndoRow(uint8_t* row, uint32_t size, uint32_t colors, uint32_t bits, uint32_t columns) {
  const uint32_t samples = WholeSamples(size, colors, bits, columns);
  const uint32_t mask = bits == 16 ? 0xFFFF : (1u << bits) - 1;
  for (uint32_t k = colors; k < samples; ++k)
    SetSample(row, k, bits, (Sample(row, k, bits) + Sample(row, k - colors, bits)) & mask);
}

void TiffDoRow(uint8_t* row, uint32_t size, uint32_t colors, uint32_t bits, uint32_t columns) {
  const uint32_t samples = WholeSamples(size, colors, bits, columns);
  const uint32_t mask = bits == 16 ? 0xFFFF : (1u << bits) - 1;
  // From the right, so that each difference is taken from samples not yet
  // replaced.
  for (uint32_t k = samples; k-- > colors;)
    SetSample(row, k, bits, (Sample(row, k, bits) - Sample(row, k - colors, bits)) & mask);
}

void TiffUndoRow8(uint8_t* row, uint32_t size, uint32_t colors, const UnfilterLoops& loops) {
  loops.loop[static_cast<uint32_t>(PngFilter::kSub)](row, nullptr, row, size, colors);
}

}  // namespace predictor
}  // namespace ombrel
