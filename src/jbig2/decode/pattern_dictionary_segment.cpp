// Pattern dictionary segments (type 16; T.88 6.7, 7.4.4): the collective
// bitmap of GRAYMAX + 1 patterns side by side, cut into the patterns.
#include "jbig2/decode/generic_paths.h"
#include "jbig2/decode/generic_procedure.h"
#include "jbig2/decode/region_data.h"
#include "jbig2/model/t88_layout.h"

using ombrel::jbig2::ArithDecoder;
using ombrel::jbig2::ContextArray;
using ombrel::jbig2::GenericParams;
using ombrel::jbig2::Owned;
using ombrel::jbig2::SegmentData;

namespace {

constexpr size_t kHeaderSize = 7;  // flags, HDPW, HDPH, GRAYMAX

}  // namespace

DJBig2PatternDictionary::~DJBig2PatternDictionary() { ombrel::jbig2::FreeOwnedItems(patterns); }

int32_t DJBig2PatternDictionary::Decode(DJBig2Page*) {
  if (decoded) return 0;
  decoded = true;
  if (data.size() < kHeaderSize) return -1;
  SegmentData in(data.data(), data.size());
  const uint32_t flags = in.U8(0);
  GenericParams params;
  params.mmr = flags & 1;
  params.templateId = params.mmr ? 0 : (flags >> 1) & 3;
  const uint32_t hdpw = in.U8(1);
  const uint32_t hdph = in.U8(2);
  const uint64_t count = uint64_t{in.U32(3)} + 1;  // GRAYMAX + 1
  if (hdpw == 0 || hdph == 0) return -1;

  // The collective bitmap must pass the pixel ceiling, and so must the
  // memory of the patterns cut from it, counted with their bookkeeping.
  const uint64_t collectiveWidth = count * hdpw;
  const uint64_t patternBytes = uint64_t{DJBig2Image::StrideFor(hdpw)} * hdph + sizeof(DJBig2Image);
  if (collectiveWidth > INT32_MAX || collectiveWidth * hdph > JBig2PixelCeiling() ||
      count * patternBytes * 8 > JBig2PixelCeiling())
    return ombrel::kImageTooLarge;

  Owned<DJBig2Image> collective;
  int32_t result = ombrel::jbig2::CreateRegionImage(&collective, static_cast<uint32_t>(collectiveWidth), hdph);
  if (result < 0) return result;
  const uint8_t* coded = in.From(kHeaderSize);
  const size_t codedSize = in.SizeFrom(kHeaderSize);
  if (params.mmr) {
    size_t consumed = 0;
    result = ombrel::jbig2::DecodeGenericMmr(coded, codedSize, collective.get(), &consumed);
  } else {
    // A1 is (-HDPW, 0), beyond the reach of the 8-bit AT fields (T.88 Table 27);
    // A2-A4 are at their nominal places.
    using ombrel::jbig2::kNominalAt;
    const int32_t at[8] = {-static_cast<int32_t>(hdpw), 0, kNominalAt[0][2], kNominalAt[0][3],
                           kNominalAt[0][4], kNominalAt[0][5], kNominalAt[0][6], kNominalAt[0][7]};
    ContextArray contexts;
    if (!contexts.Allocate(ombrel::jbig2::GenericContextSize(params.templateId))) {
      result = ombrel::kNoMemory;
    } else {
      ArithDecoder decoder;
      decoder.Init(coded, codedSize);
      result = ombrel::jbig2::DecodeGenericFastAt(params, at, decoder, contexts.data(), collective.get());
    }
  }

  // Data that ran out leave the patterns after the damage white; they are
  // kept, and the dictionary reported.
  const bool damaged = result == ombrel::kCodecWarning;
  ombrel::jbig2::FreeOwnedItems(patterns);
  if (result >= 0 && !patterns.Reserve(static_cast<size_t>(count))) result = ombrel::kNoMemory;
  for (uint64_t gray = 0; result >= 0 && gray < count; ++gray) {
    Owned<DJBig2Image> pattern;
    result = ombrel::jbig2::CreateRegionImage(&pattern, hdpw, hdph);
    if (result < 0) break;
    pattern->Fill(0);
    pattern->Compose(*collective, 0, 0, static_cast<int32_t>(hdpw), static_cast<int32_t>(hdph),
                     static_cast<int32_t>(gray * hdpw), 0, kJBig2ComposeReplace);
    patterns.Append(pattern.release());  // room reserved above; the list owns it
  }
  collective.reset();
  if (result < 0) {
    ombrel::jbig2::FreeOwnedItems(patterns);
    return result;
  }
  patternWidth = hdpw;
  patternHeight = hdph;
  data.Free();
  return damaged ? ombrel::kCodecWarning : 0;
}
