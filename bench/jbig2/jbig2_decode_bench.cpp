// JBIG2 decoding speed next to jbig2dec: 300-dpi A4 pages coded as one
// generic region (template 0), decoded through DJbig2Codec from memory,
// and by the jbig2dec program on the same file (the whole process, output
// to /dev/null). The ratios jbig2dec time / our time are printed after the
// runs (above 1 means we are faster).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ombrel/jbig2.h"

extern char** environ;

namespace {

const char* const kFiles[] = {"text-page-generic.jb2", "dithered-page-generic.jb2"};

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

void Jbig2decDecode(benchmark::State& state, const char* name) {
  std::string path = FixturePath(name);
  if (std::system("command -v jbig2dec >/dev/null 2>&1") != 0) {
    state.SkipWithError("jbig2dec not installed");
    return;
  }
  std::string program = "jbig2dec", t = "-t", pbm = "pbm", o = "-o", null = "/dev/null";
  char* argv[] = {&program[0], &t[0], &pbm[0], &o[0], &null[0], &path[0], nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "jbig2dec", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot run jbig2dec");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("jbig2dec failed");
      return;
    }
  }
}

// Records each benchmark's time to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* file : kFiles) {
    benchmark::RegisterBenchmark((std::string("decode/ours/") + file).c_str(), OursDecode, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("decode/jbig2dec/") + file).c_str(), Jbig2decDecode, file)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\njbig2dec time / our time (above 1: we are faster)\n");
  for (const char* file : kFiles) {
    double ours = reporter.times[std::string("decode/ours/") + file];
    double theirs = reporter.times[std::string("decode/jbig2dec/") + file];
    if (ours > 0 && theirs > 0) std::printf("  %-28s %6.2f\n", file, theirs / ours);
  }
  benchmark::Shutdown();
  return 0;
}
