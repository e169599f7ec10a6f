// The entropy-decoder reset between strips, for libjpeg-turbo versions whose
// Huffman decoder layout was not checked (see strip_reset.cpp): there is no
// reset, so Decode with a row count goes on where the decoder stands, which
// serves strips that carry their restart markers.
#include "jpeg/strip_reset.h"

#ifndef OMBREL_STRIP_RESET_ABSENT
#define OMBREL_STRIP_RESET_ABSENT "libjpeg-turbo version not checked"
#endif

namespace ombrel {

const char* WhyNoEntropyStripReset() { return OMBREL_STRIP_RESET_ABSENT; }

bool ResetEntropyAtStripEnd(j_decompress_ptr) { return false; }

}  // namespace ombrel
