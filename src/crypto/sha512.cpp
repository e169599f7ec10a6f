// SHA512 and SHA384: the SHA-512 message digest of FIPS 180-4 and its
// truncated form, which differs only in its initial values and in writing
// the first 48 digest bytes.
//
// 128-byte blocks, 64-bit words and a 128-bit message length; the byte
// count is kept in two 64-bit words (low first) and turned into bits when
// the length is written. Finish pads, writes the digest and clears the
// whole object.
#include <cstring>

#include "crypto/block_digest.h"
#include "crypto/byte_order.h"
#include "crypto/wipe.h"
#include "ombrel/crypto.h"

namespace {

using ombrel::Rotr64;

// The first 64 bits of the fractional parts of the cube roots of the first
// 80 primes.
constexpr uint64_t kRoundConstants[80] = {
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

void Compress(uint64_t state[8], const unsigned char* data, uint32_t blocks) {
  for (; blocks > 0; --blocks, data += 128) {
    uint64_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = ombrel::LoadBE64(data + 8 * t);
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 80; ++t) {
      if (t >= 16) {
        const uint64_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
        const uint64_t s0 = Rotr64(w15, 1) ^ Rotr64(w15, 8) ^ (w15 >> 7);
        const uint64_t s1 = Rotr64(w2, 19) ^ Rotr64(w2, 61) ^ (w2 >> 6);
        w[t & 15] += s0 + w[(t - 7) & 15] + s1;
      }
      const uint64_t sum1 = Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41);
      const uint64_t choose = (e & f) ^ (~e & g);
      const uint64_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t & 15];
      const uint64_t sum0 = Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39);
      const uint64_t majority = (a & b) ^ (a & c) ^ (b & c);
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + sum0 + majority;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    ombrel::WipeObject(w);
  }
}

// The shared body of the two classes, on their (identical) fields.
void Start(uint64_t state[8], uint64_t count[2], const uint64_t initial[8]) {
  std::memcpy(state, initial, 8 * sizeof(uint64_t));
  count[0] = count[1] = 0;
}

void Feed(uint64_t state[8], uint64_t count[2], unsigned char buffer[128],
          const unsigned char* data, uint32_t length) {
  if (length == 0) return;
  const uint32_t index = static_cast<uint32_t>(count[0] & 127);
  count[0] += length;
  if (count[0] < length) ++count[1];
  ombrel::FeedBlocks<128>(buffer, index, data, length,
                          [state](const unsigned char* blocks, uint32_t n) {
                            Compress(state, blocks, n);
                          });
}

void End(uint64_t state[8], uint64_t count[2], unsigned char buffer[128], unsigned char* digest,
         uint32_t digestLength) {
  unsigned char length[16];
  ombrel::StoreBE64(length, (count[1] << 3) | (count[0] >> 61));
  ombrel::StoreBE64(length + 8, count[0] << 3);
  static const unsigned char kPadding[128] = {0x80};
  const uint32_t index = static_cast<uint32_t>(count[0] & 127);
  Feed(state, count, buffer, kPadding, index < 112 ? 112 - index : 240 - index);
  Feed(state, count, buffer, length, 16);
  unsigned char full[64];
  for (int k = 0; k < 8; ++k) ombrel::StoreBE64(full + 8 * k, state[k]);
  std::memcpy(digest, full, digestLength);
  ombrel::WipeObject(full);
  ombrel::WipeObject(length);
}

constexpr uint64_t kSha512Initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
constexpr uint64_t kSha384Initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                        0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                        0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

}  // namespace

void SHA512::Init() { Start(m_state, m_count, kSha512Initial); }

void SHA512::Update(const unsigned char* data, uint32_t length) {
  Feed(m_state, m_count, m_buffer, data, length);
}

void SHA512::Finish(unsigned char digest[64]) {
  End(m_state, m_count, m_buffer, digest, 64);
  ombrel::WipeObject(*this);
}

void SHA384::Init() { Start(m_state, m_count, kSha384Initial); }

void SHA384::Update(const unsigned char* data, uint32_t length) {
  Feed(m_state, m_count, m_buffer, data, length);
}

void SHA384::Finish(unsigned char digest[48]) {
  End(m_state, m_count, m_buffer, digest, 48);
  ombrel::WipeObject(*this);
}
