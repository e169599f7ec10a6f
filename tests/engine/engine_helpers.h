// Shared pieces of the one-call interface's tests: the oracles (Python's
// zlib, base64 and Pillow, opj_decompress, jbig2dec) and a driver that
// feeds a Decoder in pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ombrel/decode.h"
#include "test_support.h"

namespace engine_test {

using ombrel_test::Bytes;

// Runs a Python script (the system's python3, which has Pillow) with
// `input` on its standard input; false when it fails.
bool RunPython(const std::string& script, const Bytes& input, Bytes* output);

// How the driver cuts input and output.
enum class Cut { kOneByte, kRandom };

// Feeds `in` to a Decoder or an Encoder (anything with their Process):
// one byte at a time (input and output), or in random pieces with output
// areas of 1 byte upward, appending the output; the last result. Fails the
// test when the coder stops making progress, or changes its result once
// ended.
template <typename Coder>
DSResult FeedInPieces(Coder& coder, const Bytes& in, Cut cut, uint32_t seed, Bytes* output) {
  std::mt19937 random(seed);
  std::vector<uint8_t> area(65536);
  size_t position = 0;
  int idle = 0;
  DSResult result = 0;
  for (;;) {
    size_t inPiece = 1, outPiece = 1;
    if (cut == Cut::kRandom) {
      inPiece = 1 + random() % 5000;
      // Output areas of 1 byte upward, mostly small.
      outPiece = 1 + random() % (random() % 4 == 0 ? area.size() : 97);
    }
    inPiece = std::min(inPiece, in.size() - position);
    size_t used = 0, written = 0;
    result = coder.Process(in.data() + position, inPiece, &used, area.data(), outPiece, &written,
                           position + inPiece == in.size());
    EXPECT_LE(used, inPiece);
    EXPECT_LE(written, outPiece);
    position += used;
    output->insert(output->end(), area.begin(), area.begin() + written);
    if (result != 0) break;
    idle = used || written ? 0 : idle + 1;
    if (idle > 3) {
      ADD_FAILURE() << "the coder takes and gives nothing";
      break;
    }
  }
  // Once ended, it stays ended.
  size_t used = 0, written = 0;
  EXPECT_EQ(coder.Process(nullptr, 0, &used, area.data(), area.size(), &written, true), result);
  EXPECT_EQ(written, 0u);
  return result;
}

struct Streamed {
  Bytes output;
  DSResult result = 0;
  ombrel::DecodeInfo info;
};
// Feeds `in` to a Decoder: one byte at a time (input and output), or in
// random pieces with output areas of 1 byte upward. Fails the test when
// the decoder stops making progress.
Streamed DecodeInPieces(ombrel::Filter filter, const ombrel::DecodeParms& parms, const Bytes& in,
                        Cut cut, uint32_t seed = 1);

// Checks that Decoder and the C functions give what Decode gives (bytes,
// result, layout), for both cuts; Decode's result is returned.
DSResult ExpectSameEverywhere(ombrel::Filter filter, const ombrel::DecodeParms& parms,
                              const Bytes& in, Bytes* decoded = nullptr,
                              ombrel::DecodeInfo* info = nullptr);

// The damage records raised while `run` works, as their one-line texts.
std::vector<std::string> RecordsOf(const std::function<void()>& run);

// The layout fields alike; the damage count alike too when `damageCount`,
// else only whether there was damage.
void ExpectSameInfo(const ombrel::DecodeInfo& a, const ombrel::DecodeInfo& b,
                    const std::string& what, bool damageCount = false);

// A fixture's bytes (the test is skipped, or failed in CI, when missing).
bool LoadFixture(const std::string& relative, Bytes* data);

// A whole sequential JBIG2 file split into its global segments (page
// association 0) and the embedded stream of its first page (without the
// file header and the end-of-file segment).
bool SplitJbig2File(const Bytes& file, Bytes* globals, Bytes* page);

}  // namespace engine_test
