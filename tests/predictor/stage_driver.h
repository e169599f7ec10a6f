// Drives a DPredictor over its input in pieces of one size into output
// pieces of another, then finishes it: the loop a caller writes, shared by
// the predictor tests and the fuzz target. Aborts on a step that a caller
// could not have been given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ombrel/predictor.h"

namespace ombrel_predictor_test {

inline std::vector<uint8_t> RunStage(DPredictor& stage, const std::vector<uint8_t>& input,
                                     size_t inCut, size_t outCut) {
  std::vector<uint8_t> result, area(outCut);
  size_t pos = 0;
  stage.SetInBuffer(input.data(), 0);
  stage.SetOutBuffer(area.data(), static_cast<uint32_t>(outCut));
  for (;;) {
    const int32_t step = stage.Run();
    if (step == DPredictor::kOutputFull) {
      result.insert(result.end(), area.begin(), area.begin() + stage.GetOutMade());
      stage.SetOutBuffer(area.data(), static_cast<uint32_t>(outCut));
      continue;
    }
    if (step != DPredictor::kNeedInput) std::abort();
    if (pos == input.size()) break;
    const size_t n = std::min(inCut, input.size() - pos);
    stage.SetInBuffer(input.data() + pos, static_cast<uint32_t>(n));
    pos += n;
  }
  for (;;) {
    const int32_t step = stage.Finish();
    result.insert(result.end(), area.begin(), area.begin() + stage.GetOutMade());
    stage.SetOutBuffer(area.data(), static_cast<uint32_t>(outCut));
    if (step == DPredictor::kFinished) return result;
    if (step != DPredictor::kOutputFull) std::abort();
  }
}

}  // namespace ombrel_predictor_test
