// The Flate filter on the command line.
#include "cli.h"
#include "ombrel/flate.h"
#include "predictor_options.h"

namespace {

using ombrel_cli::Invocation;

// The stream functions take the input's length: a pipe is spooled first.
bool FitsLength(Invocation& call, const char* operation) {
  // Sizing comes before the comparison, which needs call.inputSize. A true result also means that
  // the length fits the int32_t the callers cast it to.
  if (!ombrel_cli::SizeInput(call)) return false;
  if (call.inputSize <= 0x7FFFFFFF) return true;
  ombrel_cli::ReportError(std::string(operation) + ": the input is larger than 2 GiB");
  return false;
}

// Decoding stays on the stream function: it runs ISA-L where the build has
// it (about 2.5 times zlib's speed), the streaming Decoder zlib alone.
int DecodeFlate(Invocation& call) {
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  if (!FitsLength(call, "FlateDecode")) return ombrel_cli::kExitFailure;
  return ombrel_cli::ReportResult(
      "FlateDecode",
      InflateBuffPredicted(call.out, call.in, static_cast<int32_t>(call.inputSize), 0,
                           p.predictor, p.colors, p.bitsPerComponent, p.columns));
}

int EncodeFlate(Invocation& call) {
  bool ok = true;
  int64_t level = call.options.GetInt("level", -1, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (level < -1 || level > 9) {
    ombrel_cli::ReportError("option --level takes -1 (default) or 0 to 9");
    return ombrel_cli::kExitUsage;
  }
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  ombrel::EncodeParms parms = ombrel_cli::PredictorEncodeParms(p);
  parms.level = static_cast<int32_t>(level);
  return ombrel_cli::EncodeThrough(call, call.in, ombrel::Filter::kFlate, parms, "Flate encoding");
}

ombrel_cli::FilterRegistration flate({"FlateDecode", "flate", DecodeFlate, EncodeFlate,
                                      ombrel_cli::WithPredictorOptions({}),
                                      ombrel_cli::WithPredictorOptions({"level"}),
                                      "zlib/deflate"});

}  // namespace
