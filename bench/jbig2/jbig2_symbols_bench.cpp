// The symbol analysis of 2480 x 3508 pages (A4 at 300 dpi): a text-like page
// of about 10,000 small glyphs, an error-diffused grey picture (whose
// mid-grey areas form very large winding components), and the same picture
// darkened past half black (analysed inverted).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ombrel/jbig2.h"

namespace {

constexpr uint32_t kWidth = 2480, kHeight = 3508;

uint32_t Next(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

void TextPage(DJBig2Image* page) {
  page->Create(kWidth, kHeight);
  page->Fill(0);
  uint32_t seed = 1;
  // 60 lines of 170 glyphs drawn from 70 shapes of about 20 x 30 pixels.
  std::vector<uint32_t> shapes(70);
  for (uint32_t& s : shapes) s = Next(seed);
  for (uint32_t line = 0; line < 60; ++line)
    for (uint32_t g = 0; g < 170; ++g) {
      const uint32_t shape = shapes[Next(seed) % shapes.size()];
      const uint32_t x0 = 60 + g * 14, y0 = 100 + line * 56;
      for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 11; ++x)
          if (((shape >> ((x * 3 + y / 4) % 24)) & 1) || x == 0) page->SetPixel(x0 + x, y0 + y, 1);
    }
}

void DitheredPage(DJBig2Image* page, int32_t shift) {
  page->Create(kWidth, kHeight);
  std::vector<int32_t> error(kWidth + 2, 0), next(kWidth + 2, 0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int32_t grey = int32_t((x / 10 + y / 14) % 256) - shift;
      const int32_t want = grey * 16 + error[x + 1];
      const int v = want < 128 * 16;
      const int32_t e = want - (v ? 0 : 255 * 16);
      error[x + 2] += e * 7 / 16;
      next[x] += e * 3 / 16;
      next[x + 1] += e * 5 / 16;
      next[x + 2] += e / 16;
      page->SetPixel(x, y, v);
    }
    error.swap(next);
    std::fill(next.begin(), next.end(), 0);
  }
}

void Analyze(benchmark::State& state, DJBig2Image* page) {
  for (auto _ : state) {
    DJB2_SymbolsAnalyzer analyzer;
    if (analyzer.Analyze(page) != 0) state.SkipWithError("analysis failed");
    state.counters["symbols"] = analyzer.symbolCount;
    state.counters["instances"] = double(analyzer.instances.size());
  }
}

void BM_TextPage(benchmark::State& state) {
  DJBig2Image page;
  TextPage(&page);
  Analyze(state, &page);
}
void BM_DitheredPage(benchmark::State& state) {
  DJBig2Image page;
  DitheredPage(&page, 0);
  Analyze(state, &page);
}
void BM_DarkDitheredPage(benchmark::State& state) {
  DJBig2Image page;
  DitheredPage(&page, 60);
  Analyze(state, &page);
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitheredPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DarkDitheredPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
