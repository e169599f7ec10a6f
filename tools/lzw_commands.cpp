// The LZW filter on the command line.
#include "cli.h"
#include "ombrel/lzw.h"
#include "predictor_options.h"

namespace {

using ombrel_cli::Invocation;

// --early-change 0|1 as PDF's EarlyChange (1 unless given).
bool EarlyChange(const ombrel_cli::Options& options, int64_t* early) {
  bool ok = true;
  *early = options.GetInt("early-change", 1, &ok);
  if (ok && *early != 0 && *early != 1) {
    ombrel_cli::ReportError("option --early-change takes 0 or 1");
    ok = false;
  }
  return ok;
}

int DecodeLzw(Invocation& call) {
  int64_t early;
  if (!EarlyChange(call.options, &early)) return ombrel_cli::kExitUsage;
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  ombrel::DecodeParms parms = ombrel_cli::PredictorParms(p);
  parms.earlyChange = static_cast<int32_t>(early);
  return ombrel_cli::DecodeThrough(call, ombrel::Filter::kLZW, parms, "LZWDecode");
}

int EncodeLzw(Invocation& call) {
  int64_t early;
  if (!EarlyChange(call.options, &early)) return ombrel_cli::kExitUsage;
  ombrel_cli::PredictorOptions p;
  if (!ombrel_cli::ReadPredictorOptions(call.options, &p)) return ombrel_cli::kExitUsage;
  // EarlyChange 0 widens the codes as late as the table allows.
  ombrel::EncodeParms parms = ombrel_cli::PredictorEncodeParms(p);
  parms.earlyChange = static_cast<int32_t>(early);
  return ombrel_cli::EncodeThrough(call, call.in, ombrel::Filter::kLZW, parms, "LZW encoding");
}

ombrel_cli::FilterRegistration lzw({"LZWDecode", "lzw", DecodeLzw, EncodeLzw,
                                    ombrel_cli::WithPredictorOptions({"early-change"}),
                                    ombrel_cli::WithPredictorOptions({"early-change"}),
                                    "LZW codes (PDF and TIFF)"});

}  // namespace
