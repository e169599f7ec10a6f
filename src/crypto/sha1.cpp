// SHA1: the SHA-1 message digest of FIPS 180-1.
//
// The compression copies each block into its own schedule (so the caller's
// data is only read) and extends the schedule as the 80 steps go, with SSE2
// vectors where the target has them. Finish pads, writes the digest and
// clears the whole object.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crypto/block_digest.h"
#include "crypto/byte_order.h"
#include "crypto/wipe.h"
#include "ombrel/crypto.h"

namespace {

using ombrel::Rotl32;

#define SHA1_INLINE inline __attribute__((always_inline))

constexpr uint32_t kRoundConstants[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// The message schedule of one block: the words W[t] + K[t] of the 80 steps,
// extended four at a time while the steps run, so that the schedule work
// overlaps the step chain. Group k holds steps 4k .. 4k + 3.
#if defined(__SSE2__)
// Four words per vector. Groups 4 to 7 use W[t] = rotl1(W[t-3] ^ W[t-8] ^
// W[t-14] ^ W[t-16]), whose last lane needs the first one of the same group
// and gets it afterwards; groups 8 to 19 use the equivalent W[t] =
// rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]), which has no such lane.
struct Schedule {
  __m128i w[20];
  alignas(16) uint32_t wk[80];

  static SHA1_INLINE __m128i Rotl(__m128i v, int n) {
    return _mm_or_si128(_mm_slli_epi32(v, n), _mm_srli_epi32(v, 32 - n));
  }
  // The high half of a and the low half of b.
  static SHA1_INLINE __m128i Middle(__m128i a, __m128i b) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
  }
  SHA1_INLINE void Store(int k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 4 * k),
                    _mm_add_epi32(w[k], _mm_set1_epi32(static_cast<int>(kRoundConstants[k / 5]))));
  }
  SHA1_INLINE void Load(const unsigned char* block) {
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      // Big-endian words: swap the 16-bit halves, then the bytes in each half.
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
      w[k] = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      Store(k);
    }
  }
  template <int k>
  SHA1_INLINE void Extend() {
    if constexpr (k < 8) {
      const __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_srli_si128(w[k - 1], 4), w[k - 2]),
                                      _mm_xor_si128(Middle(w[k - 4], w[k - 3]), w[k - 4]));
      const __m128i r = Rotl(t, 1);
      w[k] = _mm_xor_si128(r, Rotl(_mm_slli_si128(r, 12), 1));
    } else {
      w[k] = Rotl(_mm_xor_si128(_mm_xor_si128(Middle(w[k - 2], w[k - 1]), w[k - 4]),
                                _mm_xor_si128(w[k - 7], w[k - 8])),
                  2);
    }
    Store(k);
  }
};
#else
struct Schedule {
  uint32_t w[80];
  uint32_t wk[80];

  SHA1_INLINE void Load(const unsigned char* block) {
    for (int t = 0; t < 16; ++t) {
      w[t] = ombrel::LoadBE32(block + 4 * t);
      wk[t] = w[t] + kRoundConstants[0];
    }
  }
  template <int k>
  SHA1_INLINE void Extend() {
    for (int t = 4 * k; t < 4 * k + 4; ++t) {
      w[t] = Rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
      wk[t] = w[t] + kRoundConstants[t / 20];
    }
  }
};
#endif

// Steps n .. 79, unrolled at compile time; the five working words are
// renamed from step to step instead of being moved.
template <int n>
SHA1_INLINE void Steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                       Schedule& schedule, const uint32_t* wk) {
  uint32_t f;
  if constexpr (n < 20)
    f = d ^ (b & (c ^ d));  // Ch
  else if constexpr (n >= 40 && n < 60)
    f = (b & c) + (d & (b ^ c));  // Maj (disjoint terms)
  else
    f = b ^ c ^ d;  // Parity
  e += wk[n];
  e += f;
  e += Rotl32(a, 5);
  b = Rotl32(b, 30);
  if constexpr (n % 4 == 3 && n / 4 + 5 < 20) schedule.template Extend<n / 4 + 5>();
  if constexpr (n < 79) Steps<n + 1>(e, a, b, c, d, schedule, wk);
}

SHA1_INLINE void CompressBlocks(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    Schedule schedule;
    schedule.Load(data);
    schedule.Extend<4>();
    // The steps read the words back through a pointer the compiler cannot
    // follow; otherwise it moves each vector lane to an integer register,
    // which costs more than a store and a load.
    const uint32_t* wk = schedule.wk;
    __asm__("" : "+r"(wk));
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    Steps<0>(a, b, c, d, e, schedule, wk);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The same code with three-operand (VEX) vector instructions and BMI2 rotates,
// chosen at run time.
__attribute__((target("avx2,bmi,bmi2"))) void CompressAvx2(uint32_t state[5],
                                                           const unsigned char* data,
                                                           uint32_t blocks) {
  CompressBlocks(state, data, blocks);
}
void CompressPlain(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
  CompressBlocks(state, data, blocks);
}
void Compress(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))
    CompressAvx2(state, data, blocks);
  else
    CompressPlain(state, data, blocks);
}
#else
void Compress(uint32_t state[5], const unsigned char* data, uint32_t blocks) {
  CompressBlocks(state, data, blocks);
}
#endif

#undef SHA1_INLINE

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
  uint32_t index = ombrel::AddToBitCount(m_count, length);

  uint32_t done = 0;
  // Written so that lengths close to 4 GiB cannot wrap the test around.
  if (length > 63 - index) {
    done = 64 - index;
    std::memcpy(m_buffer + index, data, done);
    Compress(m_state, m_buffer, 1);
    const uint32_t blocks = (length - done) / 64;
    Compress(m_state, data + done, blocks);
    done += 64 * blocks;
    index = 0;
  }
  std::memcpy(m_buffer + index, data + done, length - done);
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
