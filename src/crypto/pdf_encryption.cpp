// The standard security handler over a whole encryption dictionary: which
// dictionaries exist, password checks of every revision, the crypt methods
// of strings and streams, and new dictionaries.
//
// Revisions 2 to 4 go through the MD5 and RC4 computations of
// pdf_security.cpp, with the file key's 50 extra rounds over its n bytes as
// the PDF standard has them (the exported PDF_* functions hash all 16). Revisions 5 and 6 keep in U (and O) 32 bytes of hash, an
// 8-byte validation salt and an 8-byte key salt: a password is the user's
// when the hash of it with the validation salt is U's hash, and the owner's
// when the hash of it with O's validation salt and the 48 bytes of U is O's
// hash. The file key is UE (or OE) deciphered with AES-256-CBC, zero IV, no
// padding, under the hash of the password with the key salt (and U for the
// owner). /Perms is P, 0xFFFFFFFF, 'T' or 'F' for the metadata flag, "adb"
// and four free bytes, enciphered with AES-256 ECB under the file key.
#include <cstring>
#include <memory>

#include "crypto/pdf_encryption_rules.h"
#include "crypto/pdf_password_hash.h"
#include "crypto/pdf_security.h"
#include "crypto/system_random.h"
#include "crypto/wipe.h"
#include "frame/damage_report.h"
#include "ombrel/crypto.h"
#include "ombrel/pdf_encryption.h"

