// The standard security handler over whole encryption dictionaries: files
// qpdf encrypts (every revision) open with our keys and decrypt to what qpdf
// decrypts; files we encrypt with dictionaries we made open in qpdf with
// either password; SASLprep; hostile dictionaries and damaged AES data.
#include "ombrel/pdf_encryption.h"

#include <cstring>
#include <memory>

#include "crypto/pdf_password_hash.h"
#include "crypto/pdf_security.h"
#include "crypto_test_util.h"
#include "damage_recorder.h"
#include "ombrel/crypto.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::Hex;
using ombrel::pdf::CryptMethod;
using ombrel::pdf::CryptStatus;
using ombrel::pdf::DictionaryStatus;
using ombrel::pdf::EncryptionDictionary;
using ombrel::pdf::FileKey;
using ombrel::pdf::ObjectData;
using ombrel::pdf::PasswordMatch;

const char kTitle[] = "Quarterly figures, draft 7";
const char kContent[] = "BT /F1 12 Tf 10 10 Td (Encrypted page) Tj ET";

DictionaryStatus Read(const std::string& text, EncryptionDictionary* d, std::string* reason) {
  return ombrel::pdf::ReadEncryptionDictionary(text.data(), text.size(), d, reason);
}

PasswordMatch Check(const EncryptionDictionary& d, const Bytes& id, const std::string& password,
                    Bytes* key = nullptr, bool* permsMatch = nullptr) {
  FileKey fileKey;
  const PasswordMatch match = ombrel::pdf::CheckPassword(
      d, id.data(), id.size(), password.data(), password.size(), &fileKey, permsMatch);
  if (key) key->assign(fileKey.bytes, fileKey.bytes + fileKey.length);
  return match;
}

Bytes Crypt(bool encrypt, const EncryptionDictionary& d, const Bytes& key, uint32_t object,
            ObjectData kind, const Bytes& data, CryptStatus* status = nullptr) {
  FileKey fileKey;
  std::memcpy(fileKey.bytes, key.data(), key.size());
  fileKey.length = static_cast<uint32_t>(key.size());
  // Exactly the room each direction asks for, so that the sanitizer build
  // sees a write past it.
  std::unique_ptr<unsigned char[]> out(
      new unsigned char[data.size() + (encrypt ? ombrel::pdf::kCryptOverhead : 0)]);
  size_t length = 12345;
  const auto crypt = encrypt ? ombrel::pdf::EncryptObject : ombrel::pdf::DecryptObject;
  const CryptStatus s =
      crypt(d, fileKey, object, 0, kind, data.data(), data.size(), out.get(), &length);
  if (status) *status = s;
  return Bytes(out.get(), out.get() + length);
}

// After `marker` at or after `from`: the decimal number that follows.
long NumberAfter(const std::string& text, const std::string& marker, size_t from = 0) {
  const size_t at = text.find(marker, from);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + marker.size(), nullptr, 10);
}

// The number of the object whose body holds position `at`.
long ObjectAround(const std::string& text, size_t at) {
  const size_t obj = text.rfind(" 0 obj", at);
  if (obj == std::string::npos) return -1;
  const size_t line = text.rfind('\n', obj);
  return std::strtol(text.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10);
}

// What a PDF file holds of the title string and the one content stream.
struct FileObjects {
  std::string title;  // the bytes of the string (hexadecimal or literal)
  long titleObject = -1;
  Bytes stream;
  long streamObject = -1;
};

bool FindObjects(const std::string& text, FileObjects* found) {
  const size_t title = text.find("/Title ");
  if (title == std::string::npos) return false;
  found->titleObject = ObjectAround(text, title);
  size_t at = text.find_first_not_of(' ', title + 7);
  if (text[at] == '<') {
    const size_t end = text.find('>', at);
    const Bytes bytes = FromHex(text.substr(at + 1, end - at - 1));
    found->title.assign(bytes.begin(), bytes.end());
  } else {
    const size_t end = text.find(')', at);  // the test's titles hold no parentheses
    found->title = text.substr(at + 1, end - at - 1);
  }
  const size_t stream = text.find("stream\n");
  if (stream == std::string::npos) return false;
  found->streamObject = ObjectAround(text, stream);
  const size_t objectStart = text.rfind(" 0 obj", stream);
  const long length = NumberAfter(text, "/Length ", objectStart);
  const size_t data = stream + 7;
  if (length < 0 || data + static_cast<size_t>(length) > text.size()) return false;
  found->stream.assign(text.begin() + static_cast<std::ptrdiff_t>(data),
                       text.begin() + static_cast<std::ptrdiff_t>(data + length));
  return found->titleObject > 0 && found->streamObject > 0;
}

std::string PlainPdf() {
  return crypto_test::SimplePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
       std::string("<< /Title (") + kTitle + ") >>",
       "<< /Length " + std::to_string(strlen(kContent)) + " >>\nstream\n" + kContent +
           "\nendstream",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>"},
      "/Info 3 0 R");
}

struct QpdfCase {
  const char* args;
  uint32_t V, R, keyLength;
  CryptMethod method;
  bool encryptMetadata;
  const char* user;  // the owner password is "own"
};

