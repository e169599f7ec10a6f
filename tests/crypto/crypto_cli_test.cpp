// The digest, cipher and pdf-password verbs of the command-line tool.
#include <cstdlib>
#include <cstring>

#include "crypto_test_util.h"
#include "ombrel/crypto.h"

namespace {

using crypto_test::Bytes;
using crypto_test::Hex;

TEST(CryptoCli, DigestAndCipher) {
  OMBREL_REQUIRE_TOOL(tool);
  ombrel_test::TempDir dir;
  const Bytes data = ombrel_test::RandomBytes(4000, 21);
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("in"), data));

  Bytes output;
  AAD md5;
  md5.Update(data.data(), 4000);
  ASSERT_EQ(ombrel_test::RunCommand(tool + " digest md5 " + dir.Path("in"), {}, &output), 0);
  EXPECT_EQ(ombrel_test::ToString(output), Hex(md5.Get(), 16) + "\n");
  ASSERT_EQ(ombrel_test::RunCommand(tool + " digest sha1", ombrel_test::ToBytes("abc"), &output),
            0);
  EXPECT_EQ(ombrel_test::ToString(output), "a9993e364706816aba3e25717850c26c9cd0d89d\n");

  const std::string key = "000102030405060708090a0b0c0d0e0f";
  ASSERT_EQ(ombrel_test::RunCommand(
                tool + " cipher aes --key " + key + " " + dir.Path("in") + " " + dir.Path("enc"),
                {}, &output),
            0);
  Bytes encrypted;
  ASSERT_TRUE(ombrel_test::ReadFile(dir.Path("enc"), &encrypted));
  AAE aes;
  aes.SetKey(crypto_test::FromHex(key).data(), 128);
  Bytes expected = data;
  aes.Encrypt(expected.data(), 4000);
  EXPECT_EQ(encrypted, expected);
  ASSERT_EQ(
      ombrel_test::RunCommand(tool + " cipher aes --decrypt --key " + key, encrypted, &output), 0);
  EXPECT_EQ(output, data);

  ASSERT_EQ(ombrel_test::RunCommand(tool + " cipher rc4 --key " + key, data, &output), 0);
  AAC rc4;
  rc4.Init(crypto_test::FromHex(key).data(), 16);
  expected = data;
  rc4.Process(expected.data(), expected.data(), 4000);
  EXPECT_EQ(output, expected);

  // A partial AES block would pass plaintext through: refused.
  EXPECT_EQ(ombrel_test::RunCommand(tool + " cipher aes --key " + key + " 2>/dev/null",
                                    Bytes(20, 1), &output),
            1);
  EXPECT_EQ(ombrel_test::RunCommand(tool + " digest crc 2>/dev/null", {}, &output), 2);
}

