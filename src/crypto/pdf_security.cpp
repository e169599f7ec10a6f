// The key and password computations of the PDF standard security handler,
// revisions 2 and 3 (every revision from 3 up follows the revision-3 rules):
// object keys, password padding, the O and U values, and password checks.
//
// All of it is MD5 (AAD) and RC4 (AAC). Padded passwords, digests, working
// keys and the cipher and digest objects that held them are wiped before
// each function returns.
#include "crypto/pdf_security.h"

#include <cstring>

#include "crypto/wipe.h"
#include "ombrel/crypto.h"

namespace {

using ombrel::KeyRehash;
using ombrel::WipeObject;

// The padding string of the standard security handler.
constexpr unsigned char kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Revisions 3 and above hash the digest 50 more times, its first `hashed`
// bytes each time.
void Rehash50(AAD& md5, unsigned char digest[16], uint32_t hashed = 16) {
  for (int round = 0; round < 50; ++round) {
    md5.Init();
    md5.Update(digest, hashed);
    std::memcpy(digest, md5.Get(), 16);
  }
}

// K of the owner computations: MD5 of the padded owner password (rehashed
// for revision 3 and above, `hashed` bytes of the digest each round).
void OwnerKey(const char* password, uint32_t length, uint32_t revision, unsigned char key[16],
              uint32_t hashed = 16) {
  unsigned char padded[32];
  __PDF_Pad(password, length, padded);
  AAD md5;
  md5.Update(padded, 32);
  std::memcpy(key, md5.Get(), 16);
  if (revision >= 3) Rehash50(md5, key, hashed);
  WipeObject(md5);
  WipeObject(padded);
}

// One pass of RC4 under a key that is used once: the cipher state is wiped
// afterwards.
void Rc4Once(const unsigned char* key, uint32_t n, const unsigned char* input,
             unsigned char* output, uint32_t length) {
  AAC rc4;
  rc4.Init(key, n);
  rc4.Process(input, output, length);
  WipeObject(rc4);
}

// Enciphers data in place with RC4 under the n key bytes each XORed with
// `mask` (mask 0 is the key itself).
void CipherWithMaskedKey(const unsigned char* key, uint32_t n, uint32_t mask, unsigned char* data,
                         uint32_t length) {
  unsigned char masked[16];
  for (uint32_t k = 0; k < n; ++k) masked[k] = static_cast<unsigned char>(key[k] ^ mask);
  Rc4Once(masked, n, data, data, length);
  WipeObject(masked);
}

// Mode 1: the password as user password. Writes the file key.
uint32_t CheckUserPassword(const char* password, uint32_t passwordLength,
                           const unsigned char* ownerValue, uint32_t ownerLength,
                           const unsigned char* userValue, uint32_t permissions,
                           const unsigned char* id, uint32_t idLength, uint32_t revision,
                           unsigned char* fileKey, uint32_t n, int32_t encryptMetadata,
                           KeyRehash rehash) {
  unsigned char computed[32] = {};
  ombrel::PDF_ComputeUserValue(password, passwordLength, ownerValue, ownerLength, computed,
                               permissions, id, idLength, revision, fileKey, n, encryptMetadata,
                               rehash);
  // Below revision 2 there is no user value to compare with.
  uint32_t result = 0;
  if (revision >= 2) {
    const size_t compared = revision >= 3 ? 16 : 32;
    result = std::memcmp(computed, userValue, compared) == 0 ? 1 : 0;
  }
  WipeObject(computed);
  return result;
}

// Mode 2: the password as owner password. Deciphers O into the padded user
// password and checks that as user password.
uint32_t CheckOwnerPassword(const char* password, uint32_t passwordLength,
                            const unsigned char* ownerValue, uint32_t ownerLength,
                            const unsigned char* userValue, uint32_t permissions,
                            const unsigned char* id, uint32_t idLength, uint32_t revision,
                            unsigned char* fileKey, uint32_t n, int32_t encryptMetadata,
                            KeyRehash rehash, uint32_t ownerHashed = 16) {
  unsigned char key[16];
  OwnerKey(password, passwordLength, revision, key, ownerHashed);
  unsigned char userPassword[32];
  std::memcpy(userPassword, ownerValue, 32);
  if (revision >= 3) {
    for (uint32_t mask = 19; mask >= 1; --mask) CipherWithMaskedKey(key, n, mask, userPassword, 32);
  }
  CipherWithMaskedKey(key, n, 0, userPassword, 32);
  const uint32_t user = CheckUserPassword(reinterpret_cast<const char*>(userPassword), 32,
                                          ownerValue, ownerLength, userValue, permissions, id,
                                          idLength, revision, fileKey, n, encryptMetadata, rehash);
  WipeObject(userPassword);
  WipeObject(key);
  return user == 1 ? 2 : 0;
}

}  // namespace

