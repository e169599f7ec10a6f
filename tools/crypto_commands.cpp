// Command-line verbs of the ciphers, digests and PDF security functions:
//
//   ombrel digest md5|sha1 [IN]
//   ombrel cipher rc4|aes --key HEX [--decrypt] [IN [OUT]]
//   ombrel pdf-password --password TEXT --owner-value HEX --user-value HEX
//          --permissions N --id HEX --revision R --key-length BITS
//          [--mode both|user|owner (0|1|2)]
//
// Keys and passwords are never echoed: messages name the option, not its
// value, and key bytes are wiped once used.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "morvane/morvane.h"
#include "ombrel/crypto.h"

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

bool ParseHex(const std::string& text, std::vector<unsigned char>* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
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
    ReportError("usage: ombrel digest md5|sha1 [IN]");
    return kExitUsage;
  }
  const std::string& algorithm = options.positional[0];
  if (strcasecmp(algorithm.c_str(), "md5") != 0 && strcasecmp(algorithm.c_str(), "sha1") != 0) {
    ReportError("unknown digest " + algorithm + " (md5 or sha1)");
    return kExitUsage;
  }
  PieceReader input;
  ombrel_cli::ToolBlock piece(kPiece);
  if (!piece) {
    ReportError("out of memory");
    return kExitFailure;
  }
  if (!input.Open(options.positional.size() > 1 ? options.positional[1] : "-")) return kExitFailure;

  const bool md5Wanted = strcasecmp(algorithm.c_str(), "md5") == 0;
  AAD md5;
  SHA1 sha1;
  sha1.Init();
  for (;;) {
    const int64_t got = input.Next(piece.data(), kPiece);
    if (got < 0) return kExitFailure;
    if (md5Wanted)
      md5.Update(piece.data(), static_cast<uint32_t>(got));
    else
      sha1.Update(piece.data(), static_cast<uint32_t>(got));
    if (got < kPiece) break;
  }
  unsigned char digest[20];
  size_t digestLength;
  if (md5Wanted) {
    std::memcpy(digest, md5.Get(), 16);
    digestLength = 16;
  } else {
    sha1.Finish(digest);
    digestLength = 20;
  }
  printf("%s\n", Hex(digest, digestLength).c_str());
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

ombrel_cli::VerbRegistration digestVerb({"digest", RunDigest, {}, "digest md5|sha1 [IN]"});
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

}  // namespace
