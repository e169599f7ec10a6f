// The SHA-1 compression on the x86 SHA extensions: SHA1RNDS4 runs four
// steps at once on A, B, C, D, SHA1NEXTE derives the next E from A, and
// SHA1MSG1/SHA1MSG2 extend the schedule four words at a time. The functions
// are compiled for those instructions by target attributes, so the rest of
// the library keeps the baseline instruction set; sha1.cpp calls this only
// where the processor has them.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#define SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define SHA_INLINE inline __attribute__((always_inline, target("sha,ssse3,sse4.1")))

namespace ombrel {

namespace {

// Group g (steps 4g .. 4g + 3): its schedule words, then four steps.
// words[g % 4] holds W of group g - 4 on entry and that of group g after;
// `e` is the vector whose top lane is E plus W, `previous` the A, B, C, D
// of four steps before (from which the next group's E comes).
template <int g>
SHA_INLINE void Group(__m128i& abcd, __m128i& e, __m128i words[4]) {
  if constexpr (g >= 4) {
    __m128i& w = words[g % 4];
    w = _mm_sha1msg2_epu32(
        _mm_xor_si128(_mm_sha1msg1_epu32(w, words[(g + 1) % 4]), words[(g + 2) % 4]),
        words[(g + 3) % 4]);
  }
  const __m128i previous = abcd;
  if constexpr (g == 0)
    e = _mm_add_epi32(e, words[0]);
  else
    e = _mm_sha1nexte_epu32(e, words[g % 4]);
  abcd = _mm_sha1rnds4_epu32(abcd, e, g / 5);
  e = previous;
  if constexpr (g < 19) Group<g + 1>(abcd, e, words);
}

}  // namespace

SHA_TARGET void Sha1CompressShaNi(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
  // A in the top lane, as the instructions want it; words big-endian.
  const __m128i reverseBytes = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcdBefore = abcd, eBefore = e0;
    __m128i words[4];
    for (int k = 0; k < 4; ++k)
      words[k] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), reverseBytes);
    __m128i e = e0;
    Group<0>(abcd, e, words);
    // `e` is the A, B, C, D from before the last four steps: E after step
    // 79 is that A rotated, plus the E from before the block.
    e0 = _mm_sha1nexte_epu32(e, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace ombrel

#undef SHA_TARGET
#undef SHA_INLINE
#endif