namespace ombrel {

void PDF_ComputeEncryptionKey(const char* password, uint32_t passwordLength,
                              const unsigned char* ownerValue, uint32_t ownerLength,
                              uint32_t permissions, const unsigned char* id, uint32_t idLength,
                              uint32_t revision, unsigned char* fileKey, uint32_t keyLength,
                              int32_t encryptMetadata, KeyRehash rehash) {
  const uint32_t n = ClampKeyLength(keyLength);
  unsigned char padded[32];
  __PDF_Pad(password, passwordLength, padded);
  const unsigned char p[4] = {
      static_cast<unsigned char>(permissions), static_cast<unsigned char>(permissions >> 8),
      static_cast<unsigned char>(permissions >> 16), static_cast<unsigned char>(permissions >> 24)};
  static const unsigned char kMetadataNotEncrypted[4] = {0xFF, 0xFF, 0xFF, 0xFF};

  AAD md5;
  md5.Update(padded, 32);
  md5.Update(ownerValue, ownerLength);
  md5.Update(p, 4);
  md5.Update(id, idLength);
  if (revision >= 3 && encryptMetadata == 0) md5.Update(kMetadataNotEncrypted, 4);
  unsigned char digest[16];
  std::memcpy(digest, md5.Get(), 16);
  if (revision >= 3) Rehash50(md5, digest, rehash == KeyRehash::kKeyBytes ? n : 16);
  std::memcpy(fileKey, digest, n);

  WipeObject(md5);
  WipeObject(digest);
  WipeObject(padded);
}

void PDF_ComputeUserValue(const char* password, uint32_t passwordLength,
                          const unsigned char* ownerValue, uint32_t ownerLength,
                          unsigned char* userValue, uint32_t permissions, const unsigned char* id,
                          uint32_t idLength, uint32_t revision, unsigned char* fileKey,
                          uint32_t keyLength, int32_t encryptMetadata, KeyRehash rehash) {
  const uint32_t n = ClampKeyLength(keyLength);
  PDF_ComputeEncryptionKey(password, passwordLength, ownerValue, ownerLength, permissions, id,
                           idLength, revision, fileKey, n, encryptMetadata, rehash);
  if (revision == 2) {
    std::memcpy(userValue, kPasswordPadding, 32);
    CipherWithMaskedKey(fileKey, n, 0, userValue, 32);
  } else if (revision >= 3) {
    AAD md5;
    md5.Update(kPasswordPadding, 32);
    md5.Update(id, idLength);
    std::memcpy(userValue, md5.Get(), 16);
    for (uint32_t mask = 0; mask <= 19; ++mask)
      CipherWithMaskedKey(fileKey, n, mask, userValue, 16);
    std::memcpy(userValue + 16, kPasswordPadding, 16);
  }
}

}  // namespace ombrel

void __PDF_Pad(const char* password, uint32_t length, unsigned char* padded) {
  const uint32_t k = password == nullptr ? 0 : (length < 32 ? length : 32);
  if (k > 0) std::memcpy(padded, password, k);
  std::memcpy(padded + k, kPasswordPadding, 32 - k);
}

void PDF_GenerateRC4Key(const unsigned char* fileKey, uint32_t keyLength, uint32_t objectNumber,
                        uint32_t generation, unsigned char* objectKey, uint32_t* objectKeyLength) {
  const uint32_t n = ombrel::ClampKeyLength(keyLength);
  const unsigned char suffix[5] = {
      static_cast<unsigned char>(objectNumber), static_cast<unsigned char>(objectNumber >> 8),
      static_cast<unsigned char>(objectNumber >> 16), static_cast<unsigned char>(generation),
      static_cast<unsigned char>(generation >> 8)};
  AAD md5;
  md5.Update(fileKey, n);
  md5.Update(suffix, 5);
  const uint32_t m = n + 5 < 16 ? n + 5 : 16;
  std::memcpy(objectKey, md5.Get(), m);
  *objectKeyLength = m;
  WipeObject(md5);
}

