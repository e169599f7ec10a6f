// The SHA-256 compression on the x86 SHA extensions. SHA256RNDS2 runs two
// steps on the state held as the vectors (A, B, E, F) and (C, D, G, H),
// taking W + K of the two steps from the low half of its third operand;
// SHA256MSG1 and SHA256MSG2 extend the schedule four words at a time (the
// W[t-7] term is added in between). Compiled for the instructions by
// target attributes; sha256.cpp calls it only where the processor has them.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#include "crypto/sha256_constants.h"

#define SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define SHA_INLINE inline __attribute__((always_inline, target("sha,ssse3,sse4.1")))

namespace ombrel {

namespace {

// Group g (steps 4g .. 4g + 3). words[g % 4] holds W of group g - 4 on
// entry and that of group g after; the other three hold groups g - 3,
// g - 2 and g - 1.
template <int g>
SHA_INLINE void Group(__m128i& abef, __m128i& cdgh, __m128i words[4]) {
  if constexpr (g >= 4) {
    __m128i& w = words[g % 4];
    const __m128i minus7 = _mm_alignr_epi8(words[(g + 3) % 4], words[(g + 2) % 4], 4);
    w = _mm_sha256msg2_epu32(
        _mm_add_epi32(_mm_sha256msg1_epu32(w, words[(g + 1) % 4]), minus7), words[(g + 3) % 4]);
  }
  __m128i wk = _mm_add_epi32(
      words[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * g)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  wk = _mm_shuffle_epi32(wk, 0x0E);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
  if constexpr (g < 15) Group<g + 1>(abef, cdgh, words);
}

}  // namespace

SHA_TARGET void Sha256CompressShaNi(uint32_t state[8], const unsigned char* data,
                                    uint32_t blocks) {
  const __m128i reverseWordBytes = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // (A, B, C, D) and (E, F, G, H), lane 0 first, into (A, B, E, F) and
  // (C, D, G, H) with A and C in the top lanes.
  const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)),
                                         0xB1);
  const __m128i hgfe =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i words[4];
    for (int k = 0; k < 4; ++k)
      words[k] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), reverseWordBytes);
    Group<0>(abef, cdgh, words);
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Back to (A, B, C, D) and (E, F, G, H).
  const __m128i abef0 = _mm_shuffle_epi32(abef, 0x1B);  // A, B, E, F from lane 0
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);   // G, H, C, D from lane 0
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef0, ghcd, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abef0, 8));
}

}  // namespace ombrel

#undef SHA_TARGET
#undef SHA_INLINE
#endif
