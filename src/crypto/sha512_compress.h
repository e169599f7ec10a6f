// The SHA-512 compression of the baseline build (sha512.cpp), and its round
// constants and step, which the build for AVX2 and BMI2 (sha512_avx2.cpp)
// shares: each file gets its own copy (internal linkage), compiled for its
// own instruction set.
//
// The 80 steps run as five passes of 16 written out, so that every index
// into the 16-word schedule ring is a constant and the eight working
// variables change roles by the order of the arguments instead of moving:
// step t takes as (a, b, ..., h) the variables rotated right by t mod 8.
#pragma once

#include <cstdint>

#include "crypto/byte_order.h"

namespace {

#define SHA512_INLINE inline __attribute__((always_inline))

// The first 64 bits of the fractional parts of the cube roots of the first
// 80 primes.
alignas(64) constexpr uint64_t kSha512RoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

SHA512_INLINE uint64_t Rotr(uint64_t v, unsigned n) { return (v >> n) | (v << (64 - n)); }

// One step with the schedule word wk (W[t] + K[t] already summed): d and h
// are the only variables written. Ch(e, f, g) = (e & f) + (~e & g), the two
// having no bit in common. Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and
// b ^ c is the a ^ b of the step before (its a and b are this b and c), so
// `bc` carries it from step to step and c itself is not needed.
SHA512_INLINE void Step(uint64_t a, uint64_t b, uint64_t& d, uint64_t e, uint64_t f, uint64_t g,
                        uint64_t& h, uint64_t wk, uint64_t& bc) {
  const uint64_t t1 =
      h + wk + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)) + ((e & f) + (~e & g));
  const uint64_t ab = a ^ b;
  const uint64_t majority = b ^ (ab & bc);
  bc = ab;
  d += t1;
  h = t1 + (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + majority;
}

// W[t] for t >= 16 into ring slot t mod 16.
template <int t>
SHA512_INLINE uint64_t Extend(uint64_t w[16]) {
  const uint64_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
  w[t & 15] += (Rotr(w15, 1) ^ Rotr(w15, 8) ^ (w15 >> 7)) + w[(t - 7) & 15] +
               (Rotr(w2, 19) ^ Rotr(w2, 61) ^ (w2 >> 6));
  return w[t & 15];
}

// Sixteen steps from step `base`; the first pass reads the schedule as
// loaded, the later ones extend it.
template <bool extend>
SHA512_INLINE void Sixteen(uint64_t s[8], uint64_t w[16], int base, uint64_t& bc) {
  uint64_t& a = s[0];
  uint64_t& b = s[1];
  uint64_t& c = s[2];
  uint64_t& d = s[3];
  uint64_t& e = s[4];
  uint64_t& f = s[5];
  uint64_t& g = s[6];
  uint64_t& h = s[7];
  const uint64_t* k = kSha512RoundConstants + base;
#define SHA512_STEP(i, A, B, C, D, E, F, G, H) \
  Step(A, B, D, E, F, G, H, (extend ? Extend<16 + i>(w) : w[i]) + k[i], bc)
  SHA512_STEP(0, a, b, c, d, e, f, g, h);
  SHA512_STEP(1, h, a, b, c, d, e, f, g);
  SHA512_STEP(2, g, h, a, b, c, d, e, f);
  SHA512_STEP(3, f, g, h, a, b, c, d, e);
  SHA512_STEP(4, e, f, g, h, a, b, c, d);
  SHA512_STEP(5, d, e, f, g, h, a, b, c);
  SHA512_STEP(6, c, d, e, f, g, h, a, b);
  SHA512_STEP(7, b, c, d, e, f, g, h, a);
  SHA512_STEP(8, a, b, c, d, e, f, g, h);
  SHA512_STEP(9, h, a, b, c, d, e, f, g);
  SHA512_STEP(10, g, h, a, b, c, d, e, f);
  SHA512_STEP(11, f, g, h, a, b, c, d, e);
  SHA512_STEP(12, e, f, g, h, a, b, c, d);
  SHA512_STEP(13, d, e, f, g, h, a, b, c);
  SHA512_STEP(14, c, d, e, f, g, h, a, b);
  SHA512_STEP(15, b, c, d, e, f, g, h, a);
#undef SHA512_STEP
}

// Extend<16 + i> indexes the ring by (16 + i) mod 16 = i, as the later
// passes need: each pass has the same ring positions.
[[maybe_unused]] void CompressBlocks(uint64_t state[8], const unsigned char* data, uint32_t blocks) {
  for (; blocks > 0; --blocks, data += 128) {
    uint64_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = ombrel::LoadBE64(data + 8 * t);
    uint64_t s[8];
    for (int k = 0; k < 8; ++k) s[k] = state[k];
    uint64_t bc = s[1] ^ s[2];
    Sixteen<false>(s, w, 0, bc);
    for (int base = 16; base < 80; base += 16) Sixteen<true>(s, w, base, bc);
    for (int k = 0; k < 8; ++k) state[k] += s[k];
    for (int t = 0; t < 16; ++t) w[t] = 0;
    __asm__ __volatile__("" : : "r"(w) : "memory");  // the schedule is not left behind
  }
}

#undef SHA512_INLINE

}  // namespace
