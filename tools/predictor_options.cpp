// The predictor options of the Flate and LZW filters.
#include "predictor_options.h"

#include "ombrel/predictor.h"

namespace ombrel_cli {

std::vector<std::string> WithPredictorOptions(std::vector<std::string> names) {
  for (const char* name : {"predictor", "colors", "bits-per-component", "columns"})
    names.push_back(name);
  return names;
}

ombrel::DecodeParms PredictorParms(const PredictorOptions& options) {
  ombrel::DecodeParms parms;
  parms.predictor = options.predictor;
  parms.colors = options.colors;
  parms.bitsPerComponent = options.bitsPerComponent;
  parms.columns = options.columns;
  return parms;
}

ombrel::EncodeParms PredictorEncodeParms(const PredictorOptions& options) {
  ombrel::EncodeParms parms;
  parms.predictor = options.predictor;
  parms.colors = options.colors;
  parms.bitsPerComponent = options.bitsPerComponent;
  parms.predictorColumns = options.columns;
  return parms;
}

bool ReadPredictorOptions(const Options& options, PredictorOptions* out) {
  bool ok = true;
  const int64_t predictor = options.GetInt("predictor", DPredictor::kDefaultPredictor, &ok);
  const int64_t colors = options.GetInt("colors", DPredictor::kDefaultColors, &ok);
  const int64_t bits = options.GetInt("bits-per-component", DPredictor::kDefaultBits, &ok);
  const int64_t columns = options.GetInt("columns", DPredictor::kDefaultColumns, &ok);
  if (!ok) return false;
  const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  if (!fits(predictor) || !fits(colors) || !fits(bits) || !fits(columns) ||
      !DPredictor::ParametersValid(static_cast<int32_t>(predictor), static_cast<int32_t>(colors),
                                   static_cast<int32_t>(bits), static_cast<int32_t>(columns))) {
    ReportError(
        "options --predictor 1|2|10..15, --colors 1..32, --bits-per-component 1|2|4|8|16 and "
        "--columns N (N >= 1, a row below 2 GiB)");
    return false;
  }
  out->predictor = static_cast<int32_t>(predictor);
  out->colors = static_cast<int32_t>(colors);
  out->bitsPerComponent = static_cast<int32_t>(bits);
  out->columns = static_cast<int32_t>(columns);
  return true;
}

}  // namespace ombrel_cli
