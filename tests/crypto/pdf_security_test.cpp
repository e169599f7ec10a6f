// The PDF standard security functions: padding, object keys, generating and
// checking passwords, and agreement with files encrypted by qpdf.
#include "crypto/pdf_security.h"

#include <cstring>

#include "crypto_test_util.h"
#include "ombrel/crypto.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::Hex;

const char kPaddingHex[] = "28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a";

TEST(PdfSecurity, PasswordPadding) {
  const Bytes padding = FromHex(kPaddingHex);
  const std::string longPassword(40, 'x');
  // The result is the password cut or filled to 32 bytes: "abc" is followed by the first 29
  // padding bytes, and 40 characters keep only their first 32. A null password or a length of 0
  // gives the padding alone, whatever the other argument says.
  const struct {
    const char* password;
    uint32_t length;
    Bytes expected;
  } cases[] = {
      {nullptr, 5, padding},
      {"ignored", 0, padding},
      {"abc", 3,
       [&] {
         Bytes b = ombrel_test::ToBytes("abc");
         b.insert(b.end(), padding.begin(), padding.begin() + 29);
         return b;
       }()},
      {longPassword.c_str(), 40, Bytes(32, 'x')},
  };
  for (const auto& c : cases) {
    unsigned char padded[33];
    padded[32] = 0xEE;
    __PDF_Pad(c.password, c.length, padded);
    EXPECT_EQ(Bytes(padded, padded + 32), c.expected) << c.length;
    EXPECT_EQ(padded[32], 0xEE);
  }
}

TEST(PdfSecurity, ObjectKeysAndCrypt) {
  // The object key is 5 bytes longer than the file key, up to 16: n = 5 gives 10 and n = 11 gives
  // 16, while 0 acts as 1 and gives 6.
  const Bytes fileKey = ombrel_test::RandomBytes(16, 1);
  // Key lengths outside 1..16 are clamped: 0 acts as 1, 40 as 16.
  const struct {
    uint32_t n, objectKeyLength, actsAs;
  } cases[] = {{5, 10, 5}, {11, 16, 11}, {16, 16, 16}, {0, 6, 1}, {40, 16, 16}};
  for (const auto& c : cases) {
    unsigned char key[24], reference[16];
    // Only 16 of the 24 bytes may be written; the last 8 must keep the fill value.
    std::memset(key, 0xEE, sizeof(key));
    uint32_t length = 0, referenceLength = 0;
    PDF_GenerateRC4Key(fileKey.data(), c.n, 12, 3, key, &length);
    EXPECT_EQ(length, c.objectKeyLength) << c.n;
    EXPECT_EQ(Bytes(key + 16, key + 24), Bytes(8, 0xEE)) << c.n;
    PDF_GenerateRC4Key(fileKey.data(), c.actsAs, 12, 3, reference, &referenceLength);
    EXPECT_EQ(Hex(key, length), Hex(reference, referenceLength)) << c.n;
  }
  // Object and generation numbers take part.
  unsigned char a[16], b[16];
  uint32_t la, lb;
  PDF_GenerateRC4Key(fileKey.data(), 16, 12, 0, a, &la);
  PDF_GenerateRC4Key(fileKey.data(), 16, 12, 1, b, &lb);
  EXPECT_NE(Hex(a, la), Hex(b, lb));

  const Bytes data = ombrel_test::RandomBytes(1000, 2);
  Bytes once(data.size());
  // The cipher is its own inverse, so the same call with the same key, object and generation
  // restores the data. The second call also shows that input and output may be the same buffer.
  PDF_Crypt(fileKey.data(), 5, 7, 0, data.data(), once.data(), 1000);
  EXPECT_NE(once, data);
  Bytes inPlace = once;
  PDF_Crypt(fileKey.data(), 5, 7, 0, inPlace.data(), inPlace.data(), 1000);
  EXPECT_EQ(inPlace, data);
}

// The two password values of an encryption dictionary, with the file key next to them. Check reads
// only O and U; the key is there to compare with what Check derives, and just its first n bytes
// count.
struct Dictionary {
  unsigned char O[32], U[32], key[16];
};

Dictionary Generate(const std::string& owner, const std::string& user, uint32_t p, const Bytes& id,
                    uint32_t revision, uint32_t n, int32_t metadata = 1) {
  Dictionary d;
  PDF_GenerateEncryptParams(owner.data(), static_cast<uint32_t>(owner.size()), user.data(),
                            static_cast<uint32_t>(user.size()), d.O, d.U, p, id.data(),
                            static_cast<uint32_t>(id.size()), revision, d.key, n, metadata);
  return d;
}

