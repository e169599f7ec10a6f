// Output buffer throughput: formatted PDF content, quoted and hexadecimal
// strings, against the C library's snprintf appended to the same stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ombrel/buffer.h"

namespace {

// A line of page content as a PDF writer produces it.
void BM_WritefContent(benchmark::State& state) {
  DMemBuffer buffer(1 << 20);
  for (auto _ : state) {
    buffer.SetPos(0);
    for (int i = 0; i < 1000; ++i)
      buffer.Writef("%f %f %f %f re %d 0 R /F%u %s\n", i * 0.5, 72.25, 100.0 + i, 0.3, i, 7u,
                    "Tf");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WritefContent);

void BM_SnprintfContent(benchmark::State& state) {
  DMemBuffer buffer(1 << 20);
  char line[256];
  for (auto _ : state) {
    buffer.SetPos(0);
    for (int i = 0; i < 1000; ++i) {
      int n = snprintf(line, sizeof line, "%g %g %g %g re %d 0 R /F%u %s\n", i * 0.5, 72.25,
                       100.0 + i, 0.3, i, 7u, "Tf");
      buffer.Write(line, n);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SnprintfContent);

void BM_QuoteString(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 65536; ++i) text += static_cast<char>(i % 7 == 0 ? '(' : 'a' + i % 26);
  DMemBuffer buffer(1 << 18);
  for (auto _ : state) {
    buffer.SetPos(0);
    buffer.QuoteString(text.data(), static_cast<int32_t>(text.size()), 1, 1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuoteString);

void BM_WriteHex(benchmark::State& state) {
  std::string bytes(65536, '\x5A');
  DMemBuffer buffer(1 << 18);
  for (auto _ : state) {
    buffer.SetPos(0);
    buffer.WriteHex(reinterpret_cast<const unsigned char*>(bytes.data()), 65536);
  }
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_WriteHex);

}  // namespace

BENCHMARK_MAIN();
