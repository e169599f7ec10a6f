// The PDF standard security handler over a whole encryption dictionary:
// revisions 2 and 3 (RC4), 4 (crypt filters: RC4 or AES-128), 5 (the
// AES-256 form of Adobe's extension level 3) and 6 (AES-256, ISO 32000-2).
//
// A host reads the encryption dictionary (ReadEncryptionDictionary takes it
// in PDF syntax), checks a password against it (CheckPassword gives the
// file encryption key), and passes each string or stream through
// DecryptObject or EncryptObject. NewEncryption makes the dictionary of a
// newly encrypted file, and WriteEncryptionDictionary writes it as PDF
// syntax.
//
// Passwords are bytes: for revisions 2 to 4 in PDFDocEncoding, as the file
// stores them; for 5 and 6 in UTF-8, prepared here with SASLprep and cut to
// 127 bytes. Keys live in FileKey, which wipes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ombrel/frame.h"

namespace ombrel {
namespace pdf {

// How one kind of data (strings, streams, embedded files) is encrypted.
enum class CryptMethod : uint32_t {
  kIdentity,  // not encrypted
  kRC4,       // RC4 under the object key (the V2 method and V 1 and 2)
  kAESV2,     // AES-128-CBC under the salted object key
  kAESV3,     // AES-256-CBC under the file key
};

// The entries of an encryption dictionary that the standard security
// handler uses. O, U, OE, UE and Perms hold raw bytes.
struct EncryptionDictionary {
  uint32_t V = 0;
  uint32_t R = 0;
  uint32_t keyLength = 5;  // file encryption key in bytes (5..16, 32 for V 5)
  uint32_t P = 0;          // the permission flags as 32 bits
  bool encryptMetadata = true;
  std::string O, U, OE, UE, Perms;
  CryptMethod strings = CryptMethod::kRC4;
  CryptMethod streams = CryptMethod::kRC4;
  CryptMethod embeddedFiles = CryptMethod::kRC4;
};

enum class DictionaryStatus : uint32_t {
  kOk,
  kSyntax,        // not a dictionary in PDF syntax, or beyond the reader's limits
  kNotStandard,   // /Filter is not /Standard
  kMissingEntry,  // a required entry is absent or of the wrong type
  kBadValue,      // a value out of range: lengths, V and R, crypt filters
};

// Reads `length` bytes of PDF syntax holding one encryption dictionary
// (direct values only, strings literal or hexadecimal, as a PDF file or
// `qpdf --show-object` shows it) and checks it. Never reads outside the
// text; nesting deeper than 32 levels is refused. On failure *reason says
// which entry and why, in plain words.
OMBREL_API DictionaryStatus ReadEncryptionDictionary(const char* text, size_t length,
                                                     EncryptionDictionary* dictionary,
                                                     std::string* reason);

// Checks a dictionary built by the host: the V and R pairs that exist, key
// lengths, value lengths (O and U 32 bytes for R 2..4, at least 48 for R 5
// and 6 with OE and UE of 32 and Perms of 16), and the crypt methods each
// revision allows.
OMBREL_API DictionaryStatus CheckEncryptionDictionary(const EncryptionDictionary& dictionary,
                                                      std::string* reason);

// The dictionary as PDF syntax, on one line, binary strings in hexadecimal.
OMBREL_API std::string WriteEncryptionDictionary(const EncryptionDictionary& dictionary);

// The file encryption key; wiped when the object goes away.
struct OMBREL_API FileKey {
  unsigned char bytes[32] = {};
  uint32_t length = 0;
  FileKey() = default;
  FileKey(const FileKey&) = delete;
  FileKey& operator=(const FileKey&) = delete;
  ~FileKey();
};

enum class PasswordMatch : uint32_t { kNone, kUser, kOwner };

// Checks a password as owner password, then as user password. On a match
// *key receives the file key. For revisions 5 and 6 the decrypted /Perms
// are compared with P and the metadata flag; *permsMatch (if given) is set
// false when they differ, which readers take as a warning only. A
// dictionary that CheckEncryptionDictionary refuses matches nothing.
OMBREL_API PasswordMatch CheckPassword(const EncryptionDictionary& dictionary,
                                       const unsigned char* id, size_t idLength,
                                       const char* password, size_t passwordLength, FileKey* key,
                                       bool* permsMatch = nullptr);

// What an object's data is: strings, streams and embedded-file streams may
// each have their own crypt method.
enum class ObjectData : uint32_t { kString, kStream, kEmbeddedFile };

enum class CryptStatus : uint32_t {
  kOk,
  kDamaged,  // AES data shorter than the IV, a partial last block or padding
             // that does not fit: the bytes are returned as far as they go
  kFailed,   // no key of the right length, or no random bytes for the IV
};

// What EncryptObject may add to the data: an IV and a block of padding.
constexpr size_t kCryptOverhead = 32;

// Decrypts one object's string or stream data. `output` has room for
// `length` bytes (decrypted data are never longer) and may be `data`
// itself; *outputLength receives the decrypted length. AES data lose their
// IV and padding; damage is also reported as a damage record.
OMBREL_API CryptStatus DecryptObject(const EncryptionDictionary& dictionary, const FileKey& key,
                                     uint32_t objectNumber, uint32_t generation, ObjectData kind,
                                     const unsigned char* data, size_t length,
                                     unsigned char* output, size_t* outputLength);

// Encrypts one object's data. `output` has room for length +
// kCryptOverhead bytes and may be `data` itself. AES takes a new IV from
// the system's random source and pads the data (PKCS #5).
OMBREL_API CryptStatus EncryptObject(const EncryptionDictionary& dictionary, const FileKey& key,
                                     uint32_t objectNumber, uint32_t generation, ObjectData kind,
                                     const unsigned char* data, size_t length,
                                     unsigned char* output, size_t* outputLength);

// What a new encryption dictionary is made from.
struct NewEncryptionRequest {
  uint32_t revision = 6;    // 2, 3, 4 (AES-128 crypt filters) or 6
  uint32_t keyBits = 256;   // 40 for 2; 40..128 in steps of 8 for 3; 128 for 4; 256 for 6
  std::string userPassword, ownerPassword;
  uint32_t permissions = 0xFFFFFFFC;
  bool encryptMetadata = true;  // false only for revisions 4 and 6
};

// Makes the dictionary and the file key of a new encryption for the first
// element of the file identifier. Salts and (for revision 6) the file key
// come from the system's random source. An empty owner password takes the
// user password, as the standard asks. False with *reason when the request
// cannot be met (revision, key length, a password SASLprep refuses, no
// random bytes).
OMBREL_API bool NewEncryption(const NewEncryptionRequest& request, const unsigned char* id,
                              size_t idLength, EncryptionDictionary* dictionary, FileKey* key,
                              std::string* reason);

// SASLprep (RFC 4013) of a UTF-8 string. A stored string refuses
// unassigned code points; a query lets them through. False, with the
// reason, for text that is not UTF-8 or holds a prohibited character or
// breaks the bidirectional rule.
OMBREL_API bool SaslPrep(const std::string& text, bool storedString, std::string* prepared,
                         std::string* reason);

}  // namespace pdf
}  // namespace ombrel
