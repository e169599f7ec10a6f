// Entropy-decoder reset between strips of one JPEG image.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace ombrel {

// Puts the sequential Huffman decoder of a running decompressor back on a
// byte boundary (the bits left from the current byte are dropped, whole
// buffered bytes stay) and sets the DC prediction of every component of the
// scan to 0, as a restart marker would, without expecting one. Returns false
// and changes nothing when the image is not coded that way.
bool ResetEntropyAtStripEnd(j_decompress_ptr cinfo);

}  // namespace ombrel
