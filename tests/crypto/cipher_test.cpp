// RC4 (AAC) and AES (AAE): published vectors, the block and keystream
// rules, and cross-checks with openssl.
#include <cstring>
#include <memory>

#include "crypto_test_util.h"
#include "ombrel/crypto.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::Hex;

Bytes Rc4(const Bytes& key, const Bytes& input) {
  AAC rc4;
  rc4.Init(key.data(), static_cast<uint32_t>(key.size()));
  Bytes output(input.size());
  rc4.Process(input.data(), output.data(), static_cast<uint32_t>(input.size()));
  return output;
}

TEST(Rc4, PublishedVectors) {
  const struct {
    Bytes key;
    Bytes plaintext;
    const char* ciphertext;
  } cases[] = {
      {ombrel_test::ToBytes("Key"), ombrel_test::ToBytes("Plaintext"), "bbf316e8d940af0ad3"},
      {ombrel_test::ToBytes("Wiki"), ombrel_test::ToBytes("pedia"), "1021bf0420"},
      {ombrel_test::ToBytes("Secret"), ombrel_test::ToBytes("Attack at dawn"),
       "45a01f645fc35b383552544b9bf5"},
      // Keystream at offset 0 for a 5-byte and a 16-byte key.
      {FromHex("0102030405"), Bytes(16, 0), "b2396305f03dc027ccc3524a0a1118a8"},
      {FromHex("0102030405060708090a0b0c0d0e0f10"), Bytes(16, 0),
       "9ac7cc9a609d1ef7b2932899cde41b97"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Rc4(c.key, c.plaintext)), c.ciphertext);
}

TEST(Rc4, EmptyKeyReadsNoKeyBytes) {
  // A zero key length acts as one zero byte instead of reading past the key.
  const Bytes key(1, 0);
  AAC empty, zero;
  empty.Init(key.data(), 0);
  zero.Init(key.data(), 1);
  Bytes a(64, 0), b(64, 0);
  empty.Process(a.data(), a.data(), 64);
  zero.Process(b.data(), b.data(), 64);
  EXPECT_EQ(a, b);
}

TEST(Rc4, InPlaceSplitAndInverse) {
  const Bytes key = ombrel_test::RandomBytes(16, 5);
  const Bytes data = ombrel_test::RandomBytes(3000, 6);
  const Bytes whole = Rc4(key, data);
  EXPECT_EQ(Rc4(key, whole), data);

  // In place, and split over calls of various lengths along one keystream.
  Bytes buffer = data;
  AAC rc4;
  rc4.Init(key.data(), 16);
  static const size_t kPieces[] = {1, 7, 8, 9, 1000, 0};
  size_t done = 0;
  for (size_t k = 0; done < buffer.size(); ++k) {
    const size_t piece = std::min(kPieces[k % 6], buffer.size() - done);
    rc4.Process(buffer.data() + done, buffer.data() + done, static_cast<uint32_t>(piece));
    done += piece;
  }
  EXPECT_EQ(buffer, whole);

  // Init again restarts the keystream.
  rc4.Init(key.data(), 16);
  rc4.Process(buffer.data(), buffer.data(), static_cast<uint32_t>(buffer.size()));
  EXPECT_EQ(buffer, data);
}

TEST(Rc4, AgreesWithOpenssl) {
  const Bytes data = ombrel_test::RandomBytes(70001, 8);
  // OpenSSL 3 keeps RC4 in its legacy provider; its enc takes the key length
  // from the cipher name: rc4 has 16 bytes, rc4-40 has 5.
  for (const char* cipher : {"rc4", "rc4-40"}) {
    const Bytes key = ombrel_test::RandomBytes(std::string(cipher) == "rc4" ? 16 : 5, 4);
    Bytes expected;
    std::string why;
    if (!crypto_test::RunOpenssl(std::string("enc -") + cipher +
                                     " -provider legacy -provider default -nosalt -K " + Hex(key),
                                 data, &expected, &why))
      OMBREL_MISSING(why);
    EXPECT_EQ(Hex(Rc4(key, data)), Hex(expected)) << cipher;
  }
}

