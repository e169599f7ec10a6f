// The generic region encoding procedure (the inverse of T.88 6.2.5), and
// MMR coding of a region through the CCITT codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host.h"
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

// The generic mode's coding of a whole page (template 0, nominal AT
// pixels, no TPGDON), done a stretch at a time so that it can be held
// against another coding's size and stopped early: the bytes come out the
// same however the stretches fall.
class GenericPageCoder {
 public:
  explicit GenericPageCoder(const DJBig2Image& image);  // the image must outlive it
  ~GenericPageCoder();
  GenericPageCoder(const GenericPageCoder&) = delete;
  GenericPageCoder& operator=(const GenericPageCoder&) = delete;

  // Goes on coding until every row is coded and the data flushed, or the
  // coded bytes pass `limit`. True when the whole coding takes at most
  // `limit` bytes; false when it takes more (so far, or in all) or memory
  // ran out. May be called again with a larger limit.
  bool CodeWithin(size_t limit);
  // The whole coding (after CodeWithin returned true).
  const DJBig2Bytes& bytes() const { return m_bytes; }
  bool Failed() const { return m_failed; }

 private:
  const DJBig2Image& m_image;
  HostBlock m_contexts;
  DJBig2Bytes m_bytes;
  MQEncoder m_encoder;
  uint32_t m_row = 0;
  uint64_t m_zeros = 0;
  bool m_done = false;
  bool m_failed = false;
};

// Writes `region`'s data with `coded` as its arithmetic coding, made
// already by a GenericPageCoder; the region must be set to what that coder
// codes (template 0, nominal AT pixels, no TPGDON, not MMR), else -1. The
// region's bitmap is not read. As DJBig2GenericRegion::Write otherwise.
int32_t WriteGenericRegionCoded(DJBig2GenericRegion* region, DJBig2Page* page,
                                const DJBig2Bytes& coded);

// Appends the MMR coding of `image` to `out`. False on failure.
bool EncodeGenericMmr(const DJBig2Image& image, DJBig2Bytes* out);

}  // namespace jbig2
}  // namespace ombrel