TEST(PdfEncryption, QpdfFilesOpenAndDecrypt) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  const QpdfCase cases[] = {
      {"usr own 40", 1, 2, 5, CryptMethod::kRC4, true, "usr"},
      {"usr own 128 --use-aes=n", 2, 3, 16, CryptMethod::kRC4, true, "usr"},
      {"usr own 128 --use-aes=n --force-V4", 4, 4, 16, CryptMethod::kRC4, true, "usr"},
      {"usr own 128 --use-aes=y", 4, 4, 16, CryptMethod::kAESV2, true, "usr"},
      {"usr own 128 --use-aes=y --cleartext-metadata", 4, 4, 16, CryptMethod::kAESV2, false,
       "usr"},
      {"usr own 256 --force-R5", 5, 5, 32, CryptMethod::kAESV3, true, "usr"},
      {"usr own 256", 5, 6, 32, CryptMethod::kAESV3, true, "usr"},
      {"usr own 256 --cleartext-metadata", 5, 6, 32, CryptMethod::kAESV3, false, "usr"},
      {"'Gr\xC3\xBC\xC3\x9F Gott' own 256", 5, 6, 32, CryptMethod::kAESV3, true,
       "Gr\xC3\xBC\xC3\x9F Gott"},
  };
  for (const QpdfCase& c : cases) {
    SCOPED_TRACE(c.args);
    ombrel_test::TempDir dir;
    const std::string plain = dir.Path("plain.pdf"), encrypted = dir.Path("encrypted.pdf"),
                      decrypted = dir.Path("decrypted.pdf");
    ASSERT_TRUE(ombrel_test::WriteFile(plain, ombrel_test::ToBytes(PlainPdf())));
    const std::string keep = " --object-streams=disable --compress-streams=n ";
    ASSERT_EQ(crypto_test::RunQpdf("--allow-weak-crypto" + keep + "--encrypt " + c.args + " -- " +
                                   plain + " " + encrypted),
              0);
    const std::string password = std::string(" '--password=") + c.user + "' ";
    ASSERT_EQ(crypto_test::RunQpdf("--decrypt" + keep + password + encrypted + " " + decrypted), 0);
    Bytes file, report, dictionaryText, plainFile;
    ASSERT_TRUE(ombrel_test::ReadFile(encrypted, &file));
    ASSERT_TRUE(ombrel_test::ReadFile(decrypted, &plainFile));
    const std::string text = ombrel_test::ToString(file);
    const long encryptObject = NumberAfter(text, "/Encrypt ", text.rfind("trailer"));
    ASSERT_GT(encryptObject, 0);
    ASSERT_EQ(ombrel_test::RunCommand("qpdf --show-object=" + std::to_string(encryptObject) +
                                          password + encrypted,
                                      {}, &dictionaryText),
              0);
    ASSERT_EQ(ombrel_test::RunCommand("qpdf --show-encryption-key --show-encryption" + password +
                                          encrypted,
                                      {}, &report),
              0);
    const std::string reportText = ombrel_test::ToString(report);
    const size_t keyAt = reportText.find("Encryption key = ");
    ASSERT_NE(keyAt, std::string::npos);
    const std::string qpdfKey = reportText.substr(keyAt + 17, 2 * c.keyLength);
    const size_t idAt = text.find("/ID [", text.rfind("trailer"));
    ASSERT_NE(idAt, std::string::npos);
    const size_t idStart = text.find('<', idAt) + 1;
    const Bytes id = FromHex(text.substr(idStart, text.find('>', idStart) - idStart));

    EncryptionDictionary d;
    std::string reason;
    ASSERT_EQ(Read(ombrel_test::ToString(dictionaryText), &d, &reason), DictionaryStatus::kOk)
        << reason;
    EXPECT_EQ(d.V, c.V);
    EXPECT_EQ(d.R, c.R);
    EXPECT_EQ(d.keyLength, c.keyLength);
    EXPECT_EQ(d.streams, c.method);
    EXPECT_EQ(d.strings, c.method);
    EXPECT_EQ(d.encryptMetadata, c.encryptMetadata);

    Bytes key;
    bool permsMatch = false;
    EXPECT_EQ(Check(d, id, c.user, &key, &permsMatch), PasswordMatch::kUser);
    EXPECT_TRUE(permsMatch);
    EXPECT_EQ(Hex(key), qpdfKey);
    EXPECT_EQ(Check(d, id, "own", &key), PasswordMatch::kOwner);
    EXPECT_EQ(Hex(key), qpdfKey);
    EXPECT_EQ(Check(d, id, "nope"), PasswordMatch::kNone);
    EXPECT_EQ(Check(d, id, ""), PasswordMatch::kNone);

    FileObjects theirs, ours;
    ASSERT_TRUE(FindObjects(text, &ours));
    ASSERT_TRUE(FindObjects(ombrel_test::ToString(plainFile), &theirs));
    CryptStatus status;
    const Bytes title = Crypt(false, d, key, static_cast<uint32_t>(ours.titleObject),
                              ObjectData::kString, ombrel_test::ToBytes(ours.title), &status);
    EXPECT_EQ(status, CryptStatus::kOk);
    EXPECT_EQ(ombrel_test::ToString(title), theirs.title);
    EXPECT_EQ(theirs.title, kTitle);
    const Bytes stream = Crypt(false, d, key, static_cast<uint32_t>(ours.streamObject),
                               ObjectData::kStream, ours.stream, &status);
    EXPECT_EQ(status, CryptStatus::kOk);
    EXPECT_EQ(stream, theirs.stream);
    EXPECT_EQ(ombrel_test::ToString(theirs.stream), kContent);
  }
}

struct OwnCase {
  uint32_t revision, bits;
  bool encryptMetadata;
};

// A file of ours: the title and the content stream encrypted under a new
// dictionary (object 6).
std::string EncryptedPdf(const EncryptionDictionary& d, const Bytes& key, const Bytes& id) {
  const Bytes title = Crypt(true, d, key, 3, ObjectData::kString, ombrel_test::ToBytes(kTitle));
  const Bytes stream = Crypt(true, d, key, 4, ObjectData::kStream, ombrel_test::ToBytes(kContent));
  return crypto_test::SimplePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
       "<< /Title <" + Hex(title) + "> >>",
       "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" +
           ombrel_test::ToString(stream) + "\nendstream",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
       ombrel::pdf::WriteEncryptionDictionary(d)},
      "/Info 3 0 R /Encrypt 6 0 R /ID [<" + Hex(id) + "> <" + Hex(id) + ">]");
}

