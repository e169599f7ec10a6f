// The text and run-length PDF filters between host streams: ASCIIHexDecode,
// ASCII85Decode and RunLengthDecode, each with its encoder.
//
// Every stream function here takes (out, in, count, start): the output
// stream first, the input stream second, the byte count, then the position
// of the input to start at; it returns 0 or a result code.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

// Decodes `count` bytes of hexadecimal text; '>' ends the data.
OMBREL_API DSResult ASCIIHEXDecode(DSIO* out, DSIO* in, int32_t count, int64_t start);
// Encodes `count` bytes as lines of 16 upper-case hex pairs, then ">\r\n".
OMBREL_API DSResult asciihex_encode(DSIO* out, DSIO* in, int32_t count, int64_t start);

// Decodes base-85 text up to "~" or the end of the input (length unused).
OMBREL_API DSResult ASCII85Decode(DSIO* out, DSIO* in, int32_t length, int64_t start);
// Encodes `count` bytes as base-85 lines, then "~>\r\n".
OMBREL_API DSResult ascii85_encode(DSIO* out, DSIO* in, int32_t count, int64_t start);

// Decodes runs up to the end-of-data byte 128 or the end of the input.
OMBREL_API DSResult rle_decode(DSIO* out, DSIO* in, int32_t length, int64_t start);
// Encodes `count` (at least 1) bytes as runs and literals, then byte 128.
OMBREL_API DSResult rle_encode(DSIO* out, DSIO* in, int32_t count, int64_t start);
