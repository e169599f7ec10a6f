// The arithmetic (MQ) encoder of T.88 Annex E.2, and the integer and
// symbol-ID encoders built on it (T.88 Annex A, encoder side).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/context_array.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

// Contexts are bytes laid out as for the decoder: bits 0-6 the state index,
// bit 7 the more probable symbol; arrays start cleared.
class MQEncoder {
 public:
  // Binds the encoder to `out`; coded bytes are appended to it (its last
  // byte plays the role of T.88's B). CT starts at 13 when that byte is 0xFF.
  void Init(DJBig2Bytes* out);
  void Encode(int bit, uint8_t* cx);
  // Flushes; the coded data then ends with 0xFF 0xAC. False when the output
  // could not grow at some point (the data is then incomplete).
  bool Flush();
  bool Failed() const { return failed; }

  DJBig2Bytes* out = nullptr;
  uint32_t a = 0;
  uint32_t c = 0;
  uint32_t ct = 0;
  bool failed = false;
};

// Integer encoder (512 contexts) of T.88 A.2.
class IntEncoder {
 public:
  IntEncoder() { Reset(); }
  void Reset();
  void Encode(MQEncoder& encoder, int32_t value);
  void EncodeOOB(MQEncoder& encoder);
  uint8_t contexts[512];
};

// Symbol-ID encoder of T.88 A.3 with a code length of n bits.
class IdEncoder {
 public:
  bool Init(uint32_t codeLength);
  void Encode(MQEncoder& encoder, uint32_t value);

 private:
  ContextArray m_contexts;
  uint32_t m_codeLength = 0;
};

}  // namespace jbig2
}  // namespace ombrel
