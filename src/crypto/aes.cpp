// AAE: the AES block cipher with 128-, 192- and 256-bit keys.
//
// Table-driven: each middle round is four lookups per output word in
// 256-entry word tables that combine SubBytes, ShiftRows and MixColumns (or
// their inverses), plus the round key. Decryption uses the equivalent
// inverse cipher, whose round keys are the encryption keys in reverse order
// passed through InvMixColumns, so that both directions have the same shape.
// Every object builds its own tables on its first SetKey. On x86 processors
// with AES-NI, Encrypt and Decrypt run on those instructions (aes_ni.cpp)
// with the same round keys.
#include <cstring>

#include "crypto/byte_order.h"
#include "frame/cpu_features.h"
#include "ombrel/crypto.h"

#if defined(OMBREL_AES_NI)
namespace ombrel {
void AesNiEncrypt(const uint32_t* roundKeys, int32_t rounds, unsigned char* data, uint32_t blocks);
void AesNiDecrypt(const uint32_t* roundKeys, int32_t rounds, unsigned char* data, uint32_t blocks);
void AesNiEncryptCbc(const uint32_t* roundKeys, int32_t rounds, unsigned char iv[16],
                     unsigned char* data, uint32_t blocks);
void AesNiDecryptCbc(const uint32_t* roundKeys, int32_t rounds, unsigned char iv[16],
                     unsigned char* data, uint32_t blocks);
}  // namespace ombrel
#endif

using ombrel::Rotr32;

namespace {

#define AES_INLINE inline __attribute__((always_inline))

typedef uint32_t RoundTables[4][256];

// One table-driven middle round over n independent blocks. The forward
// round takes column c's bytes from columns c, c+1, c+2, c+3 (ShiftRows);
// the inverse round from c, c+3, c+2, c+1.
template <int n, bool inverse>
AES_INLINE void MiddleRound(const RoundTables& table, const uint32_t* roundKey, uint32_t (*out)[4],
                            const uint32_t (*in)[4]) {
  constexpr int second = inverse ? 3 : 1, fourth = inverse ? 1 : 3;
  for (int b = 0; b < n; ++b) {
    for (int c = 0; c < 4; ++c) {
      out[b][c] = table[0][in[b][c] >> 24] ^ table[1][(in[b][(c + second) & 3] >> 16) & 0xFF] ^
                  table[2][(in[b][(c + 2) & 3] >> 8) & 0xFF] ^
                  table[3][in[b][(c + fourth) & 3] & 0xFF] ^ roundKey[c];
    }
  }
}

// The whole cipher (or the equivalent inverse cipher) over n blocks in place.
template <int n, bool inverse>
AES_INLINE void TransformBlocks(const RoundTables& table, const uint32_t* sbox,
                                const uint32_t* roundKey, int32_t rounds, unsigned char* data) {
  constexpr int second = inverse ? 3 : 1, fourth = inverse ? 1 : 3;
  uint32_t a[n][4], b[n][4];
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < 4; ++c) a[k][c] = ombrel::LoadBE32(data + 16 * k + 4 * c) ^ roundKey[c];
  // rounds - 1 middle rounds, alternating between the two state buffers.
  for (int round = 1; round < rounds - 1; round += 2) {
    MiddleRound<n, inverse>(table, roundKey += 4, b, a);
    MiddleRound<n, inverse>(table, roundKey += 4, a, b);
  }
  MiddleRound<n, inverse>(table, roundKey += 4, b, a);
  roundKey += 4;
  // The last round has no MixColumns: plain substitution and ShiftRows.
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t v =
          (sbox[b[k][c] >> 24] << 24) | (sbox[(b[k][(c + second) & 3] >> 16) & 0xFF] << 16) |
          (sbox[(b[k][(c + 2) & 3] >> 8) & 0xFF] << 8) | sbox[b[k][(c + fourth) & 3] & 0xFF];
      ombrel::StoreBE32(data + 16 * k + 4 * c, v ^ roundKey[c]);
    }
  }
}

#undef AES_INLINE

}  // namespace

unsigned char AAE::XTIME(unsigned char value) {
  return static_cast<unsigned char>((value << 1) ^ ((value & 0x80) ? 0x1B : 0x00));
}