// The result is 0 for no match, 1 for the user password and 2 for the owner password. Mode 0 tries
// both, mode 1 only the user password and mode 2 only the owner password.
uint32_t Check(const std::string& password, const Dictionary& d, uint32_t p, const Bytes& id,
               uint32_t revision, uint32_t n, uint32_t mode, Bytes* key = nullptr,
               int32_t metadata = 1) {
  unsigned char out[16];
  const uint32_t result = PDF_CheckPassword(
      password.data(), static_cast<uint32_t>(password.size()), d.O, 32, d.U, 32, p, id.data(),
      static_cast<uint32_t>(id.size()), revision, out, n, mode, metadata);
  // n must not exceed the 16 bytes of out. The copy is made even when the result is 0, so callers
  // should look at the key only after a match.
  if (key) key->assign(out, out + n);
  return result;
}

TEST(PdfSecurity, GeneratedDictionariesCheck) {
  const Bytes id = ombrel_test::RandomBytes(16, 3);
  const uint32_t p = 0xFFFFF0C4;
  const struct { uint32_t revision, n; } cases[] = {{2, 5}, {3, 5}, {3, 16}, {4, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "revision " << c.revision << ", n " << c.n);
    const Dictionary d = Generate("owner secret", "user", p, id, c.revision, c.n);
    const Bytes generatedKey(d.key, d.key + c.n);
    Bytes key;
    EXPECT_EQ(Check("user", d, p, id, c.revision, c.n, 0, &key), 1u);
    EXPECT_EQ(key, generatedKey);
    // The owner password unlocks the user password stored in O, from which the same file key
    // follows. That is why both passwords must yield generatedKey.
    EXPECT_EQ(Check("owner secret", d, p, id, c.revision, c.n, 0, &key), 2u);
    EXPECT_EQ(key, generatedKey);
    EXPECT_EQ(Check("owner secret", d, p, id, c.revision, c.n, 2), 2u);
    EXPECT_EQ(Check("owner secret", d, p, id, c.revision, c.n, 1), 0u);
    EXPECT_EQ(Check("user", d, p, id, c.revision, c.n, 1), 1u);
    EXPECT_EQ(Check("user", d, p, id, c.revision, c.n, 2), 0u);
    EXPECT_EQ(Check("wrong", d, p, id, c.revision, c.n, 7), 0u);
    EXPECT_EQ(Check("", d, p, id, c.revision, c.n, 0), 0u);
  }
}

TEST(PdfSecurity, RevisionThreeDetails) {
  const Bytes id = ombrel_test::RandomBytes(16, 4);
  const uint32_t p = 0xFFFFFFFC;
  Dictionary d = Generate("o", "u", p, id, 3, 16);
  // Only the first 16 bytes of U are compared.
  for (int k = 16; k < 32; ++k) d.U[k] ^= 0xA5;
  EXPECT_EQ(Check("u", d, p, id, 3, 16, 0), 1u);
  EXPECT_EQ(Check("o", d, p, id, 3, 16, 0), 2u);
  // Byte 15 is the last one compared, so a single changed bit there is enough to reject the
  // password.
  d.U[15] ^= 1;
  EXPECT_EQ(Check("u", d, p, id, 3, 16, 0), 0u);

  // A user password equal to the owner password.
  const Dictionary same = Generate("same", "same", p, id, 3, 16);
  // With mode 0 the owner match wins over the user match.
  EXPECT_EQ(Check("same", same, p, id, 3, 16, 0), 2u);
  EXPECT_EQ(Check("same", same, p, id, 3, 16, 1), 1u);

  // The encrypt-metadata flag counts from revision 3 on only.
  EXPECT_NE(Hex(Generate("o", "u", p, id, 3, 16, 0).key, 16),
            Hex(Generate("o", "u", p, id, 3, 16, 1).key, 16));
  EXPECT_EQ(Hex(Generate("o", "u", p, id, 2, 5, 0).key, 5),
            Hex(Generate("o", "u", p, id, 2, 5, 1).key, 5));
  // The flag goes into the file key, and U is made with that key. A dictionary generated with 0
  // therefore fails when checked with 1: another key results and U differs.
  const Dictionary plainMetadata = Generate("o", "u", p, id, 4, 16, 0);
  EXPECT_EQ(Check("u", plainMetadata, p, id, 4, 16, 1, nullptr, 0), 1u);
  EXPECT_EQ(Check("u", plainMetadata, p, id, 4, 16, 1, nullptr, 1), 0u);
}

