// The processor-specific code of SHA-1 (SHA extensions, AVX2) and AES
// (AES-NI) against the portable code: each path is forced in turn through
// the feature mask and runs the published vectors and random data of every
// length that reaches its block loops and tails.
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

INSTANTIATE_TEST_SUITE_P(Crypto, ForcedPath, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<CodePath>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
