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
  m_contexts.Free();
  m_codeLength = 0;
  // SBSYMCODELEN is a 6-bit quantity, but no more than 32 symbol ID bits
  // can carry a value.
  if (codeLength > 31) return false;
  if (!m_contexts.Allocate(size_t{1} << codeLength)) return false;
  m_codeLength = codeLength;
  return true;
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
