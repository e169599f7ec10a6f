// The SHA-512 compression built for processors with AVX2 and BMI2.
//
// The message schedule runs on vectors, two words per vector: W[t] and
// W[t+1] need W[t-2] and W[t-1] of the pair before, so pairs are the widest
// step the recurrence allows. The sixteen words in flight stay in eight
// registers; W[t-7] and W[t-15] start in the middle of a pair and come from
// two neighbours by a byte shift. The steps read W + K from memory and run
// on the scalar units, with RORX for the rotations (this file is compiled
// for those instructions).
//
// The schedule is one long chain of dependent vector operations, and the
// steps another of scalar ones; written one after the other the processor
// could not overlap them (the steps of a block fill its window). So the
// schedule of the next block is computed four pairs at a time between the
// first eight groups of eight steps of this one. sha512.cpp calls this only where the
// processor has AVX2 and BMI2.
#include <immintrin.h>

#include "crypto/sha512_compress.h"

namespace ombrel {

namespace {

#define SCHEDULE_INLINE inline __attribute__((always_inline))

SCHEDULE_INLINE __m128i Rotr(__m128i v, int n) {
  return _mm_or_si128(_mm_srli_epi64(v, n), _mm_slli_epi64(v, 64 - n));
}

SCHEDULE_INLINE void StorePlusK(uint64_t* wk, int p, __m128i w) {
  _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * p),
                  _mm_add_epi64(w, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                       kSha512RoundConstants + 2 * p))));
}

// The first eight pairs: the block's words, big-endian.
SCHEDULE_INLINE void LoadPairs(const unsigned char* data, __m128i x[8], uint64_t* wk) {
  const __m128i reverse = _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);
  for (int p = 0; p < 8; ++p) {
    x[p] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * p)),
                            reverse);
    StorePlusK(wk, p, x[p]);
  }
}

// Pairs p .. end - 1 (p >= 8). x[p % 8] holds pair p - 8 on entry and pair
// p after.
template <int p, int end>
SCHEDULE_INLINE void ExtendPairs(__m128i x[8], uint64_t* wk) {
  if constexpr (p < end) {
    __m128i& w16 = x[p % 8];
    const __m128i w2 = x[(p + 7) % 8];
    const __m128i w7 = _mm_alignr_epi8(x[(p + 5) % 8], x[(p + 4) % 8], 8);
    const __m128i w15 = _mm_alignr_epi8(x[(p + 1) % 8], w16, 8);
    const __m128i s0 =
        _mm_xor_si128(_mm_xor_si128(Rotr(w15, 1), Rotr(w15, 8)), _mm_srli_epi64(w15, 7));
    const __m128i s1 =
        _mm_xor_si128(_mm_xor_si128(Rotr(w2, 19), Rotr(w2, 61)), _mm_srli_epi64(w2, 6));
    w16 = _mm_add_epi64(_mm_add_epi64(w16, s0), _mm_add_epi64(w7, s1));
    StorePlusK(wk, p, w16);
    ExtendPairs<p + 1, end>(x, wk);
  }
}

// Group g of eight steps of this block over `wk`, then (for g < 8) pairs
// 8 + 4g to 11 + 4g of the next block's schedule into `next`.
template <int g>
SCHEDULE_INLINE void Groups(uint64_t s[8], const uint64_t* wk, __m128i x[8], uint64_t* next,
                            uint64_t& bc) {
  if constexpr (g < 10) {
    const uint64_t* k = wk + 8 * g;
    Step(s[0], s[1], s[3], s[4], s[5], s[6], s[7], k[0], bc);
    Step(s[7], s[0], s[2], s[3], s[4], s[5], s[6], k[1], bc);
    Step(s[6], s[7], s[1], s[2], s[3], s[4], s[5], k[2], bc);
    Step(s[5], s[6], s[0], s[1], s[2], s[3], s[4], k[3], bc);
    Step(s[4], s[5], s[7], s[0], s[1], s[2], s[3], k[4], bc);
    Step(s[3], s[4], s[6], s[7], s[0], s[1], s[2], k[5], bc);
    Step(s[2], s[3], s[5], s[6], s[7], s[0], s[1], k[6], bc);
    Step(s[1], s[2], s[4], s[5], s[6], s[7], s[0], k[7], bc);
    // Pairs 8 to 39 over the first eight groups.
    if constexpr (g < 8) ExtendPairs<8 + 4 * g, 12 + 4 * g>(x, next);
    Groups<g + 1>(s, wk, x, next, bc);
  }
}

#undef SCHEDULE_INLINE

}  // namespace

__attribute__((target("avx2,bmi,bmi2"))) void Sha512CompressAvx2(uint64_t state[8],
                                                                 const unsigned char* data,
                                                                 uint32_t blocks) {
  if (blocks == 0) return;
  alignas(16) uint64_t schedules[2][80];
  __m128i x[8];
  LoadPairs(data, x, schedules[0]);
  ExtendPairs<8, 40>(x, schedules[0]);
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint64_t* wk = schedules[b & 1];
    uint64_t* next = schedules[(b + 1) & 1];
    // After the last block the "next" schedule is of that block again, and
    // not used.
    LoadPairs(data + 128 * (b + 1 < blocks ? b + 1 : b), x, next);
    uint64_t s[8];
    for (int k = 0; k < 8; ++k) s[k] = state[k];
    uint64_t bc = s[1] ^ s[2];
    Groups<0>(s, wk, x, next, bc);
    for (int k = 0; k < 8; ++k) state[k] += s[k];
  }
  for (int t = 0; t < 80; ++t) schedules[0][t] = schedules[1][t] = 0;
  __asm__ __volatile__("" : : "r"(schedules) : "memory");  // the schedule is not left behind
}

}  // namespace ombrel