TEST(PdfSecurity, FileKeyAgreesWithPythonHashlib) {
  // Revision 3 with a 5-byte key: the 50 extra rounds hash all 16 digest
  // bytes. Computed independently with python's hashlib.
  OMBREL_REQUIRE_PROGRAM("python3");
  const Bytes id = ombrel_test::RandomBytes(16, 5);
  const Bytes O = ombrel_test::RandomBytes(32, 6);
  unsigned char key[16];
  // The hash input is "pw" with 30 padding bytes, then O, the permissions as C0 F0 FF FF, and the
  // id. The permission value stands here and in the script, and both must change together.
  ombrel::PDF_ComputeEncryptionKey("pw", 2, O.data(), 32, 0xFFFFF0C0, id.data(), 16, 3, key, 5, 1);
  // A shell runs this command: single quotes enclose the Python code, so the code itself may use
  // only double quotes. O and id follow as hex arguments, and end="" keeps a newline out of the
  // output.
  const std::string script = std::string(ombrel_test::Python()) +
                             " -c 'import hashlib,sys\n"
                             "pad=bytes.fromhex(\"" +
                             kPaddingHex +
                             "\")\n"
                             "d=hashlib.md5(b\"pw\"+pad[:30]+bytes.fromhex(sys.argv[1])+("
                             "0xFFFFF0C0).to_bytes(4,\"little\")"
                             "+bytes.fromhex(sys.argv[2])).digest()\n"
                             "for _ in range(50): d=hashlib.md5(d).digest()\n"
                             "print(d[:5].hex(),end=\"\")' " +
                             Hex(O) + " " + Hex(id);
  Bytes output;
  ASSERT_EQ(ombrel_test::RunCommand(script, {}, &output), 0);
  EXPECT_EQ(Hex(key, 5), ombrel_test::ToString(output));
}

TEST(PdfSecurity, RevisionBelowTwoMatchesNothing) {
  // No user value exists below revision 2, so nothing can match.
  const Bytes id = ombrel_test::RandomBytes(16, 7);
  // The values are valid for revision 2, so the zeros below come from checking with revision 1.
  Dictionary d = Generate("o", "u", 0, id, 2, 5);
  for (uint32_t mode : {0u, 1u, 2u}) EXPECT_EQ(Check("u", d, 0, id, 1, 5, mode), 0u);
}

// ---- Files encrypted by qpdf ----

struct QpdfFile {
  Bytes O, U, id, key, encryptedTitle;
  uint32_t P = 0, R = 0, n = 0, titleObject = 0;
};

// Goes unescaped into a PDF literal string, so it must hold no backslash or unbalanced
// parenthesis.
const char kTitle[] = "Quarterly figures, draft 7";

// The run of characters from `allowed` that follows the first `marker` at or
// after `from` (spaces and '<' after the marker skipped); empty if none.
std::string Field(const std::string& text, const std::string& marker, const char* allowed,
                  size_t from = 0, size_t* at = nullptr) {
  // For example "/O <28bf>" with marker "/O " and the hex digits gives "28bf"; the '>' ends the
  // run. *at is set once the marker is found, even if no value follows, and is left alone
  // otherwise.
  size_t position = text.find(marker, from);
  if (position == std::string::npos) return "";
  if (at) *at = position;
  position = text.find_first_not_of(" <", position + marker.size());
  if (position == std::string::npos) return "";
  const size_t end = text.find_first_not_of(allowed, position);
  return text.substr(position, end == std::string::npos ? std::string::npos : end - position);
}

const char kHexDigits[] = "0123456789abcdefABCDEF";
const char kDecimal[] = "-0123456789";