namespace ombrel {
namespace pdf {

namespace {

using ombrel::damage_codec::kPdfSecurity;

// Damage met in one object's AES data, at a byte of that data.
void ReportAesDamage(DamageSeverity severity, uint64_t byte, const char* reason) {
  ReportDamageAtByte(kPdfSecurity, severity, byte, reason);
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A string of bytes that is wiped when it goes away (prepared passwords).
struct SecretString {
  std::string text;
  ~SecretString() {
    if (!text.empty()) WipeSecret(&text[0], text.size());
  }
};

// The password bytes that revisions 5 and 6 hash: SASLprep of the UTF-8
// text, cut to 127 bytes. Text that SASLprep refuses is hashed as it
// stands (cut likewise), as readers do, so that a file made by a writer
// without SASLprep still opens.
void PreparePassword(const char* password, size_t length, SecretString* prepared) {
  SecretString raw;
  raw.text.assign(password ? password : "", password ? length : 0);
  std::string reason;
  if (!SaslPrep(raw.text, false, &prepared->text, &reason)) prepared->text = raw.text;
  if (prepared->text.size() > kMaxPasswordBytes) prepared->text.resize(kMaxPasswordBytes);
}

// AES-256 of whole blocks in place with the given key: CBC with a zero IV
// when `chained`, ECB otherwise.
void Aes256(const unsigned char key[32], bool encrypt, bool chained, unsigned char* data,
            uint32_t length) {
  std::unique_ptr<AAE> aes(new AAE);
  aes->SetKey(key, 256);
  unsigned char iv[16] = {};
  if (chained && encrypt)
    aes->EncryptCBC(iv, data, length);
  else if (chained)
    aes->DecryptCBC(iv, data, length);
  else if (encrypt)
    aes->Encrypt(data, length);
  else
    aes->Decrypt(data, length);
  WipeObject(*aes);
}

// Revision 5 and 6 checks. `owner` selects O, OE and U as extra.
bool CheckAes256Password(const EncryptionDictionary& d, const SecretString& password, bool owner,
                         FileKey* key) {
  const unsigned char* value = Bytes(owner ? d.O : d.U);
  const unsigned char* extra = owner ? Bytes(d.U) : nullptr;
  const size_t extraLength = owner ? 48 : 0;
  const unsigned char* pw = Bytes(password.text);
  unsigned char hash[32];
  PasswordHash(d.R, pw, password.text.size(), value + 32, extra, extraLength, hash);
  const bool match = std::memcmp(hash, value, 32) == 0;
  if (match) {
    PasswordHash(d.R, pw, password.text.size(), value + 40, extra, extraLength, hash);
    std::memcpy(key->bytes, Bytes(owner ? d.OE : d.UE), 32);
    Aes256(hash, false, true, key->bytes, 32);
    key->length = 32;
  }
  WipeObject(hash);
  return match;
}

// Whether /Perms, deciphered with the file key, agrees with P and the
// metadata flag.
bool PermsAgree(const EncryptionDictionary& d, const FileKey& key) {
  unsigned char perms[16];
  std::memcpy(perms, Bytes(d.Perms), 16);
  Aes256(key.bytes, false, false, perms, 16);
  const uint32_t p = static_cast<uint32_t>(perms[0]) | (static_cast<uint32_t>(perms[1]) << 8) |
                     (static_cast<uint32_t>(perms[2]) << 16) |
                     (static_cast<uint32_t>(perms[3]) << 24);
  const bool agree = p == d.P && std::memcmp(perms + 9, "adb", 3) == 0 &&
                     perms[8] == (d.encryptMetadata ? 'T' : 'F');
  WipeObject(perms);
  return agree;
}

bool MethodAllowed(uint32_t V, CryptMethod m) {
  switch (V) {
    case 1:
    case 2:
      return m == CryptMethod::kRC4;
    case 4:
      return m == CryptMethod::kIdentity || m == CryptMethod::kRC4 || m == CryptMethod::kAESV2;
    case 5:
      return m == CryptMethod::kIdentity || m == CryptMethod::kAESV3;
    default:
      return false;
  }
}

CryptMethod MethodOf(const EncryptionDictionary& d, ObjectData kind) {
  switch (kind) {
    case ObjectData::kString:
      return d.strings;
    case ObjectData::kStream:
      return d.streams;
    default:
      return d.embeddedFiles;
  }
}

// The AES key of one object: the file key itself for AESV3, for AESV2 the
// object key of the RC4 method with the bytes "sAlT" hashed after the
// object and generation numbers.
uint32_t AesObjectKey(CryptMethod method, const FileKey& key, uint32_t objectNumber,
                      uint32_t generation, unsigned char out[32]) {
  if (method == CryptMethod::kAESV3) {
    std::memcpy(out, key.bytes, 32);
    return 256;
  }
  const uint32_t n = ClampKeyLength(key.length);
  const unsigned char suffix[9] = {
      static_cast<unsigned char>(objectNumber), static_cast<unsigned char>(objectNumber >> 8),
      static_cast<unsigned char>(objectNumber >> 16), static_cast<unsigned char>(generation),
      static_cast<unsigned char>(generation >> 8), 's', 'A', 'l', 'T'};
  AAD md5;
  md5.Update(key.bytes, n);
  md5.Update(suffix, 9);
  // min(n + 5, 16) bytes: all 16, since AESV2 goes with 16-byte file keys
  // only (CheckEncryptionDictionary).
  std::memcpy(out, md5.Get(), 16);
  WipeObject(md5);
  return 128;
}

bool KeyFits(CryptMethod method, const FileKey& key) {
  if (method == CryptMethod::kAESV3) return key.length == 32;
  if (method == CryptMethod::kAESV2) return key.length == 16;
  return key.length >= 1 && key.length <= 16;
}

// Identity and RC4 carry no IV or padding and are each their own inverse,
// so one step serves decryption and encryption alike.
CryptStatus CryptWithoutIv(CryptMethod method, const FileKey& key, uint32_t objectNumber,
                           uint32_t generation, const unsigned char* data, size_t length,
                           unsigned char* output, size_t* outputLength) {
  if (method == CryptMethod::kIdentity) {
    if (length) std::memmove(output, data, length);
  } else {
    PDF_Crypt(key.bytes, key.length, objectNumber, generation, data, output,
              static_cast<uint32_t>(length));
  }
  *outputLength = length;
  return CryptStatus::kOk;
}

}  // namespace

FileKey::~FileKey() { WipeObject(bytes); }

DictionaryStatus CheckEncryptionDictionary(const EncryptionDictionary& d, std::string* reason) {
  const uint32_t V = d.V, R = d.R;
  if (!RevisionPairExists(V, R)) {
    *reason = PairReason(V, R);
    return DictionaryStatus::kBadValue;
  }
  if (V == 5 ? d.keyLength != 32
             : (d.keyLength < 5 || d.keyLength > 16 || (V == 1 && d.keyLength != 5))) {
    *reason = "the key length of " + Decimal(8 * d.keyLength) + " bits does not fit /V " +
              Decimal(V);
    return DictionaryStatus::kBadValue;
  }
  const struct {
    const char* name;
    const std::string& value;
    size_t least;
  } values[] = {{"/O", d.O, R >= 5 ? 48u : 32u},
                {"/U", d.U, R >= 5 ? 48u : 32u},
                {"/OE", d.OE, R >= 5 ? 32u : 0u},
                {"/UE", d.UE, R >= 5 ? 32u : 0u},
                {"/Perms", d.Perms, R >= 5 ? 16u : 0u}};
  for (const auto& v : values) {
    if (v.value.size() < v.least) {
      *reason = std::string(v.name) + " has " + Decimal(v.value.size()) +
                " bytes, fewer than the " + Decimal(v.least) + " of revision " +
                Decimal(R);
      return DictionaryStatus::kBadValue;
    }
  }
  for (CryptMethod m : {d.strings, d.streams, d.embeddedFiles}) {
    if (!MethodAllowed(V, m)) {
      *reason = "a crypt filter's method does not exist for /V " + Decimal(V);
      return DictionaryStatus::kBadValue;
    }
    if (m == CryptMethod::kAESV2 && d.keyLength != 16) {
      *reason = "the AESV2 method needs a 128-bit key";
      return DictionaryStatus::kBadValue;
    }
  }
  return DictionaryStatus::kOk;
}

PasswordMatch CheckPassword(const EncryptionDictionary& d, const unsigned char* id,
                            size_t idLength, const char* password, size_t passwordLength,
                            FileKey* key, bool* permsMatch) {
  std::string reason;
  if (permsMatch) *permsMatch = true;
  if (CheckEncryptionDictionary(d, &reason) != DictionaryStatus::kOk) return PasswordMatch::kNone;
  if (d.R >= 5) {
    SecretString prepared;
    PreparePassword(password, passwordLength, &prepared);
    PasswordMatch match = PasswordMatch::kNone;
    if (CheckAes256Password(d, prepared, true, key))
      match = PasswordMatch::kOwner;
    else if (CheckAes256Password(d, prepared, false, key))
      match = PasswordMatch::kUser;
    if (match != PasswordMatch::kNone && !PermsAgree(d, *key)) {
      // A reader opens the file all the same: the keys are right, only the
      // copy of the permissions disagrees.
      ReportDamage(DamageRecord{kPdfSecurity, DamageSeverity::kRecovered, DamagePlace::kNone, 0,
                                "/Perms does not agree with /P and /EncryptMetadata"});
      if (permsMatch) *permsMatch = false;
    }
    return match;
  }
  // Revision 4 alone hashes the metadata flag; revisions 2 and 3 never do.
  const int32_t metadata = d.R >= 4 && !d.encryptMetadata ? 0 : 1;
  const uint32_t length = passwordLength > 32 ? 32 : static_cast<uint32_t>(passwordLength);
  unsigned char fileKey[16];
  // The 50 extra rounds of revisions 3 and 4 hash the key's n bytes, as
  // the file's writer did.
  const uint32_t result = ombrel::CheckPassword(
      KeyRehash::kKeyBytes, password, length, Bytes(d.O), 32, Bytes(d.U), d.P, id,
      static_cast<uint32_t>(idLength), d.R, fileKey, d.keyLength, 0, metadata);
  if (result != 0) {
    std::memcpy(key->bytes, fileKey, d.keyLength);
    key->length = d.keyLength;
  }
  WipeObject(fileKey);
  return result == 2 ? PasswordMatch::kOwner : result == 1 ? PasswordMatch::kUser
                                                           : PasswordMatch::kNone;
}

CryptStatus DecryptObject(const EncryptionDictionary& d, const FileKey& key,
                          uint32_t objectNumber, uint32_t generation, ObjectData kind,
                          const unsigned char* data, size_t length, unsigned char* output,
                          size_t* outputLength) {
  const CryptMethod method = MethodOf(d, kind);
  *outputLength = 0;
  if (method == CryptMethod::kIdentity)
    return CryptWithoutIv(method, key, objectNumber, generation, data, length, output, outputLength);
  if (!KeyFits(method, key) || length > UINT32_MAX) return CryptStatus::kFailed;
  if (method == CryptMethod::kRC4)
    return CryptWithoutIv(method, key, objectNumber, generation, data, length, output, outputLength);
  // AES: the IV, whole blocks, and padding of 1 to 16 bytes of its length.
  if (length < 16) {
    ReportAesDamage(DamageSeverity::kIncomplete, 0,
                    "AES data shorter than their IV: nothing to decrypt");
    return CryptStatus::kDamaged;
  }
  CryptStatus status = CryptStatus::kOk;
  size_t body = length - 16;
  if (body % 16 != 0) {
    ReportAesDamage(DamageSeverity::kIncomplete, 16 + body - body % 16,
                    "AES data end in a partial block, which is dropped");
    body -= body % 16;
    status = CryptStatus::kDamaged;
  }
  unsigned char objectKey[32], iv[16];
  std::memcpy(iv, data, 16);
  if (body) std::memmove(output, data + 16, body);
  const uint32_t bits = AesObjectKey(method, key, objectNumber, generation, objectKey);
  std::unique_ptr<AAE> aes(new AAE);
  aes->SetKey(objectKey, bits);
  aes->DecryptCBC(iv, output, static_cast<uint32_t>(body));
  WipeObject(*aes);
  WipeObject(objectKey);
  *outputLength = body;
  if (body == 0) {
    ReportAesDamage(DamageSeverity::kIncomplete, 16, "AES data without padding");
    return CryptStatus::kDamaged;
  }
  const unsigned pad = output[body - 1];
  if (pad < 1 || pad > 16) {
    // Kept whole: the last block was not padded as it should have been.
    ReportAesDamage(DamageSeverity::kRecovered, 16 + body - 1,
                    "AES padding length out of range; the data are kept whole");
    return CryptStatus::kDamaged;
  }
  bool even = true;
  for (size_t k = body - pad; k < body; ++k) even = even && output[k] == pad;
  *outputLength = body - pad;
  if (!even) {
    ReportAesDamage(DamageSeverity::kRecovered, 16 + body - pad,
                    "AES padding bytes differ from its length");
    status = CryptStatus::kDamaged;
  }
  return status;
}

CryptStatus EncryptObject(const EncryptionDictionary& d, const FileKey& key,
                          uint32_t objectNumber, uint32_t generation, ObjectData kind,
                          const unsigned char* data, size_t length, unsigned char* output,
                          size_t* outputLength) {
  const CryptMethod method = MethodOf(d, kind);
  *outputLength = 0;
  if (method == CryptMethod::kIdentity)
    return CryptWithoutIv(method, key, objectNumber, generation, data, length, output, outputLength);
  if (!KeyFits(method, key) || length > UINT32_MAX - kCryptOverhead) return CryptStatus::kFailed;
  if (method == CryptMethod::kRC4)
    return CryptWithoutIv(method, key, objectNumber, generation, data, length, output, outputLength);
  unsigned char iv[16];
  if (!FillRandom(iv, 16)) return CryptStatus::kFailed;
  const size_t pad = 16 - length % 16;
  if (length) std::memmove(output + 16, data, length);
  std::memcpy(output, iv, 16);
  std::memset(output + 16 + length, static_cast<int>(pad), pad);
  unsigned char objectKey[32];
  const uint32_t bits = AesObjectKey(method, key, objectNumber, generation, objectKey);
  std::unique_ptr<AAE> aes(new AAE);
  aes->SetKey(objectKey, bits);
  aes->EncryptCBC(iv, output + 16, static_cast<uint32_t>(length + pad));
  WipeObject(*aes);
  WipeObject(objectKey);
  *outputLength = 16 + length + pad;
  return CryptStatus::kOk;
}

bool NewEncryption(const NewEncryptionRequest& request, const unsigned char* id, size_t idLength,
                   EncryptionDictionary* d, FileKey* key, std::string* reason) {
  const uint32_t R = request.revision, bits = request.keyBits;
  bool bitsFit = false;
  switch (R) {
    case 2:
      bitsFit = bits == 40;
      break;
    case 3:
      bitsFit = bits >= 40 && bits <= 128 && bits % 8 == 0;
      break;
    case 4:
      bitsFit = bits == 128;
      break;
    case 6:
      bitsFit = bits == 256;
      break;
    default:
      *reason = "the revision must be 2, 3, 4 or 6";
      return false;
  }
  if (!bitsFit) {
    *reason = "a key of " + Decimal(bits) + " bits does not fit revision " +
              Decimal(R) + " (2: 40; 3: 40 to 128 in steps of 8; 4: 128; 6: 256)";
    return false;
  }
  if (!request.encryptMetadata && R < 4) {
    *reason = "unencrypted metadata needs revision 4 or 6";
    return false;
  }
  *d = EncryptionDictionary();
  d->R = R;
  d->V = R == 2 ? 1 : R == 3 ? 2 : R == 4 ? 4 : 5;
  d->keyLength = bits / 8;
  // Bits 1 and 2 are zero, and the reserved bits 7, 8 and 13 to 32 are set.
  d->P = (request.permissions | 0xFFFFF0C0u) & ~3u;
  d->encryptMetadata = request.encryptMetadata;
  const CryptMethod method =
      R == 4 ? CryptMethod::kAESV2 : R == 6 ? CryptMethod::kAESV3 : CryptMethod::kRC4;
  d->strings = d->streams = d->embeddedFiles = method;
  const std::string& owner =
      request.ownerPassword.empty() ? request.userPassword : request.ownerPassword;

  if (R <= 4) {
    const uint32_t userLength = static_cast<uint32_t>(
        request.userPassword.size() > 32 ? 32 : request.userPassword.size());
    const uint32_t ownerLength = static_cast<uint32_t>(owner.size() > 32 ? 32 : owner.size());
    unsigned char O[32], U[32], fileKey[16];
    GenerateEncryptParams(KeyRehash::kKeyBytes, owner.data(), ownerLength,
                          request.userPassword.data(), userLength, O, U, d->P, id,
                          static_cast<uint32_t>(idLength), R, fileKey, d->keyLength,
                          R >= 4 && !d->encryptMetadata ? 0 : 1);
    d->O.assign(reinterpret_cast<char*>(O), 32);
    d->U.assign(reinterpret_cast<char*>(U), 32);
    std::memcpy(key->bytes, fileKey, d->keyLength);
    key->length = d->keyLength;
    WipeObject(fileKey);
    return true;
  }

  SecretString user, ownerPrepared;
  if (!SaslPrep(request.userPassword, true, &user.text, reason) ||
      !SaslPrep(owner, true, &ownerPrepared.text, reason)) {
    *reason = "a password cannot be prepared: " + *reason;
    return false;
  }
  for (SecretString* s : {&user, &ownerPrepared})
    if (s->text.size() > kMaxPasswordBytes) s->text.resize(kMaxPasswordBytes);
  // File key, then U's two salts, O's two salts, and Perms' four free bytes.
  unsigned char random[32 + 16 + 16 + 4];
  if (!FillRandom(random, sizeof random)) {
    *reason = "the system's random source gave no bytes";
    return false;
  }
  std::memcpy(key->bytes, random, 32);
  key->length = 32;
  unsigned char U[48], O[48], UE[32], OE[32], hash[32];
  std::memcpy(U + 32, random + 32, 16);
  PasswordHash(R, Bytes(user.text), user.text.size(), U + 32, nullptr, 0, U);
  PasswordHash(R, Bytes(user.text), user.text.size(), U + 40, nullptr, 0, hash);
  std::memcpy(UE, key->bytes, 32);
  Aes256(hash, true, true, UE, 32);
  std::memcpy(O + 32, random + 48, 16);
  PasswordHash(R, Bytes(ownerPrepared.text), ownerPrepared.text.size(), O + 32, U, 48, O);
  PasswordHash(R, Bytes(ownerPrepared.text), ownerPrepared.text.size(), O + 40, U, 48, hash);
  std::memcpy(OE, key->bytes, 32);
  Aes256(hash, true, true, OE, 32);
  unsigned char perms[16] = {static_cast<unsigned char>(d->P),
                             static_cast<unsigned char>(d->P >> 8),
                             static_cast<unsigned char>(d->P >> 16),
                             static_cast<unsigned char>(d->P >> 24),
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             static_cast<unsigned char>(d->encryptMetadata ? 'T' : 'F'),
                             'a',
                             'd',
                             'b'};
  std::memcpy(perms + 12, random + 64, 4);
  Aes256(key->bytes, true, false, perms, 16);
  d->U.assign(reinterpret_cast<char*>(U), 48);
  d->O.assign(reinterpret_cast<char*>(O), 48);
  d->UE.assign(reinterpret_cast<char*>(UE), 32);
  d->OE.assign(reinterpret_cast<char*>(OE), 32);
  d->Perms.assign(reinterpret_cast<char*>(perms), 16);
  WipeObject(random);
  WipeObject(hash);
  return true;
}

}  // namespace pdf
}  // namespace ombrel
