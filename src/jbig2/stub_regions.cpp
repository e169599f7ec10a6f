// Temporary: empty region and pattern decoding until the real files land.
#include "arith_decoder.h"
#include "generic_decoder.h"
#include "refinement_decoder.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {
// Answers decoding requests without reading coded data: bits and IDs come out as 0, integers as
// out-of-band, and bitmap decoding fails with -1. The Decode methods of the segments return 0, so
// a DecodeReferred loop runs on past them.
void ArithDecoder::Init(const uint8_t*, size_t) {}
int ArithDecoder::DecodeBit(uint8_t*) { return 0; }
size_t ArithDecoder::Consumed() const { return 0; }
void IntDecoder::Reset() {}
// The symbol dictionary's DecodeField takes false as out-of-band, so an arithmetic-coded
// dictionary with new symbols fails at its first height class.
bool IntDecoder::Decode(ArithDecoder&, int32_t* value) {
  *value = 0;
  return false;
}
IdDecoder::~IdDecoder() {}
// Must be true, as the symbol dictionary reports false as lack of memory.
bool IdDecoder::Init(uint32_t) { return true; }
uint32_t IdDecoder::Decode(ArithDecoder&) { return 0; }
// SetUpContexts allocates this many bytes and requires inherited contexts to match it.
size_t GenericContextSize(uint32_t) { return 65536; }
int32_t DecodeGeneric(const GenericParams&, ArithDecoder&, uint8_t*, DJBig2Image*) { return -1; }
int32_t DecodeGenericMmr(const uint8_t*, size_t, DJBig2Image*, size_t*) { return -1; }
size_t RefinementContextSize(uint32_t) { return 8192; }
int32_t DecodeRefinement(const RefinementParams&, ArithDecoder&, uint8_t*, DJBig2Image*) {
  return -1;
}
}  // namespace jbig2
}  // namespace ombrel

int32_t DJBig2GenericRegion::Decode(DJBig2Page*) { return 0; }
int32_t DJBig2RefinementRegion::Decode(DJBig2Page*) { return 0; }
DJBig2PatternDictionary::~DJBig2PatternDictionary() {}
int32_t DJBig2PatternDictionary::Decode(DJBig2Page*) { return 0; }
int32_t DJBig2HalftoneRegion::Decode(DJBig2Page*) { return 0; }
