// Command-line verbs of the ciphers, digests and PDF security functions:
//
//   ombrel digest md5|sha1|sha256|sha384|sha512 [IN]
//   ombrel cipher rc4|aes --key HEX [--decrypt] [IN [OUT]]
//   ombrel pdf-password --password TEXT --owner-value HEX --user-value HEX
//          --permissions N --id HEX --revision R --key-length BITS
//          [--mode both|user|owner (0|1|2)]
//   ombrel pdf-key --encrypt-dict FILE --id HEX --password TEXT
//   ombrel pdf-decrypt|pdf-encrypt --encrypt-dict FILE --id HEX --password TEXT
//          --object N --generation G [--string] [IN [OUT]]
//   ombrel pdf-new-encryption --revision 2|3|4|6 --key-length BITS
//          --user-password U --owner-password O --permissions P --id HEX
//          [--no-encrypt-metadata]
//
// Keys and passwords are never echoed: messages name the option, not its
// value, and key bytes are wiped once used. The file key is printed only
// where it is the verb's answer (pdf-password, pdf-key, pdf-new-encryption).
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli.h"
#include "morvane/morvane.h"
#include "ombrel/crypto.h"
#include "ombrel/pdf_encryption.h"

namespace {

using ombrel_cli::kExitFailure;
using ombrel_cli::kExitOk;
using ombrel_cli::kExitUsage;
using ombrel_cli::Options;
using ombrel_cli::ReportError;

// Clears key material with a write the compiler may not drop as dead.
void Wipe(void* data, size_t length) { explicit_bzero(data, length); }

// Byte vector whose contents are wiped when it goes away (keys, passwords).
struct SecretBytes {
  std::vector<unsigned char> bytes;
  ~SecretBytes() {
    if (!bytes.empty()) Wipe(bytes.data(), bytes.size());
  }
};

// Takes two digits per byte, high one first, in either case: "4f" gives 4 * 16 + 15 = 79. Empty
// text succeeds with no bytes, so callers that need a length check it themselves. On a bad digit,
// `bytes` keeps what was parsed before it.
bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  // Reserving the final size keeps push_back from moving the bytes, which matters when they are a
  // key.
  bytes->reserve(text.size() / 2);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t k = 0; k < text.size(); k += 2) {
    const int high = digit(text[k]), low = digit(text[k + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

// Parses a required hexadecimal option; reports by option name only.
bool HexOption(const Options& options, const char* name, std::vector<unsigned char>* bytes) {
  if (!options.Has(name)) {
    ReportError(std::string("option --") + name + " is required");
    return false;
  }
  const std::string text = options.Get(name);
  if (!ParseHex(text, bytes)) {
    // Says which rule the value breaks, never the value.
    const bool digits = text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    ReportError(std::string("option --") + name +
                (digits ? " needs an even number of hexadecimal digits"
                        : " is not hexadecimal (digits 0-9 and a-f only)"));
    return false;
  }
  return true;
}

// The shift picks the high four bits and the mask the low four, so the byte 79 comes out as "4f",
// the reverse of ParseHex.
std::string Hex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (size_t k = 0; k < length; ++k) {
    text += kDigits[bytes[k] >> 4];
    text += kDigits[bytes[k] & 15];
  }
  return text;
}

// 1 MiB per call: large enough to keep the primitives busy, small enough
// that memory does not grow with the input.
constexpr uint32_t kPiece = 1u << 20;

// IN ("-" or absent: standard input; any readable path), read in pieces as
// they are needed, by the tool's one read rule (ReadSome).
class PieceReader {
 public:
  bool Open(const std::string& name) {
    m_name = name == "-" ? std::string("standard input") : name;
    m_in = ombrel_cli::OpenInput(name);
    return m_in != nullptr;
  }
  // Bytes in a regular file, -1 for a pipe.
  int64_t Size() const {
    const int64_t size = m_in->GetDataSize();
    return DSFailed(size) ? -1 : size;
  }
  // Fills `buffer` with up to `size` bytes, fewer only at the end; -1 after
  // reporting a read error.
  int64_t Next(uint8_t* buffer, uint32_t size) {
    const int64_t got = ombrel_cli::ReadSome(m_in.get(), buffer, size);
    if (got < 0) ReportError("cannot read " + m_name + ": " + strerror(errno ? errno : EIO));
    return got < 0 ? -1 : got;
  }

 private:
  std::unique_ptr<DSIO> m_in;
  std::string m_name;
};

int RunDigest(const Options& options) {
  if (options.positional.empty() || options.positional.size() > 2) {
    ReportError("usage: ombrel digest md5|sha1|sha256|sha384|sha512 [IN]");
    return kExitUsage;
  }
  const std::string& algorithm = options.positional[0];
  // The digest objects, one of which is fed: MD5 observes its running
  // digest with Get, the SHA family ends with Finish.
  AAD md5;
  SHA1 sha1;
  SHA256 sha256;
  SHA384 sha384;
  SHA512 sha512;
  struct Algorithm {
    const char* name;
    size_t length;
    std::function<void(const unsigned char*, uint32_t)> update;
    std::function<void(unsigned char*)> finish;
  };
  const Algorithm algorithms[] = {
      {"md5", 16, [&](const unsigned char* d, uint32_t n) { md5.Update(d, n); },
       [&](unsigned char* out) { std::memcpy(out, md5.Get(), 16); }},
      {"sha1", 20, [&](const unsigned char* d, uint32_t n) { sha1.Update(d, n); },
       [&](unsigned char* out) { sha1.Finish(out); }},
      {"sha256", 32, [&](const unsigned char* d, uint32_t n) { sha256.Update(d, n); },
       [&](unsigned char* out) { sha256.Finish(out); }},
      {"sha384", 48, [&](const unsigned char* d, uint32_t n) { sha384.Update(d, n); },
       [&](unsigned char* out) { sha384.Finish(out); }},
      {"sha512", 64, [&](const unsigned char* d, uint32_t n) { sha512.Update(d, n); },
       [&](unsigned char* out) { sha512.Finish(out); }},
  };
  const Algorithm* chosen = nullptr;
  for (const Algorithm& a : algorithms)
    if (strcasecmp(algorithm.c_str(), a.name) == 0) chosen = &a;
  if (!chosen) {
    ReportError("unknown digest " + algorithm + " (md5, sha1, sha256, sha384 or sha512)");
    return kExitUsage;
  }
  sha1.Init();
  sha256.Init();
  sha384.Init();
  sha512.Init();
  PieceReader input;
  ombrel_cli::ToolBlock piece(kPiece);
  if (!piece) {
    ReportError("out of memory");
    return kExitFailure;
  }
  if (!input.Open(options.positional.size() > 1 ? options.positional[1] : "-")) return kExitFailure;
  for (;;) {
    const int64_t got = input.Next(piece.data(), kPiece);
    if (got < 0) return kExitFailure;
    chosen->update(piece.data(), static_cast<uint32_t>(got));
    if (got < kPiece) break;
  }
  unsigned char digest[64];
  chosen->finish(digest);
  printf("%s\n", Hex(digest, chosen->length).c_str());
  return kExitOk;
}

int RunCipher(const Options& options) {
  if (options.positional.empty() || options.positional.size() > 3) {
    ReportError("usage: ombrel cipher rc4|aes --key HEX [--decrypt] [IN [OUT]]");
    return kExitUsage;
  }
  const std::string& algorithm = options.positional[0];
  if (strcasecmp(algorithm.c_str(), "rc4") != 0 && strcasecmp(algorithm.c_str(), "aes") != 0) {
    ReportError("unknown cipher " + algorithm + " (rc4 or aes)");
    return kExitUsage;
  }
  SecretBytes key;
  if (!HexOption(options, "key", &key.bytes)) return kExitUsage;
  const bool aes = strcasecmp(algorithm.c_str(), "aes") == 0;
  if (aes ? (key.bytes.size() != 16 && key.bytes.size() != 24 && key.bytes.size() != 32)
          : (key.bytes.empty() || key.bytes.size() > 256)) {
    ReportError(aes ? "an AES key has 16, 24 or 32 bytes" : "an RC4 key has 1 to 256 bytes");
    return kExitUsage;
  }

  PieceReader input;
  if (!input.Open(options.positional.size() > 1 ? options.positional[1] : "-")) return kExitFailure;
  // The cipher leaves a trailing partial block as it is, which would pass
  // plaintext through: refuse such input. A file is checked before anything
  // is written; a pipe when its end comes, and the partial block is not
  // written.
  static const char kPartialBlock[] =
      "AES input must be a whole number of 16-byte blocks (no padding is applied)";
  const int64_t size = input.Size();
  if (aes && size >= 0 && size % 16 != 0) {
    ReportError(kPartialBlock);
    return kExitFailure;
  }
  const std::string outName = options.positional.size() > 2 ? options.positional[2] : "-";
  ombrel_cli::OutputFile output;
  if (!output.Open(outName)) return kExitFailure;
  DFileStream& out = *output.stream();
  ombrel_cli::ToolBlock piece(kPiece);
  AAE* cipher = aes ? new AAE : nullptr;  // about 18 KB of tables: keep it off the stack
  if (!piece || (aes && !cipher)) {
    delete cipher;
    ReportError("out of memory");
    return kExitFailure;
  }
  AAC rc4;
  if (aes)
    cipher->SetKey(key.bytes.data(), static_cast<uint32_t>(8 * key.bytes.size()));
  else
    rc4.Init(key.bytes.data(), static_cast<uint32_t>(key.bytes.size()));
  const bool decrypt = options.Has("decrypt");
  int status = kExitOk;
  int32_t code = 0;
  for (;;) {
    const int64_t got = input.Next(piece.data(), kPiece);
    if (got < 0) {
      status = kExitFailure;
      break;
    }
    uint32_t length = static_cast<uint32_t>(got);
    if (aes && length % 16 != 0) {
      ReportError(kPartialBlock);
      status = kExitFailure;
      length -= length % 16;
    }
    if (aes && decrypt)
      cipher->Decrypt(piece.data(), length);
    else if (aes)
      cipher->Encrypt(piece.data(), length);
    else
      rc4.Process(piece.data(), piece.data(), length);
    if (length && (code = DSHighHalf(out.Write(piece.data(), length))) < 0) break;
    if (got < kPiece) break;
  }
  Wipe(piece.data(), piece.size());
  if (cipher) {
    Wipe(cipher, sizeof(AAE));
    delete cipher;
  }
  Wipe(&rc4, sizeof rc4);
  if (code < 0 && !out.SystemError()) {
    ombrel_cli::ReportResult("writing " + output.Describe(), code);
    status = kExitFailure;
  }
  return output.Finish(code < 0 ? kExitFailure : status);
}

int RunPdfPassword(const Options& options) {
  if (!options.positional.empty()) {
    ReportError("pdf-password takes no file arguments");
    return kExitUsage;
  }
  std::vector<unsigned char> ownerValue, userValue, id;
  if (!HexOption(options, "owner-value", &ownerValue) ||
      !HexOption(options, "user-value", &userValue) || !HexOption(options, "id", &id))
    return kExitUsage;
  if (ownerValue.size() != 32 || userValue.size() != 32) {
    ReportError("--owner-value and --user-value need 32 bytes (64 hexadecimal digits) each");
    return kExitUsage;
  }
  for (const char* name : {"permissions", "revision", "key-length"}) {
    if (!options.Has(name)) {
      ReportError(std::string("option --") + name + " is required");
      return kExitUsage;
    }
  }
  bool ok = true;
  const int64_t permissions = options.GetInt("permissions", 0, &ok);
  const int64_t revision = options.GetInt("revision", 0, &ok);
  const int64_t keyLength = options.GetInt("key-length", 0, &ok);
  // Which password the text is checked as: owner then user, user only, owner only.
  const int64_t mode = options.GetChoice("mode", {{"both", 0}, {"user", 1}, {"owner", 2}}, 0, &ok);
  if (!ok) return kExitUsage;
  if (permissions < INT32_MIN || permissions > UINT32_MAX) {
    ReportError("--permissions must fit in 32 bits");
    return kExitUsage;
  }
  if (revision < 2 || revision > 4) {
    ReportError("--revision must be 2, 3 or 4");
    return kExitUsage;
  }
  // In bits, as the encryption dictionary's /Length gives it (40 to 128 in
  // steps of 8); a value of 16 or less is taken as bytes.
  if (keyLength < 1 || (keyLength > 16 && (keyLength < 40 || keyLength > 128 || keyLength % 8))) {
    ReportError("--key-length must be 40 to 128 bits in steps of 8 (or 1 to 16 bytes)");
    return kExitUsage;
  }
  const int64_t keyBytes = keyLength > 16 ? keyLength / 8 : keyLength;

  SecretBytes password;
  const std::string text = options.Get("password");
  password.bytes.assign(text.begin(), text.end());
  unsigned char fileKey[16];
  const uint32_t result =
      PDF_CheckPassword(reinterpret_cast<const char*>(password.bytes.data()),
                        static_cast<uint32_t>(password.bytes.size()), ownerValue.data(), 32,
                        userValue.data(), 32, static_cast<uint32_t>(permissions), id.data(),
                        static_cast<uint32_t>(id.size()), static_cast<uint32_t>(revision), fileKey,
                        static_cast<uint32_t>(keyBytes), static_cast<uint32_t>(mode), 1);
  if (result == 0)
    printf("none\n");
  else
    printf("%s %s\n", result == 2 ? "owner" : "user", Hex(fileKey, keyBytes).c_str());
  Wipe(&fileKey, sizeof fileKey);
  // No password matched: a failure, so that scripts can test for it.
  return result == 0 ? kExitFailure : kExitOk;
}

// ---- The standard security handler over an encryption dictionary ----

using ombrel::pdf::EncryptionDictionary;
using ombrel::pdf::FileKey;

// The dictionary file is PDF syntax of a few hundred bytes; anything beyond
// this is not one.
constexpr uint32_t kMaxDictionaryBytes = 1u << 20;

// Reads all of IN ("-": standard input) into *data, at most `limit` bytes.
bool ReadWhole(const std::string& name, uint64_t limit, std::vector<unsigned char>* data) {
  PieceReader input;
  if (!input.Open(name)) return false;
  data->clear();
  std::vector<unsigned char> piece(1u << 16);
  for (;;) {
    const int64_t got = input.Next(piece.data(), static_cast<uint32_t>(piece.size()));
    if (got < 0) return false;
    if (data->size() + static_cast<uint64_t>(got) > limit) {
      ReportError((name == "-" ? std::string("standard input") : name) + " is larger than " +
                  std::to_string(limit) + " bytes");
      return false;
    }
    data->insert(data->end(), piece.begin(), piece.begin() + got);
    if (static_cast<size_t>(got) < piece.size()) return true;
  }
}

// --encrypt-dict FILE and --id HEX; exit status 0 when both are usable.
int ReadDictionaryOptions(const Options& options, EncryptionDictionary* dictionary,
                          std::vector<unsigned char>* id) {
  if (!options.Has("encrypt-dict")) {
    ReportError("option --encrypt-dict is required");
    return kExitUsage;
  }
  if (!HexOption(options, "id", id)) return kExitUsage;
  const std::string file = options.Get("encrypt-dict");
  std::vector<unsigned char> text;
  if (!ReadWhole(file, kMaxDictionaryBytes, &text)) return kExitFailure;
  std::string reason;
  if (ombrel::pdf::ReadEncryptionDictionary(reinterpret_cast<const char*>(text.data()),
                                            text.size(), dictionary,
                                            &reason) != ombrel::pdf::DictionaryStatus::kOk) {
    ReportError("the encryption dictionary in " + file + " cannot be used: " + reason);
    return kExitFailure;
  }
  return kExitOk;
}

// The dictionary, the identifier and the key that --password opens it with;
// which password matched in *match.
int OpenWithPassword(const Options& options, EncryptionDictionary* dictionary, FileKey* key,
                     ombrel::pdf::PasswordMatch* match) {
  std::vector<unsigned char> id;
  const int status = ReadDictionaryOptions(options, dictionary, &id);
  if (status != kExitOk) return status;
  if (!options.Has("password")) {
    ReportError("option --password is required");
    return kExitUsage;
  }
  SecretBytes password;
  const std::string text = options.Get("password");
  password.bytes.assign(text.begin(), text.end());
  bool permsMatch = true;
  *match = ombrel::pdf::CheckPassword(
      *dictionary, id.data(), id.size(), reinterpret_cast<const char*>(password.bytes.data()),
      password.bytes.size(), key, &permsMatch);
  if (*match == ombrel::pdf::PasswordMatch::kNone) {
    ReportError("the password is neither the user nor the owner password of this dictionary");
    return kExitFailure;
  }
  if (!permsMatch)
    ReportError("warning: /Perms does not agree with /P and /EncryptMetadata; opened anyway");
  return kExitOk;
}

int RunPdfKey(const Options& options) {
  if (!options.positional.empty()) {
    ReportError("pdf-key takes no file arguments");
    return kExitUsage;
  }
  EncryptionDictionary dictionary;
  FileKey key;
  ombrel::pdf::PasswordMatch match;
  const int status = OpenWithPassword(options, &dictionary, &key, &match);
  if (status != kExitOk) return status;
  printf("%s\nkey %s\n", match == ombrel::pdf::PasswordMatch::kOwner ? "owner" : "user",
         Hex(key.bytes, key.length).c_str());
  return kExitOk;
}

// pdf-decrypt and pdf-encrypt: one object's bytes through its crypt filter.
int RunObjectCrypt(const Options& options, bool encrypt) {
  if (options.positional.size() > 2) {
    ReportError(std::string("usage: ombrel ") + (encrypt ? "pdf-encrypt" : "pdf-decrypt") +
                " --encrypt-dict FILE --id HEX --password TEXT --object N --generation G "
                "[--string] [IN [OUT]]");
    return kExitUsage;
  }
  for (const char* name : {"object", "generation"}) {
    if (!options.Has(name)) {
      ReportError(std::string("option --") + name + " is required");
      return kExitUsage;
    }
  }
  bool ok = true;
  const int64_t object = options.GetInt("object", 0, &ok);
  const int64_t generation = options.GetInt("generation", 0, &ok);
  if (!ok) return kExitUsage;
  if (object < 0 || object > 0xFFFFFF || generation < 0 || generation > 0xFFFF) {
    ReportError("--object must lie in 0..16777215 and --generation in 0..65535");
    return kExitUsage;
  }
  EncryptionDictionary dictionary;
  FileKey key;
  ombrel::pdf::PasswordMatch match;
  int status = OpenWithPassword(options, &dictionary, &key, &match);
  if (status != kExitOk) return status;

  const std::string inName = options.positional.empty() ? "-" : options.positional[0];
  std::vector<unsigned char> data;
  if (!ReadWhole(inName, UINT32_MAX - 64, &data)) return kExitFailure;
  const ombrel::pdf::ObjectData kind =
      options.Has("string") ? ombrel::pdf::ObjectData::kString : ombrel::pdf::ObjectData::kStream;
  const auto crypt = encrypt ? ombrel::pdf::EncryptObject : ombrel::pdf::DecryptObject;
  // In place, with room for an IV and a block of padding.
  const size_t length = data.size();
  data.resize(length + ombrel::pdf::kCryptOverhead);
  size_t resultLength = 0;
  // Damaged AES data are counted and named on stderr, as the decoders' are.
  ombrel_cli::StartCountingDamage();
  const ombrel::pdf::CryptStatus cryptStatus =
      crypt(dictionary, key, static_cast<uint32_t>(object), static_cast<uint32_t>(generation),
            kind, data.data(), length, data.data(), &resultLength);
  ombrel_cli::ReportCountedDamage();
  data.resize(resultLength);
  const std::vector<unsigned char>& result = data;
  if (cryptStatus == ombrel::pdf::CryptStatus::kFailed) {
    ReportError(encrypt ? "no random bytes for the IV" : "the key does not fit the crypt filter");
    return kExitFailure;
  }
  status = cryptStatus == ombrel::pdf::CryptStatus::kDamaged ? ombrel_cli::kExitWarning : kExitOk;

  const std::string outName = options.positional.size() > 1 ? options.positional[1] : "-";
  ombrel_cli::OutputFile output;
  if (!output.Open(outName)) return kExitFailure;
  DFileStream& out = *output.stream();
  int32_t code = 0;
  for (size_t done = 0; done < result.size() && code >= 0; done += kPiece) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kPiece, result.size() - done));
    code = DSHighHalf(out.Write(result.data() + done, n));
  }
  if (code < 0 && !out.SystemError()) ombrel_cli::ReportResult("writing " + output.Describe(), code);
  return output.Finish(code < 0 ? kExitFailure : status);
}

