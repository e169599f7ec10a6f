// The vector decoding loops of the PNG filters, compiled twice: for SSE2
// (row_filters_sse2.cpp) and with AVX2 enabled (row_filters_avx2.cpp, where
// Up takes 32 bytes a step and everything is VEX-coded). Everything here
// lives in an unnamed namespace, so each build keeps its own copy.
//
// Up has no dependence between bytes and runs a whole vector a step. Sub
// is a running sum: for pixels of 1, 2, 4 and 8 bytes a vector of 16 bytes
// is summed in log steps and the last pixel carried into the next vector;
// for 3, 5, 6 and 7 bytes one pixel a step. Average and Paeth depend on
// the pixel just decoded, so they run one pixel a step with the pixel's
// bytes side by side (Paeth in 16-bit lanes); for pixels of 1 and 2 bytes
// they are scalar loops without the plain loops' tests. Pixels over 8
// bytes, and the bytes of a row after its last whole vector or pixel, go
// to the plain loops.
#pragma once

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "predictor/row_filters.h"

namespace ombrel {
namespace predictor {
namespace {

// A pixel's n bytes in the low lanes of a vector, and back. The pieces are
// put together in general registers: a partial copy through memory would
// make the next load wait for the stores it overlaps.
template <uint32_t n>
inline uint64_t Bytes(const uint8_t* p) {
  uint64_t v = 0;
  if (n >= 4) {
    uint32_t low;
    std::memcpy(&low, p, 4);
    v = low;
  } else if (n >= 2) {
    uint16_t low;
    std::memcpy(&low, p, 2);
    v = low;
  } else {
    v = p[0];
  }
  constexpr uint32_t done = n >= 4 ? 4 : n >= 2 ? 2 : 1;
  if (n - done >= 2) {
    uint16_t mid;
    std::memcpy(&mid, p + done, 2);
    v |= uint64_t{mid} << (8 * done);
    if (n - done == 3) v |= uint64_t{p[done + 2]} << (8 * (done + 2));
  } else if (n - done == 1) {
    v |= uint64_t{p[done]} << (8 * done);
  }
  return v;
}

template <uint32_t n>
inline __m128i LoadPixel(const uint8_t* p) {
  if (n == 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_si128(static_cast<long long>(v));
  }
  return _mm_cvtsi64_si128(static_cast<long long>(Bytes<n>(p)));
}

template <uint32_t n>
inline void StorePixel(uint8_t* p, __m128i v) {
  const uint64_t bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  if (n == 8) {
    std::memcpy(p, &bytes, 8);
    return;
  }
  uint32_t done = 0;
  if (n >= 4) {
    const uint32_t low = static_cast<uint32_t>(bytes);
    std::memcpy(p, &low, 4);
    done = 4;
  }
  if (n - done >= 2) {
    const uint16_t mid = static_cast<uint16_t>(bytes >> (8 * done));
    std::memcpy(p + done, &mid, 2);
    done += 2;
  }
  if (n - done == 1) p[done] = static_cast<uint8_t>(bytes >> (8 * done));
}

inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void VectorUp(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size, uint32_t) {
  uint32_t i = 0;
#if defined(__AVX2__)
  for (; i + 32 <= size; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi8(x, b));
  }
#endif
  for (; i + 16 <= size; i += 16) Store16(out + i, _mm_add_epi8(Load16(in + i), Load16(prev + i)));
  for (; i < size; ++i) out[i] = static_cast<uint8_t>(in[i] + prev[i]);
}

// The last pixel of a vector in every pixel of a vector.
template <uint32_t n>
inline __m128i SpreadLastPixel(__m128i v) {
  if (n == 1) {
    v = _mm_srli_si128(v, 15);
    v = _mm_unpacklo_epi8(v, v);
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
  }
  if (n == 2) return _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_srli_si128(v, 14), 0), 0);
  if (n == 4) return _mm_shuffle_epi32(v, 0xFF);
  return _mm_unpackhi_epi64(v, v);
}

template <uint32_t n>
void SubRunningSum(const uint8_t* in, uint8_t* out, uint32_t size) {
  __m128i carry = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 16 <= size; i += 16) {
    __m128i x = Load16(in + i);
    x = _mm_add_epi8(x, _mm_slli_si128(x, n));
    if (n <= 4) x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * n));
    if (n <= 2) x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * n));
    if (n == 1) x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    Store16(out + i, x);
    carry = SpreadLastPixel<n>(x);
  }
  UnfilterTail(PngFilter::kSub, in, nullptr, out, i, size, n);
}

template <uint32_t n>
void SubPixels(const uint8_t* in, uint8_t* out, uint32_t size) {
  __m128i a = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + n <= size; i += n) {
    a = _mm_add_epi8(a, LoadPixel<n>(in + i));
    StorePixel<n>(out + i, a);
  }
  UnfilterTail(PngFilter::kSub, in, nullptr, out, i, size, n);
}