TEST(PdfEncryption, OurDictionariesOpenInQpdf) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  const Bytes id = ombrel_test::RandomBytes(16, 31);
  const OwnCase cases[] = {{2, 40, true},  {3, 128, true}, {4, 128, true},
                           {4, 128, false}, {6, 256, true}, {6, 256, false}};
  for (const OwnCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "revision " << c.revision << ", " << c.bits << " bits"
                                      << (c.encryptMetadata ? "" : ", clear metadata"));
    ombrel::pdf::NewEncryptionRequest request;
    request.revision = c.revision;
    request.keyBits = c.bits;
    request.userPassword = "usr";
    request.ownerPassword = "own";
    request.permissions = static_cast<uint32_t>(-1852);
    request.encryptMetadata = c.encryptMetadata;
    EncryptionDictionary d;
    FileKey fileKey;
    std::string reason;
    ASSERT_TRUE(ombrel::pdf::NewEncryption(request, id.data(), id.size(), &d, &fileKey, &reason))
        << reason;
    const Bytes key(fileKey.bytes, fileKey.bytes + fileKey.length);
    EXPECT_EQ(key.size(), c.bits / 8);

    // What we write reads back as the same dictionary, and opens.
    EncryptionDictionary again;
    ASSERT_EQ(Read(ombrel::pdf::WriteEncryptionDictionary(d), &again, &reason),
              DictionaryStatus::kOk)
        << reason;
    EXPECT_EQ(ombrel::pdf::WriteEncryptionDictionary(again),
              ombrel::pdf::WriteEncryptionDictionary(d));
    Bytes checked;
    EXPECT_EQ(Check(again, id, "usr", &checked), PasswordMatch::kUser);
    EXPECT_EQ(checked, key);
    EXPECT_EQ(Check(again, id, "own", &checked), PasswordMatch::kOwner);
    EXPECT_EQ(checked, key);

    ombrel_test::TempDir dir;
    const std::string file = dir.Path("ours.pdf"), decrypted = dir.Path("decrypted.pdf");
    ASSERT_TRUE(ombrel_test::WriteFile(file, ombrel_test::ToBytes(EncryptedPdf(d, key, id))));
    EXPECT_EQ(crypto_test::RunQpdf("--check --password=usr " + file), 0);
    EXPECT_EQ(crypto_test::RunQpdf("--check --password=own " + file), 0);
    EXPECT_NE(crypto_test::RunQpdf("--check --password=nope " + file), 0);
    Bytes report;
    ombrel_test::RunCommand("qpdf --show-encryption-key --show-encryption --password=own " + file,
                            {}, &report);
    EXPECT_NE(ombrel_test::ToString(report).find("Encryption key = " + Hex(key)),
              std::string::npos);
    ASSERT_EQ(crypto_test::RunQpdf("--decrypt --object-streams=disable --compress-streams=n "
                                   "--password=usr " +
                                   file + " " + decrypted),
              0);
    Bytes plain;
    ASSERT_TRUE(ombrel_test::ReadFile(decrypted, &plain));
    FileObjects objects;
    ASSERT_TRUE(FindObjects(ombrel_test::ToString(plain), &objects));
    EXPECT_EQ(objects.title, kTitle);
    EXPECT_EQ(ombrel_test::ToString(objects.stream), kContent);
  }
}

TEST(PdfEncryption, NewEncryptionRefusesWhatCannotBe) {
  const Bytes id(16, 7);
  const struct {
    uint32_t revision, bits;
    bool encryptMetadata;
    const char* user;
  } cases[] = {{1, 40, true, "u"},   {5, 256, true, "u"},   {2, 128, true, "u"},
               {3, 36, true, "u"},   {3, 44, true, "u"},    {3, 136, true, "u"},
               {4, 40, true, "u"},   {6, 128, true, "u"},   {3, 128, false, "u"},
               {6, 256, true, "\x07"}, {6, 256, true, "\xC3("}};
  for (const auto& c : cases) {
    ombrel::pdf::NewEncryptionRequest request;
    request.revision = c.revision;
    request.keyBits = c.bits;
    request.userPassword = c.user;
    request.encryptMetadata = c.encryptMetadata;
    EncryptionDictionary d;
    FileKey key;
    std::string reason;
    EXPECT_FALSE(ombrel::pdf::NewEncryption(request, id.data(), id.size(), &d, &key, &reason))
        << c.revision << " " << c.bits;
    EXPECT_FALSE(reason.empty());
  }
}

