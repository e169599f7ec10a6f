// DCT throughput on a 24-megapixel picture, next to djpeg and cjpeg of the
// same library build run on the same file in the same process run.
//
//   DCT_DecodeImage and DCDDecode  vs  djpeg -outfile /dev/null
//   DCT_Encode                     vs  cjpeg -quality 90 -outfile /dev/null
//
// Bytes processed are the decoded image bytes, so the rates compare directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ombrel/jpeg.h"

namespace {

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;
constexpr uint8_t kQuality = 90;

// A memory stream that keeps no data: the decoders' output goes nowhere, as
// djpeg's goes to /dev/null.
class SinkStream : public DSizedMemoryBlock {
 public:
  int64_t Write(const void*, uint32_t count) override {
    m_written += count;
    return DSValue(count);
  }
  uint64_t m_written = 0;
};

std::string Tool(const char* name) {
  std::string dir = OMBREL_JPEG_TOOLS;
  return dir.empty() ? std::string(name) : dir + "/" + name;
}

// Smooth shading, edges and fine grain, so that the entropy coder sees
// something like a photograph rather than flat colour.
const std::vector<uint8_t>& Picture() {
  static std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t state = 12345;
    size_t i = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        double shade = 0.5 + 0.35 * std::sin(x / 97.0) * std::cos(y / 131.0);
        bool edge = ((x / 300) + (y / 250)) % 2 == 0;
        for (int c = 0; c < 3; ++c) {
          state = state * 1664525u + 1013904223u;
          int grain = static_cast<int>(state >> 27) - 16;
          int v = static_cast<int>(shade * (180 + 25 * c)) + (edge ? 40 : 0) + grain;
          p[i++] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
    return p;
  }();
  return pixels;
}

// The files the external programs read, removed when the program ends.
class TempFiles {
 public:
  TempFiles() {
    char pattern[] = "/tmp/ombrel-jpeg-bench.XXXXXX";
    const char* made = mkdtemp(pattern);
    m_dir = made ? made : "";
  }
  ~TempFiles() {
    if (m_dir.empty()) return;
    std::remove(Path(".ppm").c_str());
    std::remove(Path(".jpg").c_str());
    std::remove(m_dir.c_str());
  }
  std::string Path(const char* suffix) const { return m_dir + "/picture" + suffix; }

 private:
  std::string m_dir;
};

std::string WriteOnce(const char* suffix, const std::vector<uint8_t>& bytes, const char* header) {
  static TempFiles files;
  std::string path = files.Path(suffix);
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fputs(header, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

const std::vector<uint8_t>& Jpeg() {
  static std::vector<uint8_t> jpeg = [] {
    DSizedMemoryBlock in, out;
    in.Assign(Picture().data(), Picture().size());
    DCT_Encode(&out, &in, kWidth, kHeight, 3, kQuality);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Size());
  }();
  return jpeg;
}

const std::string& PpmPath() {
  static const std::string path = WriteOnce(
      ".ppm", Picture(),
      ("P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n").c_str());
  return path;
}

const std::string& JpegPath() {
  static const std::string path = WriteOnce(".jpg", Jpeg(), "");
  return path;
}

void SetRate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

void BM_DCT_DecodeImage(benchmark::State& state) {
  DSizedMemoryBlock in;
  in.Assign(Jpeg().data(), Jpeg().size());
  for (auto _ : state) {
    SinkStream out;
    int32_t code = DCT_DecodeImage(&out, &in, 0, JPEG_CS_RGB);
    if (code != ombrel::kImageSuccess) state.SkipWithError("decode failed");
  }
  SetRate(state);
}

void BM_DCDDecode(benchmark::State& state) {
  DSizedMemoryBlock in;
  in.Assign(Jpeg().data(), Jpeg().size());
  for (auto _ : state) {
    SinkStream out;
    in.Seek(DS_SEEK_SET, 0);
    if (DCDDecode(&out, &in, 1) != 1) state.SkipWithError("decode failed");
  }
  SetRate(state);
}

void BM_Djpeg(benchmark::State& state) {
  std::string command = Tool("djpeg") + " -outfile /dev/null " + JpegPath();
  for (auto _ : state) {
    if (system(command.c_str()) != 0) state.SkipWithError("djpeg failed");
  }
  SetRate(state);
}

void BM_DCT_Encode(benchmark::State& state) {
  DSizedMemoryBlock in;
  in.Assign(Picture().data(), Picture().size());
  for (auto _ : state) {
    SinkStream out;
    if (DCT_Encode(&out, &in, kWidth, kHeight, 3, kQuality) != ombrel::kImageSuccess)
      state.SkipWithError("encode failed");
  }
  SetRate(state);
}

void BM_Cjpeg(benchmark::State& state) {
  std::string command =
      Tool("cjpeg") + " -quality " + std::to_string(kQuality) + " -outfile /dev/null " + PpmPath();
  for (auto _ : state) {
    if (system(command.c_str()) != 0) state.SkipWithError("cjpeg failed");
  }
  SetRate(state);
}

BENCHMARK(BM_DCT_DecodeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DCDDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DCT_Encode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
