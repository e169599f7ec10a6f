// The arithmetic (MQ) decoder of T.88 Annex E.3, and the integer and
// symbol-ID decoders built on it (T.88 Annex A).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/coding/context_array.h"

namespace ombrel {
namespace jbig2 {

// A context is one byte: bits 0-6 the state index into the Qe table (T.88
// Table E.1), bit 7 the more probable symbol. Arrays of contexts start
// cleared (state 0, MPS 0).
class ArithDecoder {
 public:
  // Starts decoding the bytes [data, data + size). Past the end the decoder
  // reads 0xFF bytes, as T.88 E.3.4 asks.
  void Init(const uint8_t* data, size_t size);
  // Decodes one bit with the context *cx and updates the context.
  int DecodeBit(uint8_t* cx);
  // Bytes read so far (for decoders that continue after the coded data).
  size_t Consumed() const;
  // Whether the decoder has fed itself more than kFillAllowance bytes of
  // the 0xFF fill past the end of its data (or of a marker): what it decodes
  // from here on comes from no data at all. Region decoders stop there, so
  // that damaged sizes and counts cannot keep them busy long after the data.
  bool Exhausted() const { return fill > kFillAllowance; }
  // An encoder's flush leaves the decoder a byte or two short of its last
  // decisions, and some encoders drop a trailing 0xFF run: the streams we
  // know need at most 2 bytes of fill; 8 leaves room.
  static constexpr uint32_t kFillAllowance = 8;

  // Hot state, public so that the region decoders can hold it in locals.
  uint32_t c = 0;
  uint32_t a = 0;
  int32_t ct = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;  // of the byte in B
  uint32_t fill = 0;     // 0xFF fill bytes fed past the end or at a marker
};

// The integer decoders IADH, IADW, ... (T.88 A.2): 512 contexts each.
class IntDecoder {
 public:
  IntDecoder() { Reset(); }
  void Reset();
  // False for the out-of-band value; otherwise *value is the integer.
  bool Decode(ArithDecoder& decoder, int32_t* value);

  uint8_t contexts[512];
};

// The symbol-ID decoder IAID (T.88 A.3) with SBSYMCODELEN bits.
class IdDecoder {
 public:
  // Allocates and clears 2^codeLength contexts (codeLength up to 31, limited
  // by what can be allocated); false when out of memory.
  bool Init(uint32_t codeLength);
  uint32_t Decode(ArithDecoder& decoder);

 private:
  ContextArray m_contexts;
  uint32_t m_codeLength = 0;
};

}  // namespace jbig2
}  // namespace ombrel
