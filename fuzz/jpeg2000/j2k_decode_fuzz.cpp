// libFuzzer target: the header report and the decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "jpeg2000/settings.h"
#include "ombrel/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::SetJpeg2000SampleCeiling(uint64_t{1} << 24);  // keep memory small
  DSizedMemoryBlock in, out;
  in.Assign(data, size);
  uint32_t width, height, components, bits;
  JPEG_COLOR_SPACE space;
  J2K_GetStreamInfo(&in, 0, width, height, components, bits, space);
  uint8_t written = 0;
  J2K_Decode(&out, &in, &width, &height, &written, 0);
  // The additions: palette indices and R, G, B rows, chosen by the size.
  J2KDecodeOptions options;
  options.paletteIndices = size % 2 == 1;
  options.colourSpaceOrder = size % 4 >= 2;
  DSizedMemoryBlock again;
  J2K_DecodeEx(&again, &in, &width, &height, &written, 0, options);
  return 0;
}
