// The predictors' fast paths against their plain twins, on parameters the
// data chooses. Four option bytes, then the rows:
//
//   byte 0: predictor (1, 2 or 10..15), byte 1: colours (1..32),
//   byte 2: bits (1, 2, 4, 8, 16), byte 3: columns (1..256) and the cuts.
//
// 1. Each vector loop set against the plain loops, every filter, in and out
//    of place, on the data as rows and the pixel size of the parameters.
// 2. The stage, in input and output pieces chosen by the data, against a
//    whole-row decoding by the plain loops (unknown tags passed on, the
//    short last row decoded as far as it goes), with the same damage count.
// 3. The data as samples: encoded by the stage and decoded back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ombrel/predictor.h"
#include "predictor/row_filters.h"
#include "../../tests/predictor/stage_driver.h"

using ombrel::predictor::PngFilter;
using ombrel::predictor::UnfilterLoops;
using ombrel_predictor_test::RunStage;

namespace {

typedef std::vector<uint8_t> Bytes;

struct Params {
  int32_t predictor, colors, bits, columns;
  uint32_t row, pixel;
};

// Whole rows through the plain loops: the reference for the stage.
Bytes PlainDecode(const Params& p, const Bytes& coded, uint32_t* damaged) {
  const bool png = p.predictor >= 10;
  const uint32_t inRow = p.row + (png ? 1 : 0);
  Bytes out, prev(p.row, 0);
  const UnfilterLoops& plain = ombrel::predictor::PlainUnfilterLoops();
  for (size_t pos = 0; pos < coded.size(); pos += inRow) {
    const uint32_t have = static_cast<uint32_t>(std::min<size_t>(inRow, coded.size() - pos));
    if (have < inRow) ++*damaged;
    Bytes row(p.row, 0);
    const uint32_t size = png ? have - 1 : have;
    const uint8_t* samples = coded.data() + pos + (png ? 1 : 0);
    if (png && coded[pos] < ombrel::predictor::kPngFilters) {
      plain.loop[coded[pos]](samples, prev.data(), row.data(), size, p.pixel);
    } else {
      std::memcpy(row.data(), samples, size);
      if (png) ++*damaged;
      if (p.predictor == 2)
        ombrel::predictor::TiffUndoRow(row.data(), size, static_cast<uint32_t>(p.colors),
                                       static_cast<uint32_t>(p.bits),
                                       static_cast<uint32_t>(p.columns));
    }
    out.insert(out.end(), row.begin(), row.begin() + size);
    prev = row;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 200000) return 0;
  static const int32_t kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
  static const int32_t kBits[] = {1, 2, 4, 8, 16};
  Params p;
  p.predictor = kPredictors[data[0] % 8];
  p.colors = 1 + data[1] % 32;
  p.bits = kBits[data[2] % 5];
  p.columns = 1 + data[3];
  p.row = static_cast<uint32_t>(
      (uint64_t{static_cast<uint32_t>(p.colors)} * p.bits * p.columns + 7) / 8);
  p.pixel = std::max<uint32_t>(1, (static_cast<uint32_t>(p.colors) * p.bits + 7) / 8);
  const Bytes body(data + 4, data + size);

  // 1. The loops.
  const UnfilterLoops* fast[] = {ombrel::predictor::Sse2UnfilterLoops(),
                                 ombrel::predictor::Avx2UnfilterLoops()};
  const uint32_t n = static_cast<uint32_t>(body.size() / 2);
  const Bytes in(body.begin(), body.begin() + n), prev(body.begin() + n, body.begin() + 2 * n);
  for (uint32_t f = 0; f < ombrel::predictor::kPngFilters; ++f) {
    Bytes expected(n);
    ombrel::predictor::PlainUnfilterLoops().loop[f](in.data(), prev.data(), expected.data(), n,
                                                    p.pixel);
    for (const UnfilterLoops* loops : fast) {
      if (!loops) continue;
      Bytes out(n), inPlace = in;
      loops->loop[f](in.data(), prev.data(), out.data(), n, p.pixel);
      loops->loop[f](inPlace.data(), prev.data(), inPlace.data(), n, p.pixel);
      if (out != expected || inPlace != expected) abort();
    }
  }

  // 2. The stage in pieces against whole rows.
  const size_t inCut = 1 + data[3] * 7 % 300, outCut = 1 + data[1] * 13 % 500;
  DPredictor stage;
  if (stage.StartDecode(p.predictor, p.colors, p.bits, p.columns) != 0) abort();
  uint32_t damaged = 0;
  const Bytes expected = PlainDecode(p, body, &damaged);
  if (RunStage(stage, body, inCut, outCut) != expected) abort();
  if (stage.DamagedRows() != damaged) abort();

  // 3. The body as samples, there and back.
  DPredictor encoder, decoder;
  if (encoder.StartEncode(p.predictor, p.colors, p.bits, p.columns) != 0) abort();
  const Bytes coded = RunStage(encoder, body, outCut, inCut);
  if (coded.size() != encoder.EncodedLength(body.size())) abort();
  if (decoder.StartDecode(p.predictor, p.colors, p.bits, p.columns) != 0) abort();
  if (RunStage(decoder, coded, inCut, outCut) != body) abort();
  return 0;
}
