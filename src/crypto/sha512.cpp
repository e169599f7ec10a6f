// SHA512 and SHA384: the SHA-512 message digest of FIPS 180-4 and its
// truncated form, which differs only in its initial values and in writing
// the first 48 digest bytes.
//
// 128-byte blocks, 64-bit words and a 128-bit message length; the byte
// count is kept in two 64-bit words (low first) and turned into bits when
// the length is written. Finish pads, writes the digest and clears the
// whole object. The compression (sha512_compress.h) has a second build for
// processors with AVX2 and BMI2 (sha512_avx2.cpp), chosen at run time.
#include <cstring>

#include "crypto/block_digest.h"
#include "crypto/byte_order.h"
#include "crypto/sha512_compress.h"
#include "crypto/wipe.h"
#include "frame/cpu_features.h"
#include "ombrel/crypto.h"

#if defined(OMBREL_SHA512_AVX2)
namespace ombrel {
void Sha512CompressAvx2(uint64_t state[8], const unsigned char* data, uint32_t blocks);
}  // namespace ombrel
#endif

namespace {

void Compress(uint64_t state[8], const unsigned char* data, uint32_t blocks) {
#if defined(OMBREL_SHA512_AVX2)
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kAvx2Bmi2)) {
    ombrel::Sha512CompressAvx2(state, data, blocks);
    return;
  }
#endif
  CompressBlocks(state, data, blocks);
}

// The shared body of the two classes, on their (identical) fields.
void Start(uint64_t state[8], uint64_t count[2], const uint64_t initial[8]) {
  std::memcpy(state, initial, 8 * sizeof(uint64_t));
  count[0] = count[1] = 0;
}

void Feed(uint64_t state[8], uint64_t count[2], unsigned char buffer[128],
          const unsigned char* data, uint32_t length) {
  if (length == 0) return;
  const uint32_t index = static_cast<uint32_t>(count[0] & 127);
  count[0] += length;
  if (count[0] < length) ++count[1];
  ombrel::FeedBlocks<128>(buffer, index, data, length,
                          [state](const unsigned char* blocks, uint32_t n) {
                            Compress(state, blocks, n);
                          });
}

void End(uint64_t state[8], uint64_t count[2], unsigned char buffer[128], unsigned char* digest,
         uint32_t digestLength) {
  unsigned char length[16];
  ombrel::StoreBE64(length, (count[1] << 3) | (count[0] >> 61));
  ombrel::StoreBE64(length + 8, count[0] << 3);
  static const unsigned char kPadding[128] = {0x80};
  const uint32_t index = static_cast<uint32_t>(count[0] & 127);
  Feed(state, count, buffer, kPadding, index < 112 ? 112 - index : 240 - index);
  Feed(state, count, buffer, length, 16);
  unsigned char full[64];
  for (int k = 0; k < 8; ++k) ombrel::StoreBE64(full + 8 * k, state[k]);
  std::memcpy(digest, full, digestLength);
  ombrel::WipeObject(full);
  ombrel::WipeObject(length);
}

constexpr uint64_t kSha512Initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
constexpr uint64_t kSha384Initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                        0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                        0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

}  // namespace

void SHA512::Init() { Start(m_state, m_count, kSha512Initial); }

void SHA512::Update(const unsigned char* data, uint32_t length) {
  Feed(m_state, m_count, m_buffer, data, length);
}

void SHA512::Finish(unsigned char digest[64]) {
  End(m_state, m_count, m_buffer, digest, 64);
  ombrel::WipeObject(*this);
}

void SHA384::Init() { Start(m_state, m_count, kSha384Initial); }

void SHA384::Update(const unsigned char* data, uint32_t length) {
  Feed(m_state, m_count, m_buffer, data, length);
}

void SHA384::Finish(unsigned char digest[48]) {
  End(m_state, m_count, m_buffer, digest, 48);
  ombrel::WipeObject(*this);
}
