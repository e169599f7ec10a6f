// AAC: the RC4 stream cipher.
//
// The state is the 256-byte permutation S and the indices i and j. The
// keystream loop produces eight bytes at a time into one 64-bit word that is
// XORed onto eight input bytes at once; each input byte is read before the
// output byte at its position is written, so the buffers may coincide.
#include <cstring>

#include "crypto/wipe.h"
#include "ombrel/crypto.h"

void AAC::Init(const unsigned char* key, uint32_t keyLength) {
  for (int k = 0; k < 256; ++k) m_state[k] = static_cast<uint8_t>(k);
  m_i = 0;
  m_j = 0;
  // Only the first 256 key bytes can reach the schedule. An empty key would
  // leave nothing to cycle through: it is taken as one zero byte rather than
  // reading past the caller's buffer.
  static const unsigned char kEmptyKey[1] = {0};
  if (keyLength == 0) key = kEmptyKey;
  const uint32_t length = keyLength == 0 ? 1 : (keyLength < 256 ? keyLength : 256);
  uint8_t j = 0;
  uint32_t keyIndex = 0;
  for (int k = 0; k < 256; ++k) {
    const uint8_t s = m_state[k];
    j = static_cast<uint8_t>(j + s + key[keyIndex]);
    m_state[k] = m_state[j];
    m_state[j] = s;
    if (++keyIndex == length) keyIndex = 0;
  }
}

void AAC::Process(const unsigned char* input, unsigned char* output, uint32_t length) {
  if (length == 0) return;
  // A 32-bit working copy of S: word loads and stores run faster than byte
  // ones. It holds key-derived state and is wiped before returning.
  uint32_t s[256];
  for (int k = 0; k < 256; ++k) s[k] = m_state[k];

  // `i` is the index of the next step and `a` = S[i] is loaded one step
  // ahead, before the previous swap is stored. The one case where that swap
  // changes S[i] is i == j, where the new value is the old S[i-1], `a` of
  // the step before; testing it with a branch (taken once in 256 steps on
  // average) keeps j off the load's dependency chain.
  uint8_t i = static_cast<uint8_t>(m_i + 1);
  uint8_t j = m_j;
  uint32_t a = s[i];
  auto next = [&]() -> uint32_t {
    j = static_cast<uint8_t>(j + a);
    const uint32_t b = s[j];
    const uint8_t following = static_cast<uint8_t>(i + 1);
    uint32_t nextA;
    if (__builtin_expect(following == j, 0))
      nextA = a;
    else
      nextA = s[following];
    s[i] = b;
    s[j] = a;
    const uint32_t key = s[static_cast<uint8_t>(a + b)];
    i = following;
    a = nextA;
    return key;
  };

  while (length >= 8) {
    uint64_t stream = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (int k = 0; k < 64; k += 8) stream |= static_cast<uint64_t>(next()) << k;
#else
    for (int k = 56; k >= 0; k -= 8) stream |= static_cast<uint64_t>(next()) << k;
#endif
    uint64_t block;
    std::memcpy(&block, input, 8);
    block ^= stream;
    std::memcpy(output, &block, 8);
    input += 8;
    output += 8;
    length -= 8;
  }
  while (length-- > 0) *output++ = static_cast<unsigned char>(*input++ ^ next());

  for (int k = 0; k < 256; ++k) m_state[k] = static_cast<uint8_t>(s[k]);
  m_i = static_cast<uint8_t>(i - 1);
  m_j = j;
  ombrel::WipeObject(s);
}
