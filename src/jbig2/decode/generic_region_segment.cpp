// Generic region segments (types 36, 38, 39; T.88 7.4.6): the data header,
// then the bitmap by the arithmetic or the MMR procedure; immediate regions
// are drawn onto the page, intermediate ones keep their bitmap.
#include "jbig2/decode/generic_procedure.h"
#include "jbig2/decode/region_data.h"
#include "jbig2/model/t88_layout.h"

using ombrel::jbig2::ArithDecoder;
using ombrel::jbig2::ContextArray;
using ombrel::jbig2::GenericParams;
using ombrel::jbig2::kRegionInfoSize;
using ombrel::jbig2::kUnknownHeight;
using ombrel::jbig2::Owned;
using ombrel::jbig2::SegmentData;

int32_t DJBig2GenericRegion::Decode(DJBig2Page* page) {
  if (decoded) return 0;
  int32_t result = DecodeRegionStart(page);
  if (result < 0) return result;

  SegmentData in(data.data(), data.size());
  const uint32_t flags = in.U8(kRegionInfoSize);
  GenericParams params;
  params.mmr = flags & 1;
  params.templateId = params.mmr ? 0 : (flags >> 1) & 3;
  params.tpgdon = (flags & 8) != 0;
  size_t offset = kRegionInfoSize + 1;
  if (!params.mmr) {
    const int atBytes = params.templateId == 0 ? 8 : 2;
    for (int i = 0; i < atBytes; ++i) params.at[i] = in.S8(offset + i);
    offset += atBytes;
  }
  mmr = params.mmr;
  templateId = params.templateId;
  tpgdon = params.tpgdon;
  for (int i = 0; i < 8; ++i) at[i] = params.at[i];

  // An immediate region on a striped page may leave its height open; the
  // row count then closes its data (T.88 7.4.6.4).
  size_t end = data.size();
  if (regionHeight == kUnknownHeight) {
    if (end < offset + 4) return -1;
    regionHeight = in.U32(end - 4);
    end -= 4;
    if (regionHeight == kUnknownHeight) return -1;
  }

  ombrel::jbig2::FreeOwned(bitmap);
  Owned<DJBig2Image> made;
  result = ombrel::jbig2::CreateRegionImage(&made, regionWidth, regionHeight);
  if (result < 0) return result;
  bitmap = made.release();

  const uint8_t* coded = in.From(offset);
  const size_t codedSize = end > offset ? end - offset : 0;
  bool damaged = false;  // stopped early: the rows so far are kept
  if (params.mmr) {
    size_t consumed = 0;
    ombrel::jbig2::MmrEnd end = ombrel::jbig2::MmrEnd::kComplete;
    result = ombrel::jbig2::DecodeGenericMmr(coded, codedSize, bitmap, &consumed, &end);
    damaged = end == ombrel::jbig2::MmrEnd::kRanOut || end == ombrel::jbig2::MmrEnd::kInvalidCode;
  } else {
    ContextArray contexts;
    if (!contexts.Allocate(ombrel::jbig2::GenericContextSize(params.templateId))) return ombrel::kNoMemory;
    ArithDecoder decoder;
    decoder.Init(coded, codedSize);
    result = ombrel::jbig2::DecodeGeneric(params, decoder, contexts.data(), bitmap);
    damaged = result == ombrel::kCodecWarning;
  }
  data.Free();
  if (result < 0) return result;

  // A damaged region is drawn as far as it was decoded, and reported.
  if (type != kJBig2IntermediateGenericRegion) ComposeOntoPage(page);
  return damaged ? ombrel::kCodecWarning : 0;
}
