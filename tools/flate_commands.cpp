// The Flate filter on the command line.
#include "cli.h"
#include "ombrel/flate.h"
#include "predictor_options.h"

namespace {

using ombrel_cli::Invocation;

// The encoder takes the input's length: a pipe is spooled first.
bool FitsLength(Invocation& call, const char* operation) {
  if (!ombrel_cli::SizeInput(call)) return false;
  if (call.inputSize <= 0x7FFFFFFF) return true;
  ombrel_cli::ReportError(std::string(operation) + ": the input is larger than 2 GiB");
  return false;
}

// Decoding streams through the library's Decoder (the same inflate engine
// as InflateBuff): no pipe is spooled and memory stays bounded.
int DecodeFlate(Invocation& call) {
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  return ombrel_cli::DecodeThrough(call, ombrel::Filter::kFlate, ombrel_cli::PredictorParms(p),
                                   "FlateDecode");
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
  if (!FitsLength(call, "Flate encoding")) return ombrel_cli::kExitFailure;
  return ombrel_cli::ReportResult(
      "Flate encoding",
      DeflateBuffPredicted(call.out, call.in, static_cast<int32_t>(level),
                           static_cast<int32_t>(call.inputSize), 0, p.predictor, p.colors,
                           p.bitsPerComponent, p.columns));
}

ombrel_cli::FilterRegistration flate({"FlateDecode", "flate", DecodeFlate, EncodeFlate,
                                      ombrel_cli::WithPredictorOptions({}),
                                      ombrel_cli::WithPredictorOptions({"level"}),
                                      "zlib/deflate"});

}  // namespace
