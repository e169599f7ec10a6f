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

}  // namespace
