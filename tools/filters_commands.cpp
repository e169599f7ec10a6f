// The text and run-length filters on the command line: decoding streams
// through the library's Decoder, encoding through its Encoder.
#include "cli.h"
#include "ombrel/filters.h"

namespace {

using ombrel_cli::Invocation;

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
int Decode85(Invocation& call) {
  return ombrel_cli::DecodeThrough(call, ombrel::Filter::kASCII85, ombrel::DecodeParms(),
                                   "ASCII85Decode");
}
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

ombrel_cli::FilterRegistration hex({"ASCIIHexDecode", "ahx", DecodeHex, EncodeHex, {}, {},
                                    "hexadecimal text"});
ombrel_cli::FilterRegistration a85({"ASCII85Decode", "a85", Decode85, Encode85, {}, {},
                                    "base-85 text"});
ombrel_cli::FilterRegistration rl({"RunLengthDecode", "rl", DecodeRunLength, EncodeRunLength, {},
                                   {}, "PackBits-style runs"});

}  // namespace
