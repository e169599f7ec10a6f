// Flate: zlib-format deflate data through the system zlib.
//
// The stream functions. The codec object they run, DZip, is in
// ombrel/flate_zip.h, which includes zlib's own header.
// InflateBuff decodes through ISA-L where the build has it, with results
// identical to zlib's; OmbrelSetInflateEngine can hold it to zlib.
#pragma once

#include <cstdint>

#include "ombrel/frame.h"

// Arguments: (out, in, length, start). Inflates `length` bytes of `in` from
// `start` into `out`. 0, the warning 0x42050017 when the data went bad (or
// ended) after some output, or a failure code. Damaged or cut data also
// send a damage record (ombrel/damage.h) with the compressed byte where
// zlib stopped.
OMBREL_API DSResult InflateBuff(DSIO* out, DSIO* in, int32_t length, int64_t start);
// Arguments: (out, in, level, length, start). Deflates `length` bytes of
// `in` from `start` with zlib's level (0..9, -1). 0 or a failure code.
OMBREL_API DSResult DeflateBuff(DSIO* out, DSIO* in, int32_t level, int32_t length,
                                int64_t start);
// CRC-32 (ISO 3309) of len bytes continued from crc; 0 for a null buffer.
OMBREL_API uint32_t DS_crc32(uint32_t crc, unsigned char* buf, uint32_t len);

// InflateBuff and DeflateBuff with a predictor between the codec and the
// samples (ombrel/predictor.h): PDF's /Predictor, /Colors,
// /BitsPerComponent and /Columns. Predictor 1 is InflateBuff or DeflateBuff
// itself. Values the predictor refuses give 0x82050001 before anything is
// read. Decoding that met damaged rows (an unknown PNG row tag, a short last
// row) writes every row and ends with the warning 0x42050017.
OMBREL_API DSResult InflateBuffPredicted(DSIO* out, DSIO* in, int32_t length, int64_t start,
                                         int32_t predictor, int32_t colors,
                                         int32_t bitsPerComponent, int32_t columns);
// `length` bytes of samples; their predicted form must stay below 2 GiB.
OMBREL_API DSResult DeflateBuffPredicted(DSIO* out, DSIO* in, int32_t level, int32_t length,
                                         int64_t start, int32_t predictor, int32_t colors,
                                         int32_t bitsPerComponent, int32_t columns);

// The decoder behind InflateBuff. Both give the same bytes and results;
// ISA-L (where the build has it) is faster.
enum class OmbrelInflateEngine : int32_t {
  kDefault = 0,  // ISA-L where available, unless OMBREL_INFLATE=zlib is set
  kZlib = 1,     // zlib alone
  kIsaL = 2,     // ISA-L, with zlib judging every stream it does not finish
};
// Sets the choice for the whole process (kDefault or kZlib; kIsaL is taken
// as kDefault). The environment variable OMBREL_INFLATE=zlib, read once at
// the first decode, holds kDefault to zlib as well.
OMBREL_API void OmbrelSetInflateEngine(OmbrelInflateEngine choice);
// The decoder that InflateBuff uses now: kIsaL or kZlib.
OMBREL_API OmbrelInflateEngine OmbrelInflateEngineInUse();
