// SHA1: the SHA-1 message digest of FIPS 180-1.
//
// The compression (sha1_compress.h) runs with SSE2 vectors for the message
// schedule where the target has them. On x86 the processor's features choose
// at run time between the SHA extensions (sha1_shani.cpp), a build for AVX2
// and BMI2 (sha1_avx2.cpp) and that portable code. Finish pads, writes the
// digest and clears the whole object.
#include <cstring>

#include "crypto/block_digest.h"
#include "crypto/sha1_compress.h"
#include "crypto/wipe.h"
#include "frame/cpu_features.h"
#include "ombrel/crypto.h"

#if defined(OMBREL_SHA1_AVX2)
namespace ombrel {
void Sha1CompressAvx2(uint32_t state[5], const unsigned char* data, uint32_t blocks);
void Sha1CompressShaNi(uint32_t state[5], const unsigned char* data, uint32_t blocks);
}  // namespace ombrel
#endif

namespace {

void Compress(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
#if defined(OMBREL_SHA1_AVX2)
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kSha)) {
    ombrel::Sha1CompressShaNi(state, data, blocks);
    return;
  }
  if (ombrel::HasCpuFeature(ombrel::CpuFeature::kAvx2Bmi2)) {
    ombrel::Sha1CompressAvx2(state, data, blocks);
    return;
  }
#endif
  CompressBlocks(state, data, blocks);
}

}  // namespace

void SHA1::Init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xEFCDAB89;
  m_state[2] = 0x98BADCFE;
  m_state[3] = 0x10325476;
  m_state[4] = 0xC3D2E1F0;
  m_count[0] = 0;
  m_count[1] = 0;
}

void SHA1::Update(const unsigned char* data, uint32_t length) {
  if (length == 0) return;
  const uint32_t index = ombrel::AddToBitCount(m_count, length);
  ombrel::FeedBlocks<64>(m_buffer, index, data, length,
                         [this](const unsigned char* blocks, uint32_t n) {
                           Compress(m_state, blocks, n);
                         });
}

void SHA1::Finish(unsigned char digest[20]) {
  unsigned char length[8];
  ombrel::StoreBE32(length, m_count[1]);
  ombrel::StoreBE32(length + 4, m_count[0]);
  Update(ombrel::kDigestPadding, ombrel::PaddingLength(m_count));
  Update(length, 8);
  for (int k = 0; k < 5; ++k) ombrel::StoreBE32(digest + 4 * k, m_state[k]);
  ombrel::WipeObject(*this);
  ombrel::WipeObject(length);
}
