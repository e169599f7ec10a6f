// Internal computations of the PDF standard security handler shared by the
// exported functions.
#pragma once

#include <cstdint>

namespace ombrel {

// Key lengths outside 1..16 bytes are taken as the nearest of them: every
// key is cut from a 16-byte digest.
inline uint32_t ClampKeyLength(uint32_t n) { return n < 1 ? 1 : (n > 16 ? 16 : n); }

// What the 50 extra rounds of the file key (revision 3 and above) hash:
// the PDF standard hashes the first n bytes of the digest each round; the
// exported PDF_* functions hash all 16, which is the same for 16-byte keys
// only, and is kept for the callers that rely on it.
enum class KeyRehash { kWholeDigest, kKeyBytes };

// The file encryption key (n bytes) of a password.
void PDF_ComputeEncryptionKey(const char* password, uint32_t passwordLength,
                              const unsigned char* ownerValue, uint32_t ownerLength,
                              uint32_t permissions, const unsigned char* id, uint32_t idLength,
                              uint32_t revision, unsigned char* fileKey, uint32_t keyLength,
                              int32_t encryptMetadata,
                              KeyRehash rehash = KeyRehash::kWholeDigest);

// The U value (32 bytes) of a password; leaves the file key in fileKey too.
// A revision below 2 computes the key only.
void PDF_ComputeUserValue(const char* password, uint32_t passwordLength,
                          const unsigned char* ownerValue, uint32_t ownerLength,
                          unsigned char* userValue, uint32_t permissions, const unsigned char* id,
                          uint32_t idLength, uint32_t revision, unsigned char* fileKey,
                          uint32_t keyLength, int32_t encryptMetadata,
                          KeyRehash rehash = KeyRehash::kWholeDigest);

// PDF_CheckPassword and PDF_GenerateEncryptParams with the rehash chosen.
uint32_t CheckPassword(KeyRehash rehash, const char* password, uint32_t passwordLength,
                       const unsigned char* ownerValue, uint32_t ownerLength,
                       const unsigned char* userValue, uint32_t permissions,
                       const unsigned char* id, uint32_t idLength, uint32_t revision,
                       unsigned char* fileKey, uint32_t keyLength, uint32_t mode,
                       int32_t encryptMetadata);
void GenerateEncryptParams(KeyRehash rehash, const char* ownerPassword, uint32_t ownerLength,
                           const char* userPassword, uint32_t userLength,
                           unsigned char* ownerValue, unsigned char* userValue,
                           uint32_t permissions, const unsigned char* id, uint32_t idLength,
                           uint32_t revision, unsigned char* fileKey, uint32_t keyLength,
                           int32_t encryptMetadata);

}  // namespace ombrel
