// The codecs that decode as their input comes, behind one step function,
// for Decoder. Each gives the bytes and the result of its stream function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ombrel/decode.h"

namespace ombrel {
namespace engine {

enum class StreamStep {
  kGoesOn,  // more input or more room is wanted
  kEnded,   // the data ended (or failed): Result() tells how
};

class StreamingCodec {
 public:
  virtual ~StreamingCodec() = default;
  // Takes what it can of `in` and writes what it can to `out`; *inUsed and
  // *outWritten say how much. `inputEnds`: no input follows `in`.
  virtual StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out,
                         size_t outSize, size_t* outWritten, bool inputEnds) = 0;
  // After kEnded: the stream function's result for the same data.
  virtual DSResult Result() const = 0;
};

// The streaming codec of the filter, or null when the filter has none
// (*result then 0) or it could not be made (*result the failure).
std::unique_ptr<StreamingCodec> MakeStreamingCodec(Filter filter, const DecodeParms& parms,
                                                   DSResult* result);

// ASCIIHexDecode, ASCII85Decode and RunLengthDecode (text_streams.cpp);
// null for other filters.
std::unique_ptr<StreamingCodec> MakeTextStream(Filter filter);

}  // namespace engine
}  // namespace ombrel
