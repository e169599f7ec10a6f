// InflateBuff and DeflateBuff against zlib called directly on the same data:
// once in one call over whole buffers, and once streamed in the same
// 16384-byte pieces the stream functions use. InflateBuff runs from a memory
// stream (direct access) and from one without direct access (the scratch
// block path).
//
// Then InflateBuff through ISA-L and held to zlib, zlib streamed in pieces,
// and python3's zlib and zlib-flate as whole processes (reading a file,
// output to /dev/null), on three kinds of data compressed at level 6: a
// 24-megapixel grey picture, text, and data that was compressed already.
// The ratios are printed at the end.
//
//   build/release/bench/flate/flate_bench
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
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

// The three kinds of data, each about 24 MB.
enum class Kind { kPicture, kText, kCompressed };
const char* const kKindNames[] = {"Picture", "Text", "Compressed"};

std::vector<uint8_t> MakeData(Kind kind) {
  std::mt19937 random(11);
  if (kind == Kind::kPicture) {
    // 6000 x 4000 grey: two gradients, soft rings and a little noise, as a
    // scan or a photograph (level 6 keeps about 57% of it).
    const int width = 6000, height = 4000;
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int rings = ((x - 3000) * (x - 3000) + (y - 2000) * (y - 2000)) / 9000 % 64;
        const int value = x * 120 / width + y * 80 / height + rings + static_cast<int>(random() % 4);
        pixels[size_t{static_cast<size_t>(y)} * width + x] = static_cast<uint8_t>(std::min(value, 255));
      }
    return pixels;
  }
  if (kind == Kind::kText) {
    std::vector<uint8_t> text = Data();
    text.resize(24000000);
    for (size_t i = kSize; i < text.size(); ++i) text[i] = text[i - kSize];
    return text;
  }
  // A deflated file deflated again: nearly all stored blocks.
  std::vector<uint8_t> noise(24000000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  return noise;
}

struct Sample {
  std::vector<uint8_t> data, packed;
  std::string file;  // the packed data, for the whole-process peers
};

const Sample& SampleOf(Kind kind) {
  static Sample samples[3];
  Sample& sample = samples[static_cast<int>(kind)];
  if (sample.packed.empty()) {
    sample.data = MakeData(kind);
    uLongf size = compressBound(sample.data.size());
    sample.packed.resize(size);
    compress2(sample.packed.data(), &size, sample.data.data(), sample.data.size(), 6);
    sample.packed.resize(size);
    const char* dir = std::getenv("TMPDIR");
    sample.file = std::string(dir ? dir : "/tmp") + "/ombrel_flate_bench_" +
                  kKindNames[static_cast<int>(kind)] + ".z";
    FILE* f = std::fopen(sample.file.c_str(), "wb");
    if (f) {
      std::fwrite(sample.packed.data(), 1, sample.packed.size(), f);
      std::fclose(f);
    }
  }
  return sample;
}

void InflateBuffWith(benchmark::State& state, Kind kind, OmbrelInflateEngine engine) {
  const Sample& sample = SampleOf(kind);
  DSizedMemoryBlock in, out;
  in.Assign(sample.packed.data(), sample.packed.size());
  out.Create(0, static_cast<int32_t>(sample.data.size() + kPiece));
  OmbrelSetInflateEngine(engine);
  for (auto _ : state) {
    out.Seek(DS_SEEK_SET, 0);
    if (InflateBuff(&out, &in, static_cast<int32_t>(sample.packed.size()), 0) != 0)
      state.SkipWithError("InflateBuff");
  }
  OmbrelSetInflateEngine(OmbrelInflateEngine::kDefault);
  if (out.Size() != sample.data.size() || memcmp(out.Data(), sample.data.data(), out.Size()) != 0)
    state.SkipWithError("mismatch");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.data.size()));
}

// zlib streamed as InflateBuff does it, output dropped piece by piece.
void ZlibPieces(benchmark::State& state, Kind kind) {
  const Sample& sample = SampleOf(kind);
  std::vector<uint8_t> inArea(kPiece), outArea(kPiece);
  for (auto _ : state) {
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit(&z);
    size_t read = 0;
    int r = Z_OK;
    while (r == Z_OK) {
      if (z.avail_in == 0 && read < sample.packed.size()) {
        const uInt n = static_cast<uInt>(std::min<size_t>(kPiece, sample.packed.size() - read));
        memcpy(inArea.data(), sample.packed.data() + read, n);
        read += n;
        z.next_in = inArea.data();
        z.avail_in = n;
      }
      z.next_out = outArea.data();
      z.avail_out = kPiece;
      r = inflate(&z, Z_NO_FLUSH);
      benchmark::DoNotOptimize(outArea.data());
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) state.SkipWithError("inflate");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.data.size()));
}

void WholeProcess(benchmark::State& state, Kind kind, const std::string& program) {
  const Sample& sample = SampleOf(kind);
  const std::string command = program == "python3"
      ? "/usr/bin/python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.decompress("
        "open(sys.argv[1], \"rb\").read()))' " + sample.file + " > /dev/null"
      : "zlib-flate -uncompress < " + sample.file + " > /dev/null";
  if (std::system((command + " 2>/dev/null").c_str()) != 0) {
    state.SkipWithError((program + " is not there").c_str());
    return;
  }
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(program.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample.data.size()));
}

void RegisterKinds() {
  for (int k = 0; k < 3; ++k) {
    const Kind kind = static_cast<Kind>(k);
    const std::string name = kKindNames[k];
    benchmark::RegisterBenchmark(("BM_" + name + "_InflateBuffIsaL").c_str(), InflateBuffWith, kind,
                                 OmbrelInflateEngine::kIsaL)
        ->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark(("BM_" + name + "_InflateBuffZlib").c_str(), InflateBuffWith, kind,
                                 OmbrelInflateEngine::kZlib)
        ->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark(("BM_" + name + "_ZlibPieces").c_str(), ZlibPieces, kind)
        ->Unit(benchmark::kMillisecond)->MinTime(1);
    benchmark::RegisterBenchmark(("BM_" + name + "_PythonProcess").c_str(), WholeProcess, kind,
                                 std::string("python3"))
        ->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
    benchmark::RegisterBenchmark(("BM_" + name + "_ZlibFlateProcess").c_str(), WholeProcess, kind,
                                 std::string("zlib-flate"))
        ->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
  }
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
  RegisterKinds();
  ombrel_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(
      "zlib", {{"InflateBuff / one call", "BM_InflateBuff", "BM_ZlibInflateOneCall"},
               {"InflateBuff / pieces", "BM_InflateBuff", "BM_ZlibInflatePieces"},
               {"no direct / one call", "BM_InflateBuffNoDirect", "BM_ZlibInflateOneCall"},
               {"DeflateBuff / one call", "BM_DeflateBuff", "BM_ZlibDeflateOneCall"}});
  for (const char* kind : kKindNames) {
    const std::string k = std::string("BM_") + kind + "_";
    const std::string ours = k + "InflateBuffIsaL";
    reporter.PrintRatios((std::string(kind) + ": the peer").c_str(),
                         {{"InflateBuff held to zlib", ours, k + "InflateBuffZlib"},
                          {"zlib in 16 KiB pieces", ours, k + "ZlibPieces"},
                          {"python3 zlib (process)", ours, k + "PythonProcess"},
                          {"zlib-flate (process)", ours, k + "ZlibFlateProcess"}});
  }
  benchmark::Shutdown();
  return 0;
}