TEST(PdfEncryption, SaslPrepCases) {
  // RFC 4013, section 3, and one case per mapping or check.
  const struct {
    const char* input;
    bool stored;
    const char* output;  // null: refused
  } cases[] = {
      {"I\xC2\xADX", true, "IX"},           // soft hyphen mapped to nothing
      {"user", true, "user"},
      {"USER", true, "USER"},               // no case folding
      {"\xC2\xAA", true, "a"},              // feminine ordinal indicator, NFKC
      {"\xE2\x85\xA8", true, "IX"},         // Roman numeral nine, NFKC
      {"\x07", true, nullptr},              // a control character
      {"\xD8\xA7" "1", true, nullptr},      // right-to-left, then a digit
      {"a\xC2\xA0" "b", true, "a b"},       // no-break space to space
      {"\xEF\xAC\x81", true, "fi"},         // the fi ligature
      {"e\xCC\x81", true, "\xC3\xA9"},      // composed by NFKC
      {"\xC8\xA1", false, "\xC8\xA1"},      // unassigned in Unicode 3.2: a query keeps it
      {"\xC8\xA1", true, nullptr},          // a stored string refuses it
      {"\xC3", true, nullptr},              // not UTF-8
      {"\xED\xA0\x80", true, nullptr},      // a surrogate
      {"\xC0\xAF", true, nullptr},          // an overlong form
  };
  for (const auto& c : cases) {
    std::string prepared, reason;
    const bool ok = ombrel::pdf::SaslPrep(c.input, c.stored, &prepared, &reason);
    EXPECT_EQ(ok, c.output != nullptr) << Hex(ombrel_test::ToBytes(c.input));
    if (ok && c.output) {
      EXPECT_EQ(prepared, c.output) << Hex(ombrel_test::ToBytes(c.input));
    }
    if (!ok) {
      EXPECT_FALSE(reason.empty());
    }
  }
}

TEST(PdfEncryption, PreparedPasswordsMatchTheirMappedForms) {
  // An ordinal indicator and a soft hyphen, as in a real file's password:
  // the password is the same as its prepared form, for both roles.
  const Bytes id(16, 9);
  ombrel::pdf::NewEncryptionRequest request;
  request.revision = 6;
  request.keyBits = 256;
  request.userPassword = "N\xC2\xBA" "1-pa\xC2\xADss";
  request.ownerPassword = "\xE2\x85\xA8";
  EncryptionDictionary d;
  FileKey key;
  std::string reason;
  ASSERT_TRUE(ombrel::pdf::NewEncryption(request, id.data(), id.size(), &d, &key, &reason));
  EXPECT_EQ(Check(d, id, "No1-pass"), PasswordMatch::kUser);
  EXPECT_EQ(Check(d, id, request.userPassword), PasswordMatch::kUser);
  EXPECT_EQ(Check(d, id, "IX"), PasswordMatch::kOwner);
  EXPECT_EQ(Check(d, id, "No1-pa-ss"), PasswordMatch::kNone);
  // Passwords are cut to 127 bytes.
  request.userPassword = std::string(127, 'p');
  ASSERT_TRUE(ombrel::pdf::NewEncryption(request, id.data(), id.size(), &d, &key, &reason));
  EXPECT_EQ(Check(d, id, std::string(127, 'p') + "extra"), PasswordMatch::kUser);
  EXPECT_EQ(Check(d, id, std::string(126, 'p')), PasswordMatch::kNone);
}

TEST(PdfEncryption, PermsMismatchIsAWarning) {
  const Bytes id(16, 11);
  ombrel::pdf::NewEncryptionRequest request;
  request.userPassword = "u";
  request.ownerPassword = "o";
  EncryptionDictionary d;
  FileKey key;
  std::string reason;
  ASSERT_TRUE(ombrel::pdf::NewEncryption(request, id.data(), id.size(), &d, &key, &reason));
  bool permsMatch = false;
  EXPECT_EQ(Check(d, id, "u", nullptr, &permsMatch), PasswordMatch::kUser);
  EXPECT_TRUE(permsMatch);
  d.P ^= 1u << 3;  // the dictionary's P no longer agrees with /Perms
  Bytes opened;
  {
    ombrel_test::DamageRecorder recorder;
    EXPECT_EQ(Check(d, id, "o", &opened, &permsMatch), PasswordMatch::kOwner);
    EXPECT_FALSE(permsMatch);
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Records()[0].severity, ombrel::DamageSeverity::kRecovered);
  }
  EXPECT_EQ(opened, Bytes(key.bytes, key.bytes + 32));
  d.P ^= 1u << 3;
  d.encryptMetadata = false;
  EXPECT_EQ(Check(d, id, "u", nullptr, &permsMatch), PasswordMatch::kUser);
  EXPECT_FALSE(permsMatch);
}

TEST(PdfEncryption, ShortRevisionThreeKeysAcceptBothOwnerForms) {
  // With keys under 16 bytes the standard rehashes all 16 bytes of the
  // owner's digest, qpdf only the key's bytes: a reader accepts both. The
  // second form is made here with the plain primitives.
  const Bytes id = ombrel_test::RandomBytes(16, 12);
  const uint32_t n = 5;
  unsigned char padded[32], k[16], O[32];
  __PDF_Pad("own", 3, padded);
  AAD md5;
  md5.Update(padded, 32);
  std::memcpy(k, md5.Get(), 16);
  for (int round = 0; round < 50; ++round) {
    md5.Init();
    md5.Update(k, n);
    std::memcpy(k, md5.Get(), 16);
  }
  __PDF_Pad("usr", 3, O);
  for (uint32_t mask = 0; mask <= 19; ++mask) {
    unsigned char masked[16];
    for (uint32_t j = 0; j < n; ++j) masked[j] = static_cast<unsigned char>(k[j] ^ mask);
    AAC rc4;
    rc4.Init(masked, n);
    rc4.Process(O, O, 32);
  }
  ombrel::pdf::NewEncryptionRequest request;
  request.revision = 3;
  request.keyBits = 40;
  request.userPassword = "usr";
  request.ownerPassword = "own";
  EncryptionDictionary standard;
  FileKey key;
  std::string reason;
  ASSERT_TRUE(ombrel::pdf::NewEncryption(request, id.data(), id.size(), &standard, &key, &reason));
  EncryptionDictionary other = standard;
  other.O.assign(reinterpret_cast<char*>(O), 32);
  unsigned char U[32], otherKey[16];
  ombrel::PDF_ComputeUserValue("usr", 3, O, 32, U, standard.P, id.data(), 16, 3, otherKey, n, 1,
                               ombrel::KeyRehash::kKeyBytes);
  other.U.assign(reinterpret_cast<char*>(U), 32);
  EXPECT_NE(Hex(ombrel_test::ToBytes(other.O)), Hex(ombrel_test::ToBytes(standard.O)));
  for (const EncryptionDictionary* d : {&standard, &other}) {
    Bytes userKey, ownerKey;
    EXPECT_EQ(Check(*d, id, "usr", &userKey), PasswordMatch::kUser);
    EXPECT_EQ(Check(*d, id, "own", &ownerKey), PasswordMatch::kOwner);
    EXPECT_EQ(ownerKey, userKey);
  }
}