void VectorSub(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size,
               uint32_t pixel) {
  switch (pixel) {
    case 1:
      return SubRunningSum<1>(in, out, size);
    case 2:
      return SubRunningSum<2>(in, out, size);
    case 3:
      return SubPixels<3>(in, out, size);
    case 4:
      return SubRunningSum<4>(in, out, size);
    case 5:
      return SubPixels<5>(in, out, size);
    case 6:
      return SubPixels<6>(in, out, size);
    case 7:
      return SubPixels<7>(in, out, size);
    case 8:
      return SubRunningSum<8>(in, out, size);
    default:
      return UnfilterTail(PngFilter::kSub, in, prev, out, 0, size, pixel);
  }
}

template <uint32_t n>
void AveragePixels(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + n <= size; i += n) {
    const __m128i b = LoadPixel<n>(prev + i);
    // avg_epu8 rounds up; the filter rounds down.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(LoadPixel<n>(in + i), mean);
    StorePixel<n>(out + i, a);
  }
  UnfilterTail(PngFilter::kAverage, in, prev, out, i, size, n);
}

template <uint32_t n>
void AverageBytes(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size) {
  const uint32_t first = size < n ? size : n;
  for (uint32_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(in[i] + (prev[i] >> 1));
  for (uint32_t i = first; i < size; ++i)
    out[i] = static_cast<uint8_t>(in[i] + ((out[i - n] + prev[i]) >> 1));
}

void VectorAverage(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size,
                   uint32_t pixel) {
  switch (pixel) {
    case 1:
      return AverageBytes<1>(in, prev, out, size);
    case 2:
      return AverageBytes<2>(in, prev, out, size);
    case 3:
      return AveragePixels<3>(in, prev, out, size);
    case 4:
      return AveragePixels<4>(in, prev, out, size);
    case 5:
      return AveragePixels<5>(in, prev, out, size);
    case 6:
      return AveragePixels<6>(in, prev, out, size);
    case 7:
      return AveragePixels<7>(in, prev, out, size);
    case 8:
      return AveragePixels<8>(in, prev, out, size);
    default:
      return UnfilterTail(PngFilter::kAverage, in, prev, out, 0, size, pixel);
  }
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

template <uint32_t n>
void PaethPixels(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;  // left and upper left, 16-bit lanes
  uint32_t i = 0;
  for (; i + n <= size; i += n) {
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<n>(prev + i), zero);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
    // Left unless another is nearer; then above unless upper left is nearer.
    const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notAbove = _mm_cmpgt_epi16(pb, pc);
    const __m128i aboveOrUpperLeft =
        _mm_or_si128(_mm_and_si128(notAbove, c), _mm_andnot_si128(notAbove, b));
    const __m128i predicted =
        _mm_or_si128(_mm_and_si128(notLeft, aboveOrUpperLeft), _mm_andnot_si128(notLeft, a));
    const __m128i x = _mm_add_epi8(LoadPixel<n>(in + i), _mm_packus_epi16(predicted, predicted));
    StorePixel<n>(out + i, x);
    a = _mm_unpacklo_epi8(x, zero);
    c = b;
  }
  UnfilterTail(PngFilter::kPaeth, in, prev, out, i, size, n);
}

template <uint32_t n>
void PaethBytes(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size) {
  const uint32_t first = size < n ? size : n;
  for (uint32_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(in[i] + prev[i]);
  for (uint32_t i = first; i < size; ++i) {
    const int a = out[i - n], b = prev[i], c = prev[i - n];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[i] = static_cast<uint8_t>(in[i] + predicted);
  }
}

void VectorPaeth(const uint8_t* in, const uint8_t* prev, uint8_t* out, uint32_t size,
                 uint32_t pixel) {
  switch (pixel) {
    case 1:
      return PaethBytes<1>(in, prev, out, size);
    case 2:
      return PaethBytes<2>(in, prev, out, size);
    case 3:
      return PaethPixels<3>(in, prev, out, size);
    case 4:
      return PaethPixels<4>(in, prev, out, size);
    case 5:
      return PaethPixels<5>(in, prev, out, size);
    case 6:
      return PaethPixels<6>(in, prev, out, size);
    case 7:
      return PaethPixels<7>(in, prev, out, size);
    case 8:
      return PaethPixels<8>(in, prev, out, size);
    default:
      return UnfilterTail(PngFilter::kPaeth, in, prev, out, 0, size, pixel);
  }
}

void VectorNone(const uint8_t* in, const uint8_t*, uint8_t* out, uint32_t size, uint32_t) {
  if (in != out) std::memmove(out, in, size);
}

const UnfilterLoops kVectorLoops = {{VectorNone, VectorSub, VectorUp, VectorAverage, VectorPaeth}};

}  // namespace
}  // namespace predictor
}  // namespace ombrel