int RunPdfDecrypt(const Options& options) { return RunObjectCrypt(options, false); }
int RunPdfEncrypt(const Options& options) { return RunObjectCrypt(options, true); }

int RunPdfNewEncryption(const Options& options) {
  if (!options.positional.empty()) {
    ReportError("pdf-new-encryption takes no file arguments");
    return kExitUsage;
  }
  for (const char* name : {"revision", "key-length", "permissions"}) {
    if (!options.Has(name)) {
      ReportError(std::string("option --") + name + " is required");
      return kExitUsage;
    }
  }
  std::vector<unsigned char> id;
  if (!HexOption(options, "id", &id)) return kExitUsage;
  bool ok = true;
  const int64_t revision = options.GetInt("revision", 0, &ok);
  const int64_t bits = options.GetInt("key-length", 0, &ok);
  const int64_t permissions = options.GetInt("permissions", 0, &ok);
  if (!ok) return kExitUsage;
  if (permissions < INT32_MIN || permissions > UINT32_MAX) {
    ReportError("--permissions must fit in 32 bits");
    return kExitUsage;
  }
  if (revision < 0 || revision > 6 || bits < 0 || bits > 256) {
    ReportError("--revision must be 2, 3, 4 or 6 and --key-length 40 to 256 bits");
    return kExitUsage;
  }
  ombrel::pdf::NewEncryptionRequest request;
  request.revision = static_cast<uint32_t>(revision);
  request.keyBits = static_cast<uint32_t>(bits);
  request.permissions = static_cast<uint32_t>(permissions);
  request.encryptMetadata = !options.Has("no-encrypt-metadata");
  request.userPassword = options.Get("user-password");
  request.ownerPassword = options.Get("owner-password");
  EncryptionDictionary dictionary;
  FileKey key;
  std::string reason;
  const bool made =
      ombrel::pdf::NewEncryption(request, id.data(), id.size(), &dictionary, &key, &reason);
  for (std::string* secret : {&request.userPassword, &request.ownerPassword})
    if (!secret->empty()) Wipe(&(*secret)[0], secret->size());
  if (!made) {
    ReportError("no encryption dictionary: " + reason);
    return kExitUsage;
  }
  printf("%s\nkey %s\n", ombrel::pdf::WriteEncryptionDictionary(dictionary).c_str(),
         Hex(key.bytes, key.length).c_str());
  return kExitOk;
}

