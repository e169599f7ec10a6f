// The processor-specific code of SHA-1 (SHA extensions, AVX2), SHA-256 (SHA
// extensions), SHA-512 (AVX2) and AES (AES-NI, electronic codebook and
// cipher block chaining) against the portable code: each path is forced in
// turn through the feature mask and runs the published vectors and random
// data of every length that reaches its block loops and tails.
#include <memory>

#include "crypto_test_util.h"
#include "frame/cpu_features.h"
#include "ombrel/crypto.h"

namespace {

using crypto_test::Bytes;
using crypto_test::FromHex;
using crypto_test::Hex;
using ombrel::CpuFeature;

constexpr uint32_t Bit(CpuFeature f) { return static_cast<uint32_t>(f); }

struct CodePath {
  const char* name;
  uint32_t mask;
};
const CodePath kPaths[] = {
    {"every_feature", ombrel::kAllCpuFeatures},
    {"avx2_only", Bit(CpuFeature::kAvx2Bmi2)},
    {"portable", 0},
};

// Restores every feature when the test ends, whatever it does.
class ForcedPath : public ::testing::TestWithParam<CodePath> {
 protected:
  void SetUp() override { ombrel::SetCpuFeaturesForTesting(GetParam().mask); }
  void TearDown() override { ombrel::SetCpuFeaturesForTesting(ombrel::kAllCpuFeatures); }
};

std::string Sha1Hex(const Bytes& data, size_t piece) {
  SHA1 sha1;
  sha1.Init();
  for (size_t done = 0; done < data.size(); done += piece)
    sha1.Update(data.data() + done, static_cast<uint32_t>(std::min(piece, data.size() - done)));
  unsigned char digest[20];
  sha1.Finish(digest);
  return Hex(digest, 20);
}

TEST(CpuFeatures, MaskTurnsFeaturesOff) {
  ombrel::SetCpuFeaturesForTesting(0);
  for (CpuFeature f : {CpuFeature::kAvx2Bmi2, CpuFeature::kSha, CpuFeature::kAes})
    EXPECT_FALSE(ombrel::HasCpuFeature(f));
  ombrel::SetCpuFeaturesForTesting(ombrel::kAllCpuFeatures);
  // What the processor has comes back (reported, not required).
  std::printf("processor: sha %d, aes %d, avx2+bmi2 %d\n",
              ombrel::HasCpuFeature(CpuFeature::kSha), ombrel::HasCpuFeature(CpuFeature::kAes),
              ombrel::HasCpuFeature(CpuFeature::kAvx2Bmi2));
}

TEST_P(ForcedPath, Sha1PublishedVectors) {
  const struct {
    Bytes message;
    const char* digest;
  } cases[] = {
      {{}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {ombrel_test::ToBytes("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {ombrel_test::ToBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {Bytes(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases)
    for (size_t piece : {size_t{1} << 20, size_t{77}, size_t{128}})
      EXPECT_EQ(Sha1Hex(c.message, piece), c.digest) << c.message.size() << " in " << piece;
}

TEST_P(ForcedPath, Sha1EqualsThePortableCode) {
  const Bytes data = ombrel_test::RandomBytes(64 * 37 + 11, 21);
  for (size_t length : {size_t{55}, size_t{64}, size_t{128}, size_t{192}, size_t{64 * 37},
                        data.size()}) {
    const Bytes message(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    ombrel::SetCpuFeaturesForTesting(0);
    const std::string expected = Sha1Hex(message, length);
    ombrel::SetCpuFeaturesForTesting(GetParam().mask);
    EXPECT_EQ(Sha1Hex(message, length), expected) << length;
  }
}

TEST_P(ForcedPath, AesPublishedVectorsEveryKeySize) {
  // FIPS-197 Appendix C: key 00 01 02 ..., plaintext 00 11 22 ... ff.
  const struct {
    uint32_t bits;
    const char* ciphertext;
  } cases[] = {{128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
               {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
               {256, "8ea2b7ca516745bfeafc49904b496089"}};
  Bytes key(32);
  for (int k = 0; k < 32; ++k) key[k] = static_cast<uint8_t>(k);
  const Bytes plaintext = FromHex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    std::unique_ptr<AAE> aes(new AAE);
    ASSERT_EQ(aes->SetKey(key.data(), c.bits), 0);
    // Nine equal blocks: the eight-block loop and a tail.
    Bytes data;
    for (int k = 0; k < 9; ++k) data.insert(data.end(), plaintext.begin(), plaintext.end());
    aes->Encrypt(data.data(), static_cast<uint32_t>(data.size()));
    for (int k = 0; k < 9; ++k)
      EXPECT_EQ(Hex(data.data() + 16 * k, 16), c.ciphertext) << c.bits << " block " << k;
    aes->Decrypt(data.data(), static_cast<uint32_t>(data.size()));
    for (int k = 0; k < 9; ++k)
      EXPECT_EQ(Hex(data.data() + 16 * k, 16), Hex(plaintext)) << c.bits << " block " << k;
  }
}

TEST_P(ForcedPath, AesEqualsThePortableCode) {
  const Bytes data = ombrel_test::RandomBytes(16 * 19 + 5, 22);
  for (uint32_t bits : {128u, 192u, 256u}) {
    const Bytes key = ombrel_test::RandomBytes(bits / 8, bits + 1);
    std::unique_ptr<AAE> aes(new AAE);
    ASSERT_EQ(aes->SetKey(key.data(), bits), 0);
    for (size_t length : {size_t{16}, size_t{16 * 8}, size_t{16 * 9 + 3}, data.size()}) {
      Bytes portable(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
      Bytes forced = portable;
      ombrel::SetCpuFeaturesForTesting(0);
      aes->Encrypt(portable.data(), static_cast<uint32_t>(length));
      ombrel::SetCpuFeaturesForTesting(GetParam().mask);
      aes->Encrypt(forced.data(), static_cast<uint32_t>(length));
      EXPECT_EQ(Hex(forced), Hex(portable)) << bits << " encrypt " << length;
      ombrel::SetCpuFeaturesForTesting(0);
      aes->Decrypt(portable.data(), static_cast<uint32_t>(length));
      ombrel::SetCpuFeaturesForTesting(GetParam().mask);
      aes->Decrypt(forced.data(), static_cast<uint32_t>(length));
      EXPECT_EQ(Hex(forced), Hex(portable)) << bits << " decrypt " << length;
      EXPECT_EQ(Hex(forced), Hex(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length))));
    }
  }
}

// SHA-256, SHA-384 and SHA-512 of one message passed in pieces of `piece`
// bytes.
template <typename Digest, size_t kSize>
std::string Sha2Hex(const Bytes& data, size_t piece) {
  Digest digest;
  digest.Init();
  for (size_t done = 0; done < data.size(); done += piece)
    digest.Update(data.data() + done, static_cast<uint32_t>(std::min(piece, data.size() - done)));
  unsigned char out[kSize];
  digest.Finish(out);
  return Hex(out, kSize);
}

TEST_P(ForcedPath, Sha2PublishedVectors) {
  const Bytes abc = ombrel_test::ToBytes("abc");
  const Bytes two = ombrel_test::ToBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  const Bytes four = ombrel_test::ToBytes(
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
      "qrsmnopqrstnopqrstu");
  const Bytes million(1000000, 'a');
  const struct {
    const Bytes* message;
    const char *sha256, *sha384, *sha512;
  } cases[] = {
      {&abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {&two, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", nullptr, nullptr},
      {&four, nullptr,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
       "c7d329eeb6dd26545e96e55b874be909"},
      {&million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
       "eb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  const Bytes empty;
  EXPECT_EQ((Sha2Hex<SHA256, 32>(empty, 1)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1} << 20, size_t{77}, size_t{128}, size_t{1}}) {
      if (piece == 1 && c.message->size() > 1000) continue;
      const size_t size = c.message->size();
      if (c.sha256) {
        EXPECT_EQ((Sha2Hex<SHA256, 32>(*c.message, piece)), c.sha256) << size << "/" << piece;
      }
      if (c.sha384) {
        EXPECT_EQ((Sha2Hex<SHA384, 48>(*c.message, piece)), c.sha384) << size << "/" << piece;
      }
      if (c.sha512) {
        EXPECT_EQ((Sha2Hex<SHA512, 64>(*c.message, piece)), c.sha512) << size << "/" << piece;
      }
    }
  }
}

TEST_P(ForcedPath, Sha256EqualsThePortableCode) {
  const Bytes data = ombrel_test::RandomBytes(64 * 37 + 11, 23);
  for (size_t length : {size_t{55}, size_t{56}, size_t{64}, size_t{119}, size_t{64 * 37},
                        data.size()}) {
    const Bytes message(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    ombrel::SetCpuFeaturesForTesting(0);
    const std::string expected = Sha2Hex<SHA256, 32>(message, length);
    ombrel::SetCpuFeaturesForTesting(GetParam().mask);
    EXPECT_EQ((Sha2Hex<SHA256, 32>(message, 64)), expected) << length;
  }
}

TEST_P(ForcedPath, Sha512EqualsThePortableCode) {
  // One, two and many blocks in one call (the AVX2 build computes the next
  // block's schedule while it runs this one's steps), and every tail.
  const Bytes data = ombrel_test::RandomBytes(128 * 37 + 11, 24);
  for (size_t length : {size_t{111}, size_t{112}, size_t{128}, size_t{256}, size_t{384},
                        size_t{128 * 37}, data.size()}) {
    const Bytes message(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    for (size_t piece : {length, size_t{128}, size_t{300}}) {
      ombrel::SetCpuFeaturesForTesting(0);
      const std::string expected512 = Sha2Hex<SHA512, 64>(message, piece);
      const std::string expected384 = Sha2Hex<SHA384, 48>(message, piece);
      ombrel::SetCpuFeaturesForTesting(GetParam().mask);
      EXPECT_EQ((Sha2Hex<SHA512, 64>(message, piece)), expected512) << length << "/" << piece;
      EXPECT_EQ((Sha2Hex<SHA384, 48>(message, piece)), expected384) << length << "/" << piece;
    }
  }
}

TEST_P(ForcedPath, AesCbcPublishedVectors) {
  // NIST SP 800-38A, F.2.1 and F.2.5: four blocks under AES-128 and AES-256.
  const Bytes plaintext = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const struct {
    const char *key, *ciphertext;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const auto& c : cases) {
    const Bytes key = FromHex(c.key);
    std::unique_ptr<AAE> aes(new AAE);
    ASSERT_EQ(aes->SetKey(key.data(), static_cast<uint32_t>(8 * key.size())), 0);
    // Whole, and in two pieces that carry the chain over in the vector.
    for (uint32_t split : {64u, 16u, 48u}) {
      Bytes data = plaintext, chain = iv;
      aes->EncryptCBC(chain.data(), data.data(), split);
      aes->EncryptCBC(chain.data(), data.data() + split, 64 - split);
      EXPECT_EQ(Hex(data), c.ciphertext) << c.key << " split " << split;
      EXPECT_EQ(Hex(chain), Hex(data.data() + 48, 16));
      chain = iv;
      aes->DecryptCBC(chain.data(), data.data(), split);
      aes->DecryptCBC(chain.data(), data.data() + split, 64 - split);
      EXPECT_EQ(Hex(data), Hex(plaintext)) << c.key << " split " << split;
    }
  }
}

TEST_P(ForcedPath, AesCbcAgreesWithOpenssl) {
  // Long enough for several of the deciphering side's pieces, and a tail
  // that stays as it is.
  const Bytes key = ombrel_test::RandomBytes(32, 24), iv = ombrel_test::RandomBytes(16, 25);
  const Bytes data = ombrel_test::RandomBytes(16 * 70, 26);
  Bytes expected;
  std::string why;
  if (!crypto_test::RunOpenssl("enc -aes-256-cbc -nopad -K " + Hex(key) + " -iv " + Hex(iv),
                               data, &expected, &why))
    OMBREL_MISSING(why);
  std::unique_ptr<AAE> aes(new AAE);
  ASSERT_EQ(aes->SetKey(key.data(), 256), 0);
  Bytes ours = data;
  ours.push_back(0x5A);
  Bytes chain = iv;
  aes->EncryptCBC(chain.data(), ours.data(), static_cast<uint32_t>(ours.size()));
  EXPECT_EQ(ours.back(), 0x5A);
  ours.pop_back();
  EXPECT_EQ(Hex(ours), Hex(expected));
  chain = iv;
  aes->DecryptCBC(chain.data(), ours.data(), static_cast<uint32_t>(ours.size()));
  EXPECT_EQ(ours, data);
}

INSTANTIATE_TEST_SUITE_P(Crypto, ForcedPath, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<CodePath>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
