// Command-line verbs of the ciphers, digests and PDF security functions:
//
//   ombrel digest md5|sha1 [IN]
//   ombrel cipher rc4|aes --key HEX [--decrypt] [IN [OUT]]
//   ombrel pdf-password --password TEXT --owner-value HEX --user-value HEX
//          --permissions N --id HEX --revision R --key-length N [--mode 0|1|2]
//
// Keys and passwords are never echoed: messages name the option, not its
// value, and key bytes are wiped once used.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "crypto/wipe.h"
#include "morvane/morvane.h"
#include "ombrel/crypto.h"

namespace {

using ombrel_cli::kExitFailure;
using ombrel_cli::kExitOk;
using ombrel_cli::kExitUsage;
using ombrel_cli::Options;
using ombrel_cli::ReportError;

// Byte vector whose contents are wiped when it goes away (keys, passwords).
struct SecretBytes {
  std::vector<unsigned char> bytes;
  ~SecretBytes() {
    if (!bytes.empty()) ombrel::WipeSecret(bytes.data(), bytes.size());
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
  if (!ParseHex(options.Get(name), bytes)) {
    ReportError(std::string("option --") + name + " needs an even number of hexadecimal digits");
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

// Reads all of IN ("-" or absent: standard input) into memory.
bool ReadInput(const std::string& name, DSizedMemoryBlock* block) {
  int fd = 0;
  if (name != "-") {
    fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) {
      ReportError("cannot open " + name + ": " + strerror(errno));
      return false;
    }
  }
  const int32_t code = morvane::ReadAll(fd, block);
  const int saved = errno;
  if (fd != 0) close(fd);
  if (code < 0) {
    ReportError("cannot read " + (name == "-" ? std::string("standard input") : name) + ": " +
                strerror(saved));
    return false;
  }
  return true;
}

bool WriteOutput(const std::string& name, const uint8_t* data, uint64_t size) {
  DFileStream out;
  const int32_t opened = name == "-" ? out.Attach(1, DFileStream::kWrite, false)
                                     : out.Open(name.c_str(), DFileStream::kWrite);
  if (opened < 0) {
    ReportError("cannot open " + name + " for writing: " + strerror(errno));
    return false;
  }
  int32_t code = 0;
  for (uint64_t done = 0; done < size && code >= 0;) {
    const uint32_t piece = static_cast<uint32_t>(size - done < (1u << 30) ? size - done : 1u << 30);
    code = DSHighHalf(out.Write(data + done, piece));
    done += piece;
  }
  const int32_t closed = out.Close();
  if (code >= 0) code = closed;
  if (code < 0) {
    ombrel_cli::ReportFailure("writing " + name, ombrel_cli::DescribeCode(code), code);
    return false;
  }
  return true;
}

constexpr uint32_t kPiece = 1u << 30;  // the primitives take 32-bit lengths

int RunDigest(const Options& options) {
  if (options.positional.empty() || options.positional.size() > 2) {
    ReportError("usage: ombrel digest md5|sha1 [IN]");
    return kExitUsage;
  }
  const std::string& algorithm = options.positional[0];
  if (algorithm != "md5" && algorithm != "sha1") {
    ReportError("unknown digest " + algorithm + " (md5 or sha1)");
    return kExitUsage;
  }
  DSizedMemoryBlock input;
  if (!ReadInput(options.positional.size() > 1 ? options.positional[1] : "-", &input))
    return kExitFailure;
  const uint8_t* data = input.Data();
  const uint64_t size = input.Size();

  unsigned char digest[20];
  size_t digestLength;
  if (algorithm == "md5") {
    AAD md5;
    for (uint64_t done = 0; done < size; done += kPiece)
      md5.Update(data + done, static_cast<uint32_t>(size - done < kPiece ? size - done : kPiece));
    std::memcpy(digest, md5.Get(), 16);
    digestLength = 16;
  } else {
    SHA1 sha1;
    sha1.Init();
    for (uint64_t done = 0; done < size; done += kPiece)
      sha1.Update(data + done, static_cast<uint32_t>(size - done < kPiece ? size - done : kPiece));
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
  if (algorithm != "rc4" && algorithm != "aes") {
    ReportError("unknown cipher " + algorithm + " (rc4 or aes)");
    return kExitUsage;
  }
  SecretBytes key;
  if (!HexOption(options, "key", &key.bytes)) return kExitUsage;
  const bool aes = algorithm == "aes";
  if (aes ? (key.bytes.size() != 16 && key.bytes.size() != 24 && key.bytes.size() != 32)
          : (key.bytes.empty() || key.bytes.size() > 256)) {
    ReportError(aes ? "an AES key has 16, 24 or 32 bytes" : "an RC4 key has 1 to 256 bytes");
    return kExitUsage;
  }

  DSizedMemoryBlock input;
  if (!ReadInput(options.positional.size() > 1 ? options.positional[1] : "-", &input))
    return kExitFailure;
  uint8_t* data = input.Data();
  const uint64_t size = input.Size();

  if (aes) {
    // The cipher leaves a trailing partial block as it is, which would pass
    // plaintext through: refuse such input instead.
    if (size % 16 != 0) {
      ReportError("AES input must be a whole number of 16-byte blocks (no padding is applied)");
      return kExitFailure;
    }
    AAE* cipher = new AAE;  // about 18 KB of tables: keep it off the stack
    if (!cipher) {
      ReportError("out of memory");
      return kExitFailure;
    }
    cipher->SetKey(key.bytes.data(), static_cast<uint32_t>(8 * key.bytes.size()));
    const bool decrypt = options.Has("decrypt");
    for (uint64_t done = 0; done < size; done += kPiece) {
      const uint32_t piece = static_cast<uint32_t>(size - done < kPiece ? size - done : kPiece);
      if (decrypt)
        cipher->Decrypt(data + done, piece);
      else
        cipher->Encrypt(data + done, piece);
    }
    ombrel::WipeSecret(cipher, sizeof(AAE));
    delete cipher;
  } else {
    AAC rc4;
    rc4.Init(key.bytes.data(), static_cast<uint32_t>(key.bytes.size()));
    for (uint64_t done = 0; done < size; done += kPiece)
      rc4.Process(data + done, data + done,
                  static_cast<uint32_t>(size - done < kPiece ? size - done : kPiece));
    ombrel::WipeObject(rc4);
  }
  return WriteOutput(options.positional.size() > 2 ? options.positional[2] : "-", data, size)
             ? kExitOk
             : kExitFailure;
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
  const int64_t mode = options.GetInt("mode", 0, &ok);
  if (!ok) return kExitUsage;
  if (permissions < INT32_MIN || permissions > UINT32_MAX) {
    ReportError("--permissions must fit in 32 bits");
    return kExitUsage;
  }
  if (revision < 2 || revision > 4) {
    ReportError("--revision must be 2, 3 or 4");
    return kExitUsage;
  }
  if (keyLength < 1 || keyLength > 16) {
    ReportError("--key-length must be 1 to 16 bytes");
    return kExitUsage;
  }
  if (mode < 0 || mode > 2) {
    ReportError("--mode must be 0, 1 or 2");
    return kExitUsage;
  }

  SecretBytes password;
  const std::string text = options.Get("password");
  password.bytes.assign(text.begin(), text.end());
  unsigned char fileKey[16];
  const uint32_t result =
      PDF_CheckPassword(reinterpret_cast<const char*>(password.bytes.data()),
                        static_cast<uint32_t>(password.bytes.size()), ownerValue.data(), 32,
                        userValue.data(), 32, static_cast<uint32_t>(permissions), id.data(),
                        static_cast<uint32_t>(id.size()), static_cast<uint32_t>(revision), fileKey,
                        static_cast<uint32_t>(keyLength), static_cast<uint32_t>(mode), 1);
  if (result == 0)
    printf("none\n");
  else
    printf("%s %s\n", result == 2 ? "owner" : "user", Hex(fileKey, keyLength).c_str());
  ombrel::WipeObject(fileKey);
  return kExitOk;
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
     "--revision R --key-length N [--mode 0|1|2]"});

}  // namespace
