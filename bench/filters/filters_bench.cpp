// Throughput of the text and run-length filters through the buffered file
// stream, on 16 MiB of data, in both directions. The filters talk to the
// host one byte or one line at a time, so this also measures what a
// one-byte host call costs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "ombrel/filters.h"

namespace {

typedef DSResult (*StreamFunction)(DSIO*, DSIO*, int32_t, int64_t);

constexpr size_t kSize = 16u << 20;

std::string TempPath(const char* name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/ombrel-bench-" + std::to_string(getpid()) +
         "-" + name;
}

// Text-like data with runs, so that every filter sees realistic input.
std::vector<uint8_t> SampleData() {
  std::vector<uint8_t> data(kSize);
  std::mt19937 random(42);
  for (size_t i = 0; i < kSize;) {
    size_t run = 1 + random() % 12;
    uint8_t value = static_cast<uint8_t>(random());
    bool repeat = random() % 3 == 0;
    for (size_t j = 0; j < run && i < kSize; ++j, ++i)
      data[i] = repeat ? value : static_cast<uint8_t>(random());
  }
  return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  DFileStream f;
  f.Open(path.c_str(), DFileStream::kWrite);
  f.Write(data.data(), static_cast<uint32_t>(data.size()));
  f.Close();
}

void RunFilter(benchmark::State& state, StreamFunction f, const std::string& input, size_t bytes) {
  std::string output = input + ".out";
  for (auto _ : state) {
    DFileStream in, out;
    in.Open(input.c_str(), DFileStream::kRead);
    out.Open(output.c_str(), DFileStream::kWrite);
    DSResult r = f(&out, &in, static_cast<int32_t>(in.GetDataSize()), 0);
    out.Close();
    if (r < 0) state.SkipWithError("filter failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  unlink(output.c_str());
}

struct Pair {
  const char* name;
  StreamFunction encode;
  StreamFunction decode;
};

void Register() {
  static const Pair pairs[] = {{"ASCIIHex", asciihex_encode, ASCIIHEXDecode},
                               {"ASCII85", ascii85_encode, ASCII85Decode},
                               {"RunLength", rle_encode, rle_decode}};
  static std::vector<uint8_t> data = SampleData();
  static std::string raw = TempPath("raw");
  WriteFile(raw, data);
  for (const Pair& p : pairs) {
    std::string encoded = TempPath(p.name);
    // Encode once to have the decoder's input.
    {
      DFileStream in, out;
      in.Open(raw.c_str(), DFileStream::kRead);
      out.Open(encoded.c_str(), DFileStream::kWrite);
      p.encode(&out, &in, static_cast<int32_t>(kSize), 0);
    }
    benchmark::RegisterBenchmark((std::string(p.name) + "/encode").c_str(),
                                 [p](benchmark::State& s) { RunFilter(s, p.encode, raw, kSize); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(p.name) + "/decode").c_str(),
                                 [p, encoded](benchmark::State& s) {
                                   RunFilter(s, p.decode, encoded, kSize);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
}

// A single byte through the buffered file stream.
void OneByteWrite(benchmark::State& state) {
  std::string path = TempPath("bytes");
  DFileStream out;
  out.Open(path.c_str(), DFileStream::kWrite);
  uint8_t byte = 'x';
  for (auto _ : state) {
    out.Write(&byte, 1);
    benchmark::ClobberMemory();
  }
  out.Close();
  unlink(path.c_str());
}
BENCHMARK(OneByteWrite);

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
