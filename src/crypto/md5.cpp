// AAD: the MD5 message digest of RFC 1321.
//
// Update buffers a partial block and compresses whole blocks straight from
// the caller's memory. Get pads a copy of the running computation: it saves
// buffer, count and state, feeds the padding and the length, reads the
// digest and puts the saved values back, so the message can go on.
#include <cstring>

#include "crypto/block_digest.h"
#include "crypto/byte_order.h"
#include "ombrel/crypto.h"

namespace {

using ombrel::Rotl32;

constexpr uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// The four rounds' step forms. F and G are written so that they need no
// NOT of b: F = d ^ (b & (c ^ d)), and G's two disjoint terms are added
// separately.
inline void StepF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, unsigned s,
                  uint32_t t) {
  a += (d ^ (b & (c ^ d))) + x + t;
  a = Rotl32(a, s) + b;
}
inline void StepG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, unsigned s,
                  uint32_t t) {
  a += x + t + (c & ~d);
  a += b & d;
  a = Rotl32(a, s) + b;
}
inline void StepH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, unsigned s,
                  uint32_t t) {
  a += (b ^ c ^ d) + x + t;
  a = Rotl32(a, s) + b;
}
inline void StepI(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, unsigned s,
                  uint32_t t) {
  a += (c ^ (b | ~d)) + x + t;
  a = Rotl32(a, s) + b;
}

