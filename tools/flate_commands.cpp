// The Flate filter on the command line.
#include "cli.h"
#include "ombrel/flate.h"
#include "predictor_options.h"

namespace {

using ombrel_cli::Invocation;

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
  ombrel::EncodeParms parms = ombrel_cli::PredictorEncodeParms(p);
  parms.level = static_cast<int32_t>(level);
  return ombrel_cli::EncodeThrough(call, call.in, ombrel::Filter::kFlate, parms, "Flate encoding");
}

ombrel_cli::FilterRegistration flate({"FlateDecode", "flate", DecodeFlate, EncodeFlate,
                                      ombrel_cli::WithPredictorOptions({}),
                                      ombrel_cli::WithPredictorOptions({"level"}),
                                      "zlib/deflate"});

}  // namespace
