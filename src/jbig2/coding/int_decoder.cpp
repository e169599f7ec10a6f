// The integer decoders (T.88 A.2) and the symbol-ID decoder IAID (T.88 A.3)
// on top of the arithmetic decoder.
#include <cstring>

#include "jbig2/coding/mq_decoder.h"
#include "jbig2/coding/mq_decoder_inline.h"
#include "ombrel/frame.h"

namespace ombrel {
namespace jbig2 {

void IntDecoder::Reset() { std::memset(contexts, 0, sizeof contexts); }

bool IntDecoder::Decode(ArithDecoder& decoder, int32_t* value) {
  // PREV keeps the bits decoded so far, limited to its low 8 bits once it
  // passes 256 (bit 8 stays set), so that it always indexes the 512 contexts.
  uint32_t prev = 1;
  auto bit = [&]() {
    const int d = ArithDecodeBit(decoder, &contexts[prev]);
    prev = prev < 256 ? (prev << 1) | d : (((prev << 1) | d) & 511) | 256;
    return d;
  };
  auto bits = [&](int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | static_cast<uint32_t>(bit());
    return v;
  };

  const int s = bit();
  int64_t v;
  if (!bit())
    v = bits(2);
  else if (!bit())
    v = bits(4) + 4;
  else if (!bit())
    v = bits(6) + 20;
  else if (!bit())
    v = bits(8) + 84;
  else if (!bit())
    v = bits(12) + 340;
  else
    v = int64_t{bits(32)} + 4436;

  if (s && v == 0) return false;  // OOB
  int64_t result = s ? -v : v;
  // A 32-bit magnitude plus its offset can leave the signed range; such a
  // value is nonsense for every user, so it is clamped rather than wrapped.
  if (result > INT32_MAX) result = INT32_MAX;
  if (result < INT32_MIN) result = INT32_MIN;
  *value = static_cast<int32_t>(result);
  return true;
}

bool IdDecoder::Init(uint32_t codeLength) {
  return InitIdContexts(&m_contexts, &m_codeLength, codeLength);
}

uint32_t IdDecoder::Decode(ArithDecoder& decoder) {
  uint8_t* contexts = m_contexts.data();
  if (!contexts) return 0;
  uint32_t prev = 1;
  for (uint32_t i = 0; i < m_codeLength; ++i)
    prev = (prev << 1) | static_cast<uint32_t>(ArithDecodeBit(decoder, &contexts[prev]));
  return prev - (uint32_t{1} << m_codeLength);
}

}  // namespace jbig2
}  // namespace ombrel