struct AesCase {
  uint32_t bits;
  const char* ciphertext;
};
// FIPS-197 Appendix C: key 00 01 02 ..., plaintext 00 11 22 ... ff.
const AesCase kAppendixC[] = {{128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                              {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                              {256, "8ea2b7ca516745bfeafc49904b496089"}};

Bytes CountingKey() {
  Bytes key(32);
  for (int k = 0; k < 32; ++k) key[k] = static_cast<uint8_t>(k);
  return key;
}

TEST(Aes, Fips197AppendixC) {
  const Bytes key = CountingKey();
  const Bytes plaintext = FromHex("00112233445566778899aabbccddeeff");
  for (const AesCase& c : kAppendixC) {
    std::unique_ptr<AAE> aes(new AAE);
    ASSERT_EQ(aes->SetKey(key.data(), c.bits), 0);
    Bytes block = plaintext;
    aes->Encrypt(block.data(), 16);
    EXPECT_EQ(Hex(block), c.ciphertext) << c.bits;
    aes->Decrypt(block.data(), 16);
    EXPECT_EQ(block, plaintext) << c.bits;
  }
}

// Before any key the object has no schedule to use: the data stays as it is
// (and the sanitizer build sees no read of unset state).
TEST(Aes, WithoutKeyLeavesDataUnchanged) {
  std::unique_ptr<AAE> aes(new AAE);
  Bytes data = ombrel_test::RandomBytes(48, 3);
  const Bytes original = data;
  aes->Encrypt(data.data(), 48);
  EXPECT_EQ(data, original);
  aes->Decrypt(data.data(), 48);
  EXPECT_EQ(data, original);
  const Bytes key = CountingKey();
  EXPECT_EQ(aes->SetKey(key.data(), 64), -1);  // a refused key sets nothing either
  aes->Encrypt(data.data(), 48);
  EXPECT_EQ(data, original);
}

TEST(Aes, KeySizesBlocksAndRekeying) {
  const Bytes key = CountingKey();
  std::unique_ptr<AAE> aes(new AAE), fresh(new AAE);
  ASSERT_EQ(aes->SetKey(key.data(), 128), 0);
  // Sizes in bytes, or anything else, are refused and keep the key in force.
  for (uint32_t bits : {0u, 16u, 24u, 32u, 127u, 512u})
    EXPECT_EQ(aes->SetKey(key.data(), bits), -1);
  Bytes block = FromHex("00112233445566778899aabbccddeeff");
  aes->Encrypt(block.data(), 16);
  EXPECT_EQ(Hex(block), kAppendixC[0].ciphertext);

  // Only whole blocks are touched; equal blocks give equal ciphertext.
  Bytes data(36, 0x5A);
  const Bytes original = data;
  aes->Encrypt(data.data(), 36);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 16, data.begin() + 16));
  EXPECT_NE(Bytes(data.begin(), data.begin() + 16), Bytes(original.begin(), original.begin() + 16));
  EXPECT_EQ(Bytes(data.begin() + 32, data.end()), Bytes(original.begin() + 32, original.end()));
  Bytes shorter(15, 0x5A);
  aes->Encrypt(shorter.data(), 15);
  aes->Decrypt(shorter.data(), 15);
  EXPECT_EQ(shorter, Bytes(15, 0x5A));

  // A second key on the same object works as on a fresh object.
  const Bytes other = ombrel_test::RandomBytes(32, 9);
  ASSERT_EQ(aes->SetKey(other.data(), 256), 0);
  ASSERT_EQ(fresh->SetKey(other.data(), 256), 0);
  Bytes a = original, b = original;
  aes->Encrypt(a.data(), 36);
  fresh->Encrypt(b.data(), 36);
  EXPECT_EQ(a, b);
}

TEST(Aes, AgreesWithOpenssl) {
  const Bytes plaintext = ombrel_test::RandomBytes(4096, 10);
  for (uint32_t bits : {128u, 192u, 256u}) {
    const Bytes key = ombrel_test::RandomBytes(bits / 8, bits);
    Bytes expected;
    std::string why;
    if (!crypto_test::RunOpenssl("enc -aes-" + std::to_string(bits) + "-ecb -nopad -K " + Hex(key),
                                 plaintext, &expected, &why))
      OMBREL_MISSING(why);
    std::unique_ptr<AAE> aes(new AAE);
    ASSERT_EQ(aes->SetKey(key.data(), bits), 0);
    Bytes buffer = plaintext;
    aes->Encrypt(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(Hex(buffer), Hex(expected)) << bits;
    aes->Decrypt(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(buffer, plaintext) << bits;
  }
}

TEST(CryptoClasses, InstancesLiveInHostMemory) {
  const int64_t before = morvane::LiveBlocks();
  AAC* rc4 = new AAC;
  AAD* md5 = new AAD;
  AAE* aes = new AAE;
  SHA1* sha1 = new SHA1;
  EXPECT_EQ(morvane::LiveBlocks(), before + 4);
  delete rc4;
  delete md5;
  delete aes;
  delete sha1;
  AAD* several = new AAD[3];
  EXPECT_EQ(morvane::LiveBlocks(), before + 1);
  delete[] several;
  EXPECT_EQ(morvane::LiveBlocks(), before);
}

}  // namespace