const char kGoodR4[] =
    "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /AuthEvent /DocOpen "
    "/CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF "
    "/O <0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20> "
    "/U (0123456789abcdef0123456789abcdef) /P -1028 >>";

std::string Hex48() { return "<" + std::string(96, 'a') + ">"; }
std::string Hex32() { return "<" + std::string(64, 'b') + ">"; }
std::string R6(const std::string& o, const std::string& u, const std::string& oe,
               const std::string& ue, const std::string& perms, const std::string& more = "") {
  return "<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 >> >> "
         "/StmF /StdCF /StrF /StdCF /O " + o + " /U " + u + " /OE " + oe + " /UE " + ue +
         " /Perms " + perms + " /P -4" + more + " >>";
}

TEST(PdfEncryption, DictionariesRead) {
  EncryptionDictionary d;
  std::string reason;
  ASSERT_EQ(Read(kGoodR4, &d, &reason), DictionaryStatus::kOk) << reason;
  EXPECT_EQ(d.P, static_cast<uint32_t>(-1028));
  EXPECT_EQ(d.U, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(d.O.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(d.O[31]), 0x20);
  EXPECT_EQ(d.embeddedFiles, CryptMethod::kAESV2);  // /EFF follows /StmF

  // The forms a file may hold: an object header, comments, escapes, line
  // ends in strings, names with #xx, P given unsigned, an odd hex digit.
  const std::string wrapped =
      "12 0 obj % the encryption dictionary\r\n<</Filter/Standard/V 2/R 3/Length 128"
      "/O (\\050\\051\\\\\\r\\n\\t\\b\\f\\(\\)\\q\\\r\nabcdefghijklmnopqrstuvw)"
      "/U <61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F 8>"
      "/P 4294963196/#45ncryptMetadata true /Extra [1 2.5 -3 null (a(b)c) <<>> 5 0 R]>>\nendobj\n";
  ASSERT_EQ(Read(wrapped, &d, &reason), DictionaryStatus::kOk) << reason;
  EXPECT_EQ(d.O, std::string("()\\\r\n\t\b\f()q") + "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(d.U.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(d.U.back()), 0x80);
  EXPECT_EQ(d.P, 4294963196u);
  EXPECT_EQ(d.keyLength, 16u);
  // A line end inside a literal string is a line feed, whatever its form.
  const std::string lineEnds = std::string(kGoodR4).replace(
      std::string(kGoodR4).find("(0123"), 34, "(0123456789abcdef0123456789abcd\r\n\r)");
  ASSERT_EQ(Read(lineEnds, &d, &reason), DictionaryStatus::kOk) << reason;
  EXPECT_EQ(d.U, "0123456789abcdef0123456789abcd\n\n");
}

TEST(PdfEncryption, HostileDictionariesRefused) {
  const std::string good(kGoodR4);
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const struct {
    std::string text;
    DictionaryStatus status;
  } cases[] = {
      {"", DictionaryStatus::kSyntax},
      {"[1 2 3]", DictionaryStatus::kSyntax},
      {"<< /Filter /Standard", DictionaryStatus::kSyntax},
      {with("/P -1028", "/P -1028 /Deep " + deep), DictionaryStatus::kSyntax},
      {with("cdef) /P", "cdef /P"), DictionaryStatus::kSyntax},  // a string not closed
      {with("<0102", "<01G2"), DictionaryStatus::kSyntax},
      {good + " trailing", DictionaryStatus::kSyntax},
      {with("/Filter /Standard", "/Filter /Adobe.PubSec"), DictionaryStatus::kNotStandard},
      {with("/Filter /Standard", ""), DictionaryStatus::kMissingEntry},
      {with("/R 4", ""), DictionaryStatus::kMissingEntry},
      {with("/P -1028", ""), DictionaryStatus::kMissingEntry},
      {with("/P -1028", "/P (x)"), DictionaryStatus::kMissingEntry},
      {with("/P -1028", "/P 4294967296"), DictionaryStatus::kBadValue},
      {with("/P -1028", "/P 99999999999999999999999"), DictionaryStatus::kBadValue},
      {with("/O <0102", "/O 5 0 R /X <0102"), DictionaryStatus::kMissingEntry},
      {with("1F20>", "1F>"), DictionaryStatus::kBadValue},             // O of 31 bytes
      {with("cdef) /P", "cde) /P"), DictionaryStatus::kBadValue},      // U of 31 bytes
      {with("/V 4 /R 4", "/V 3 /R 3"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4", "/V 5 /R 4"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4", "/V 4 /R 6"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4", "/V 2 /R 2"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4", "/V 0 /R 2"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4", "/V 9 /R 4"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4", "/V 4 /R 7"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4 /Length 128", "/V 2 /R 3 /Length 41"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4 /Length 128", "/V 2 /R 3 /Length 256"), DictionaryStatus::kBadValue},
      {with("/V 4 /R 4 /Length 128", "/V 2 /R 3 /Length 4096"), DictionaryStatus::kBadValue},
      {with("/CFM /AESV2", "/CFM /AESV3"), DictionaryStatus::kBadValue},
      {with("/CFM /AESV2", "/CFM /Rot13"), DictionaryStatus::kBadValue},
      {with("/CFM /AESV2", "/CFM /None"), DictionaryStatus::kBadValue},
      {with("/CFM /AESV2 /Length 16", "/CFM /V2 /Length 3"), DictionaryStatus::kBadValue},
      {with("/StmF /StdCF", "/StmF /Missing"), DictionaryStatus::kMissingEntry},
      {with("/StmF /StdCF", "/StmF (StdCF)"), DictionaryStatus::kMissingEntry},
      {R6(Hex48(), Hex48(), Hex32(), Hex32(), "<" + std::string(32, 'c') + ">"),
       DictionaryStatus::kOk},
      {R6("<" + std::string(94, 'a') + ">", Hex48(), Hex32(), Hex32(), "<" + std::string(32, 'c') + ">"),
       DictionaryStatus::kBadValue},
      {R6(Hex48(), Hex32(), Hex32(), Hex32(), "<" + std::string(32, 'c') + ">"),
       DictionaryStatus::kBadValue},
      {R6(Hex48(), Hex48(), "<00>", Hex32(), "<" + std::string(32, 'c') + ">"),
       DictionaryStatus::kBadValue},
      {R6(Hex48(), Hex48(), Hex32(), "()", "<" + std::string(32, 'c') + ">"),
       DictionaryStatus::kBadValue},
      {R6(Hex48(), Hex48(), Hex32(), Hex32(), "<" + std::string(30, 'c') + ">"),
       DictionaryStatus::kBadValue},
      {R6(Hex48(), Hex48(), Hex32(), Hex32(), "/Perms"), DictionaryStatus::kMissingEntry},
      {R6(Hex48(), Hex48(), Hex32(), Hex32(), "<" + std::string(32, 'c') + ">",
          " /CF << /StdCF << /CFM /AESV2 >> >>"),
       DictionaryStatus::kBadValue},
  };
  for (const auto& c : cases) {
    EncryptionDictionary d;
    d.V = 77;  // left alone on failure
    std::string reason;
    const DictionaryStatus status = Read(c.text, &d, &reason);
    EXPECT_EQ(status, c.status) << c.text.substr(0, 300) << ": " << reason;
    if (status != DictionaryStatus::kOk) {
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(d.V, 77u);
    }
  }
  // Every cut of a good dictionary is refused (the sanitizer build sees any
  // read past the cut), and no cut reads as a dictionary.
  for (const std::string& text : {good, R6(Hex48(), Hex48(), Hex32(), Hex32(), "<" + std::string(32, 'c') + ">")}) {
    for (size_t cut = 0; cut < text.size(); ++cut) {
      std::unique_ptr<char[]> exact(new char[cut]);
      std::memcpy(exact.get(), text.data(), cut);
      EncryptionDictionary d;
      std::string reason;
      EXPECT_NE(ombrel::pdf::ReadEncryptionDictionary(exact.get(), cut, &d, &reason),
                DictionaryStatus::kOk)
          << cut;
    }
  }
  // A dictionary built by a host goes through the same checks: nothing
  // matches a refused one.
  EncryptionDictionary d;
  std::string reason;
  ASSERT_EQ(Read(good, &d, &reason), DictionaryStatus::kOk);
  d.O.resize(10);
  EXPECT_EQ(ombrel::pdf::CheckEncryptionDictionary(d, &reason), DictionaryStatus::kBadValue);
  EXPECT_EQ(Check(d, Bytes(16, 0), "x"), PasswordMatch::kNone);
}

TEST(PdfEncryption, ObjectsRoundTripInEveryMethod) {
  EncryptionDictionary d;
  const Bytes rc4Key = ombrel_test::RandomBytes(16, 40), aesKey = ombrel_test::RandomBytes(32, 41);
  const struct {
    CryptMethod method;
    const Bytes& key;
  } methods[] = {{CryptMethod::kIdentity, rc4Key},
                 {CryptMethod::kRC4, rc4Key},
                 {CryptMethod::kAESV2, rc4Key},
                 {CryptMethod::kAESV3, aesKey}};
  const bool aes[] = {false, false, true, true};
  for (size_t m = 0; m < 4; ++m) {
    d.strings = d.streams = d.embeddedFiles = methods[m].method;
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 1000}) {
      SCOPED_TRACE(::testing::Message() << "method " << m << ", length " << length);
      const Bytes plain = ombrel_test::RandomBytes(length, static_cast<uint32_t>(length));
      CryptStatus status;
      const Bytes once = Crypt(true, d, methods[m].key, 7, ObjectData::kStream, plain, &status);
      ASSERT_EQ(status, CryptStatus::kOk);
      EXPECT_EQ(once.size(), aes[m] ? 16 + (length / 16 + 1) * 16 : length);
      EXPECT_EQ(Crypt(false, d, methods[m].key, 7, ObjectData::kStream, once, &status), plain);
      EXPECT_EQ(status, CryptStatus::kOk);
      if (aes[m]) {
        // A new IV each time.
        const Bytes twice = Crypt(true, d, methods[m].key, 7, ObjectData::kStream, plain);
        EXPECT_NE(Hex(Bytes(once.begin(), once.begin() + 16)),
                  Hex(Bytes(twice.begin(), twice.begin() + 16)));
        // A key of the wrong length fails rather than reading past it.
        const Bytes wrong(methods[m].method == CryptMethod::kAESV3 ? 16 : 5, 1);
        Crypt(false, d, wrong, 7, ObjectData::kStream, once, &status);
        EXPECT_EQ(status, CryptStatus::kFailed);
      }
    }
  }
  // In place: the output may be the input buffer.
  for (CryptMethod method : {CryptMethod::kRC4, CryptMethod::kAESV2}) {
    d.strings = d.streams = method;
    const Bytes plain = ombrel_test::RandomBytes(37, 42);
    Bytes buffer = plain;
    buffer.resize(plain.size() + ombrel::pdf::kCryptOverhead);
    FileKey fileKey;
    std::memcpy(fileKey.bytes, rc4Key.data(), 16);
    fileKey.length = 16;
    size_t length = 0;
    ASSERT_EQ(ombrel::pdf::EncryptObject(d, fileKey, 3, 0, ObjectData::kString, buffer.data(),
                                         plain.size(), buffer.data(), &length),
              CryptStatus::kOk);
    EXPECT_EQ(length, method == CryptMethod::kRC4 ? 37u : 64u);
    ASSERT_EQ(ombrel::pdf::DecryptObject(d, fileKey, 3, 0, ObjectData::kString, buffer.data(),
                                         length, buffer.data(), &length),
              CryptStatus::kOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)), plain);
  }
  // RC4 and AESV2 object keys depend on the object number.
  for (CryptMethod method : {CryptMethod::kRC4, CryptMethod::kAESV2}) {
    d.strings = d.streams = method;
    const Bytes plain(48, 'x');
    const Bytes once = Crypt(true, d, rc4Key, 7, ObjectData::kString, plain);
    EXPECT_NE(Crypt(false, d, rc4Key, 8, ObjectData::kString, once), plain);
  }
}

