// The predictor options of the Flate and LZW filters: --predictor,
// --colors, --bits-per-component and --columns, with PDF's defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"

namespace ombrel_cli {

struct PredictorOptions {
  int32_t predictor = 1;
  int32_t colors = 1;
  int32_t bitsPerComponent = 8;
  int32_t columns = 1;
};

// `names` and the predictor options' names, for a filter's registration.
std::vector<std::string> WithPredictorOptions(std::vector<std::string> names);
// The options as the Decoder's parameters.
ombrel::DecodeParms PredictorParms(const PredictorOptions& options);
// The options as the Encoder's parameters.
ombrel::EncodeParms PredictorEncodeParms(const PredictorOptions& options);
// Reads the options; false after a usage error was reported.
bool ReadPredictorOptions(const Options& options, PredictorOptions* out);

}  // namespace ombrel_cli
