// SHA256: the SHA-256 message digest of FIPS 180-4.
//
// On x86 processors with the SHA extensions the compression runs on them
// (sha256_shani.cpp), chosen at run time; elsewhere, and when a test turns
// the feature off, the portable compression below runs. Finish pads,
// writes the digest and clears the whole object.
#include <cstring>

#include "crypto/block_digest.h"
#include "crypto/byte_order.h"
#include "crypto/sha256_constants.h"
#include "crypto/wipe.h"
#include "frame/cpu_features.h"
#include "ombrel/crypto.h"

namespace {

using ombrel::Rotr32;

// The 64 steps over one block at a time, the schedule kept as a ring of 16
// words extended in place.
void CompressPortable(uint32_t state[8], const unsigned char* data, uint32_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = ombrel::LoadBE32(data + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      if (t >= 16) {
        const uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
        const uint32_t s0 = Rotr32(w15, 7) ^ Rotr32(w15, 18) ^ (w15 >> 3);
        const uint32_t s1 = Rotr32(w2, 17) ^ Rotr32(w2, 19) ^ (w2 >> 10);
        w[t & 15] += s0 + w[(t - 7) & 15] + s1;
      }
      const uint32_t sum1 = Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25);
      const uint32_t choose = (e & f) ^ (~e & g);
      const uint32_t t1 = h + sum1 + choose + ombrel::kSha256RoundConstants[t] + w[t & 15];
      const uint32_t sum0 = Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22);
      const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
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

void Compress(uint32_t state[8], const unsigned char* data, uint32_t blocks) {
#if defined(OMBREL_SHA_NI)
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kSha)) {
    ombrel::Sha256CompressShaNi(state, data, blocks);
    return;
  }
#endif
  CompressPortable(state, data, blocks);
}

}  // namespace

void SHA256::Init() {
  static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(m_state, kInitial, sizeof(m_state));
  m_count[0] = 0;
  m_count[1] = 0;
}

void SHA256::Update(const unsigned char* data, uint32_t length) {
  if (length == 0) return;
  const uint32_t index = ombrel::AddToBitCount(m_count, length);
  ombrel::FeedBlocks<64>(m_buffer, index, data, length,
                         [this](const unsigned char* blocks, uint32_t n) {
                           Compress(m_state, blocks, n);
                         });
}

void SHA256::Finish(unsigned char digest[32]) {
  unsigned char length[8];
  ombrel::StoreBE32(length, m_count[1]);
  ombrel::StoreBE32(length + 4, m_count[0]);
  Update(ombrel::kDigestPadding, ombrel::PaddingLength(m_count));
  Update(length, 8);
  for (int k = 0; k < 8; ++k) ombrel::StoreBE32(digest + 4 * k, m_state[k]);
  ombrel::WipeObject(*this);
  ombrel::WipeObject(length);
}
