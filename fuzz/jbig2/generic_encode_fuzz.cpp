// The generic region encoder's fast path against its plain twin: the input
// is a template choice, a width and the page's bytes (padding included);
// both codings of the page must give the same bytes and leave the same
// contexts, and so must the streaming encoder's row step for template 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jbig2/coding/mq_encoder.h"
#include "jbig2/encode/generic_paths.h"
#include "jbig2/encode/generic_procedure.h"
#include "ombrel/jbig2.h"

namespace {

using ombrel::jbig2::GenericEncodeParams;
using ombrel::jbig2::MQEncoder;

typedef void (*Coding)(const GenericEncodeParams&, const DJBig2Image&, MQEncoder&, uint8_t*);

void Rows(const GenericEncodeParams&, const DJBig2Image& image, MQEncoder& encoder,
          uint8_t* contexts) {
  for (uint32_t y = 0; y < image.height; ++y)
    ombrel::jbig2::EncodeGenericRowTemplate0(image, y, encoder, contexts);
}

void Check(const GenericEncodeParams& params, const DJBig2Image& image, Coding coding) {
  const size_t contextCount = ombrel::jbig2::GenericEncodeContextSize(params.templateId);
  std::vector<uint8_t> contexts[2] = {std::vector<uint8_t>(contextCount, 0),
                                      std::vector<uint8_t>(contextCount, 0)};
  DJBig2Bytes out[2];
  const Coding codings[2] = {coding, ombrel::jbig2::EncodeGenericPlain};
  for (int i = 0; i < 2; ++i) {
    MQEncoder encoder;
    encoder.Init(&out[i]);
    codings[i](params, image, encoder, contexts[i].data());
    encoder.Flush();
  }
  if (out[0].size() != out[1].size() ||
      std::memcmp(out[0].data(), out[1].data(), out[0].size()) != 0 || contexts[0] != contexts[1])
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const int8_t nominal[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};
  GenericEncodeParams params;
  params.templateId = data[0] & 3;
  params.tpgdon = (data[0] & 4) != 0;
  std::memcpy(params.at, nominal[params.templateId], 8);
  const uint32_t width = 1 + ((uint32_t{data[1]} << 8 | data[2]) % 1024);
  data += 3;
  size -= 3;
  const uint32_t stride = DJBig2Image::StrideFor(width);
  const uint32_t height = static_cast<uint32_t>(size / stride);
  if (height == 0 || height > 256) return 0;
  DJBig2Image image;
  if (!image.Create(width, height)) return 0;
  std::memcpy(image.bits, data, size_t{stride} * height);
  Check(params, image, ombrel::jbig2::EncodeGeneric);
  if (params.templateId == 0 && !params.tpgdon) Check(params, image, Rows);
  return 0;
}
