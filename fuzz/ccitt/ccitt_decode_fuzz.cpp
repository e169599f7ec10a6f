// Fuzzes the CCITT decoder: the first four bytes choose the coding, the
// flags and the width; the rest is the coded data, fed in pieces of a size
// also taken from the input, into a small output buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ombrel/ccitt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t k = static_cast<int32_t>(data[0] % 3) - 1;
  const uint32_t flags = (data[1] & 0xFF) | ((data[1] & 0x0F) << 8 & 0x0900) |
                         (data[2] & 1 ? static_cast<uint32_t>(DSCCITTCodec::fRowByRow) : 0u);
  const uint32_t columns = 1 + (static_cast<uint32_t>(data[2] >> 1) << 4 | (data[3] & 0x0F));
  const uint32_t chunk = 1 + (data[3] >> 4);
  std::vector<uint8_t> coded(data + 4, data + size), out(7);
  DSCCITTCodec codec;
  codec.SetFlags(flags, 0);
  codec.SetPDFnK(k);
  codec.SetSize(columns, 0);
  codec.PreDecode();
  size_t offset = 0;
  std::vector<uint8_t> piece;
  codec.SetDstBuffer(out.data(), static_cast<uint32_t>(out.size()));
  codec.SetSrcBuffer(nullptr, 0);
  for (int calls = 0; calls < 1000000; ++calls) {
    uint32_t r = codec.Decode();
    if (r == 2 || r == 0) {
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
  return 0;
}
