// The arithmetic generic region decoder's fast path against its plain twin:
// the input chooses the template, TPGDON, where the AT pixels stand (nominal,
// A1 far left on the current row as in a pattern dictionary, or anywhere
// valid), a SKIP bitmap's density and the region's size; the rest is the
// coded data. Both forms must give the same pixels, contexts and decoder
// state.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jbig2/coding/mq_decoder.h"
#include "jbig2/decode/generic_paths.h"
#include "jbig2/decode/generic_procedure.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"

namespace {

using ombrel::jbig2::ArithDecoder;
using ombrel::jbig2::GenericParams;

struct Result {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> contexts;
  ArithDecoder state;
  int32_t code = 0;
};

Result Run(bool fast, const GenericParams& params, const int32_t at[8], const uint8_t* coded,
           size_t size, uint32_t width, uint32_t height) {
  Result r;
  DJBig2Image image;
  if (!image.Create(width, height)) __builtin_trap();
  std::memset(image.bits, 0xA5, size_t{image.stride} * height);
  r.contexts.assign(ombrel::jbig2::GenericContextSize(params.templateId), 0);
  ArithDecoder decoder;
  decoder.Init(coded, size);
  r.code = fast ? ombrel::jbig2::DecodeGenericFastAt(params, at, decoder, r.contexts.data(), &image)
                : ombrel::jbig2::DecodeGenericPlainAt(params, at, decoder, r.contexts.data(), &image);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) r.pixels.push_back(static_cast<uint8_t>(image.GetPixel(x, y)));
  r.state = decoder;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  GenericParams params;
  params.templateId = data[0] & 3;
  params.tpgdon = (data[0] & 4) != 0;
  const uint32_t placing = (data[0] >> 3) & 3;
  const uint32_t skipDensity = data[0] >> 5;  // eighths; 0 for no SKIP
  const uint32_t width = 1 + ((uint32_t{data[1]} << 8 | data[2]) % 600);
  const uint32_t height = 1 + data[3] % 48;
  int32_t at[8];
  for (int i = 0; i < 8; ++i) at[i] = ombrel::jbig2::kNominalAt[params.templateId][i];
  if (placing == 1) {  // a pattern dictionary's A1: (-HDPW, 0)
    at[0] = -(1 + data[4]);
    at[1] = 0;
  } else if (placing >= 2) {  // any AT pixels; invalid ones must fail in both
    for (int i = 0; i < 8; ++i) at[i] = static_cast<int8_t>(data[4 + i % 4] * (i + 1));
  }
  data += 8;
  size -= 8;
  DJBig2Image skip;
  if (skipDensity) {
    if (!skip.Create(width, height)) __builtin_trap();
    uint32_t seed = width * 2654435761u ^ height;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        skip.SetPixel(x, y, (seed >> 16) % 8 < skipDensity ? 1 : 0);
      }
    params.skip = &skip;
  }
  const Result fast = Run(true, params, at, data, size, width, height);
  const Result plain = Run(false, params, at, data, size, width, height);
  if (fast.code != plain.code) __builtin_trap();
  if (fast.code < 0) return 0;
  if (fast.pixels != plain.pixels || fast.contexts != plain.contexts || fast.state.a != plain.state.a ||
      fast.state.c != plain.state.c || fast.state.ct != plain.state.ct ||
      fast.state.position != plain.state.position)
    __builtin_trap();
  return 0;
}
