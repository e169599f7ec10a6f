// AES on the x86 AES instructions: electronic codebook over whole blocks,
// and both sides of cipher block chaining.
//
// The round keys are those of the table-driven code (aes.cpp): words
// loaded big-endian, so each is byte-swapped back into a vector. AESDEC is
// the round of the equivalent inverse cipher, whose keys aes.cpp already
// keeps. Eight blocks go through each round together, so that the rounds
// of independent blocks overlap the instruction's latency. Compiled for the
// instructions by target attributes; aes.cpp calls it only where the
// processor has them.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#define AESNI_TARGET __attribute__((target("aes,ssse3")))
#define AESNI_INLINE inline __attribute__((always_inline, target("aes,ssse3")))

namespace ombrel {

namespace {

constexpr int kLanes = 8;

// rounds + 1 round keys as vectors.
AESNI_INLINE void LoadKeys(const uint32_t* words, int32_t rounds, __m128i* keys) {
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  for (int r = 0; r <= rounds; ++r)
    keys[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * r)),
                               swap);
}

template <int n, bool inverse>
AESNI_INLINE void Transform(const __m128i* keys, int32_t rounds, unsigned char* data) {
  __m128i x[n];
  for (int b = 0; b < n; ++b)
    x[b] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * b)), keys[0]);
  for (int r = 1; r < rounds; ++r)
    for (int b = 0; b < n; ++b)
      x[b] = inverse ? _mm_aesdec_si128(x[b], keys[r]) : _mm_aesenc_si128(x[b], keys[r]);
  for (int b = 0; b < n; ++b) {
    x[b] = inverse ? _mm_aesdeclast_si128(x[b], keys[rounds])
                   : _mm_aesenclast_si128(x[b], keys[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * b), x[b]);
  }
}

template <bool inverse>
AESNI_INLINE void Blocks(const uint32_t* roundKeys, int32_t rounds, unsigned char* data,
                         uint32_t blocks) {
  __m128i keys[15];
  LoadKeys(roundKeys, rounds, keys);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes)
    Transform<kLanes, inverse>(keys, rounds, data);
  for (; blocks > 0; --blocks, data += 16) Transform<1, inverse>(keys, rounds, data);
}

// n blocks of cipher block chaining, deciphered together.
template <int n>
AESNI_INLINE void DecryptChained(const __m128i* keys, int32_t rounds, __m128i& previous,
                                 unsigned char* data) {
  __m128i c[n], x[n];
  for (int b = 0; b < n; ++b) {
    c[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * b));
    x[b] = _mm_xor_si128(c[b], keys[0]);
  }
  for (int r = 1; r < rounds; ++r)
    for (int b = 0; b < n; ++b) x[b] = _mm_aesdec_si128(x[b], keys[r]);
  for (int b = 0; b < n; ++b) {
    x[b] = _mm_xor_si128(_mm_aesdeclast_si128(x[b], keys[rounds]), b == 0 ? previous : c[b - 1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * b), x[b]);
  }
  previous = c[n - 1];
}

}  // namespace

AESNI_TARGET void AesNiEncrypt(const uint32_t* roundKeys, int32_t rounds, unsigned char* data,
                               uint32_t blocks) {
  Blocks<false>(roundKeys, rounds, data, blocks);
}

AESNI_TARGET void AesNiDecrypt(const uint32_t* roundKeys, int32_t rounds, unsigned char* data,
                               uint32_t blocks) {
  Blocks<true>(roundKeys, rounds, data, blocks);
}

// Chaining makes each block wait for the one before: one block at a time.
AESNI_TARGET void AesNiEncryptCbc(const uint32_t* roundKeys, int32_t rounds, unsigned char iv[16],
                                  unsigned char* data, uint32_t blocks) {
  __m128i keys[15];
  LoadKeys(roundKeys, rounds, keys);
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (; blocks > 0; --blocks, data += 16) {
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), chain);
    x = _mm_xor_si128(x, keys[0]);
    for (int r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, keys[r]);
    chain = _mm_aesenclast_si128(x, keys[rounds]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data), chain);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

// Deciphering has no chain to wait for: eight blocks at a time, each XORed
// with the ciphertext block before it (`previous` carries the last one on).
AESNI_TARGET void AesNiDecryptCbc(const uint32_t* roundKeys, int32_t rounds, unsigned char iv[16],
                                  unsigned char* data, uint32_t blocks) {
  __m128i keys[15];
  LoadKeys(roundKeys, rounds, keys);
  __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes)
    DecryptChained<kLanes>(keys, rounds, previous, data);
  for (; blocks > 0; --blocks, data += 16) DecryptChained<1>(keys, rounds, previous, data);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), previous);
}

}  // namespace ombrel

#undef AESNI_TARGET
#undef AESNI_INLINE
#endif