// One compression of a 64-byte block into the state (Transform, inlined into
// Update).
inline void Compress(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  for (int k = 0; k < 16; ++k) x[k] = ombrel::LoadLE32(block + 4 * k);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  StepF(a, b, c, d, x[0], 7, 0xD76AA478);
  StepF(d, a, b, c, x[1], 12, 0xE8C7B756);
  StepF(c, d, a, b, x[2], 17, 0x242070DB);
  StepF(b, c, d, a, x[3], 22, 0xC1BDCEEE);
  StepF(a, b, c, d, x[4], 7, 0xF57C0FAF);
  StepF(d, a, b, c, x[5], 12, 0x4787C62A);
  StepF(c, d, a, b, x[6], 17, 0xA8304613);
  StepF(b, c, d, a, x[7], 22, 0xFD469501);
  StepF(a, b, c, d, x[8], 7, 0x698098D8);
  StepF(d, a, b, c, x[9], 12, 0x8B44F7AF);
  StepF(c, d, a, b, x[10], 17, 0xFFFF5BB1);
  StepF(b, c, d, a, x[11], 22, 0x895CD7BE);
  StepF(a, b, c, d, x[12], 7, 0x6B901122);
  StepF(d, a, b, c, x[13], 12, 0xFD987193);
  StepF(c, d, a, b, x[14], 17, 0xA679438E);
  StepF(b, c, d, a, x[15], 22, 0x49B40821);

  StepG(a, b, c, d, x[1], 5, 0xF61E2562);
  StepG(d, a, b, c, x[6], 9, 0xC040B340);
  StepG(c, d, a, b, x[11], 14, 0x265E5A51);
  StepG(b, c, d, a, x[0], 20, 0xE9B6C7AA);
  StepG(a, b, c, d, x[5], 5, 0xD62F105D);
  StepG(d, a, b, c, x[10], 9, 0x02441453);
  StepG(c, d, a, b, x[15], 14, 0xD8A1E681);
  StepG(b, c, d, a, x[4], 20, 0xE7D3FBC8);
  StepG(a, b, c, d, x[9], 5, 0x21E1CDE6);
  StepG(d, a, b, c, x[14], 9, 0xC33707D6);
  StepG(c, d, a, b, x[3], 14, 0xF4D50D87);
  StepG(b, c, d, a, x[8], 20, 0x455A14ED);
  StepG(a, b, c, d, x[13], 5, 0xA9E3E905);
  StepG(d, a, b, c, x[2], 9, 0xFCEFA3F8);
  StepG(c, d, a, b, x[7], 14, 0x676F02D9);
  StepG(b, c, d, a, x[12], 20, 0x8D2A4C8A);

  StepH(a, b, c, d, x[5], 4, 0xFFFA3942);
  StepH(d, a, b, c, x[8], 11, 0x8771F681);
  StepH(c, d, a, b, x[11], 16, 0x6D9D6122);
  StepH(b, c, d, a, x[14], 23, 0xFDE5380C);
  StepH(a, b, c, d, x[1], 4, 0xA4BEEA44);
  StepH(d, a, b, c, x[4], 11, 0x4BDECFA9);
  StepH(c, d, a, b, x[7], 16, 0xF6BB4B60);
  StepH(b, c, d, a, x[10], 23, 0xBEBFBC70);
  StepH(a, b, c, d, x[13], 4, 0x289B7EC6);
  StepH(d, a, b, c, x[0], 11, 0xEAA127FA);
  StepH(c, d, a, b, x[3], 16, 0xD4EF3085);
  StepH(b, c, d, a, x[6], 23, 0x04881D05);
  StepH(a, b, c, d, x[9], 4, 0xD9D4D039);
  StepH(d, a, b, c, x[12], 11, 0xE6DB99E5);
  StepH(c, d, a, b, x[15], 16, 0x1FA27CF8);
  StepH(b, c, d, a, x[2], 23, 0xC4AC5665);

  StepI(a, b, c, d, x[0], 6, 0xF4292244);
  StepI(d, a, b, c, x[7], 10, 0x432AFF97);
  StepI(c, d, a, b, x[14], 15, 0xAB9423A7);
  StepI(b, c, d, a, x[5], 21, 0xFC93A039);
  StepI(a, b, c, d, x[12], 6, 0x655B59C3);
  StepI(d, a, b, c, x[3], 10, 0x8F0CCC92);
  StepI(c, d, a, b, x[10], 15, 0xFFEFF47D);
  StepI(b, c, d, a, x[1], 21, 0x85845DD1);
  StepI(a, b, c, d, x[8], 6, 0x6FA87E4F);
  StepI(d, a, b, c, x[15], 10, 0xFE2CE6E0);
  StepI(c, d, a, b, x[6], 15, 0xA3014314);
  StepI(b, c, d, a, x[13], 21, 0x4E0811A1);
  StepI(a, b, c, d, x[4], 6, 0xF7537E82);
  StepI(d, a, b, c, x[11], 10, 0xBD3AF235);
  StepI(c, d, a, b, x[2], 15, 0x2AD7D2BB);
  StepI(b, c, d, a, x[9], 21, 0xEB86D391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void AAD::Init() {
  m_count[0] = 0;
  m_count[1] = 0;
  std::memcpy(m_state, kInitialState, sizeof(m_state));
  std::memset(m_buffer, 0, 16);
}

void AAD::Update(const unsigned char* data, uint32_t length) {
  if (length == 0) return;
  uint32_t index = ombrel::AddToBitCount(m_count, length);

  const uint32_t room = 64 - index;
  uint32_t done = 0;
  if (length >= room) {
    std::memcpy(m_buffer + index, data, room);
    Compress(m_state, m_buffer);
    for (done = room; done + 63 < length; done += 64) Compress(m_state, data + done);
    index = 0;
  }
  std::memcpy(m_buffer + index, data + done, length - done);
}

const unsigned char* AAD::Get() {
  std::memcpy(m_savedBuffer, m_buffer, sizeof(m_buffer));
  std::memcpy(m_savedCount, m_count, sizeof(m_count));
  std::memcpy(m_savedState, m_state, sizeof(m_state));

  unsigned char length[8];
  ombrel::StoreLE32(length, m_count[0]);
  ombrel::StoreLE32(length + 4, m_count[1]);
  Update(ombrel::kDigestPadding, ombrel::PaddingLength(m_count));
  Update(length, 8);
  for (int k = 0; k < 4; ++k) ombrel::StoreLE32(m_digest + 4 * k, m_state[k]);

  std::memcpy(m_buffer, m_savedBuffer, sizeof(m_buffer));
  std::memcpy(m_count, m_savedCount, sizeof(m_count));
  std::memcpy(m_state, m_savedState, sizeof(m_state));
  return m_digest;
}

uint32_t AAD::RotateLeft(uint32_t value, int32_t count) {
  return Rotl32(value, static_cast<unsigned>(count) & 31);
}

void AAD::_FF_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s,
               uint32_t t) {
  StepF(a, b, c, d, x, s & 31, t);
}
void AAD::_GG_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s,
               uint32_t t) {
  StepG(a, b, c, d, x, s & 31, t);
}
void AAD::_HH_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s,
               uint32_t t) {
  StepH(a, b, c, d, x, s & 31, t);
}
void AAD::_II_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s,
               uint32_t t) {
  StepI(a, b, c, d, x, s & 31, t);
}

void AAD::Transform(const unsigned char block[64]) { Compress(m_state, block); }
