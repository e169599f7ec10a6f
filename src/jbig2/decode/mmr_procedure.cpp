// The MMR generic region procedure (T.88 6.2.6): T.6 coding through the
// CCITT codec, row by row, black is 1, no EOL search between rows.
#include <cstring>

#include "jbig2/decode/diagnostics.h"
#include "jbig2/decode/generic_procedure.h"
#include "jbig2/model/owned.h"
#include "ombrel/ccitt.h"

namespace ombrel {
namespace jbig2 {

namespace {

constexpr uint32_t kMmrFlags = DSCCITTCodec::fRowByRow | DSCCITTCodec::fNoEOLSearch |
                               DSCCITTCodec::f2D | DSCCITTCodec::fBlackIs1;  // 0x2C40
static_assert(kMmrFlags == 0x2C40, "the MMR flag set");

// The 24 bits at `bit` of the data, zeros past its end.
uint32_t Peek24(const uint8_t* data, size_t size, size_t bit) {
  uint32_t value = 0;
  for (size_t i = 0; i < 24; ++i) {
    const size_t b = bit + i;
    const uint32_t v = b / 8 < size ? (data[b / 8] >> (7 - b % 8)) & 1 : 0;
    value = (value << 1) | v;
  }
  return value;
}

}  // namespace

int32_t DecodeGenericMmr(const uint8_t* data, size_t size, DJBig2Image* image, size_t* consumed,
                         MmrEnd* end) {
  if (consumed) *consumed = 0;
  if (end) *end = MmrEnd::kComplete;
  if (!image || (size && !data)) return -1;
  if (image->width == 0 || image->height == 0) return 0;
  if (!image->bits) return -1;
  if (size > UINT32_MAX) size = UINT32_MAX;  // the codec counts in 32 bits

  Owned<DSCCITTCodec> codec = MakeOwned<DSCCITTCodec>();
  if (!codec) return kNoMemory;
  codec->SetFlags(kMmrFlags, 0);
  if (codec->SetSize(image->width, image->height) < 0) return -1;
  codec->PreDecode();
  // The codec only reads its source buffer.
  codec->SetSrcBuffer(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));

  int32_t result = 0;
  MmrEnd how = MmrEnd::kComplete;
  bool ended = false;  // EOFB met, or the data used up
  uint32_t y = 0;
  for (; y < image->height && !ended; ++y) {
    uint8_t* row = image->Row(y);
    std::memset(row, 0, image->stride);
    codec->SetDstBuffer(row, image->stride);
    const uint32_t status = codec->Decode();
    if (status == 0) continue;  // row complete
    // 1: no more data (the row is not complete); 3: EOFB. A full output
    // cannot happen with a whole row of room; treat it as damage too.
    std::memset(row, 0, image->stride);
    ended = true;
    if (status == 3) how = MmrEnd::kEndOfBlock;
    if (status == 1) how = MmrEnd::kRanOut;
    if (status == 2) result = -1;
  }
  // Invalid codes are dropped by the codec, which goes on with the next
  // bits (and reports each as CCITT damage); the region is damaged too.
  const uint32_t invalid = codec->DamageCount();
  if (invalid) {
    NoteDamage("the MMR data hold %u invalid code%s", invalid, invalid == 1 ? "" : "s");
    if (how == MmrEnd::kComplete) how = MmrEnd::kInvalidCode;
  }
  if (how == MmrEnd::kRanOut) NoteDamage("the MMR data end at row %u of %u", y - 1, image->height);
  if (end) *end = how;
  if (codec->OutOfMemory()) result = kNoMemory;
  // Rows after an early end stay white.
  if (y < image->height) std::memset(image->Row(y), 0, size_t{image->height - y} * image->stride);

  size_t bit = codec->GetDecPosReaded();
  if (!ended && Peek24(data, size, bit) == 0x001001) bit += 24;  // EOFB after the last row
  codec.reset();
  // The procedure ends on a byte boundary (T.88 6.2.6).
  size_t used = (bit + 7) / 8;
  if (used > size) used = size;
  if (consumed) *consumed = used;
  return result;
}

}  // namespace jbig2
}  // namespace ombrel