TEST(CryptoCli, PdfPasswordKeepsSecretsOutOfMessages) {
  OMBREL_REQUIRE_TOOL(tool);
  const Bytes id = ombrel_test::RandomBytes(16, 22);
  unsigned char O[32], U[32], key[16];
  PDF_GenerateEncryptParams("Own3r", 5, "Us3r", 4, O, U, static_cast<uint32_t>(-1852), id.data(),
                            16, 3, key, 16, 1);
  const std::string common = " --owner-value " + Hex(O, 32) + " --user-value " + Hex(U, 32) +
                             " --permissions -1852 --id " + Hex(id) +
                             " --revision 3 --key-length 16";
  // --key-length in bits as /Length gives it, or in bytes up to 16; no
  // password matching is a failure (exit 1).
  const struct {
    const char* password;
    const char* keyLength;
    std::string expected;
    int status;
  } cases[] = {{"Us3r", "16", "user " + Hex(key, 16) + "\n", 0},
               {"Us3r", "128", "user " + Hex(key, 16) + "\n", 0},
               {"Own3r", "16", "owner " + Hex(key, 16) + "\n", 0},
               {"Own3r", "128", "owner " + Hex(key, 16) + "\n", 0},
               {"Wr0ng", "16", "none\n", 1},
               {"Wr0ng", "128", "none\n", 1}};
  Bytes output;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " " + c.keyLength);
    std::string args = common;
    args.replace(args.rfind("16"), 2, c.keyLength);
    EXPECT_EQ(ombrel_test::RunCommand(tool + " pdf-password --password " + c.password + args, {},
                                      &output),
              c.status);
    EXPECT_EQ(ombrel_test::ToString(output), c.expected);
  }
  // A 40-bit key (revision 2) in bits and in bytes.
  unsigned char O2[32], U2[32], key2[5];
  PDF_GenerateEncryptParams("Own3r", 5, "Us3r", 4, O2, U2, static_cast<uint32_t>(-4), id.data(),
                            16, 2, key2, 5, 1);
  for (const char* length : {"40", "5"}) {
    ASSERT_EQ(ombrel_test::RunCommand(tool + " pdf-password --password Us3r --owner-value " +
                                          Hex(O2, 32) + " --user-value " + Hex(U2, 32) +
                                          " --permissions -4 --id " + Hex(id) +
                                          " --revision 2 --key-length " + length,
                                      {}, &output),
              0)
        << length;
    EXPECT_EQ(ombrel_test::ToString(output), "user " + Hex(key2, 5) + "\n") << length;
  }
  // --mode by word or number: the owner password checked as user only
  // matches nothing; as owner only it matches.
  for (const auto& m : {std::make_pair("user", "none\n"), std::make_pair("1", "none\n"),
                        std::make_pair("Owner", "owner"), std::make_pair("2", "owner"),
                        std::make_pair("both", "owner")}) {
    ombrel_test::RunCommand(
        tool + " pdf-password --password Own3r" + common + " --mode " + m.first, {}, &output);
    EXPECT_EQ(ombrel_test::ToString(output).substr(0, std::string(m.second).size()), m.second)
        << m.first;
  }
  // Lengths that are neither: usage errors.
  for (const char* length : {"0", "17", "39", "44", "136"}) {
    std::string args = common;
    args.replace(args.rfind("16"), 2, length);
    EXPECT_EQ(ombrel_test::RunCommand(tool + " pdf-password --password Us3r" + args + " 2>/dev/null",
                                      {}, &output),
              2)
        << length;
  }

  // Failures name the option, never the password or the key.
  ombrel_test::TempDir dir;
  for (const std::string& args :
       {std::string("pdf-password --password Zq7Secret --owner-value 12 --user-value 34 --id 00"
                    " --permissions 0 --revision 3 --key-length 16"),
        std::string("pdf-password --password Zq7Secret") + common + " --mode 9",
        std::string("cipher aes --key 0011Zq7Secret")}) {
    EXPECT_EQ(ombrel_test::RunCommand(tool + " " + args + " 2>" + dir.Path("err"), {}, &output), 2);
    Bytes err;
    ASSERT_TRUE(ombrel_test::ReadFile(dir.Path("err"), &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(ombrel_test::ToString(err).find("Zq7Secret"), std::string::npos) << args;
  }
}

TEST(CryptoCli, Sha2DigestsAgreeWithOpenssl) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("openssl");
  ombrel_test::TempDir dir;
  const Bytes data = ombrel_test::RandomBytes((1u << 20) + 4099, 23);  // two pieces of the verb
  ASSERT_TRUE(ombrel_test::WriteFile(dir.Path("in"), data));
  for (const char* name : {"sha256", "sha384", "sha512"}) {
    Bytes ours, theirs;
    ASSERT_EQ(ombrel_test::RunCommand(tool + " digest " + name + " " + dir.Path("in"), {}, &ours),
              0);
    ASSERT_EQ(ombrel_test::RunCommand(std::string("openssl dgst -") + name + " -r " +
                                          dir.Path("in") + " | cut -d' ' -f1",
                                      {}, &theirs),
              0);
    EXPECT_EQ(ombrel_test::ToString(ours), ombrel_test::ToString(theirs)) << name;
  }
}

// Runs the tool with `args`; standard error goes to *err.
int RunTool(const std::string& tool, const std::string& args, const Bytes& input, Bytes* output,
            std::string* err, const ombrel_test::TempDir& dir) {
  const int status =
      ombrel_test::RunCommand(tool + " " + args + " 2>" + dir.Path("err"), input, output);
  Bytes text;
  ombrel_test::ReadFile(dir.Path("err"), &text);
  *err = ombrel_test::ToString(text);
  return status;
}

