// MD5 (AAD) and SHA-1 (SHA1): published test suites, piecewise feeding,
// AAD::Get's non-destructive reading, and cross-checks with openssl.
#include <cstring>
#include <memory>

#include "crypto_test_util.h"
#include "ombrel/crypto.h"

namespace {

using crypto_test::Bytes;
using crypto_test::Hex;

std::string Md5Hex(const Bytes& data) {
  AAD md5;
  md5.Update(data.data(), static_cast<uint32_t>(data.size()));
  return Hex(md5.Get(), 16);
}

std::string Sha1Hex(const Bytes& data) {
  SHA1 sha1;
  sha1.Init();
  sha1.Update(data.data(), static_cast<uint32_t>(data.size()));
  unsigned char digest[20];
  sha1.Finish(digest);
  return Hex(digest, 20);
}

// Feeds data in pieces whose sizes cycle through `sizes`.
template <typename Feed>
void FeedInPieces(const Bytes& data, const std::vector<size_t>& sizes, Feed feed) {
  size_t done = 0;
  for (size_t k = 0; done < data.size(); ++k) {
    const size_t piece = std::min(sizes[k % sizes.size()], data.size() - done);
    feed(data.data() + done, static_cast<uint32_t>(piece));
    done += piece;
  }
}

TEST(Md5, Rfc1321Suite) {
  const struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Md5Hex(ombrel_test::ToBytes(c.message)), c.digest) << c.message;
  // Constructed and read at once: the empty message.
  AAD fresh;
  EXPECT_EQ(Hex(fresh.Get(), 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Sha1, Fips180Examples) {
  EXPECT_EQ(Sha1Hex({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1Hex(ombrel_test::ToBytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(
      Sha1Hex(ombrel_test::ToBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
      "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

  // One million 'a', fed in uneven pieces.
  const Bytes million(1000000, 'a');
  SHA1 sha1;
  sha1.Init();
  FeedInPieces(million, {1, 999, 4096, 77},
               [&](const uint8_t* p, uint32_t n) { sha1.Update(p, n); });
  unsigned char digest[20];
  sha1.Finish(digest);
  EXPECT_EQ(Hex(digest, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digests, PiecewiseFeedingEqualsOneShot) {
  const Bytes message = ombrel_test::RandomBytes(5000, 7);
  const Bytes unchanged = message;
  const std::string md5Whole = Md5Hex(message), sha1Whole = Sha1Hex(message);
  for (size_t piece : {1, 63, 64, 65, 1000}) {
    AAD md5;
    FeedInPieces(message, {piece}, [&](const uint8_t* p, uint32_t n) { md5.Update(p, n); });
    EXPECT_EQ(Hex(md5.Get(), 16), md5Whole) << "pieces of " << piece;

    SHA1 sha1;
    sha1.Init();
    FeedInPieces(message, {piece}, [&](const uint8_t* p, uint32_t n) { sha1.Update(p, n); });
    unsigned char digest[20];
    sha1.Finish(digest);
    EXPECT_EQ(Hex(digest, 20), sha1Whole) << "pieces of " << piece;
  }
  EXPECT_EQ(message, unchanged);  // the digests only read their input
}

TEST(Md5, GetLeavesTheComputationRunning) {
  const Bytes first = ombrel_test::RandomBytes(100, 1), second = ombrel_test::RandomBytes(30, 2);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());

  AAD md5;
  md5.Update(first.data(), static_cast<uint32_t>(first.size()));
  const std::string once = Hex(md5.Get(), 16);
  EXPECT_EQ(Hex(md5.Get(), 16), once);
  EXPECT_EQ(once, Md5Hex(first));
  md5.Update(second.data(), static_cast<uint32_t>(second.size()));
  EXPECT_EQ(Hex(md5.Get(), 16), Md5Hex(both));

  md5.Init();
  EXPECT_EQ(Hex(md5.Get(), 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Sha1, FinishWipesTheObject) {
  SHA1 sha1;
  sha1.Init();
  const Bytes data = ombrel_test::RandomBytes(100, 3);
  sha1.Update(data.data(), 100);
  unsigned char digest[20];
  sha1.Finish(digest);
  const unsigned char zeros[sizeof(SHA1)] = {};
  EXPECT_EQ(std::memcmp(&sha1, zeros, sizeof(SHA1)), 0);
}

TEST(Digests, AgreeWithOpenssl) {
  // Lengths around the padding boundaries (55, 56, 63, 64 mod 64) and longer.
  for (size_t size : {0, 55, 56, 63, 64, 119, 120, 100003}) {
    const Bytes data = ombrel_test::RandomBytes(size, static_cast<uint32_t>(size) + 11);
    Bytes md5, sha1;
    std::string why;
    if (!crypto_test::RunOpenssl("dgst -md5 -binary", data, &md5, &why) ||
        !crypto_test::RunOpenssl("dgst -sha1 -binary", data, &sha1, &why))
      OMBREL_MISSING(why);
    EXPECT_EQ(Md5Hex(data), Hex(md5)) << size << " bytes";
    EXPECT_EQ(Sha1Hex(data), Hex(sha1)) << size << " bytes";
  }
}

}  // namespace
