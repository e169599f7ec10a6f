// InflateBuff and DeflateBuff against zlib called directly on the same data:
// once in one call over whole buffers, and once streamed in the same
// 16384-byte pieces the stream functions use. InflateBuff runs from a memory
// stream (direct access) and from one without direct access (the scratch
// block path). The ratios are printed at the end.
//
//   build/release/bench/flate/flate_bench
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "ombrel/flate.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kSize = 20 << 20;
constexpr uInt kPiece = 16384;

// Text-like data with some noise: compresses about 3:1 at level 6.
const std::vector<uint8_t>& Data() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kSize);
    std::mt19937 random(3);
    const char* words[] = {"stream ", "filter ", "object ", "/Length ", "endobj\n", "0 0 R "};
    size_t i = 0;
    while (i < kSize) {
      if (random() % 5 == 0) {
        d[i++] = static_cast<uint8_t>(random());
        continue;
      }
      const char* w = words[random() % 6];
      for (size_t k = 0; w[k] && i < kSize; ++k) d[i++] = static_cast<uint8_t>(w[k]);
    }
    return d;
  }();
  return data;
}

const std::vector<uint8_t>& Compressed() {
  static std::vector<uint8_t> packed = [] {
    uLongf size = compressBound(kSize);
    std::vector<uint8_t> p(size);
    compress2(p.data(), &size, Data().data(), kSize, Z_DEFAULT_COMPRESSION);
    p.resize(size);
    return p;
  }();
  return packed;
}

void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_ZlibInflateOneCall(benchmark::State& state) {
  std::vector<uint8_t> out(kSize);
  for (auto _ : state) {
    uLongf size = kSize;
    if (uncompress(out.data(), &size, Compressed().data(), Compressed().size()) != Z_OK)
      state.SkipWithError("uncompress");
  }
  Bytes(state);
}

// zlib streamed as InflateBuff does it: read 16384 bytes, inflate into a
// 16384-byte area, append each full area to the output.
void BM_ZlibInflatePieces(benchmark::State& state) {
  const std::vector<uint8_t>& in = Compressed();
  std::vector<uint8_t> out(kSize);
  std::vector<uint8_t> inArea(kPiece), outArea(kPiece);
  for (auto _ : state) {
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit(&z);
    size_t read = 0, written = 0;
    int r = Z_OK;
    z.next_out = outArea.data();
    z.avail_out = kPiece;
    while (r == Z_OK) {
      if (z.avail_in == 0 && read < in.size()) {
        uInt n = static_cast<uInt>(std::min<size_t>(kPiece, in.size() - read));
        memcpy(inArea.data(), in.data() + read, n);
        read += n;
        z.next_in = inArea.data();
        z.avail_in = n;
      }
      if (z.avail_out == 0) {
        memcpy(out.data() + written, outArea.data(), kPiece);
        written += kPiece;
        z.next_out = outArea.data();
        z.avail_out = kPiece;
      }
      r = inflate(&z, Z_NO_FLUSH);
    }
    memcpy(out.data() + written, outArea.data(), kPiece - z.avail_out);
    inflateEnd(&z);
    if (r != Z_STREAM_END) state.SkipWithError("inflate");
  }
  Bytes(state);
}

// A memory stream without direct access.
class NoDirectBlock : public DSizedMemoryBlock {
 public:
  uint32_t DirectBlockSize() override { return 0; }
};

template <typename Input>
void InflateBuffFrom(benchmark::State& state) {
  Input in;
  DSizedMemoryBlock out;
  in.Assign(Compressed().data(), Compressed().size());
  out.Create(0, static_cast<int32_t>(kSize + kPiece));
  for (auto _ : state) {
    out.Seek(DS_SEEK_SET, 0);
    if (InflateBuff(&out, &in, static_cast<int32_t>(Compressed().size()), 0) != 0)
      state.SkipWithError("InflateBuff");
  }
  if (out.Size() != kSize || memcmp(out.Data(), Data().data(), kSize) != 0)
    state.SkipWithError("mismatch");
  Bytes(state);
}
void BM_InflateBuff(benchmark::State& state) { InflateBuffFrom<DSizedMemoryBlock>(state); }
void BM_InflateBuffNoDirect(benchmark::State& state) { InflateBuffFrom<NoDirectBlock>(state); }

void BM_ZlibDeflateOneCall(benchmark::State& state) {
  std::vector<uint8_t> out(compressBound(kSize));
  for (auto _ : state) {
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<uint8_t*>(Data().data());
    z.avail_in = kSize;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate");
    deflateEnd(&z);
  }
  Bytes(state);
}

void BM_DeflateBuff(benchmark::State& state) {
  DSizedMemoryBlock in, out;
  in.Assign(Data().data(), kSize);
  out.Create(0, static_cast<int32_t>(compressBound(kSize)));
  for (auto _ : state) {
    out.SetSize(0);
    out.Seek(DS_SEEK_SET, 0);
    if (DeflateBuff(&out, &in, Z_DEFAULT_COMPRESSION, static_cast<int32_t>(kSize), 0) != 0)
      state.SkipWithError("DeflateBuff");
  }
  Bytes(state);
}

}  // namespace

BENCHMARK(BM_ZlibInflateOneCall)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ZlibInflatePieces)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_InflateBuff)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_InflateBuffNoDirect)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ZlibDeflateOneCall)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DeflateBuff)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ombrel_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(
      "zlib", {{"InflateBuff / one call", "BM_InflateBuff", "BM_ZlibInflateOneCall"},
               {"InflateBuff / pieces", "BM_InflateBuff", "BM_ZlibInflatePieces"},
               {"no direct / one call", "BM_InflateBuffNoDirect", "BM_ZlibInflateOneCall"},
               {"DeflateBuff / one call", "BM_DeflateBuff", "BM_ZlibDeflateOneCall"}});
  benchmark::Shutdown();
  return 0;
}
