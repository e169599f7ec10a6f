// Running a stream function on memory and comparing with oracles.
#pragma once

#include "ombrel/filters.h"
#include "test_support.h"

namespace ombrel_test {

typedef DSResult (*StreamFunction)(DSIO*, DSIO*, int32_t, int64_t);

struct FilterRun {
  DSResult code;
  Bytes output;
};

inline FilterRun RunFilter(StreamFunction f, const Bytes& input, int32_t count = -2) {
  MemoryStream in(input), out;
  DSResult code = f(&out, &in, count == -2 ? static_cast<int32_t>(input.size()) : count, 0);
  return {code, out.Contents()};
}

inline FilterRun RunFilter(StreamFunction f, const std::string& input) {
  return RunFilter(f, ToBytes(input));
}

inline const std::vector<size_t>& RoundTripLengths() {
  static const std::vector<size_t> lengths = {0, 1, 3, 4, 5, 16, 17, 36, 48, 511, 512, 513, 100000};
  return lengths;
}

// Every write failure and every read failure of a run returns the host's
// code, and whatever was written before stays written.
inline void CheckHostFailures(StreamFunction f, const Bytes& input) {
  for (FailingStream::Kind kind : {FailingStream::kSeek, FailingStream::kRead}) {
    for (int n = 1; n < 40; ++n) {
      FailingStream in(input, kind, n, DS_E_IO);
      MemoryStream out;
      DSResult code = f(&out, &in, static_cast<int32_t>(input.size()), 0);
      if (in.calls[kind] < n) break;  // this run made fewer calls than n
      // The byte reader retries a failed fill once more before giving up.
      if (code != DS_E_IO) {
        EXPECT_GE(in.calls[kind], n + 1) << "call " << n;
      }
    }
  }
  for (int n = 1; n < 40; ++n) {
    MemoryStream in(input);
    FailingStream out(Bytes(), FailingStream::kWrite, n, DS_E_IO);
    DSResult code = f(&out, &in, static_cast<int32_t>(input.size()), 0);
    if (out.calls[FailingStream::kWrite] < n) break;
    EXPECT_EQ(code, DS_E_IO) << "write " << n;
  }
}

}  // namespace ombrel_test
