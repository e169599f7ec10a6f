// The symbol mode's encoder: the input is a width and the page's bytes.
// Every component growth must find what the plain sweeps find; the page
// coded in the compact symbol mode (padding, layout choice, the choice of a
// generic region) must decode to exactly the page; and the measuring
// generic coder, stopped and resumed at limits taken from the input, must
// give the bytes of one whole coding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_procedure.h"
#include "jbig2/encode/symbols_analyzer.h"
#include "morvane/morvane.h"
#include "ombrel/jbig2.h"

namespace {

using ombrel::jbig2::ComponentGrowth;

bool Same(const DJBig2Image& a, const DJBig2Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

void CheckGrowths(const DJBig2Image& page) {
  DJB2_SymbolsAnalyzer plain;
  if (ombrel::jbig2::AnalyzeSymbols(&plain, page, ComponentGrowth::kSweeps) != 0) return;
  for (ComponentGrowth growth :
       {ComponentGrowth::kSpans, ComponentGrowth::kWorkList, ComponentGrowth::kByRuns}) {
    DJB2_SymbolsAnalyzer other;
    if (ombrel::jbig2::AnalyzeSymbols(&other, page, growth) != 0) __builtin_trap();
    if (other.symbolCount != plain.symbolCount || other.inverted != plain.inverted ||
        other.instances.size() != plain.instances.size())
      __builtin_trap();
    for (size_t i = 0; i < plain.symbols.size(); ++i)
      if (!Same(*other.symbols[i], *plain.symbols[i])) __builtin_trap();
    for (size_t i = 0; i < plain.instances.size(); ++i)
      if (other.instances[i].x != plain.instances[i].x ||
          other.instances[i].y != plain.instances[i].y ||
          other.instances[i].symbol != plain.instances[i].symbol)
        __builtin_trap();
  }
}

void CheckCompactRoundTrip(const DJBig2Image& page) {
  DJbig2Codec encoder;
  encoder.InitEncoder(DJbig2Codec::kPageSymbols << DJbig2Codec::kPageModeShift |
                      DJbig2Codec::kCompactSymbols);
  if (encoder.AddPage(page.bits, page.width, page.height, static_cast<int32_t>(page.stride)) != 0)
    return;
  DSizedMemoryBlock file;
  if (encoder.Encode(&file, DJbig2Codec::kFileHeader | DJbig2Codec::kSequential) != 0) return;
  DJbig2Codec decoder;
  decoder.InitDecoder(0, nullptr, nullptr, nullptr, 0);
  decoder.PumpData(static_cast<const uint8_t*>(file.Data()), static_cast<uint32_t>(file.Size()));
  if (decoder.PreDecode() != 0 || decoder.DecodePage(0) != 0) __builtin_trap();
  const DJBig2Page* decoded = decoder.GetContext()->FindPage(1);
  if (!decoded || !decoded->image || !Same(*decoded->image, page)) __builtin_trap();
}

void CheckResumedGeneric(const DJBig2Image& page, uint8_t schedule) {
  DJBig2Bytes whole;
  {
    ombrel::jbig2::GenericPageCoder coder(page);
    if (!coder.CodeWithin(SIZE_MAX - 1)) return;
    whole.Append(coder.bytes().data(), coder.bytes().size());
  }
  ombrel::jbig2::GenericPageCoder coder(page);
  size_t limit = 0;
  for (int step = 0; step < 4; ++step) {
    limit += (whole.size() * ((schedule >> (2 * step)) & 3)) / 4;
    if (coder.CodeWithin(limit) != (whole.size() <= limit)) __builtin_trap();
  }
  if (!coder.CodeWithin(SIZE_MAX - 1) || coder.bytes().size() != whole.size() ||
      std::memcmp(coder.bytes().data(), whole.data(), whole.size()) != 0)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t schedule = data[0];
  const uint32_t width = 1 + ((uint32_t{data[1]} << 8 | data[2]) % 512);
  data += 3;
  size -= 3;
  const uint32_t rowBytes = (width + 7) / 8;
  const uint32_t height = static_cast<uint32_t>(size / rowBytes);
  if (height == 0 || height > 256) return 0;
  DJBig2Image page;
  if (!page.Create(width, height)) return 0;
  for (uint32_t y = 0; y < height; ++y) std::memcpy(page.Row(y), data + size_t{y} * rowBytes, rowBytes);
  CheckGrowths(page);
  CheckCompactRoundTrip(page);
  CheckResumedGeneric(page, schedule);
  return 0;
}
