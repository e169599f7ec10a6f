// LZW decoding of arbitrary bytes: through the stream function, and through
// an LZWControl that takes every byte through its hooks (the step-by-step
// path), which must give the same bytes and the same damage count. Then the
// bytes as data, round trip.
#include <cstdlib>
#include <vector>

#include "ombrel/lzw.h"

namespace {
class Hooked : public LZWControl {
 public:
  Hooked() : LZWControl(ByteHooks::kThroughHooks) {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  DSizedMemoryBlock in, out;
  in.Assign(data, size);
  const int32_t early = size && (data[0] & 0x10) ? 0 : 1;
  const DSResult decoded = LZWDecode(&out, &in, 0, static_cast<int64_t>(size), early);

  Hooked control;
  control.StartDecompress(early);
  std::vector<uint8_t> input(data, data + size), area(7), result;
  input.reserve(1);  // a buffer, even for no bytes
  size_t pos = 0;
  control.SetInBuffer(input.data(), 0);
  control.SetOutBuffer(area.data(), 7);
  for (;;) {
    int32_t status = control.Decompress();
    if (status == 2 || status == 5 || status == 3) {
      result.insert(result.end(), area.begin(), area.begin() + control.GetAvailOut());
      control.SetOutBuffer(area.data(), 7);
      if (status == 3) break;
      continue;
    }
    if (status != 1) abort();
    if (pos == size) {
      result.insert(result.end(), area.begin(), area.begin() + control.GetAvailOut());
      break;
    }
    size_t n = std::min<size_t>(3, size - pos);
    control.SetInBuffer(input.data() + pos, static_cast<uint32_t>(n));
    pos += n;
  }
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
