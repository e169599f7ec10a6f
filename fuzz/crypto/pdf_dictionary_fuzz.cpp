// The encryption dictionary reader on arbitrary text, then, for what it
// accepts, the password check and one object through the crypt method the
// dictionary names. The input is copied into a buffer of exactly its size so
// that any read past the text is caught.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ombrel/pdf_encryption.h"

namespace pdf = ombrel::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  if (size) memcpy(text.get(), data, size);

  pdf::EncryptionDictionary dictionary;
  std::string reason;
  if (pdf::ReadEncryptionDictionary(text.get(), size, &dictionary, &reason) !=
      pdf::DictionaryStatus::kOk) {
    if (reason.empty()) __builtin_trap();  // every refusal names its cause
    return 0;
  }
  const unsigned char id[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  pdf::FileKey key;
  bool permsMatch = true;
  // The empty user password: the common case of a file that opens without one.
  pdf::PasswordMatch match = pdf::CheckPassword(dictionary, id, sizeof id, "", 0, &key, &permsMatch);
  if (match == pdf::PasswordMatch::kNone) {
    // Give the object step a key of the dictionary's length all the same.
    key.length = dictionary.keyLength <= sizeof key.bytes ? dictionary.keyLength : 0;
    memset(key.bytes, 0x5a, sizeof key.bytes);
  }
  // The dictionary's own text as an object's data: any length, any padding.
  size_t length = size < 4096 ? size : 4096;
  std::unique_ptr<unsigned char[]> output(new unsigned char[length + pdf::kCryptOverhead]);
  size_t outputLength = 0;
  pdf::DecryptObject(dictionary, key, 7, 0, pdf::ObjectData::kStream, data, length, output.get(),
                     &outputLength);
  if (outputLength > length) __builtin_trap();
  pdf::EncryptObject(dictionary, key, 7, 0, pdf::ObjectData::kString, data, length, output.get(),
                     &outputLength);
  if (outputLength > length + pdf::kCryptOverhead) __builtin_trap();
  return 0;
}
