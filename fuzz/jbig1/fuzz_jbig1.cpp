// Feeds arbitrary bytes to the JBIG1 decoder, in two pieces and with a size
// limit, so that resumption and the interruption at the limits are explored.
// Headers that announce more than 64 MiB of planes are skipped: the decoder
// takes them on when the host can give the memory, which says nothing about
// the decoder and only fills the fuzzer's memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ombrel/jbig1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the split and the limit.
  size_t split = size > 1 ? data[0] % size : 0;
  std::vector<unsigned char> bytes(data + 1, data + size);
  if (bytes.size() >= 12) {
    auto be32 = [&](size_t at) {
      return uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 | uint64_t{bytes[at + 2]} << 8 |
             bytes[at + 3];
    };
    if (bytes[2] * ((be32(4) + 7) / 8) * be32(8) > (uint64_t{1} << 26)) return 0;
  }
  DJBIGDecoder* decoder = new DJBIGDecoder;
  if (!decoder) return 0;
  if (data[0] & 0x80) decoder->SetMaxSize(64, 64);
  size_t position = 0;
  for (size_t piece : {split, bytes.size()}) {
    while (position < piece) {
      uint32_t used = 0;
      int32_t result = decoder->Decode_in(bytes.data() + position,
                                          static_cast<uint32_t>(piece - position), &used);
      position += used;
      if (result != DJBIGDecoder::kInterrupted) break;
    }
    if (position < piece) break;
  }
  // The end of the data: a cut entity is reported as damage.
  decoder->EndOfData();
  if (const unsigned char* plane = decoder->GetImage(0)) {
    volatile unsigned char sink = plane[0];
    (void)sink;
  }
  delete decoder;
  return 0;
}
