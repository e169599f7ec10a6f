// The text and run-length filters on the command line: decoding streams
// through the library's Decoder, encoding runs through the stream
// functions.
#include "cli.h"
#include "ombrel/filters.h"

namespace {

using ombrel_cli::Invocation;

typedef DSResult (*StreamFunction)(DSIO*, DSIO*, int32_t, int64_t);

// The encoders take the input's length: a pipe is spooled first.
int Run(Invocation& call, StreamFunction function, const char* operation) {
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  if (call.inputSize > 0x7FFFFFFF) {
    ombrel_cli::ReportError(std::string(operation) + ": the input is larger than 2 GiB");
    return ombrel_cli::kExitFailure;
  }
  return ombrel_cli::ReportResult(
      operation, function(call.out, call.in, static_cast<int32_t>(call.inputSize), 0));
}

int DecodeHex(Invocation& call) {
  return ombrel_cli::DecodeThrough(call, ombrel::Filter::kASCIIHex, ombrel::DecodeParms(),
                                   "ASCIIHexDecode");
}
int EncodeHex(Invocation& call) { return Run(call, asciihex_encode, "ASCIIHex encoding"); }
int Decode85(Invocation& call) {
  return ombrel_cli::DecodeThrough(call, ombrel::Filter::kASCII85, ombrel::DecodeParms(),
                                   "ASCII85Decode");
}
int Encode85(Invocation& call) { return Run(call, ascii85_encode, "ASCII85 encoding"); }
int DecodeRunLength(Invocation& call) {
  return ombrel_cli::DecodeThrough(call, ombrel::Filter::kRunLength, ombrel::DecodeParms(),
                                   "RunLengthDecode");
}
int EncodeRunLength(Invocation& call) {
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  // The encoder needs at least one byte; empty input is the empty encoding.
  if (call.inputSize == 0) {
    static const uint8_t kEnd = 128;
    return DSFailed(call.out->Write(&kEnd, 1)) ? ombrel_cli::kExitFailure : ombrel_cli::kExitOk;
  }
  return Run(call, rle_encode, "RunLength encoding");
}

ombrel_cli::FilterRegistration hex({"ASCIIHexDecode", "ahx", DecodeHex, EncodeHex, {}, {},
                                    "hexadecimal text"});
ombrel_cli::FilterRegistration a85({"ASCII85Decode", "a85", Decode85, Encode85, {}, {},
                                    "base-85 text"});
ombrel_cli::FilterRegistration rl({"RunLengthDecode", "rl", DecodeRunLength, EncodeRunLength, {},
                                   {}, "PackBits-style runs"});

}  // namespace
