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

// The message schedule: the words W[t] + K[t] of the 80 steps, extended
// four at a time while the steps run. Group k holds steps 4k .. 4k + 3.
//
// With vectors, groups 4 to 7 use W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^
// W[t-16]), whose last lane needs the first one of the same group and gets
// it afterwards; groups 8 to 19 use the equivalent W[t] = rotl2(W[t-6] ^
// W[t-16] ^ W[t-28] ^ W[t-32]), which has no such lane. A vector type holds
// the four words of a group for one block (SSE2) or for two blocks, one per
// 128-bit lane (AVX2); its words are stored group by group, block after
// block, so that block b finds step n at 4 (blocks (n / 4) + b) + n % 4.
#if defined(__SSE2__)
struct Sse2Words {
  typedef __m128i V;
  static constexpr int kBlocks = 1;
  static SHA1_INLINE V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static SHA1_INLINE V Rotl(V v, int n) {
    return _mm_or_si128(_mm_slli_epi32(v, n), _mm_srli_epi32(v, 32 - n));
  }
  static SHA1_INLINE V DropFirst(V v) { return _mm_srli_si128(v, 4); }     // words 1, 2, 3, 0
  static SHA1_INLINE V FirstToLast(V v) { return _mm_slli_si128(v, 12); }  // 0, 0, 0, word 0
  // The high half of a and the low half of b.
  static SHA1_INLINE V Middle(V a, V b) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
  }
  static SHA1_INLINE void StorePlusK(uint32_t* to, V v, uint32_t k) {
    _mm_store_si128(reinterpret_cast<V*>(to),
                    _mm_add_epi32(v, _mm_set1_epi32(static_cast<int>(k))));
  }
  static SHA1_INLINE V Load(const unsigned char* blocks, int k) {
    V v = _mm_loadu_si128(reinterpret_cast<const V*>(blocks + 16 * k));
    // Big-endian words: swap the 16-bit halves, then the bytes in each half.
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  }
};
#endif

#if defined(__AVX2__)
struct Avx2Words {
  typedef __m256i V;
  static constexpr int kBlocks = 2;
  static SHA1_INLINE V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static SHA1_INLINE V Rotl(V v, int n) {
    return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
  }
  static SHA1_INLINE V DropFirst(V v) { return _mm256_srli_si256(v, 4); }
  static SHA1_INLINE V FirstToLast(V v) { return _mm256_slli_si256(v, 12); }
  static SHA1_INLINE V Middle(V a, V b) {
    return _mm256_castpd_si256(
        _mm256_shuffle_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), 5));
  }
  static SHA1_INLINE void StorePlusK(uint32_t* to, V v, uint32_t k) {
    _mm256_store_si256(reinterpret_cast<V*>(to),
                       _mm256_add_epi32(v, _mm256_set1_epi32(static_cast<int>(k))));
  }
  static SHA1_INLINE V Load(const unsigned char* blocks, int k) {
    const V swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1,
                                    0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * k));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 64 + 16 * k));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1),
                               swap);
  }
};
#endif

#if defined(__SSE2__)
template <typename Words>
struct Schedule {
  static constexpr int kBlocks = Words::kBlocks;
  typename Words::V w[20];
  alignas(32) uint32_t wk[80 * kBlocks];

  SHA1_INLINE void Store(int k) {
    Words::StorePlusK(wk + 4 * kBlocks * k, w[k], kRoundConstants[k / 5]);
  }
  SHA1_INLINE void Load(const unsigned char* blocks) {
    for (int k = 0; k < 4; ++k) {
      w[k] = Words::Load(blocks, k);
      Store(k);
    }
  }
  template <int k>
  SHA1_INLINE void Extend() {
    if constexpr (k < 8) {
      const auto t = Words::Xor(Words::Xor(Words::DropFirst(w[k - 1]), w[k - 2]),
                                Words::Xor(Words::Middle(w[k - 4], w[k - 3]), w[k - 4]));
      const auto r = Words::Rotl(t, 1);
      w[k] = Words::Xor(r, Words::Rotl(Words::FirstToLast(r), 1));
    } else {
      w[k] = Words::Rotl(Words::Xor(Words::Xor(Words::Middle(w[k - 2], w[k - 1]), w[k - 4]),
                                    Words::Xor(w[k - 7], w[k - 8])),
                         2);
    }
    Store(k);
  }
};
typedef Schedule<Sse2Words> BlockSchedule;
#else
// Without vectors: the whole schedule as words, one block.
struct BlockSchedule {
  static constexpr int kBlocks = 1;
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

// The later blocks of a multi-block schedule: their words are already there.
struct NoSchedule {
  template <int k>
  SHA1_INLINE void Extend() {}
};

// Where the first block of a schedule for `blocks` blocks finds step n.
template <int blocks>
constexpr int WordIndex(int n) {
  return 4 * blocks * (n / 4) + n % 4;
}

// Steps n .. 79, unrolled at compile time; the five working words are
// renamed from step to step instead of being moved.
template <int n, int blocks, typename Schedule>
SHA1_INLINE void Steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                       Schedule& schedule, const uint32_t* wk) {
  uint32_t f;
  if constexpr (n < 20)
    f = d ^ (b & (c ^ d));  // Ch
  else if constexpr (n >= 40 && n < 60)
    f = (b & c) + (d & (b ^ c));  // Maj (disjoint terms)
  else
    f = b ^ c ^ d;  // Parity
  e += wk[WordIndex<blocks>(n)];
  e += f;
  e += Rotl32(a, 5);
  b = Rotl32(b, 30);
  if constexpr (n % 4 == 3 && n / 4 + 5 < 20) schedule.template Extend<n / 4 + 5>();
  if constexpr (n < 79) Steps<n + 1, blocks>(e, a, b, c, d, schedule, wk);
}

// The steps read the words back through a pointer the compiler cannot
// follow; otherwise it moves each vector lane to an integer register, which
// costs more than a store and a load.
SHA1_INLINE const uint32_t* Launder(const uint32_t* words) {
  __asm__("" : "+r"(words));
  return words;
}

template <int blocks, typename Schedule>
SHA1_INLINE void CompressWith(uint32_t state[5], Schedule& schedule, const uint32_t* wk) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  Steps<0, blocks>(a, b, c, d, e, schedule, wk);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

SHA1_INLINE void CompressBlocks(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
#if defined(__AVX2__)
  for (; blocks >= 2; blocks -= 2, data += 128) {
    Schedule<Avx2Words> schedule;
    schedule.Load(data);
    schedule.Extend<4>();
    const uint32_t* wk = Launder(schedule.wk);
    CompressWith<2>(state, schedule, wk);
    NoSchedule none;
    CompressWith<2>(state, none, wk + 4);
  }
#endif
  for (; blocks > 0; --blocks, data += 64) {
    BlockSchedule schedule;
    schedule.Load(data);
    schedule.Extend<4>();
    CompressWith<1>(state, schedule, Launder(schedule.wk));
  }
}

#undef SHA1_INLINE

}  // namespace
