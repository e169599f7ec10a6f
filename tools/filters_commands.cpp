// The text and run-length filters on the command line: ASCIIHex and
// RunLength decoding stream through the library's Decoder, every encoding
// through its Encoder; ASCII85 decoding runs through the stream function.
#include "cli.h"
#include "ombrel/filters.h"

namespace {

using ombrel_cli::Invocation;

// Output comes first, then input, then the input's length and a last argument that Run passes as
// 0. Functions with this signature can share Run.
typedef DSResult (*StreamFunction)(DSIO*, DSIO*, int32_t, int64_t);

// The stream functions take the input's length: a pipe is spooled first.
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
// The encoders stream: no spooling of a pipe, no limit on the size.
int EncodeThrough(Invocation& call, ombrel::Filter filter, const char* operation) {
  return ombrel_cli::EncodeThrough(call, call.in, filter, ombrel::EncodeParms(), operation);
}
int EncodeHex(Invocation& call) {
  return EncodeThrough(call, ombrel::Filter::kASCIIHex, "ASCIIHex encoding");
}
// The stream function decodes base-85 text faster than the Decoder's
// byte-wise state machine does (0.51 s against 0.64 s for 120 MB).
int Decode85(Invocation& call) { return Run(call, ASCII85Decode, "ASCII85Decode"); }
int Encode85(Invocation& call) {
  return EncodeThrough(call, ombrel::Filter::kASCII85, "ASCII85 encoding");
}
int DecodeRunLength(Invocation& call) {
  return ombrel_cli::DecodeThrough(call, ombrel::Filter::kRunLength, ombrel::DecodeParms(),
                                   "RunLengthDecode");
}
// No input is the end-of-data byte alone.
int EncodeRunLength(Invocation& call) {
  return EncodeThrough(call, ombrel::Filter::kRunLength, "RunLength encoding");
}

// Decoder and encoder stand in that order; the empty lists mean that neither takes options of its
// own.
ombrel_cli::FilterRegistration hex({"ASCIIHexDecode", "ahx", DecodeHex, EncodeHex, {}, {},
                                    "hexadecimal text"});
ombrel_cli::FilterRegistration a85({"ASCII85Decode", "a85", Decode85, Encode85, {}, {},
                                    "base-85 text"});
ombrel_cli::FilterRegistration rl({"RunLengthDecode", "rl", DecodeRunLength, EncodeRunLength, {},
                                   {}, "PackBits-style runs"});

}  // namespace
