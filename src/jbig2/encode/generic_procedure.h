// The generic region encoding procedure (the inverse of T.88 6.2.5), and
// MMR coding of a region through the CCITT codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jbig2/coding/mq_encoder.h"
#include "jbig2/model/t88_layout.h"
#include "ombrel/jbig2.h"

namespace ombrel {
namespace jbig2 {

struct GenericEncodeParams {
  GenericEncodeParams() { std::memcpy(at, kNominalAt[0], sizeof at); }

  uint32_t templateId = 0;  // 0..3
  bool tpgdon = false;
  int8_t at[8];  // nominal of template 0 unless set
};

// 65536, 8192, 1024, 1024.
size_t GenericEncodeContextSize(uint32_t templateId);

// Codes every pixel of `image` (or, with TPGDON, the rows that differ from
// the row above) with `encoder` and `contexts`. Neither clears the
// contexts nor flushes, so several bitmaps can share one arithmetic stream.
void EncodeGeneric(const GenericEncodeParams& params, const DJBig2Image& image,
                   MQEncoder& encoder, uint8_t* contexts);

// EncodeGeneric with template 0, its nominal AT pixels and no TPGDON, for
// measuring: false as soon as the encoder's output has passed `limit`
// bytes (the coding stops there, unflushed).
bool EncodeGenericWithin(const DJBig2Image& image, MQEncoder& encoder, uint8_t* contexts,
                         size_t limit);

// Appends the MMR coding of `image` to `out`. False on failure.
bool EncodeGenericMmr(const DJBig2Image& image, DJBig2Bytes* out);

}  // namespace jbig2
}  // namespace ombrel
