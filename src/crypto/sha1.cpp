// SHA1: the SHA-1 message digest of FIPS 180-1.
//
// The compression reads each block into a local window of sixteen message
// words (so the caller's data is only read) and extends the schedule in
// place as the 80 steps go. Finish pads, writes the digest and clears the
// whole object.
#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/wipe.h"
#include "ombrel/crypto.h"

namespace {

using ombrel::Rotl32;

void Compress(uint32_t state[5], const unsigned char* block) {
  uint32_t w[16];
  for (int k = 0; k < 16; ++k) w[k] = ombrel::LoadBE32(block + 4 * k);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// Message word t of the schedule: the first sixteen as loaded, later ones
// computed into the window slot they replace.
#define SHA1_W0(t) w[t]
#define SHA1_W(t) \
  (w[(t) & 15] = Rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// One step with the variables renamed instead of shifted.
#define SHA1_STEP(a, b, c, d, e, f, k, word) \
  e += Rotl32(a, 5) + (f) + (k) + (word);    \
  b = Rotl32(b, 30)
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_FIVE(t, F, k, W)                        \
  SHA1_STEP(a, b, c, d, e, F(b, c, d), k, W(t));     \
  SHA1_STEP(e, a, b, c, d, F(a, b, c), k, W(t + 1)); \
  SHA1_STEP(d, e, a, b, c, F(e, a, b), k, W(t + 2)); \
  SHA1_STEP(c, d, e, a, b, F(d, e, a), k, W(t + 3)); \
  SHA1_STEP(b, c, d, e, a, F(c, d, e), k, W(t + 4))

  SHA1_FIVE(0, SHA1_CH, 0x5A827999, SHA1_W0);
  SHA1_FIVE(5, SHA1_CH, 0x5A827999, SHA1_W0);
  SHA1_FIVE(10, SHA1_CH, 0x5A827999, SHA1_W0);
  SHA1_STEP(a, b, c, d, e, SHA1_CH(b, c, d), 0x5A827999, SHA1_W0(15));
  SHA1_STEP(e, a, b, c, d, SHA1_CH(a, b, c), 0x5A827999, SHA1_W(16));
  SHA1_STEP(d, e, a, b, c, SHA1_CH(e, a, b), 0x5A827999, SHA1_W(17));
  SHA1_STEP(c, d, e, a, b, SHA1_CH(d, e, a), 0x5A827999, SHA1_W(18));
  SHA1_STEP(b, c, d, e, a, SHA1_CH(c, d, e), 0x5A827999, SHA1_W(19));

  SHA1_FIVE(20, SHA1_PARITY, 0x6ED9EBA1, SHA1_W);
  SHA1_FIVE(25, SHA1_PARITY, 0x6ED9EBA1, SHA1_W);
  SHA1_FIVE(30, SHA1_PARITY, 0x6ED9EBA1, SHA1_W);
  SHA1_FIVE(35, SHA1_PARITY, 0x6ED9EBA1, SHA1_W);

  SHA1_FIVE(40, SHA1_MAJ, 0x8F1BBCDC, SHA1_W);
  SHA1_FIVE(45, SHA1_MAJ, 0x8F1BBCDC, SHA1_W);
  SHA1_FIVE(50, SHA1_MAJ, 0x8F1BBCDC, SHA1_W);
  SHA1_FIVE(55, SHA1_MAJ, 0x8F1BBCDC, SHA1_W);

  SHA1_FIVE(60, SHA1_PARITY, 0xCA62C1D6, SHA1_W);
  SHA1_FIVE(65, SHA1_PARITY, 0xCA62C1D6, SHA1_W);
  SHA1_FIVE(70, SHA1_PARITY, 0xCA62C1D6, SHA1_W);
  SHA1_FIVE(75, SHA1_PARITY, 0xCA62C1D6, SHA1_W);

#undef SHA1_FIVE
#undef SHA1_MAJ
#undef SHA1_PARITY
#undef SHA1_CH
#undef SHA1_STEP
#undef SHA1_W
#undef SHA1_W0

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void SHA1::Init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xEFCDAB89;
  m_state[2] = 0x98BADCFE;
  m_state[3] = 0x10325476;
  m_state[4] = 0xC3D2E1F0;
  m_count[0] = 0;
  m_count[1] = 0;
}

void SHA1::Update(const unsigned char* data, uint32_t length) {
  if (length == 0) return;
  uint32_t index = (m_count[0] >> 3) & 0x3F;
  const uint32_t bits = length << 3;
  m_count[0] += bits;
  if (m_count[0] < bits) ++m_count[1];
  m_count[1] += length >> 29;

  uint32_t done = 0;
  if (index + length > 63) {
    done = 64 - index;
    std::memcpy(m_buffer + index, data, done);
    Compress(m_state, m_buffer);
    for (; done + 63 < length; done += 64) Compress(m_state, data + done);
    index = 0;
  }
  std::memcpy(m_buffer + index, data + done, length - done);
}

void SHA1::Finish(unsigned char digest[20]) {
  unsigned char length[8];
  ombrel::StoreBE32(length, m_count[1]);
  ombrel::StoreBE32(length + 4, m_count[0]);
  // 0x80, then zeros up to 56 bytes mod 64, then the bit count.
  static const unsigned char kPadding[64] = {0x80};
  const uint32_t index = (m_count[0] >> 3) & 0x3F;
  Update(kPadding, index < 56 ? 56 - index : 120 - index);
  Update(length, 8);
  for (int k = 0; k < 5; ++k) ombrel::StoreBE32(digest + 4 * k, m_state[k]);
  ombrel::WipeObject(*this);
  ombrel::WipeObject(length);
}
