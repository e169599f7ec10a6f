// Bitmap decoding speed: uncompressed and RLE8 rows into memory (BMPDecode)
// and into a frame buffer (BMPDecodeEx), on a 1024 x 1024 picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ombrel/bmp.h"

namespace {

constexpr uint32_t kSide = 1024;

// 8-bit rows with runs of varying length, and their RLE8 coding.
struct Sample {
  std::vector<uint8_t> rows;
  std::vector<uint8_t> rle;
  Sample() {
    rows.resize(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) rows[y * kSide + x] = static_cast<uint8_t>((x / (1 + y % 13)) * 7);
    for (uint32_t y = 0; y < kSide; ++y) {
      const uint8_t* row = &rows[y * kSide];
      for (uint32_t x = 0; x < kSide;) {
        uint32_t n = 1;
        while (x + n < kSide && n < 255 && row[x + n] == row[x]) ++n;
        rle.push_back(static_cast<uint8_t>(n));
        rle.push_back(row[x]);
        x += n;
      }
      rle.push_back(0);
      rle.push_back(0);
    }
    rle.push_back(0);
    rle.push_back(1);
  }
};

const Sample& TheSample() {
  static Sample sample;
  return sample;
}

void BM_BMPDecode(benchmark::State& state, uint32_t compression) {
  const Sample& s = TheSample();
  const std::vector<uint8_t>& src = compression ? s.rle : s.rows;
  std::vector<uint8_t> dst(kSide * kSide);
  for (auto _ : state) {
    BMPDecode(8, kSide, kSide, src.data(), kSide, dst.data(), compression, nullptr, src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_BMPDecodeEx(benchmark::State& state, uint32_t compression, uint32_t frameBits) {
  const Sample& s = TheSample();
  const std::vector<uint8_t>& src = compression ? s.rle : s.rows;
  DSizedMemoryBlock in;
  in.Assign(src.data(), src.size());
  DMemoryFrameBuffer frame;
  frame.Create(kSide, kSide, frameBits);
  tagRGBQUAD palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  DCallback progress;
  for (auto _ : state) {
    in.Seek(DS_SEEK_SET, 0);
    BMPDecodeEx(8, kSide, kSide, &in, kSide, &frame, compression, nullptr, progress, 0xFF000001,
                palette);
    benchmark::DoNotOptimize(frame.Pixels());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide);
}

BENCHMARK_CAPTURE(BM_BMPDecode, rows, 0u);
BENCHMARK_CAPTURE(BM_BMPDecode, rle8, 1u);
BENCHMARK_CAPTURE(BM_BMPDecodeEx, rows_indices, 0u, 8u);
BENCHMARK_CAPTURE(BM_BMPDecodeEx, rows_expanded, 0u, 32u);
BENCHMARK_CAPTURE(BM_BMPDecodeEx, rle8_indices, 1u, 8u);
BENCHMARK_CAPTURE(BM_BMPDecodeEx, rle8_expanded, 1u, 32u);

}  // namespace

BENCHMARK_MAIN();
