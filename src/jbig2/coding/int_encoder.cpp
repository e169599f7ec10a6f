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

bool IdEncoder::Init(uint32_t codeLength) {
  return InitIdContexts(&m_contexts, &m_codeLength, codeLength);
}

void IdEncoder::Encode(MQEncoder& encoder, uint32_t value) {
  uint8_t* contexts = m_contexts.data();
  if (!contexts) return;
  uint32_t prev = 1;
  for (uint32_t i = m_codeLength; i-- > 0;) {
    const int bit = (value >> i) & 1;
    encoder.Encode(bit, &contexts[prev]);
    prev = (prev << 1) | static_cast<uint32_t>(bit);
  }
}

}  // namespace jbig2
}  // namespace ombrel
