// PasswordHash: the hash of revisions 5 and 6.
//
// Revision 6 starts from K = SHA-256(password, salt, extra) and runs rounds
// of: K1 = 64 copies of (password, K, extra); E = K1 enciphered with
// AES-128-CBC under the first 16 bytes of K with the next 16 as IV, no
// padding (K1 is a whole number of blocks, since 64 copies are); the sum of
// E's first 16 bytes modulo 3 picks SHA-256, SHA-384 or SHA-512 of E as the
// next K. After at least 64 rounds it stops at the first round whose E ends
// in a byte no greater than the round's number minus 32, rounds numbered
// from 1 (so the 64th round stops when that byte is at most 32). The result
// is the first 32 bytes of K.
#include "crypto/pdf_password_hash.h"

#include <cstring>
#include <memory>

#include "crypto/wipe.h"
#include "ombrel/crypto.h"

namespace ombrel {

namespace {

// The working values of one hash, on the heap (the buffer is up to 15 KB).
struct HashState {
  AAE aes;
  SHA256 sha256;
  SHA384 sha384;
  SHA512 sha512;
  unsigned char k[64];
  // 64 copies of up to 127 + 64 + 48 bytes.
  unsigned char block[64 * (kMaxPasswordBytes + 64 + 48)];
};

}  // namespace

void PasswordHash(uint32_t revision, const unsigned char* password, size_t passwordLength,
                  const unsigned char salt[8], const unsigned char* extra, size_t extraLength,
                  unsigned char hash[32]) {
  if (passwordLength > kMaxPasswordBytes) passwordLength = kMaxPasswordBytes;
  if (extraLength > 48) extraLength = 48;
  std::unique_ptr<HashState> s(new HashState);
  s->sha256.Init();
  s->sha256.Update(password, static_cast<uint32_t>(passwordLength));
  s->sha256.Update(salt, 8);
  s->sha256.Update(extra, static_cast<uint32_t>(extraLength));
  s->sha256.Finish(s->k);
  if (revision >= 6) {
    size_t kLength = 32;
    for (uint32_t round = 1;; ++round) {
      const size_t copy = passwordLength + kLength + extraLength;
      unsigned char* p = s->block;
      if (passwordLength) std::memcpy(p, password, passwordLength);
      std::memcpy(p + passwordLength, s->k, kLength);
      if (extraLength) std::memcpy(p + passwordLength + kLength, extra, extraLength);
      for (int k = 1; k < 64; ++k) std::memcpy(p + k * copy, p, copy);
      const uint32_t total = static_cast<uint32_t>(64 * copy);
      unsigned char iv[16];
      std::memcpy(iv, s->k + 16, 16);
      s->aes.SetKey(s->k, 128);
      s->aes.EncryptCBC(iv, p, total);
      uint32_t sum = 0;
      for (int k = 0; k < 16; ++k) sum += p[k];
      switch (sum % 3) {
        case 0:
          s->sha256.Init();
          s->sha256.Update(p, total);
          s->sha256.Finish(s->k);
          kLength = 32;
          break;
        case 1:
          s->sha384.Init();
          s->sha384.Update(p, total);
          s->sha384.Finish(s->k);
          kLength = 48;
          break;
        default:
          s->sha512.Init();
          s->sha512.Update(p, total);
          s->sha512.Finish(s->k);
          kLength = 64;
          break;
      }
      if (round >= 64 && p[total - 1] <= round - 32) break;
    }
  }
  std::memcpy(hash, s->k, 32);
  WipeObject(*s);
}

}  // namespace ombrel