ombrel_cli::VerbRegistration digestVerb(
    {"digest", RunDigest, {}, "digest md5|sha1|sha256|sha384|sha512 [IN]"});
ombrel_cli::VerbRegistration cipherVerb(
    {"cipher", RunCipher, {"key", "decrypt!"}, "cipher rc4|aes --key HEX [--decrypt] [IN [OUT]]"});
ombrel_cli::VerbRegistration pdfPasswordVerb(
    {"pdf-password",
     RunPdfPassword,
     {"password", "owner-value", "user-value", "permissions", "id", "revision", "key-length",
      "mode"},
     "pdf-password --password TEXT --owner-value HEX --user-value HEX --permissions N --id HEX "
     "--revision R --key-length BITS [--mode both|user|owner (0|1|2)]\n"
     "       (--key-length in bits as /Length gives it, 40 to 128; 16 or less counts as bytes;\n"
     "        prints 'owner KEY', 'user KEY', or 'none' and exits 1 when no password matches)"});

ombrel_cli::VerbRegistration pdfKeyVerb(
    {"pdf-key",
     RunPdfKey,
     {"encrypt-dict", "id", "password"},
     "pdf-key --encrypt-dict FILE --id HEX --password TEXT"});
ombrel_cli::VerbRegistration pdfDecryptVerb(
    {"pdf-decrypt",
     RunPdfDecrypt,
     {"encrypt-dict", "id", "password", "object", "generation", "string!"},
     "pdf-decrypt --encrypt-dict FILE --id HEX --password TEXT --object N --generation G "
     "[--string] [IN [OUT]]"});
ombrel_cli::VerbRegistration pdfEncryptVerb(
    {"pdf-encrypt",
     RunPdfEncrypt,
     {"encrypt-dict", "id", "password", "object", "generation", "string!"},
     "pdf-encrypt --encrypt-dict FILE --id HEX --password TEXT --object N --generation G "
     "[--string] [IN [OUT]]"});
ombrel_cli::VerbRegistration pdfNewEncryptionVerb(
    {"pdf-new-encryption",
     RunPdfNewEncryption,
     {"revision", "key-length", "user-password", "owner-password", "permissions", "id",
      "no-encrypt-metadata!"},
     "pdf-new-encryption --revision 2|3|4|6 --key-length BITS --user-password U "
     "--owner-password O --permissions P --id HEX [--no-encrypt-metadata]"});

}  // namespace
