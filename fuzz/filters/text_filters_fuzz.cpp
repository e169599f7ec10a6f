// Every text and run-length decoder on arbitrary bytes; encoders must
// round-trip what they are given.
#include <cstring>

#include "ombrel/filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  typedef DSResult (*StreamFunction)(DSIO*, DSIO*, int32_t, int64_t);
  const StreamFunction decoders[] = {ASCIIHEXDecode, ASCII85Decode, rle_decode};
  for (StreamFunction decode : decoders) {
    DSizedMemoryBlock in, out;
    in.Assign(data, size);
    decode(&out, &in, static_cast<int32_t>(size), 0);
  }
  const StreamFunction encoders[] = {asciihex_encode, ascii85_encode, rle_encode};
  for (int i = 0; i < 3 && size; ++i) {
    DSizedMemoryBlock in, encoded, decoded;
    in.Assign(data, size);
    if (encoders[i](&encoded, &in, static_cast<int32_t>(size), 0) < 0) __builtin_trap();
    encoded.Seek(DS_SEEK_SET, 0);
    decoders[i](&decoded, &encoded, static_cast<int32_t>(encoded.Size()), 0);
    if (decoded.Size() != size || memcmp(decoded.Data(), data, size) != 0) __builtin_trap();
  }
  return 0;
}
