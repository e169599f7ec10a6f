// The LZW filter on the command line.
#include "cli.h"
#include "ombrel/lzw.h"
#include "predictor_options.h"

namespace {

using ombrel_cli::Invocation;

int DecodeLzw(Invocation& call) {
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  bool ok = true;
  int64_t early = call.options.GetInt("early-change", 1, &ok);
  if (!ok) return ombrel_cli::kExitUsage;
  if (early != 0 && early != 1) {
    ombrel_cli::ReportError("option --early-change takes 0 or 1");
    return ombrel_cli::kExitUsage;
  }
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  return ombrel_cli::ReportResult(
      "LZWDecode", LZWDecodePredicted(call.out, call.in, 0, call.inputSize,
                                      static_cast<int32_t>(early), p.predictor, p.colors,
                                      p.bitsPerComponent, p.columns));
}

int EncodeLzw(Invocation& call) {
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  if (!ombrel_cli::SizeInput(call)) return ombrel_cli::kExitFailure;
  if (call.inputSize > 0x7FFFFFFF) {
    ombrel_cli::ReportError("LZW encoding: the input is larger than 2 GiB");
    return ombrel_cli::kExitFailure;
  }
  // Length 0 asks for the whole input, which is also right for an empty one.
  return ombrel_cli::ReportResult(
      "LZW encoding",
      LZWEncodePredicted(call.out, call.in, static_cast<int32_t>(call.inputSize), 0, p.predictor,
                         p.colors, p.bitsPerComponent, p.columns));
}

ombrel_cli::FilterRegistration lzw({"LZWDecode", "lzw", DecodeLzw, EncodeLzw,
                                    {"early-change", "predictor", "colors", "bits-per-component",
                                     "columns"},
                                    ombrel_cli::PredictorOptionNames(),
                                    "LZW codes (PDF and TIFF)"});

}  // namespace
