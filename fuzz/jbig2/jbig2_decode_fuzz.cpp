// Embedded JBIG2 streams with a globals stream through JBIG2Decode: the
// first two bytes give the length of the globals part, the rest is the page
// stream. The third byte's low bit chooses whole-buffer output.
#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  SetJBig2PixelCeiling(uint64_t{1} << 18);
  size_t globalsLength = (size_t{data[0]} << 8 | data[1]);
  const int wholeBuffer = data[2] & 1;
  data += 3;
  size -= 3;
  if (globalsLength > size) globalsLength = size;
  DSizedMemoryBlock globals, page, out;
  globals.Assign(data, globalsLength);
  page.Assign(data + globalsLength, size - globalsLength);
  uint32_t width = 0, height = 0;
  JBIG2Decode(&out, &page, 0, static_cast<int64_t>(size - globalsLength),
              globalsLength ? &globals : nullptr, 0, static_cast<int64_t>(globalsLength), &width,
              &height, wholeBuffer);
  return 0;
}
