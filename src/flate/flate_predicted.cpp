// InflateBuffPredicted and DeflateBuffPredicted: InflateBuff and DeflateBuff
// with the predictor stage on the samples' side, as a host stream
// (predictor/predictor_streams.h), so they run on the same pump and engine.
#include <cstdint>

#include "flate/deflate_stream.h"
#include "frame/host.h"
#include "ombrel/flate_zip.h"
#include "predictor/predictor_streams.h"

using ombrel::predictor::DecodingSink;
using ombrel::predictor::EncodingSource;
using ombrel::predictor::Parameters;

DSResult InflateBuffPredicted(DSIO* out, DSIO* in, int32_t length, int64_t start, int32_t predictor,
                              int32_t colors, int32_t bitsPerComponent, int32_t columns) {
  if (!DPredictor::ParametersValid(predictor, colors, bitsPerComponent, columns))
    return ombrel::kBadArgument;
  if (predictor == 1) return InflateBuff(out, in, length, start);
  DecodingSink sink(out);
  if (DSResult code = sink.Start({predictor, colors, bitsPerComponent, columns})) return code;
  return sink.Finish(InflateBuff(&sink, in, length, start), ombrel::kCodecWarning);
}

DSResult DeflateBuffPredicted(DSIO* out, DSIO* in, int32_t level, int32_t length, int64_t start,
                              int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                              int32_t columns) {
  if (!DPredictor::ParametersValid(predictor, colors, bitsPerComponent, columns))
    return ombrel::kBadArgument;
  if (predictor == 1) return DeflateBuff(out, in, level, length, start);
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  if (length < 0) return ombrel::kEndOfData;
  EncodingSource source(in, length);
  if (DSResult code = source.Start({predictor, colors, bitsPerComponent, columns})) return code;
  if (source.EncodedLength() > INT32_MAX) return ombrel::kBadArgument;
  // Differenced samples are mostly small values with little repetition of
  // long strings: zlib's filtered strategy (Huffman coding leaned on more
  // than matches) suits them, as PNG writers find.
  return ombrel::flate::Deflate(out, &source, level, static_cast<int32_t>(source.EncodedLength()),
                                0, Z_FILTERED);
}
