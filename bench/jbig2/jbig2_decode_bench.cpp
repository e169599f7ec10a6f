// JBIG2 decoding speed next to jbig2dec: 300-dpi A4 pages coded as one
// generic region (template 0; text and a dithered photograph) and as a
// symbol dictionary with a text region. Each file is decoded through
// DJbig2Codec from memory, by our tool as a whole process
// (`ombrel decode jbig2 --format pnm FILE`, output to /dev/null) and by the
// jbig2dec program on the same file (`jbig2dec -t pbm -o /dev/null FILE`).
// The ratios jbig2dec time / our time are printed after the runs, from the
// medians when the runs are repeated (above 1 means we are faster). The
// machine's load is in the header Google Benchmark prints; on a shared
// machine repeat (--benchmark_repetitions=9) and read the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ombrel/jbig2.h"

extern char** environ;

namespace {

// The three pages, then three small halftone pages (399 x 400, a pattern
// dictionary of 16 x 16 patterns and a 25 x 25 grid of 7 and 10 bits, and
// the 7-bit one in template 1), where the start of the process is most of
// the time.
const char* const kFiles[] = {"text-page-generic.jb2", "text-page-symbols.jb2",
                              "dithered-page-generic.jb2", "bitmap-halftone.jbig2",
                              "bitmap-halftone-10bpp.jbig2", "bitmap-halftone-template1.jbig2"};

std::string FixturePath(const char* name) {
  const char* env = std::getenv("OMBREL_FIXTURES");
  std::string dir = env && *env ? env : OMBREL_BENCH_FIXTURES;
  return dir + "/jbig2/" + name;
}

bool ReadAll(const std::string& path, std::vector<unsigned char>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return !out->empty();
}

void OursDecode(benchmark::State& state, const char* name) {
  std::vector<unsigned char> file;
  if (!ReadAll(FixturePath(name), &file)) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) {
    DJbig2Codec codec;
    codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
    codec.PumpData(file.data(), static_cast<uint32_t>(file.size()));
    codec.PreDecode();
    if (codec.DecodePage(0) < 0) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(codec.GetPageData(0));
  }
}

// Hostile data for the assignment of segments to pages: `count` end-of-page
// segments, each on a page of its own, the page numbers `step` apart (a
// power of two apart they would all meet in one slot of a plain hash by the
// low bits). PreDecode alone; its time should grow with the count, not with
// its square.
void PagePerSegment(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const uint32_t step = static_cast<uint32_t>(state.range(1));
  std::vector<unsigned char> stream;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t page = 1 + i * step;
    const unsigned char header[] = {
        static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i),
        0x40 | 49,  // end of page, 4-byte page association
        0,          // no referred-to segments
        static_cast<unsigned char>(page >> 24), static_cast<unsigned char>(page >> 16),
        static_cast<unsigned char>(page >> 8), static_cast<unsigned char>(page),
        0, 0, 0, 0};  // no data
    stream.insert(stream.end(), header, header + sizeof header);
  }
  DJbig2Codec codec;
  codec.InitDecoder(DJbig2Codec::kNoFileHeader, nullptr, nullptr, nullptr, 0);
  codec.PumpData(stream.data(), static_cast<uint32_t>(stream.size()));
  for (auto _ : state) {
    if (codec.PreDecode() < 0) {
      state.SkipWithError("PreDecode failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// A file of `count` small pages (24 x 2, each its own picture, a generic
// region and an end of page each) written by our encoder: decoding every
// page, each asked for by its index, should take time in proportion to the
// page count, not to its square.
bool ManyPagesFile(uint32_t count, std::vector<unsigned char>* file) {
  DJbig2Codec encoder;
  encoder.InitEncoder(DJbig2Codec::kEndOfPage);
  for (uint32_t i = 0; i < count; ++i) {
    DJBig2Image page;
    if (!page.Create(24, 2)) return false;
    for (uint32_t x = 0; x < 24; ++x) {
      page.SetPixel(x, 0, (i >> (x % 16)) & 1);
      page.SetPixel(x, 1, ((i >> (x % 16)) & 1) ^ 1);
    }
    if (encoder.AddPage(&page) != 0) return false;
  }
  DSizedMemoryBlock out;
  if (encoder.Encode(&out, DJbig2Codec::kFileHeader | DJbig2Codec::kSequential |
                               DJbig2Codec::kEndOfFile) != 0)
    return false;
  file->assign(out.Data(), out.Data() + out.Size());
  return true;
}

void EveryPage(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> file;
  if (!ManyPagesFile(count, &file)) {
    state.SkipWithError("encoding failed");
    return;
  }
  for (auto _ : state) {
    DJbig2Codec codec;
    codec.InitDecoder(0, nullptr, nullptr, nullptr, 0);
    codec.PumpData(file.data(), static_cast<uint32_t>(file.size()));
    if (codec.PreDecode() < 0 || codec.GetPagesCount() != count) {
      state.SkipWithError("PreDecode failed");
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t w, h, xr, yr;
      if (codec.GetPageInfo(i, w, h, xr, yr) != 0 || codec.DecodePage(i) != 0) {
        state.SkipWithError("decoding failed");
        return;
      }
      benchmark::DoNotOptimize(codec.GetPageData(i));
      codec.FreePageData(i);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Runs a program to completion with its output on /dev/null, once per
// iteration.
void RunProgram(benchmark::State& state, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot run the program");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void ToolDecode(benchmark::State& state, const char* name) {
  if (access(OMBREL_BENCH_TOOL, X_OK) != 0) {
    state.SkipWithError("tool not built");
    return;
  }
  RunProgram(state, {OMBREL_BENCH_TOOL, "decode", "jbig2", "--format", "pnm", FixturePath(name)});
}

void Jbig2decDecode(benchmark::State& state, const char* name) {
  if (std::system("command -v jbig2dec >/dev/null 2>&1") != 0) {
    state.SkipWithError("jbig2dec not installed");
    return;
  }
  RunProgram(state, {"jbig2dec", "-t", "pbm", "-o", "/dev/null", FixturePath(name)});
}

// Records each benchmark's times to print the ratios at the end: the median
// when the runs are repeated, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[name].push_back(r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto m = medians_.find(name);
    if (m != medians_.end()) return m->second;
    auto t = times_.find(name);
    if (t == times_.end() || t->second.empty()) return 0;
    std::vector<double> v = t->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* file : kFiles) {
    benchmark::RegisterBenchmark((std::string("decode/ours/") + file).c_str(), OursDecode, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("decode/tool/") + file).c_str(), ToolDecode, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("decode/jbig2dec/") + file).c_str(), Jbig2decDecode, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("predecode/page-per-segment", PagePerSegment)
      ->Args({10000, 1})
      ->Args({40000, 1})
      ->Args({40000, 1 << 16})
      ->Args({40000, 100003})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decode/every-page", EveryPage)
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(40000)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\njbig2dec time / our time (above 1: we are faster)\n");
  std::printf("  %-28s %8s %8s\n", "", "codec", "tool");
  for (const char* file : kFiles) {
    const double theirs = reporter.Time(std::string("decode/jbig2dec/") + file);
    const double codec = reporter.Time(std::string("decode/ours/") + file);
    const double tool = reporter.Time(std::string("decode/tool/") + file);
    if (theirs <= 0) continue;
    std::printf("  %-28s %8.2f %8.2f\n", file, codec > 0 ? theirs / codec : 0.0,
                tool > 0 ? theirs / tool : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
