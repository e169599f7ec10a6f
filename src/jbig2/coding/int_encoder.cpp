// The integer and symbol-ID arithmetic encoders (T.88 Annex A, encoder
// side): the exact inverse of the decoding procedures of A.2 and A.3.
#include <cstring>

#include "jbig2/coding/int_encoder_bits.h"
#include "jbig2/coding/mq_encoder.h"

namespace ombrel {
namespace jbig2 {

void IntEncoder::Reset() { std::memset(contexts, 0, sizeof contexts); }

void IntEncoder::Encode(MQEncoder& encoder, int32_t value) {
  // The magnitude of INT32_MIN still fits the 32 value bits of the last range.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  EncodeIntegerBits(encoder, contexts, value < 0 ? 1 : 0, magnitude);
}

// Negative zero stands for out-of-band.
void IntEncoder::EncodeOOB(MQEncoder& encoder) { EncodeIntegerBits(encoder, contexts, 1, 0); }

IdEncoder::~IdEncoder() { MKfree(m_contexts); }

bool IdEncoder::Init(uint32_t codeLength) {
  MKfree(m_contexts);
  m_contexts = nullptr;
  m_codeLength = 0;
  // SBSYMCODELEN is a 6-bit quantity, but no more than 32 symbol ID bits
  // can carry a value.
  if (codeLength > 31) return false;
  const size_t size = size_t{1} << codeLength;
  m_contexts = static_cast<uint8_t*>(MKallocI(size, kAllocationTag));
  if (!m_contexts) return false;
  std::memset(m_contexts, 0, size);
  m_codeLength = codeLength;
  return true;
}

void IdEncoder::Encode(MQEncoder& encoder, uint32_t value) {
  if (!m_contexts) return;
  uint32_t prev = 1;
  for (uint32_t i = m_codeLength; i-- > 0;) {
    const int bit = (value >> i) & 1;
    encoder.Encode(bit, &m_contexts[prev]);
    prev = (prev << 1) | static_cast<uint32_t>(bit);
  }
}

}  // namespace jbig2
}  // namespace ombrel
