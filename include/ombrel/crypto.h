// Ciphers, digests and the PDF standard security handler.
//
// AAC is RC4, AAD is MD5 (RFC 1321), AAE is AES (128-, 192- and 256-bit
// keys, electronic codebook over whole 16-byte blocks) and SHA1 is SHA-1.
// The PDF_* functions compute the keys and password values of the PDF
// standard security handler, revisions 2 and 3, through AAD and AAC.
//
// The classes hold no pointers and own no memory; instances made with new
// live in host memory (MKallocI with tag 255).
#pragma once

#include <cstdint>

#include "morvane/memory.h"
#include "ombrel/frame.h"

// RC4 stream cipher: Init once per key, then Process any number of times
// along one keystream. Encryption and decryption are the same operation.
class OMBREL_API AAC : public morvane::HostAllocated {
 public:
  AAC() {}
  ~AAC() {}

  // Key schedule; keyLength must be at least 1 (only the first 256 bytes
  // can matter).
  void Init(const unsigned char* key, uint32_t keyLength);
  // XORs `length` keystream bytes onto input into output; the two may be the
  // same buffer.
  void Process(const unsigned char* input, unsigned char* output, uint32_t length);

 private:
  uint8_t m_state[256];
  uint8_t m_i;
  uint8_t m_j;
};

// MD5. Get observes the running digest without ending it: Update may go on
// afterwards and extends the same message.
class OMBREL_API AAD : public morvane::HostAllocated {
 public:
  AAD() { Init(); }
  ~AAD() {}

  void Init();
  void Update(const unsigned char* data, uint32_t length);
  // The 16-byte digest of everything fed since Init. The bytes live in the
  // object and are replaced by the next Get.
  const unsigned char* Get();

 protected:
  void Transform(const unsigned char block[64]);
  uint32_t RotateLeft(uint32_t value, int32_t count);
  void _FF_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t t);
  void _GG_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t t);
  void _HH_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t t);
  void _II_(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t t);

 private:
  uint8_t m_buffer[64];       // bytes of the block not yet compressed
  uint32_t m_count[2];        // message length in bits, low word first
  uint32_t m_state[4];        // chaining value A, B, C, D
  uint8_t m_savedBuffer[64];  // Get's copy of the running computation
  uint32_t m_savedCount[2];
  uint32_t m_savedState[4];
  uint8_t m_digest[16];  // what Get returns
};

// AES block cipher, electronic codebook or cipher block chaining: each whole
// 16-byte block of the buffer is transformed in place; a trailing partial
// block is left as it is.
// The lookup tables live in the object and are built on the first SetKey.
class OMBREL_API AAE : public morvane::HostAllocated {
 public:
  AAE() : m_tablesReady(0), m_keyTablesReady(0), m_rounds(0) {}
  ~AAE() {}

  // keyBits is 128, 192 or 256; 0 on success, -1 for any other size (the
  // key in force stays as it was).
  int32_t SetKey(const unsigned char* key, uint32_t keyBits);
  // Whole 16-byte blocks in place, ECB. Before a key has been set they leave
  // the buffer unchanged.
  void Encrypt(unsigned char* buffer, uint32_t length);
  void Decrypt(unsigned char* buffer, uint32_t length);
  // Cipher block chaining over whole 16-byte blocks in place. iv holds the
  // vector in front of the first block and receives the last ciphertext
  // block, so that one message may be passed in pieces; a trailing partial
  // block is left as it is. Without a key they leave both unchanged.
  void EncryptCBC(unsigned char iv[16], unsigned char* buffer, uint32_t length);
  void DecryptCBC(unsigned char iv[16], unsigned char* buffer, uint32_t length);

 protected:
  void InitTables();
  void EncryptBlock(unsigned char block[16]) const;
  void DecryptBlock(unsigned char block[16]) const;
  void ForwardROUND(const uint32_t*& roundKey, uint32_t out[4], const uint32_t in[4]) const;
  void ReverseROUND(const uint32_t*& roundKey, uint32_t out[4], const uint32_t in[4]) const;
  unsigned char XTIME(unsigned char value);