TEST(CryptoCli, PdfEncryptionVerbs) {
  OMBREL_REQUIRE_TOOL(tool);
  ombrel_test::TempDir dir;
  const std::string id = "00112233445566778899aabbccddeeff";
  const std::string dict = dir.Path("dict");
  const Bytes plain = ombrel_test::ToBytes("Some string (with parentheses)");
  for (const char* revision : {"2 --key-length 40", "3 --key-length 128", "4 --key-length 128",
                               "6 --key-length 256"}) {
    SCOPED_TRACE(revision);
    Bytes output;
    std::string err;
    ASSERT_EQ(RunTool(tool,
                      std::string("pdf-new-encryption --revision ") + revision +
                          " --user-password Us3r --owner-password Zq7Owner --permissions -1852"
                          " --id " + id,
                      {}, &output, &err, dir),
              0)
        << err;
    const std::string text = ombrel_test::ToString(output);
    const size_t newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    ASSERT_EQ(text.compare(newline + 1, 4, "key "), 0) << text;
    const std::string key = text.substr(newline + 5, text.size() - newline - 6);
    ASSERT_TRUE(ombrel_test::WriteFile(dict, ombrel_test::ToBytes(text.substr(0, newline))));
    EXPECT_EQ(text.find("Us3r"), std::string::npos);
    EXPECT_EQ(text.find("Zq7Owner"), std::string::npos);

    const std::string open = " --encrypt-dict " + dict + " --id " + id + " --password ";
    ASSERT_EQ(RunTool(tool, "pdf-key" + open + "Us3r", {}, &output, &err, dir), 0) << err;
    EXPECT_EQ(ombrel_test::ToString(output), "user\nkey " + key + "\n");
    ASSERT_EQ(RunTool(tool, "pdf-key" + open + "Zq7Owner", {}, &output, &err, dir), 0) << err;
    EXPECT_EQ(ombrel_test::ToString(output), "owner\nkey " + key + "\n");
    // A wrong password: exit 1, a message that names neither password.
    EXPECT_EQ(RunTool(tool, "pdf-key" + open + "Zq7Wrong", {}, &output, &err, dir), 1);
    EXPECT_TRUE(output.empty());
    EXPECT_NE(err.find("neither"), std::string::npos);
    EXPECT_EQ(err.find("Zq7"), std::string::npos) << err;

    // Strings and streams, through the tool both ways.
    for (const char* kind : {" --string", ""}) {
      Bytes encrypted, decrypted;
      const std::string object = std::string(" --object 12 --generation 1") + kind;
      ASSERT_EQ(RunTool(tool, "pdf-encrypt" + open + "Us3r" + object, plain, &encrypted, &err, dir),
                0)
          << err;
      EXPECT_NE(encrypted, plain);
      ASSERT_EQ(RunTool(tool, "pdf-decrypt" + open + "Zq7Owner" + object, encrypted, &decrypted,
                        &err, dir),
                0)
          << err;
      EXPECT_EQ(decrypted, plain);
      // Below revision 6 another object's key does not decrypt it (AES-256
      // uses the file key for every object).
      RunTool(tool, "pdf-decrypt" + open + "Us3r --object 13 --generation 1" + kind, encrypted,
              &decrypted, &err, dir);
      if (revision[0] != '6') {
        EXPECT_NE(decrypted, plain);
      }
    }
  }
  // AES data that end inside their IV: a warning (exit 3), nothing written.
  Bytes output;
  std::string err;
  const std::string open = " --encrypt-dict " + dict + " --id " + id + " --password Us3r";
  EXPECT_EQ(RunTool(tool, "pdf-decrypt" + open + " --object 1 --generation 0", Bytes(9, 1),
                    &output, &err, dir),
            3);
  EXPECT_TRUE(output.empty());
  EXPECT_NE(err.find("damaged data (1 place; first: PDF security at byte 0"), std::string::npos)
      << err;

  // Usage and hostile dictionaries: clear messages, no secrets in them.
  const struct {
    std::string args;
    std::string dictionary;
    int status;
    const char* message;
  } cases[] = {
      {"pdf-key --id " + id + " --password Zq7Secret", "", 2, "--encrypt-dict"},
      {"pdf-key --encrypt-dict " + dict + " --id 0g --password Zq7Secret", "", 2, "--id"},
      {"pdf-key --encrypt-dict " + dict + " --id " + id + " --password Zq7Secret",
       "<< /Filter /Standard /V 5 /R 6 /O <00> /U <00> /P -4 >>", 1, "/OE"},
      {"pdf-key --encrypt-dict " + dict + " --id " + id + " --password Zq7Secret",
       "<< /Filter /Standard /V 4 /R 2 /O <00> /U <00> /P -4 >>", 1, "/V 4 with /R 2"},
      {"pdf-key --encrypt-dict " + dict + " --id " + id + " --password Zq7Secret",
       std::string(100000, '['), 1, "nesting"},
      {"pdf-key --encrypt-dict " + dir.Path("none") + " --id " + id + " --password Zq7Secret", "",
       1, "cannot open"},
      {"pdf-decrypt --encrypt-dict " + dict + " --id " + id + " --password Zq7Secret --object -1"
       " --generation 0", "", 2, "--object"},
      {"pdf-new-encryption --revision 5 --key-length 256 --user-password Zq7Secret"
       " --permissions -4 --id " + id, "", 2, "revision"},
      {"pdf-new-encryption --revision 3 --key-length 200 --user-password Zq7Secret"
       " --permissions -4 --id " + id, "", 2, "bits"},
      {"pdf-new-encryption --revision 3 --key-length 128 --user-password Zq7Secret"
       " --permissions -4 --id " + id + " --no-encrypt-metadata", "", 2, "metadata"},
      {"pdf-new-encryption --revision 6 --key-length 256 --user-password Zq7Secret\x07"
       " --permissions -4 --id " + id, "", 2, "prohibits"},
  };
  for (const auto& c : cases) {
    if (!c.dictionary.empty()) {
      ASSERT_TRUE(ombrel_test::WriteFile(dict, ombrel_test::ToBytes(c.dictionary)));
    }
    EXPECT_EQ(RunTool(tool, c.args, {}, &output, &err, dir),
              c.status)
        << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(err.find("Zq7"), std::string::npos) << c.args << ": " << err;
  }
}

