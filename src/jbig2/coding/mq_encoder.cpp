// The MQ arithmetic encoder of T.88 Annex E.2 over a growable byte buffer.
//
// The buffer's last byte is T.88's byte B: a carry out of C is added to it,
// and a 0xFF there makes the next byte take only seven bits (bit stuffing).
// Coding may therefore continue a buffer that already holds other bytes (a
// segment's region information, say); when that buffer ends in 0xFF the
// spurious stuffing is balanced by starting with CT = 13 (T.88 E.2.8).
#include "jbig2/coding/mq_encoder.h"

#include "jbig2/coding/mq_encoder_inline.h"

namespace ombrel {
namespace jbig2 {

MQRegisters MQByteOut(MQEncoder& encoder, MQRegisters r) {
  DJBig2Bytes* out = encoder.out;
  uint8_t* last = out->empty() ? nullptr : out->data() + out->size() - 1;
  if (last && *last == 0xFF) {
    if (!out->AppendByte(static_cast<uint8_t>(r.c >> 20))) encoder.failed = true;
    r.c &= 0xFFFFF;
    r.ct = 7;
    return r;
  }
  // A carry cannot reach an empty buffer: C + A stays below 2^27 until the
  // first byte leaves.
  if (last && r.c >= 0x8000000) {
    ++*last;
    if (*last == 0xFF) {
      r.c &= 0x7FFFFFF;
      if (!out->AppendByte(static_cast<uint8_t>(r.c >> 20))) encoder.failed = true;
      r.c &= 0xFFFFF;
      r.ct = 7;
      return r;
    }
  }
  if (!out->AppendByte(static_cast<uint8_t>(r.c >> 19))) encoder.failed = true;
  r.c &= 0x7FFFF;
  r.ct = 8;
  return r;
}

uint8_t* MQSpill(MQStage& stage, uint8_t* p) {
  MQEncoder& encoder = *stage.encoder;
  DJBig2Bytes* out = encoder.out;
  uint8_t* bytes = stage.bytes;
  if (!out->empty()) out->data()[out->size() - 1] = bytes[0];
  const size_t count = static_cast<size_t>(p - bytes - 1);
  if (count && !out->Append(bytes + 1, count)) encoder.failed = true;
  bytes[0] = p[-1];
  return bytes + 1;
}

void MQEncoder::Init(DJBig2Bytes* output) {
  out = output;
  a = 0x8000;
  c = 0;
  ct = (!out->empty() && out->data()[out->size() - 1] == 0xFF) ? 13 : 12;
  failed = false;
}

void MQEncoder::Encode(int bit, uint8_t* cx) {
  MQRegisters r{a, c, ct};
  MQEncodeBit(*this, r, bit, cx);
  a = r.a;
  c = r.c;
  ct = r.ct;
}

bool MQEncoder::Flush() {
  MQRegisters r{a, c, ct};
  // SETBITS: as many 1 bits as the interval allows.
  const uint32_t upper = r.c + r.a;
  r.c |= 0xFFFF;
  if (r.c >= upper) r.c -= 0x8000;
  r.c <<= r.ct;
  r = MQByteOut(*this, r);
  r.c <<= r.ct;
  r = MQByteOut(*this, r);
  if (out->empty() || out->data()[out->size() - 1] != 0xFF) {
    if (!out->AppendByte(0xFF)) failed = true;
  }
  if (!out->AppendByte(0xAC)) failed = true;
  a = r.a;
  c = r.c;
  ct = r.ct;
  return !failed;
}

}  // namespace jbig2
}  // namespace ombrel