 private:
  uint32_t m_sbox[256];
  uint32_t m_forward[4][256];  // SubBytes, ShiftRows and MixColumns combined
  uint32_t m_inverseSbox[256];
  uint32_t m_reverse[4][256];  // the inverse round's combined tables
  uint32_t m_roundConstants[10];
  int32_t m_tablesReady;
  uint32_t m_keyConversion[4][256];  // InvMixColumns of one round-key word
  int32_t m_keyTablesReady;
  uint32_t m_encryptKeys[64];
  uint32_t m_decryptKeys[64];  // equivalent inverse cipher
  int32_t m_rounds;  // 0 until a key is set
};

// SHA-1: Init, any number of Update calls, Finish (which wipes the object;
// Init again before reuse).
class OMBREL_API SHA1 : public morvane::HostAllocated {
 public:
  void Init();
  void Update(const unsigned char* data, uint32_t length);
  void Finish(unsigned char digest[20]);

 private:
  uint32_t m_state[5];
  uint32_t m_count[2];  // message length in bits, low word first
  uint8_t m_buffer[64];
};

// SHA-256, SHA-384 and SHA-512, in the style of SHA1: Init, any number of
// Update calls, Finish (which wipes the object; Init again before reuse).
// SHA-256 runs on the processor's SHA extensions where it has them.
class OMBREL_API SHA256 : public morvane::HostAllocated {
 public:
  void Init();
  void Update(const unsigned char* data, uint32_t length);
  void Finish(unsigned char digest[32]);

 private:
  uint32_t m_state[8];
  uint32_t m_count[2];  // message length in bits, low word first
  uint8_t m_buffer[64];
};

class OMBREL_API SHA512 : public morvane::HostAllocated {
 public:
  void Init();
  void Update(const unsigned char* data, uint32_t length);
  void Finish(unsigned char digest[64]);

 private:
  uint64_t m_state[8];
  uint64_t m_count[2];  // message length in bytes, low word first
  uint8_t m_buffer[128];
};

// SHA-384: SHA-512 with its own initial values, cut to 48 bytes.
class OMBREL_API SHA384 : public morvane::HostAllocated {
 public:
  void Init();
  void Update(const unsigned char* data, uint32_t length);
  void Finish(unsigned char digest[48]);

 private:
  uint64_t m_state[8];
  uint64_t m_count[2];
  uint8_t m_buffer[128];
};

// Object key of one object: MD5 of the file key, 3 bytes of the object
// number and 2 of the generation; receives min(n + 5, 16) bytes (room for 16).
OMBREL_API void PDF_GenerateRC4Key(const unsigned char* fileKey, uint32_t keyLength,
                                   uint32_t objectNumber, uint32_t generation,
                                   unsigned char* objectKey, uint32_t* objectKeyLength);

// Encrypts or decrypts one object's data with RC4 under its object key;
// output may be the input buffer.
OMBREL_API void PDF_Crypt(const unsigned char* fileKey, uint32_t keyLength, uint32_t objectNumber,
                          uint32_t generation, const unsigned char* input, unsigned char* output,
                          uint32_t length);

// The 32-byte padded password; a null password is the empty one.
OMBREL_API void __PDF_Pad(const char* password, uint32_t length, unsigned char* padded);

// O, U and the file key of a new encryption dictionary. Revision 2, or 3 and
// above; key length n in bytes (values outside 1..16 are taken as the
// nearest of them).
OMBREL_API void PDF_GenerateEncryptParams(const char* ownerPassword, uint32_t ownerLength,
                                          const char* userPassword, uint32_t userLength,
                                          unsigned char* ownerValue, unsigned char* userValue,
                                          uint32_t permissions, const unsigned char* id,
                                          uint32_t idLength, uint32_t revision,
                                          unsigned char* fileKey, uint32_t keyLength,
                                          int32_t encryptMetadata);

// 0 no match, 1 user password, 2 owner password. Mode 1 checks as user only,
// 2 as owner only, anything else owner first then user. The file key of the
// last check run is left in fileKey.
OMBREL_API uint32_t PDF_CheckPassword(const char* password, uint32_t passwordLength,
                                      const unsigned char* ownerValue, uint32_t ownerLength,
                                      const unsigned char* userValue, uint32_t userLength,
                                      uint32_t permissions, const unsigned char* id,
                                      uint32_t idLength, uint32_t revision, unsigned char* fileKey,
                                      uint32_t keyLength, uint32_t mode, int32_t encryptMetadata);
