// Full JBIG2 files through the codec object: pushed in two pieces (the
// first byte chooses the split), every page set up, decoded and freed. The
// pixel ceiling is lowered so that hostile page sizes are refused instead of
// filling the fuzzer's memory.
#include <cstddef>
#include <cstdint>

#include "ombrel/jbig2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SetJBig2PixelCeiling(uint64_t{1} << 18);
  const size_t split = size > 1 ? 1 + data[0] % (size - 1) : 1;
  DJbig2Codec* codec = new DJbig2Codec;
  if (!codec) return 0;
  codec->InitDecoder(data[0] & 0x80 ? 1 : 0, nullptr, nullptr, nullptr, 0);
  int32_t result = codec->PumpData(data + 1, static_cast<uint32_t>(split - 1));
  if (result == 0) codec->PumpData(data + split, static_cast<uint32_t>(size - split));
  codec->PreDecode();
  uint32_t pages = codec->GetPagesCount();
  for (uint32_t i = 0; i < pages && i < 4; ++i) {
    uint32_t width = 0, height = 0, xres = 0, yres = 0;
    codec->GetPageInfo(i, width, height, xres, yres);
    codec->DecodePage(i);
    volatile unsigned char* bits = codec->GetPageData(i);
    (void)bits;
    codec->FreePageData(i);
  }
  delete codec;
  return 0;
}
