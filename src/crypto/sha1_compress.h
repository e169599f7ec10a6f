// The SHA-1 compression, shared by the baseline build of sha1.cpp and the
// AVX2 build of sha1_avx2.cpp: each includes it and gets its own copy (all
// of it has internal linkage), compiled for its own instruction set.
//
// The compression copies each block into its own schedule (so the caller's
// data is only read) and extends the schedule while the 80 steps run, so
// that the schedule work overlaps the step chain.
#pragma once

#include <cstdint>
#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crypto/byte_order.h"

namespace {

using ombrel::Rotl32;

#define SHA1_INLINE inline __attribute__((always_inline))

constexpr uint32_t kRoundConstants[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// The message schedule of one block: the words W[t] + K[t] of the 80 steps,
// extended four at a time while the steps run, so that the schedule work
// overlaps the step chain. Group k holds steps 4k .. 4k + 3.
#if defined(__SSE2__)
// Four words per vector. Groups 4 to 7 use W[t] = rotl1(W[t-3] ^ W[t-8] ^
// W[t-14] ^ W[t-16]), whose last lane needs the first one of the same group
// and gets it afterwards; groups 8 to 19 use the equivalent W[t] =
// rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]), which has no such lane.
struct Schedule {
  __m128i w[20];
  alignas(16) uint32_t wk[80];

  static SHA1_INLINE __m128i Rotl(__m128i v, int n) {
    return _mm_or_si128(_mm_slli_epi32(v, n), _mm_srli_epi32(v, 32 - n));
  }
  // The high half of a and the low half of b.
  static SHA1_INLINE __m128i Middle(__m128i a, __m128i b) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
  }
  SHA1_INLINE void Store(int k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 4 * k),
                    _mm_add_epi32(w[k], _mm_set1_epi32(static_cast<int>(kRoundConstants[k / 5]))));
  }
  SHA1_INLINE void Load(const unsigned char* block) {
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      // Big-endian words: swap the 16-bit halves, then the bytes in each half.
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
      w[k] = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      Store(k);
    }
  }
  template <int k>
  SHA1_INLINE void Extend() {
    if constexpr (k < 8) {
      const __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_srli_si128(w[k - 1], 4), w[k - 2]),
                                      _mm_xor_si128(Middle(w[k - 4], w[k - 3]), w[k - 4]));
      const __m128i r = Rotl(t, 1);
      w[k] = _mm_xor_si128(r, Rotl(_mm_slli_si128(r, 12), 1));
    } else {
      w[k] = Rotl(_mm_xor_si128(_mm_xor_si128(Middle(w[k - 2], w[k - 1]), w[k - 4]),
                                _mm_xor_si128(w[k - 7], w[k - 8])),
                  2);
    }
    Store(k);
  }
};
#else
struct Schedule {
  uint32_t w[80];
  uint32_t wk[80];

  SHA1_INLINE void Load(const unsigned char* block) {
    for (int t = 0; t < 16; ++t) {
      w[t] = ombrel::LoadBE32(block + 4 * t);
      wk[t] = w[t] + kRoundConstants[0];
    }
  }
  template <int k>
  SHA1_INLINE void Extend() {
    for (int t = 4 * k; t < 4 * k + 4; ++t) {
      w[t] = Rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
      wk[t] = w[t] + kRoundConstants[t / 20];
    }
  }
};
#endif

#if defined(__AVX2__)
// The schedules of two blocks at once, one per 128-bit lane, by the same
// formulas. The words are stored group by group, the first block's four
// then the second's, so block b reads step n at 8 (n / 4) + 4 b + n % 4.
struct PairSchedule {
  __m256i w[20];
  alignas(32) uint32_t wk[160];

  static SHA1_INLINE __m256i Rotl(__m256i v, int n) {
    return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
  }
  static SHA1_INLINE __m256i Middle(__m256i a, __m256i b) {
    return _mm256_castpd_si256(
        _mm256_shuffle_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), 5));
  }
  SHA1_INLINE void Store(int k) {
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(wk + 8 * k),
        _mm256_add_epi32(w[k], _mm256_set1_epi32(static_cast<int>(kRoundConstants[k / 5]))));
  }
  SHA1_INLINE void Load(const unsigned char* blocks) {
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    for (int k = 0; k < 4; ++k) {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * k));
      const __m128i second =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 64 + 16 * k));
      w[k] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1),
                                 swap);
      Store(k);
    }
  }
  template <int k>
  SHA1_INLINE void Extend() {
    if constexpr (k < 8) {
      const __m256i t = _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_si256(w[k - 1], 4), w[k - 2]),
                                         _mm256_xor_si256(Middle(w[k - 4], w[k - 3]), w[k - 4]));
      const __m256i r = Rotl(t, 1);
      w[k] = _mm256_xor_si256(r, Rotl(_mm256_slli_si256(r, 12), 1));
    } else {
      w[k] = Rotl(_mm256_xor_si256(_mm256_xor_si256(Middle(w[k - 2], w[k - 1]), w[k - 4]),
                                   _mm256_xor_si256(w[k - 7], w[k - 8])),
                  2);
    }
    Store(k);
  }
};

// The second block of a pair: its words are already there.
struct NoSchedule {
  template <int k>
  SHA1_INLINE void Extend() {}
};
#endif

// Where step n finds its word: in order, or in the groups of a pair.
template <bool paired>
constexpr int WordIndex(int n) {
  return paired ? 8 * (n / 4) + n % 4 : n;
}

// Steps n .. 79, unrolled at compile time; the five working words are
// renamed from step to step instead of being moved.
template <int n, bool paired, typename Schedule>
SHA1_INLINE void Steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                       Schedule& schedule, const uint32_t* wk) {
  uint32_t f;
  if constexpr (n < 20)
    f = d ^ (b & (c ^ d));  // Ch
  else if constexpr (n >= 40 && n < 60)
    f = (b & c) + (d & (b ^ c));  // Maj (disjoint terms)
  else
    f = b ^ c ^ d;  // Parity
  e += wk[WordIndex<paired>(n)];
  e += f;
  e += Rotl32(a, 5);
  b = Rotl32(b, 30);
  if constexpr (n % 4 == 3 && n / 4 + 5 < 20) schedule.template Extend<n / 4 + 5>();
  if constexpr (n < 79) Steps<n + 1, paired>(e, a, b, c, d, schedule, wk);
}

// The steps read the words back through a pointer the compiler cannot
// follow; otherwise it moves each vector lane to an integer register, which
// costs more than a store and a load.
SHA1_INLINE const uint32_t* Launder(const uint32_t* words) {
  __asm__("" : "+r"(words));
  return words;
}

template <bool paired, typename Schedule>
SHA1_INLINE void CompressWith(uint32_t state[5], Schedule& schedule, const uint32_t* wk) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  Steps<0, paired>(a, b, c, d, e, schedule, wk);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

SHA1_INLINE void CompressBlocks(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
#if defined(__AVX2__)
  for (; blocks >= 2; blocks -= 2, data += 128) {
    PairSchedule schedule;
    schedule.Load(data);
    schedule.Extend<4>();
    const uint32_t* wk = Launder(schedule.wk);
    CompressWith<true>(state, schedule, wk);
    NoSchedule none;
    CompressWith<true>(state, none, wk + 4);
  }
#endif
  for (; blocks > 0; --blocks, data += 64) {
    Schedule schedule;
    schedule.Load(data);
    schedule.Extend<4>();
    CompressWith<false>(state, schedule, Launder(schedule.wk));
  }
}

#undef SHA1_INLINE

}  // namespace