void AAE::InitTables() {
  if (m_tablesReady) return;

  // Powers of the generator 3 and their logarithms in GF(2^8).
  uint8_t power[256];
  uint8_t logarithm[256] = {};
  uint8_t x = 1;
  for (int k = 0; k < 256; ++k) {
    power[k] = x;
    logarithm[x] = static_cast<uint8_t>(k);
    x = static_cast<uint8_t>(x ^ XTIME(x));
  }
  auto multiply = [&](uint32_t a, uint32_t b) -> uint32_t {
    if (a == 0 || b == 0) return 0;
    return power[(logarithm[a] + logarithm[b]) % 255];
  };

  x = 1;
  for (int k = 0; k < 10; ++k) {
    m_roundConstants[k] = static_cast<uint32_t>(x) << 24;
    x = XTIME(x);
  }

  m_sbox[0] = 0x63;
  m_inverseSbox[0x63] = 0;
  for (int k = 1; k < 256; ++k) {
    const uint32_t inverse = power[255 - logarithm[k]];
    uint32_t y = inverse;
    uint32_t s = inverse;
    for (int r = 0; r < 4; ++r) {
      y = ((y << 1) | (y >> 7)) & 0xFF;
      s ^= y;
    }
    s ^= 0x63;
    m_sbox[k] = s;
    m_inverseSbox[s] = static_cast<uint32_t>(k);
  }

  for (int k = 0; k < 256; ++k) {
    const uint32_t s = m_sbox[k];
    const uint32_t s2 = XTIME(static_cast<unsigned char>(s));
    const uint32_t forward = (s2 << 24) | (s << 16) | (s << 8) | (s2 ^ s);
    const uint32_t t = m_inverseSbox[k];
    const uint32_t reverse = (multiply(0x0E, t) << 24) | (multiply(0x09, t) << 16) |
                             (multiply(0x0D, t) << 8) | multiply(0x0B, t);
    for (int r = 0; r < 4; ++r) {
      m_forward[r][k] = Rotr32(forward, 8 * r);
      m_reverse[r][k] = Rotr32(reverse, 8 * r);
    }
  }
  m_tablesReady = 1;
}

int32_t AAE::SetKey(const unsigned char* key, uint32_t keyBits) {
  InitTables();
  int32_t rounds;
  switch (keyBits) {
    case 128:
      rounds = 10;
      break;
    case 192:
      rounds = 12;
      break;
    case 256:
      rounds = 14;
      break;
    default:
      return -1;
  }
  m_rounds = rounds;

  const int keyWords = static_cast<int>(keyBits / 32);
  const int totalWords = 4 * (rounds + 1);
  uint32_t* const w = m_encryptKeys;
  for (int k = 0; k < keyWords; ++k) w[k] = ombrel::LoadBE32(key + 4 * k);
  auto subWord = [this](uint32_t v) -> uint32_t {
    return (m_sbox[v >> 24] << 24) | (m_sbox[(v >> 16) & 0xFF] << 16) |
           (m_sbox[(v >> 8) & 0xFF] << 8) | m_sbox[v & 0xFF];
  };
  for (int k = keyWords; k < totalWords; ++k) {
    uint32_t temp = w[k - 1];
    if (k % keyWords == 0) {
      temp = subWord((temp << 8) | (temp >> 24)) ^ m_roundConstants[k / keyWords - 1];
    } else if (keyWords > 6 && k % keyWords == 4) {
      temp = subWord(temp);
    }
    w[k] = w[k - keyWords] ^ temp;
  }

  if (!m_keyTablesReady) {
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 256; ++k) m_keyConversion[r][k] = m_reverse[r][m_sbox[k]];
    m_keyTablesReady = 1;
  }

  uint32_t* const d = m_decryptKeys;
  for (int c = 0; c < 4; ++c) d[c] = w[4 * rounds + c];
  for (int round = 1; round < rounds; ++round) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t v = w[4 * (rounds - round) + c];
      d[4 * round + c] = m_keyConversion[0][v >> 24] ^ m_keyConversion[1][(v >> 16) & 0xFF] ^
                         m_keyConversion[2][(v >> 8) & 0xFF] ^ m_keyConversion[3][v & 0xFF];
    }
  }
  for (int c = 0; c < 4; ++c) d[4 * rounds + c] = w[c];
  return 0;
}

