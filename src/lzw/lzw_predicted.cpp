// LZWDecodePredicted and LZWEncodePredicted: LZWDecode and LZWEncode with the
// predictor stage on the samples' side, as a host stream
// (predictor/predictor_streams.h).
#include <cstdint>

#include "frame/host.h"
#include "ombrel/lzw.h"
#include "predictor/predictor_streams.h"

using ombrel::predictor::DecodingSink;
using ombrel::predictor::EncodingSource;

DSResult LZWDecodePredicted(DSIO* out, DSIO* in, int64_t start, int64_t length, int32_t earlyChange,
                            int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                            int32_t columns) {
  if (!DPredictor::ParametersValid(predictor, colors, bitsPerComponent, columns))
    return ombrel::kBadArgument;
  if (predictor == 1) return LZWDecode(out, in, start, length, earlyChange);
  DecodingSink sink(out);
  if (DSResult code = sink.Start({predictor, colors, bitsPerComponent, columns})) return code;
  return sink.Finish(LZWDecode(&sink, in, start, length, earlyChange), ombrel::kDamagedDataF4);
}

DSResult LZWEncodePredicted(DSIO* out, DSIO* in, int32_t length, int64_t start, int32_t predictor,
                            int32_t colors, int32_t bitsPerComponent, int32_t columns) {
  if (!DPredictor::ParametersValid(predictor, colors, bitsPerComponent, columns))
    return ombrel::kBadArgument;
  if (predictor == 1) return LZWEncode(out, in, length, start);
  int64_t raw = length;
  if (length == 0) {
    // The rest of the input from the start on, as LZWEncode takes it.
    const int64_t size = in->GetDataSize();
    if (DSFailed(size)) return DSHighHalf(size);
    raw = size > start ? size - start : 0;
  }
  if (DSResult code = ombrel::SeekTo(in, start)) return code;
  if (raw < 0) return ombrel::kEndOfData;
  EncodingSource source(in, raw);
  if (DSResult code = source.Start({predictor, colors, bitsPerComponent, columns})) return code;
  if (source.EncodedLength() > INT32_MAX) return ombrel::kBadArgument;
  // No samples: LZWEncode's length 0 asks the source, which has none.
  return LZWEncode(out, &source, static_cast<int32_t>(source.EncodedLength()), 0);
}
