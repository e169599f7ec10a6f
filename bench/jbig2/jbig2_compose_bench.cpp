// Drawing symbols onto a 300-dpi A4 page, as text-region decoding does:
// the byte-wise Compose next to its per-pixel twin, glyph-sized and
// line-sized rectangles, every operator.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "jbig2/model/image.h"
#include "ombrel/jbig2.h"

namespace {

struct Scene {
  DJBig2Image page;
  DJBig2Image glyph;
  std::vector<std::pair<int32_t, int32_t>> places;
};

void MakeScene(Scene& s, uint32_t glyphWidth, uint32_t glyphHeight) {
  s.page.Create(2480, 3508);
  s.page.Fill(0);
  s.glyph.Create(glyphWidth, glyphHeight);
  std::mt19937 random(5);
  for (size_t i = 0; i < size_t{s.glyph.stride} * s.glyph.height; ++i)
    s.glyph.bits[i] = static_cast<uint8_t>(random());
  for (int i = 0; i < 4096; ++i)
    s.places.emplace_back(static_cast<int32_t>(random() % 2500) - 10,
                          static_cast<int32_t>(random() % 3520) - 10);
}

void Run(benchmark::State& state, bool plain) {
  Scene s;
  MakeScene(s, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const int32_t op = static_cast<int32_t>(state.range(2));
  size_t i = 0;
  for (auto _ : state) {
    const auto& at = s.places[i++ & 4095];
    if (plain)
      ombrel::jbig2::ComposePlain(s.page, s.glyph, at.first, at.second,
                                  static_cast<int32_t>(s.glyph.width),
                                  static_cast<int32_t>(s.glyph.height), 0, 0, op);
    else
      s.page.Compose(s.glyph, at.first, at.second, op);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(1));
}

void BM_Compose(benchmark::State& state) { Run(state, false); }
void BM_ComposePlain(benchmark::State& state) { Run(state, true); }

void Shapes(benchmark::internal::Benchmark* b) {
  for (int op = 0; op <= 4; op += 2) b->Args({9, 12, op})->Args({27, 38, op})->Args({1200, 40, op});
  b->Args({27, 38, 3})->Args({27, 38, 4});
}

BENCHMARK(BM_Compose)->Apply(Shapes);
BENCHMARK(BM_ComposePlain)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
