// The encoders that code as their input comes, behind the step function
// of streaming_codecs.h, for Encoder; and the parameter checks Encode and
// Encoder share.
#pragma once

#include <memory>

#include "engine/streaming_codecs.h"

namespace ombrel {
namespace engine {

// The checks Encode and Encoder make before any work: 0, or the failure
// Encode gives for these parameters.
DSResult CheckEncodeParms(Filter filter, const EncodeParms& parms);

// The bytes of input an image encoder that codes at the end takes, as its
// parameters give them (JBIG2 and JPX), so that room for them is had at
// once; 0 when they do not tell.
size_t WholeInputSize(Filter filter, const EncodeParms& parms);

// What every Encoder::Process checks first: zeroes *inUsed and
// *outWritten, sets *result to `final` for an ended encoder (false) or to
// kBadArgument for missing pointers (false); null buffers of no bytes are
// pointed at a dummy byte. True when the call goes on.
bool BeginEncoderCall(const uint8_t*& in, size_t inSize, size_t* inUsed, uint8_t*& out,
                      size_t outSize, size_t* outWritten, DSResult final, DSResult* result);

// The streaming encoder of the filter, or null when the filter (with these
// parameters) needs its whole input (*result then 0) or the encoder could
// not be made (*result the failure). The parameters have been checked.
std::unique_ptr<StreamingCodec> MakeStreamingEncoder(Filter filter, const EncodeParms& parms,
                                                     DSResult* result);

// ASCIIHex, ASCII85 and RunLength encoders (text_encoders.cpp), byte for
// byte what asciihex_encode, ascii85_encode and rle_encode write; null for
// other filters.
std::unique_ptr<StreamingCodec> MakeTextEncoder(Filter filter);

}  // namespace engine
}  // namespace ombrel
