// The arithmetic decoder of T.88 Annex E.3 (the MQ decoder with the
// 0xFF/marker rules of BYTEIN); its inner steps live in mq_decoder_inline.h.
#include "jbig2/coding/mq_decoder.h"

#include "jbig2/coding/mq_decoder_inline.h"

namespace ombrel {
namespace jbig2 {

// INITDEC (T.88 Figure E.20).
void ArithDecoder::Init(const uint8_t* bytes, size_t count) {
  data = bytes;
  size = count;
  position = 0;
  fill = 0;
  c = static_cast<uint32_t>(count > 0 ? bytes[0] : 0xFF) << 16;
  ArithByteIn(*this);
  c <<= 7;
  ct -= 7;
  a = 0x8000;
}

int ArithDecoder::DecodeBit(uint8_t* cx) { return ArithDecodeBit(*this, cx); }

size_t ArithDecoder::Consumed() const { return position + 1 < size ? position + 1 : size; }

}  // namespace jbig2
}  // namespace ombrel
