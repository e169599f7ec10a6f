// LZW decoding of arbitrary bytes: through the stream function, through an
// LZWControl that takes every byte through its hooks (the step-by-step
// path) and through the direct path in cuts chosen by the data; all must
// give the same bytes and the same damage count. Then the bytes as data,
// round trip.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ombrel/lzw.h"

namespace {
class Hooked : public LZWControl {
 public:
  Hooked() : LZWControl(ByteHooks::kThroughHooks) {}
};
// Decodes the data fed `inCut` bytes at a time into an output area of
// `outCut` bytes; aborts on a status that should not occur.
std::vector<uint8_t> DecodeInCuts(LZWControl& control, const uint8_t* data, size_t size,
                                  int32_t early, size_t inCut, size_t outCut) {
  control.StartDecompress(early);
  std::vector<uint8_t> input(data, data + size), area(outCut), result;
  input.reserve(1);  // a buffer, even for no bytes
  size_t pos = 0;
  control.SetInBuffer(input.data(), 0);
  control.SetOutBuffer(area.data(), static_cast<uint32_t>(outCut));
  for (;;) {
    const int32_t status = control.Decompress();
    if (status == 2 || status == 5 || status == 3) {
      result.insert(result.end(), area.begin(), area.begin() + control.GetAvailOut());
      control.SetOutBuffer(area.data(), static_cast<uint32_t>(outCut));
      if (status == 3) break;
      continue;
    }
    if (status != 1) abort();
    if (pos == size) {
      result.insert(result.end(), area.begin(), area.begin() + control.GetAvailOut());
      break;
    }
    const size_t n = std::min(inCut, size - pos);
    control.SetInBuffer(input.data() + pos, static_cast<uint32_t>(n));
    pos += n;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  DSizedMemoryBlock in, out;
  in.Assign(data, size);
  const int32_t early = size && (data[0] & 0x10) ? 0 : 1;
  const DSResult decoded = LZWDecode(&out, &in, 0, static_cast<int64_t>(size), early);

  // The hooks path in cuts of 3 input and 7 output bytes; the direct path
  // in cuts taken from the data (so the fast loop stops and resumes at
  // every kind of place).
  Hooked control;
  const std::vector<uint8_t> result = DecodeInCuts(control, data, size, early, 3, 7);
  LZWControl direct;
  const size_t inCut = size > 1 ? 1 + data[1] % 64 : 1, outCut = size > 2 ? 1 + data[2] * 37 % 5000 : 9;
  if (DecodeInCuts(direct, data, size, early, inCut, outCut) != result) abort();
  if (direct.InvalidCodes() != control.InvalidCodes()) abort();
  if (result.size() != out.Size() || (size && !std::equal(result.begin(), result.end(), out.Data())))
    abort();
  // Both paths see the same damage.
  if (decoded != (control.InvalidCodes() ? ombrel::kDamagedDataF4 : 0)) abort();

  // And the input as data: encoded and decoded back.
  DSizedMemoryBlock packed, back;
  in.Seek(DS_SEEK_SET, 0);
  if (LZWEncode(&packed, &in, static_cast<int32_t>(size), 0) != 0) abort();
  packed.Seek(DS_SEEK_SET, 0);
  if (LZWDecode(&back, &packed, 0, -1, 1) != 0) abort();
  if (back.Size() != size || (size && !std::equal(data, data + size, back.Data()))) abort();
  return 0;
}