TEST(PdfEncryption, DamagedAesDataAsReadersTakeThem) {
  EncryptionDictionary d;
  d.strings = d.streams = d.embeddedFiles = CryptMethod::kAESV3;
  const Bytes key = ombrel_test::RandomBytes(32, 50), iv = ombrel_test::RandomBytes(16, 51);
  // Ciphertext of chosen last blocks, made with the plain cipher.
  auto encrypt = [&](Bytes plain) {
    std::unique_ptr<AAE> aes(new AAE);
    aes->SetKey(key.data(), 256);
    Bytes chain = iv;
    aes->EncryptCBC(chain.data(), plain.data(), static_cast<uint32_t>(plain.size()));
    Bytes out = iv;
    out.insert(out.end(), plain.begin(), plain.end());
    return out;
  };
  Bytes body(32, 'd');
  Bytes badZero = body, badLarge = body, uneven = body;
  badZero.back() = 0;
  badLarge.back() = 17;
  uneven[28] = 9;
  uneven[29] = uneven[30] = uneven[31] = 4;
  Bytes partial = encrypt(Bytes(32, 2));
  partial.resize(partial.size() - 5);
  using ombrel::DamageSeverity;
  const struct {
    const char* name;
    Bytes data;
    Bytes expected;
    DamageSeverity severity;
    uint64_t position;  // byte of the damage in the encrypted data
  } cases[] = {
      {"shorter than the IV", Bytes(15, 1), {}, DamageSeverity::kIncomplete, 0},
      {"the IV alone", Bytes(16, 1), {}, DamageSeverity::kIncomplete, 16},
      {"pad 0", encrypt(badZero), badZero, DamageSeverity::kRecovered, 47},
      {"pad 17", encrypt(badLarge), badLarge, DamageSeverity::kRecovered, 47},
      {"uneven pad", encrypt(uneven), Bytes(uneven.begin(), uneven.end() - 4),
       DamageSeverity::kRecovered, 44},
      // The partial block is dropped; what is left still ends in padding.
      {"partial block", partial, Bytes(14, 2), DamageSeverity::kIncomplete, 32},
  };
  for (const auto& c : cases) {
    ombrel_test::DamageRecorder recorder;
    CryptStatus status;
    const Bytes out = Crypt(false, d, key, 1, ObjectData::kString, c.data, &status);
    EXPECT_EQ(status, CryptStatus::kDamaged) << c.name;
    EXPECT_EQ(Hex(out), Hex(c.expected)) << c.name;
    const auto records = recorder.Records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].codec, ombrel::damage_codec::kPdfSecurity);
    EXPECT_EQ(records[0].severity, c.severity) << c.name;
    EXPECT_EQ(records[0].place, ombrel::DamagePlace::kByte);
    EXPECT_EQ(records[0].position, c.position) << c.name;
  }
  // Good data report nothing.
  ombrel_test::DamageRecorder recorder;
  d.strings = CryptMethod::kAESV3;
  Crypt(false, d, key, 1, ObjectData::kString, Crypt(true, d, key, 1, ObjectData::kString, body));
  EXPECT_EQ(recorder.Count(), 0u);
}

