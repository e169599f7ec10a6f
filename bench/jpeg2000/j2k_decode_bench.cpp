// J2K_Decode of a large lossy photo-like image (4000 x 3000, B, G, R) next
// to opj_decompress decoding the same file: OpenJPEG on one thread, and on
// every core. Wall-clock times; the image is coded once at start-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg2000/jpeg2000_stream.h"
#include "jpeg2000/settings.h"
#include "ombrel/jpeg2000.h"

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000;

// The constructor does all the costly work and the destructor removes the file. path stays empty
// when no temporary file could be made, while coded is filled either way, so only the
// opj_decompress runs depend on the file.
struct Photo {
  DSizedMemoryBlock coded;
  std::string path;
  Photo() {
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        for (uint32_t c = 0; c < 3; ++c) {
          // Unsigned arithmetic wraps, so the same picture comes out each run. The top four bits,
          // 0 to 15, are the grain added below.
          noise = noise * 1664525 + 1013904223;
          // The sum runs from 120 - 70 - 30 = 20 to 120 + 70 + 30 + 15 = 235, so the clamp is not
          // reached with these amplitudes.
          double v = 120 + 70 * std::sin(x / (60.0 + 20 * c)) * std::cos(y / 85.0) +
                     30 * std::sin((x + y) / 7.0) + (noise >> 28);
          pixels[(size_t{y} * kWidth + x) * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    // The thread count is global to the codec, so it is put back to 0 once the image is coded.
    ombrel::SetJpeg2000Threads(-1);
    ombrel::JPEG2000_Stream codec(nullptr, &coded, 0, 0);
    codec.Encode(JPEG2000_FMT_JPC, kWidth, kHeight, 24, 3, pixels.data(), 8);
    ombrel::SetJpeg2000Threads(0);
    // mkstemp replaces the X's in place, so this must be a writable array; it then holds the real
    // name.
    char name[] = "/tmp/ombrel-j2k-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      FILE* f = fdopen(fd, "wb");
      fwrite(coded.Data(), 1, coded.Size(), f);
      fclose(f);
      path = name;
    }
  }
  ~Photo() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// Built on the first call, which both callers make before their timed loop; destroyed at normal
// exit.
Photo& TestPhoto() {
  static Photo photo;
  return photo;
}

void DecodeWithThreads(benchmark::State& state, int32_t threads) {
  Photo& photo = TestPhoto();
  ombrel::SetJpeg2000Threads(threads);
  for (auto _ : state) {
    DSizedMemoryBlock in, out;
    in.Assign(photo.coded.Data(), photo.coded.Size());
    uint32_t width = 0, height = 0;
    uint8_t components = 0;
    // A good decode gives 4000 x 3000 x 3 = 36,000,000 bytes; a wrong size counts as a failure
    // too.
    if (J2K_Decode(&out, &in, &width, &height, &components, 0) < 0 ||
        out.Size() != uint64_t{kWidth} * kHeight * 3)
      state.SkipWithError("decode failed");
  }
  ombrel::SetJpeg2000Threads(0);
  state.counters["coded_bytes"] = static_cast<double>(photo.coded.Size());
}

// The time covers the shell, process start, reading the file and writing the raw output, none of
// which the in-memory J2K_Decode runs pay for.
void OpjDecompress(benchmark::State& state, const char* threads) {
  Photo& photo = TestPhoto();
  std::string out = photo.path + ".raw";
  std::string command = "opj_decompress -quiet -threads " + std::string(threads) + " -i '" +
                        photo.path + "' -o '" + out + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("opj_decompress failed");
  std::remove(out.c_str());
}

void BM_J2K_Decode_OneThread(benchmark::State& state) { DecodeWithThreads(state, 1); }
void BM_J2K_Decode_AllCores(benchmark::State& state) { DecodeWithThreads(state, -1); }
void BM_opj_decompress_OneThread(benchmark::State& state) { OpjDecompress(state, "1"); }
void BM_opj_decompress_AllCores(benchmark::State& state) { OpjDecompress(state, "ALL_CPUS"); }

// Wall-clock time is needed because the main thread's CPU time leaves out worker threads and child
// processes.
BENCHMARK(BM_J2K_Decode_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_opj_decompress_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_J2K_Decode_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_opj_decompress_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
