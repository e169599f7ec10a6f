// Shared pieces of the one-call interface's tests: the oracles (Python's
// zlib, base64 and Pillow, opj_decompress, jbig2dec) and a driver that
// feeds a Decoder in pieces.
#pragma once

#include <cstdint>
#include <functional>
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