void PDF_Crypt(const unsigned char* fileKey, uint32_t keyLength, uint32_t objectNumber,
               uint32_t generation, const unsigned char* input, unsigned char* output,
               uint32_t length) {
  unsigned char objectKey[16];
  uint32_t m = 0;
  PDF_GenerateRC4Key(fileKey, keyLength, objectNumber, generation, objectKey, &m);
  Rc4Once(objectKey, m, input, output, length);
  WipeObject(objectKey);
}

namespace ombrel {

void GenerateEncryptParams(KeyRehash rehash, const char* ownerPassword, uint32_t ownerLength,
                           const char* userPassword, uint32_t userLength,
                           unsigned char* ownerValue, unsigned char* userValue,
                           uint32_t permissions, const unsigned char* id, uint32_t idLength,
                           uint32_t revision, unsigned char* fileKey, uint32_t keyLength,
                           int32_t encryptMetadata) {
  const uint32_t n = ClampKeyLength(keyLength);
  unsigned char key[16];
  OwnerKey(ownerPassword, ownerLength, revision, key);
  __PDF_Pad(userPassword, userLength, ownerValue);
  CipherWithMaskedKey(key, n, 0, ownerValue, 32);
  if (revision >= 3) {
    for (uint32_t mask = 1; mask <= 19; ++mask) CipherWithMaskedKey(key, n, mask, ownerValue, 32);
  }
  WipeObject(key);
  PDF_ComputeUserValue(userPassword, userLength, ownerValue, 32, userValue, permissions, id,
                       idLength, revision, fileKey, n, encryptMetadata, rehash);
}

uint32_t CheckPassword(KeyRehash rehash, const char* password, uint32_t passwordLength,
                       const unsigned char* ownerValue, uint32_t ownerLength,
                       const unsigned char* userValue, uint32_t permissions,
                       const unsigned char* id, uint32_t idLength, uint32_t revision,
                       unsigned char* fileKey, uint32_t keyLength, uint32_t mode,
                       int32_t encryptMetadata) {
  const uint32_t n = ClampKeyLength(keyLength);
  if (mode == 1) {
    return CheckUserPassword(password, passwordLength, ownerValue, ownerLength, userValue,
                             permissions, id, idLength, revision, fileKey, n, encryptMetadata,
                             rehash);
  }
  uint32_t owner =
      CheckOwnerPassword(password, passwordLength, ownerValue, ownerLength, userValue, permissions,
                         id, idLength, revision, fileKey, n, encryptMetadata, rehash);
  // The PDF standard rehashes all 16 bytes of the owner's digest; some
  // writers (qpdf among them) rehash only the key's n bytes there as well.
  // Where the two differ (revision 3 and above, keys under 16 bytes), a
  // reader of files accepts either.
  if (owner != 2 && rehash == KeyRehash::kKeyBytes && revision >= 3 && n < 16)
    owner = CheckOwnerPassword(password, passwordLength, ownerValue, ownerLength, userValue,
                               permissions, id, idLength, revision, fileKey, n, encryptMetadata,
                               rehash, n);
  if (mode == 2 || owner == 2) return owner;
  return CheckUserPassword(password, passwordLength, ownerValue, ownerLength, userValue,
                           permissions, id, idLength, revision, fileKey, n, encryptMetadata,
                           rehash);
}

}  // namespace ombrel

void PDF_GenerateEncryptParams(const char* ownerPassword, uint32_t ownerLength,
                               const char* userPassword, uint32_t userLength,
                               unsigned char* ownerValue, unsigned char* userValue,
                               uint32_t permissions, const unsigned char* id, uint32_t idLength,
                               uint32_t revision, unsigned char* fileKey, uint32_t keyLength,
                               int32_t encryptMetadata) {
  ombrel::GenerateEncryptParams(KeyRehash::kWholeDigest, ownerPassword, ownerLength, userPassword,
                                userLength, ownerValue, userValue, permissions, id, idLength,
                                revision, fileKey, keyLength, encryptMetadata);
}

uint32_t PDF_CheckPassword(const char* password, uint32_t passwordLength,
                           const unsigned char* ownerValue, uint32_t ownerLength,
                           const unsigned char* userValue, uint32_t /*userLength*/,
                           uint32_t permissions, const unsigned char* id, uint32_t idLength,
                           uint32_t revision, unsigned char* fileKey, uint32_t keyLength,
                           uint32_t mode, int32_t encryptMetadata) {
  return ombrel::CheckPassword(KeyRehash::kWholeDigest, password, passwordLength, ownerValue,
                               ownerLength, userValue, permissions, id, idLength, revision,
                               fileKey, keyLength, mode, encryptMetadata);
}
