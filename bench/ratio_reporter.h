// A console reporter that also keeps each benchmark's time, so that a
// benchmark program can print its peer time / our time ratios at the end
// of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ombrel_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  struct Ratio {
    std::string label, ours, peer;  // the benchmarks by name
  };

  // One line per row: the peer's time / our time.
  void PrintRatios(const char* peer, const std::vector<Ratio>& rows) const {
    std::printf("\n%s time / our time (1 or above: we are as fast or faster)\n", peer);
    for (const Ratio& row : rows) {
      const auto ours = times.find(row.ours), theirs = times.find(row.peer);
      if (ours == times.end() || theirs == times.end() || ours->second <= 0) continue;
      std::printf("  %-28s %6.2f\n", row.label.c_str(), theirs->second / ours->second);
    }
  }

  std::map<std::string, double> times;
};

}  // namespace ombrel_bench