// Writes a small PDF with an Info title, has qpdf encrypt it, and reads the
// encryption values, the encrypted title and qpdf's file key back.
bool EncryptWithQpdf(const ombrel_test::TempDir& dir, const std::string& encryptArgs,
                     QpdfFile* file) {
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [] /Count 0 >>",
                                 std::string("<< /Title (") + kTitle + ") >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t k = 0; k < 3; ++k) {
    // The cross-reference table needs the byte offset at which each "N 0 obj" starts, so it is
    // noted before the object is appended.
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes, which the space before the newline makes up.
    snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  if (!ombrel_test::WriteFile(dir.Path("plain.pdf"), ombrel_test::ToBytes(pdf))) return false;

  Bytes ignored, report, encrypted;
  const std::string out = dir.Path("encrypted.pdf");
  // encryptArgs must start with the user password "usr", because the second command opens the file
  // with it.
  if (ombrel_test::RunCommand("qpdf --allow-weak-crypto --encrypt " + encryptArgs + " -- " +
                                  dir.Path("plain.pdf") + " " + out,
                              {}, &ignored) != 0 ||
      ombrel_test::RunCommand("qpdf --show-encryption --show-encryption-key --password=usr " + out,
                              {}, &report) != 0 ||
      !ombrel_test::ReadFile(out, &encrypted))
    return false;

  const std::string text = ombrel_test::ToString(encrypted);
  // The space in each marker keeps "/P " from matching "/Pages" and "/R " from matching "/Root".
  // The first hit counts, which works for "/Length " because the PDF built above has no streams
  // with a length of their own.
  file->O = FromHex(Field(text, "/O ", kHexDigits));
  file->U = FromHex(Field(text, "/U ", kHexDigits));
  file->id = FromHex(Field(text, "/ID [", kHexDigits));
  const std::string P = Field(text, "/P ", kDecimal), R = Field(text, "/R ", kDecimal),
                    length = Field(text, "/Length ", kDecimal);
  size_t titleAt = 0;
  file->encryptedTitle = FromHex(Field(text, "/Title ", kHexDigits, 0, &titleAt));
  // The number of the object holding the title starts its "N 0 obj" line.
  const size_t objectLine = text.rfind(" 0 obj", titleAt);
  // If no newline precedes the object line, rfind gives npos and adding 1 wraps to 0, the start of
  // the file.
  const size_t lineStart = objectLine == std::string::npos ? 0 : text.rfind('\n', objectLine) + 1;
  // An empty marker matches at lineStart itself, so "3 0 obj" gives "3".
  const std::string object = Field(text, "", kDecimal, lineStart);
  if (P.empty() || R.empty() || length.empty() || object.empty()) return false;
  // P is written as a signed number: -4 becomes 0xFFFFFFFC.
  file->P = static_cast<uint32_t>(std::stol(P));
  file->R = static_cast<uint32_t>(std::stoul(R));
  // The file gives the key length in bits: 40 becomes 5 bytes, 128 becomes 16.
  file->n = static_cast<uint32_t>(std::stoul(length)) / 8;
  file->titleObject = static_cast<uint32_t>(std::stoul(object));
  file->key = FromHex(Field(ombrel_test::ToString(report), "Encryption key = ", kHexDigits));
  // The caller copies 32 bytes each from O and U, so other sizes must be refused here.
  return file->O.size() == 32 && file->U.size() == 32 && !file->id.empty() && !file->key.empty() &&
         !file->encryptedTitle.empty();
}

TEST(PdfSecurity, AgreesWithQpdf) {
  OMBREL_REQUIRE_PROGRAM("qpdf");
  const struct {
    const char* args;
    uint32_t revision, n;
  } cases[] = {{"usr own 40", 2, 5}, {"usr own 128 --use-aes=n", 3, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ombrel_test::TempDir dir;
    QpdfFile file;
    ASSERT_TRUE(EncryptWithQpdf(dir, c.args, &file));
    ASSERT_EQ(file.R, c.revision);
    ASSERT_EQ(file.n, c.n);

    Dictionary d;
    std::memcpy(d.O, file.O.data(), 32);
    std::memcpy(d.U, file.U.data(), 32);
    Bytes key;
    EXPECT_EQ(Check("usr", d, file.P, file.id, file.R, file.n, 0, &key), 1u);
    EXPECT_EQ(Hex(key), Hex(file.key));
    EXPECT_EQ(Check("own", d, file.P, file.id, file.R, file.n, 0, &key), 2u);
    EXPECT_EQ(Hex(key), Hex(file.key));
    EXPECT_EQ(Check("nope", d, file.P, file.id, file.R, file.n, 0), 0u);

    // O and the defined bytes of U follow from the passwords, P, id and revision without any
    // random part, so they can be compared directly with qpdf's.
    const Dictionary ours = Generate("own", "usr", file.P, file.id, file.R, file.n);
    EXPECT_EQ(Hex(ours.O, 32), Hex(file.O));
    // Revision 3 and above define only the first 16 bytes of U.
    const size_t defined = file.R >= 3 ? 16 : 32;
    EXPECT_EQ(Hex(ours.U, defined), Hex(file.U.data(), defined));

    Bytes title(file.encryptedTitle.size());
    // The object key depends on the number of the object holding the title. The cipher keeps the
    // length, so title needs just as many bytes as the encrypted string.
    PDF_Crypt(file.key.data(), file.n, file.titleObject, 0, file.encryptedTitle.data(),
              title.data(), static_cast<uint32_t>(title.size()));
    EXPECT_EQ(ombrel_test::ToString(title), kTitle);
  }
}

}  // namespace