TEST(PdfEncryption, PasswordHashOfRevisionFive) {
  // Revision 5 is one SHA-256 of password, salt and extra: python's hashlib
  // computes the same independently.
  OMBREL_REQUIRE_PROGRAM("python3");
  const Bytes salt = ombrel_test::RandomBytes(8, 60), extra = ombrel_test::RandomBytes(48, 61);
  unsigned char hash[32];
  ombrel::PasswordHash(5, reinterpret_cast<const unsigned char*>("secret"), 6, salt.data(),
                       extra.data(), 48, hash);
  Bytes output;
  ASSERT_EQ(ombrel_test::RunCommand(std::string(ombrel_test::Python()) +
                                        " -c 'import hashlib,sys; print(hashlib.sha256(b\"secret\"+"
                                        "bytes.fromhex(sys.argv[1])).hexdigest(),end=\"\")' " +
                                        Hex(salt) + Hex(extra),
                                    {}, &output),
            0);
  EXPECT_EQ(Hex(hash, 32), ombrel_test::ToString(output));
}

}  // namespace

namespace {

// Revision 6 hashes whose last round falls on the stopping rule's edge (the
// round's last byte equal to its number minus 32) or runs past 64 rounds;
// computed independently (Python's hashlib with an AES-128-CBC of the
// cryptography package) and checked against qpdf below.
struct HashCase {
  const char* password;
  const char* salt;
  bool withExtra;  // the 48 bytes 00 01 .. 2F, as an owner's hash has U
  const char* hash;
};
const HashCase kRevisionSixHashes[] = {
    {"usr", "0000000000000008", false,
     "57e4bc2544561eac86e9985e80fc1bfa4f8b77e9e3c9a3cd04a2afad984d1823"},  // 66 rounds, edge
    {"usr", "0000000000000000", false,
     "4194131ed508998727d05918325c8d34a301c9346cab78ea9ba281417926bcf8"},  // 69 rounds
    {"own", "0000000000000039", true,
     "d166c228f093e9138be0aaed3082414c79bc9fc4d7264593dafdf68ca9e5ea61"},  // 65 rounds, edge
    {"own", "0000000000000000", true,
     "05bf1c54abeb22a3449fd552d98987b9e0840b91308f5fe927d7d58d5ef80732"},  // 71 rounds
};

Bytes Hash6(const std::string& password, const Bytes& salt, const Bytes& extra) {
  unsigned char hash[32];
  ombrel::PasswordHash(6, reinterpret_cast<const unsigned char*>(password.data()),
                       password.size(), salt.data(), extra.data(), extra.size(), hash);
  return Bytes(hash, hash + 32);
}

TEST(PdfEncryption, RevisionSixHashRounds) {
  Bytes extra(48);
  for (int k = 0; k < 48; ++k) extra[k] = static_cast<uint8_t>(k);
  for (const HashCase& c : kRevisionSixHashes)
    EXPECT_EQ(Hex(Hash6(c.password, FromHex(c.salt), c.withExtra ? extra : Bytes())), c.hash)
        << c.password << " " << c.salt;
}

TEST(PdfEncryption, RevisionSixEdgeRoundsAgreeWithQpdf) {
  // A dictionary built by hand with fixed salts: the user's validation salt
  // stops on the edge, the key salt after 69 rounds. qpdf must accept the
  // password and find the same key.
  OMBREL_REQUIRE_PROGRAM("qpdf");
  Bytes key(32), U = FromHex(kRevisionSixHashes[0].hash);
  for (int k = 0; k < 32; ++k) key[k] = static_cast<uint8_t>(0x40 + k);
  const Bytes validation = FromHex(kRevisionSixHashes[0].salt);
  const Bytes keySalt = FromHex(kRevisionSixHashes[1].salt);
  U.insert(U.end(), validation.begin(), validation.end());
  U.insert(U.end(), keySalt.begin(), keySalt.end());
  std::unique_ptr<AAE> aes(new AAE);
  auto wrap = [&](const Bytes& wrapping, Bytes data, bool chained) {
    aes->SetKey(wrapping.data(), 256);
    unsigned char iv[16] = {};
    if (chained)
      aes->EncryptCBC(iv, data.data(), static_cast<uint32_t>(data.size()));
    else
      aes->Encrypt(data.data(), static_cast<uint32_t>(data.size()));
    return data;
  };
  const Bytes UE = wrap(FromHex(kRevisionSixHashes[1].hash), key, true);
  Bytes O = Hash6("own", Bytes(8, 1), U), ownerSalts(8, 1);
  ownerSalts.insert(ownerSalts.end(), 8, 2);
  O.insert(O.end(), ownerSalts.begin(), ownerSalts.end());
  const Bytes OE = wrap(Hash6("own", Bytes(8, 2), U), key, true);
  const Bytes perms = wrap(key, FromHex("fcffffffffffffff5461646200000000"), false);
  const std::string text = "<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM "
                           "/AESV3 /Length 32 >> >> /StmF /StdCF /StrF /StdCF /O <" + Hex(O) +
                           "> /U <" + Hex(U) + "> /OE <" + Hex(OE) + "> /UE <" + Hex(UE) +
                           "> /Perms <" + Hex(perms) + "> /P -4 >>";
  EncryptionDictionary d;
  std::string reason;
  ASSERT_EQ(Read(text, &d, &reason), DictionaryStatus::kOk) << reason;
  const Bytes id(16, 5);
  Bytes ours;
  bool permsMatch = false;
  EXPECT_EQ(Check(d, id, "usr", &ours, &permsMatch), PasswordMatch::kUser);
  EXPECT_TRUE(permsMatch);
  EXPECT_EQ(ours, key);

  ombrel_test::TempDir dir;
  const std::string file = dir.Path("edge.pdf");
  ASSERT_TRUE(ombrel_test::WriteFile(file, ombrel_test::ToBytes(EncryptedPdf(d, key, id))));
  Bytes report;
  ombrel_test::RunCommand("qpdf --show-encryption-key --show-encryption --password=usr " + file +
                              " 2>&1",
                          {}, &report);
  const std::string shown = ombrel_test::ToString(report);
  EXPECT_NE(shown.find("Encryption key = " + Hex(key)), std::string::npos) << shown;
  EXPECT_EQ(shown.find("WARNING"), std::string::npos) << shown;
  EXPECT_EQ(crypto_test::RunQpdf("--check --password=own " + file), 0);
}

}  // namespace
