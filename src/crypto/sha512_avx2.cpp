// The SHA-512 compression built for processors with AVX2 and BMI2.
//
// The message schedule runs on vectors for two blocks at once: each 128-bit
// half of a 256-bit vector holds a pair of words of one block (the low half
// the first block's, the high half the second's). Within a block W[t] and
// W[t+1] need W[t-2] and W[t-1] of the pair before, so pairs are the widest
// step the recurrence allows. The sixteen words in flight stay in eight
// registers; W[t-7] and W[t-15] start in the middle of a pair and come from
// two neighbours by a byte shift within each half. The schedule of a pair
// of blocks is stored as, for each word pair p, the first block's two words
// then the second's: W[t] + K[t] of block h (0 or 1) is at 4 (t / 2) + 2h +
// t % 2.
//
// The steps read W + K from there and run on the scalar units, with RORX
// for the rotations (this file is compiled for those instructions). The
// schedule is one long chain of dependent vector operations, and the steps
// another of scalar ones; written one after the other the processor could
// not overlap them, so the schedule of the next pair of blocks is computed
// four word pairs at a time between the first groups of eight steps of this
// pair's first block. sha512.cpp calls this only where the processor has
// AVX2 and BMI2.
#include <immintrin.h>

#include "crypto/sha512_compress.h"

namespace ombrel {

namespace {

#define SCHEDULE_INLINE inline __attribute__((always_inline))

SCHEDULE_INLINE __m256i Rotr(__m256i v, int n) {
  return _mm256_or_si256(_mm256_srli_epi64(v, n), _mm256_slli_epi64(v, 64 - n));
}

// Word pair p of both blocks plus K, into the schedule.
SCHEDULE_INLINE void StorePlusK(uint64_t* wk, int p, __m256i w) {
  const __m256i k = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kSha512RoundConstants + 2 * p)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * p), _mm256_add_epi64(w, k));
}

// The first eight word pairs of two blocks, big-endian.
SCHEDULE_INLINE void LoadPairs(const unsigned char* first, const unsigned char* second,
                               __m256i x[8], uint64_t* wk) {
  const __m256i reverse =
      _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL, 0x08090a0b0c0d0e0fLL,
                        0x0001020304050607LL);
  for (int p = 0; p < 8; ++p) {
    const __m256i both = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * p)), 1);
    x[p] = _mm256_shuffle_epi8(both, reverse);
    StorePlusK(wk, p, x[p]);
  }
}

// Word pairs p .. end - 1 (p >= 8). x[p % 8] holds pair p - 8 on entry and
// pair p after.
template <int p, int end>
SCHEDULE_INLINE void ExtendPairs(__m256i x[8], uint64_t* wk) {
  if constexpr (p < end) {
    __m256i& w16 = x[p % 8];
    const __m256i w2 = x[(p + 7) % 8];
    const __m256i w7 = _mm256_alignr_epi8(x[(p + 5) % 8], x[(p + 4) % 8], 8);
    const __m256i w15 = _mm256_alignr_epi8(x[(p + 1) % 8], w16, 8);
    const __m256i s0 =
        _mm256_xor_si256(_mm256_xor_si256(Rotr(w15, 1), Rotr(w15, 8)), _mm256_srli_epi64(w15, 7));
    const __m256i s1 =
        _mm256_xor_si256(_mm256_xor_si256(Rotr(w2, 19), Rotr(w2, 61)), _mm256_srli_epi64(w2, 6));
    w16 = _mm256_add_epi64(_mm256_add_epi64(w16, s0), _mm256_add_epi64(w7, s1));
    StorePlusK(wk, p, w16);
    ExtendPairs<p + 1, end>(x, wk);
  }
}

// Steps 8g .. 8g + 7 of one block; `wk` points at the block's first word
// in the pair-of-blocks schedule.
template <int g>
SCHEDULE_INLINE void EightSteps(uint64_t s[8], const uint64_t* wk, uint64_t& bc) {
  const uint64_t* k = wk + 16 * g;  // word pairs 4g .. 4g + 3
  Step(s[0], s[1], s[3], s[4], s[5], s[6], s[7], k[0], bc);
  Step(s[7], s[0], s[2], s[3], s[4], s[5], s[6], k[1], bc);
  Step(s[6], s[7], s[1], s[2], s[3], s[4], s[5], k[4], bc);
  Step(s[5], s[6], s[0], s[1], s[2], s[3], s[4], k[5], bc);
  Step(s[4], s[5], s[7], s[0], s[1], s[2], s[3], k[8], bc);
  Step(s[3], s[4], s[6], s[7], s[0], s[1], s[2], k[9], bc);
  Step(s[2], s[3], s[5], s[6], s[7], s[0], s[1], k[12], bc);
  Step(s[1], s[2], s[4], s[5], s[6], s[7], s[0], k[13], bc);
}

// All 80 steps of one block; with `extend`, word pairs 8 + 4g to 11 + 4g of
// the next schedule after group g (g < 8).
template <int g, bool extend>
SCHEDULE_INLINE void Groups(uint64_t s[8], const uint64_t* wk, __m256i x[8], uint64_t* next,
                            uint64_t& bc) {
  if constexpr (g < 10) {
    EightSteps<g>(s, wk, bc);
    if constexpr (extend && g < 8) ExtendPairs<8 + 4 * g, 12 + 4 * g>(x, next);
    Groups<g + 1, extend>(s, wk, x, next, bc);
  }
}

// One block through the steps, added into the state.
template <bool extend>
SCHEDULE_INLINE void Block(uint64_t state[8], const uint64_t* wk, __m256i x[8], uint64_t* next) {
  uint64_t s[8];
  for (int k = 0; k < 8; ++k) s[k] = state[k];
  uint64_t bc = s[1] ^ s[2];
  Groups<0, extend>(s, wk, x, next, bc);
  for (int k = 0; k < 8; ++k) state[k] += s[k];
}

#undef SCHEDULE_INLINE

}  // namespace

__attribute__((target("avx2,bmi,bmi2"))) void Sha512CompressAvx2(uint64_t state[8],
                                                                 const unsigned char* data,
                                                                 uint32_t blocks) {
  if (blocks == 0) return;
  alignas(32) uint64_t schedules[2][160];
  __m256i x[8];
  // A block without a partner is paired with itself; its second copy is not
  // used.
  auto block = [&](uint32_t b) { return data + 128 * (b < blocks ? b : blocks - 1); };
  LoadPairs(block(0), block(1), x, schedules[0]);
  ExtendPairs<8, 40>(x, schedules[0]);
  for (uint32_t b = 0; b < blocks; b += 2) {
    const uint64_t* wk = schedules[(b / 2) & 1];
    uint64_t* next = schedules[(b / 2 + 1) & 1];
    LoadPairs(block(b + 2), block(b + 3), x, next);
    Block<true>(state, wk, x, next);
    if (b + 1 < blocks) Block<false>(state, wk + 2, x, next);
  }
  for (int t = 0; t < 160; ++t) schedules[0][t] = schedules[1][t] = 0;
  __asm__ __volatile__("" : : "r"(schedules) : "memory");  // the schedule is not left behind
}

}  // namespace ombrel