void AAE::ForwardROUND(const uint32_t*& roundKey, uint32_t out[4], const uint32_t in[4]) const {
  roundKey += 4;
  MiddleRound<1, false>(m_forward, roundKey, reinterpret_cast<uint32_t(*)[4]>(out),
                        reinterpret_cast<const uint32_t(*)[4]>(in));
}

void AAE::ReverseROUND(const uint32_t*& roundKey, uint32_t out[4], const uint32_t in[4]) const {
  roundKey += 4;
  MiddleRound<1, true>(m_reverse, roundKey, reinterpret_cast<uint32_t(*)[4]>(out),
                       reinterpret_cast<const uint32_t(*)[4]>(in));
}

void AAE::EncryptBlock(unsigned char block[16]) const {
  TransformBlocks<1, false>(m_forward, m_sbox, m_encryptKeys, m_rounds, block);
}

void AAE::DecryptBlock(unsigned char block[16]) const {
  TransformBlocks<1, true>(m_reverse, m_inverseSbox, m_decryptKeys, m_rounds, block);
}

// Blocks are independent: two at a time keep more table lookups in flight.
void AAE::Encrypt(unsigned char* buffer, uint32_t length) {
  if (m_rounds == 0) return;  // no key yet: the key schedules are unset
  uint32_t blocks = length / 16;
#if defined(OMBREL_AES_NI)
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kAes)) {
    ombrel::AesNiEncrypt(m_encryptKeys, m_rounds, buffer, blocks);
    return;
  }
#endif
  for (; blocks >= 2; blocks -= 2, buffer += 32)
    TransformBlocks<2, false>(m_forward, m_sbox, m_encryptKeys, m_rounds, buffer);
  if (blocks) EncryptBlock(buffer);
}

void AAE::Decrypt(unsigned char* buffer, uint32_t length) {
  if (m_rounds == 0) return;
  uint32_t blocks = length / 16;
#if defined(OMBREL_AES_NI)
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kAes)) {
    ombrel::AesNiDecrypt(m_decryptKeys, m_rounds, buffer, blocks);
    return;
  }
#endif
  for (; blocks >= 2; blocks -= 2, buffer += 32)
    TransformBlocks<2, true>(m_reverse, m_inverseSbox, m_decryptKeys, m_rounds, buffer);
  if (blocks) DecryptBlock(buffer);
}

// Each block is XORed with the one before it (the IV for the first) and
// then enciphered: one block after the other.
void AAE::EncryptCBC(unsigned char iv[16], unsigned char* buffer, uint32_t length) {
  if (m_rounds == 0) return;
  uint32_t blocks = length / 16;
#if defined(OMBREL_AES_NI)
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kAes)) {
    ombrel::AesNiEncryptCbc(m_encryptKeys, m_rounds, iv, buffer, blocks);
    return;
  }
#endif
  const unsigned char* previous = iv;
  for (; blocks > 0; --blocks, buffer += 16) {
    for (int k = 0; k < 16; ++k) buffer[k] ^= previous[k];
    EncryptBlock(buffer);
    previous = buffer;
  }
  if (previous != iv) std::memcpy(iv, previous, 16);
}

// Deciphering has no chain: on AES-NI eight blocks at a time (aes_ni.cpp);
// otherwise a piece of blocks goes through the electronic codebook path, and
// then each block is XORed with the ciphertext block before it, kept aside
// beforehand.
void AAE::DecryptCBC(unsigned char iv[16], unsigned char* buffer, uint32_t length) {
  if (m_rounds == 0) return;
#if defined(OMBREL_AES_NI)
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kAes)) {
    ombrel::AesNiDecryptCbc(m_decryptKeys, m_rounds, iv, buffer, length / 16);
    return;
  }
#endif
  constexpr uint32_t kPiece = 512;
  unsigned char ciphertext[16 + kPiece];
  std::memcpy(ciphertext, iv, 16);
  uint32_t remaining = length - length % 16;
  while (remaining > 0) {
    const uint32_t piece = remaining < kPiece ? remaining : kPiece;
    std::memcpy(ciphertext + 16, buffer, piece);
    Decrypt(buffer, piece);
    for (uint32_t k = 0; k < piece; ++k) buffer[k] ^= ciphertext[k];
    std::memcpy(ciphertext, ciphertext + piece, 16);
    buffer += piece;
    remaining -= piece;
  }
  std::memcpy(iv, ciphertext, 16);
}