TEST(CryptoCli, PdfKeyAgreesWithQpdf) {
  OMBREL_REQUIRE_TOOL(tool);
  OMBREL_REQUIRE_PROGRAM("qpdf");
  ombrel_test::TempDir dir;
  const std::string plain = dir.Path("plain.pdf"), encrypted = dir.Path("encrypted.pdf");
  ASSERT_TRUE(ombrel_test::WriteFile(
      plain, ombrel_test::ToBytes(crypto_test::SimplePdf(
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                 ""))));
  for (const char* args : {"usr own 128 --use-aes=y", "usr own 256"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(crypto_test::RunQpdf(std::string("--encrypt ") + args + " -- " + plain + " " +
                                   encrypted),
              0);
    Bytes file, dictionary, report, output;
    ASSERT_TRUE(ombrel_test::ReadFile(encrypted, &file));
    const std::string text = ombrel_test::ToString(file);
    const size_t trailer = text.rfind("trailer");
    const size_t encrypt = text.find("/Encrypt ", trailer);
    const size_t idAt = text.find("/ID [", trailer);
    ASSERT_NE(encrypt, std::string::npos);
    ASSERT_NE(idAt, std::string::npos);
    const long object = std::strtol(text.c_str() + encrypt + 9, nullptr, 10);
    const size_t idStart = text.find('<', idAt) + 1;
    const std::string id = text.substr(idStart, text.find('>', idStart) - idStart);
    ASSERT_EQ(ombrel_test::RunCommand("qpdf --password=usr --show-object=" +
                                          std::to_string(object) + " " + encrypted + " >" +
                                          dir.Path("dict"),
                                      {}, &dictionary),
              0);
    ASSERT_EQ(ombrel_test::RunCommand(
                  "qpdf --password=usr --show-encryption-key --show-encryption " + encrypted +
                      " | sed -n 's/^Encryption key = //p'",
                  {}, &report),
              0);
    for (const char* password : {"usr", "own"}) {
      ASSERT_EQ(ombrel_test::RunCommand(tool + " pdf-key --encrypt-dict " + dir.Path("dict") +
                                            " --id " + id + " --password " + password,
                                        {}, &output),
                0);
      EXPECT_EQ(ombrel_test::ToString(output),
                std::string(password == std::string("usr") ? "user" : "owner") + "\nkey " +
                    ombrel_test::ToString(report));
    }
  }
}

}  // namespace
