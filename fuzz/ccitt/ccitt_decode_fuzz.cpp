// Fuzzes the CCITT decoder: the first four bytes choose the coding, the
// flags and the width; the rest is the coded data. It is decoded in pieces
// of a size taken from the input into a 7-byte output buffer, and in one
// piece into a large one, with the fast paths and with their plain twins:
// all must give the same bytes, and the two twins the same states (and
// damage counts) after every call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ccitt/fast_paths.h"
#include "ombrel/ccitt.h"

namespace {

// The output; *trace gets the result and the observable positions after
// every call.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& coded, int32_t k, uint32_t flags,
                            uint32_t columns, size_t chunk, size_t outSize, std::vector<uint32_t>* trace) {
  std::vector<uint8_t> out(outSize), result, piece;
  DSCCITTCodec codec;
  codec.SetFlags(flags, 0);
  codec.SetPDFnK(k);
  codec.SetSize(columns, 0);
  codec.PreDecode();
  size_t offset = 0;
  codec.SetDstBuffer(out.data(), static_cast<uint32_t>(out.size()));
  codec.SetSrcBuffer(nullptr, 0);
  for (int calls = 0; calls < 10000000; ++calls) {
    uint32_t r = codec.Decode();
    trace->insert(trace->end(), {r, static_cast<uint32_t>(codec.GetState()), codec.GetDecPosWritten(),
                                 codec.GetDecPosReaded(), codec.GetEncPosWritten(),
                                 codec.DamageCount()});
    if (r == 2 || r == 0) {
      result.insert(result.end(), out.begin(), out.begin() + codec.GetEncPosWritten());
      codec.SetDstBuffer(out.data(), static_cast<uint32_t>(out.size()));
    } else if (r == 1 && offset < coded.size()) {
      size_t n = coded.size() - offset < chunk ? coded.size() - offset : chunk;
      piece.assign(coded.begin() + offset, coded.begin() + offset + n);
      offset += n;
      codec.SetSrcBuffer(piece.data(), static_cast<uint32_t>(n));
    } else {
      break;
    }
  }
  result.insert(result.end(), out.begin(), out.begin() + codec.GetEncPosWritten());
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t k = static_cast<int32_t>(data[0] % 3) - 1;
  const uint32_t flags = (data[1] & 0xFF) | ((data[1] & 0x0F) << 8 & 0x0900) |
                         (data[2] & 1 ? static_cast<uint32_t>(DSCCITTCodec::fRowByRow) : 0u);
  const uint32_t columns = 1 + (static_cast<uint32_t>(data[2] >> 1) << 4 | (data[3] & 0x0F));
  const size_t chunk = 1 + (data[3] >> 4);
  std::vector<uint8_t> coded(data + 4, data + size);
  std::vector<uint32_t> cutTrace, fastTrace, plainTrace;
  const std::vector<uint8_t> cut = Decode(coded, k, flags, columns, chunk, 7, &cutTrace);
  const std::vector<uint8_t> fast = Decode(coded, k, flags, columns, coded.size() + 1, 1 << 16, &fastTrace);
  ombrel::SetCcittFastPathsForTesting(false);
  const std::vector<uint8_t> plain = Decode(coded, k, flags, columns, coded.size() + 1, 1 << 16, &plainTrace);
  ombrel::SetCcittFastPathsForTesting(true);
  // The output, and the damage counted, do not depend on how the buffers are cut.
  if (cut != fast || cutTrace.back() != fastTrace.back()) std::abort();
  if (fast != plain || fastTrace != plainTrace) std::abort();  // a fast path differs from its twin
  return 0;
}
