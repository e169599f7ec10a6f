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
//
// The reset lands where the entropy decoder stands, which is the end of the
// rows delivered so far as long as the library decodes no row group ahead.
// It does so for images whose smoothed upsampling needs the next row group
// (vertically subsampled chroma, such as 4:2:0): strips of those decode
// only with their restart markers in place.
//
// Built only for the libjpeg-turbo versions whose decoder layout was
// checked; with any other version it always returns false.
bool ResetEntropyAtStripEnd(j_decompress_ptr cinfo);

// Null when this build has the reset, else why it was left out.
const char* WhyNoEntropyStripReset();

}  // namespace ombrel
