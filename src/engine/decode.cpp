// Decode: one filter over memory with PDF's /DecodeParms, the output in the
// layout a PDF engine takes (see ombrel/decode.h), through the filter's
// stream function or codec object.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/dct_decoder.h"
#include "engine/engine.h"
#include "engine/vector_stream.h"
#include "frame/damage_report.h"
#include "ombrel/ccitt.h"
#include "ombrel/filters.h"
#include "ombrel/flate.h"
#include "ombrel/jbig2.h"
#include "ombrel/jpeg.h"
#include "ombrel/jpeg2000.h"
#include "ombrel/lzw.h"
#include "ombrel/predictor.h"

namespace ombrel {
namespace engine {

namespace {

constexpr uint8_t kJbig2FileHeader[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
// Bytes handed to the JBIG2 data-in parser at a time (its count is 32-bit).
constexpr size_t kJbig2Piece = size_t(1) << 30;

bool FitsInt32(size_t n) { return n <= static_cast<size_t>(INT32_MAX); }

void SetImage(DecodeInfo* info, uint32_t width, uint32_t height, uint32_t components,
              uint32_t bits) {
  info->width = width;
  info->height = height;
  info->components = components;
  info->bitsPerComponent = bits;
  info->rowBytes = PackedRowBytes(width, components, bits);
}

// Hands `size` bytes to a JBIG2 decoder's data-in parser in pieces. False
// when it refuses them (not JBIG2 segments).
bool PumpJbig2(DJbig2Codec* codec, const uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min(size - done, kJbig2Piece);
    const int32_t pumped = codec->PumpData(data + done, static_cast<uint32_t>(piece));
    if (pumped < 0) return false;
    if (pumped == 1) break;  // the end-of-file segment: what follows is not JBIG2 data
    done += piece;
  }
  return true;
}

// A whole JBIG2 file: the page asked for, rows packed with 1 = white as
// JBIG2Decode gives an embedded stream's page. The page's own image is 1 =
// black with rows padded to four bytes. Global segments, when given, serve
// the file as they serve an embedded stream. The rows go to `target` one by
// one (room for them reserved in `reserve` when given).
DSResult DecodeJbig2File(const DecodeParms& parms, const uint8_t* in, size_t inSize, DSIO* target,
                         std::vector<uint8_t>* reserve, DecodeInfo* info, DecodeDetail* detail) {
  detail->jbig2File = true;
  std::unique_ptr<DJbig2Codec> globals;
  if (parms.jbig2Globals) {
    globals = std::make_unique<DJbig2Codec>();
    globals->InitDecoder(1, nullptr, nullptr, nullptr, 0);  // data from a segment header on
    if (!PumpJbig2(globals.get(), parms.jbig2Globals, parms.jbig2GlobalsSize)) {
      detail->jbig2GlobalsRefused = true;
      return kCodecFailed;
    }
  }
  auto codec = std::make_unique<DJbig2Codec>();
  codec->InitDecoder(0, globals.get(), nullptr, nullptr, 0);
  if (!PumpJbig2(codec.get(), in, inSize)) {
    detail->jbig2DataRefused = true;
    return kNoImage;
  }
  // Asked before decoding, which frees the data of some segments.
  const DJBig2Context* context = codec->GetContext();
  for (size_t i = 0; context && i < context->segments.size(); ++i) {
    const DJBig2Segment& segment = *context->segments[i];
    if (segment.Complete()) continue;
    detail->jbig2Cut = true;
    detail->jbig2CutSegment = segment.number;
    detail->jbig2CutHave = segment.data.size();
    detail->jbig2CutLength = segment.dataLength;
    break;
  }
  codec->PreDecode();
  detail->jbig2Pages = codec->GetPagesCount();
  if (parms.page == 0) return kNoSuchPage;
  const uint32_t index = parms.page - 1;  // the codec counts pages from 0
  uint32_t width = 0, height = 0, xResolution = 0, yResolution = 0;
  if (codec->GetPageInfo(index, width, height, xResolution, yResolution) != 0) return kNoSuchPage;
  if (height != 0xFFFFFFFF && uint64_t{width} * height > JBig2PixelCeiling())
    return kImageTooLarge;
  // Damaged or failed segments leave the page written and a warning; a
  // failing last segment fails the page.
  detail->jbig2PageResult = codec->DecodePage(index);
  if (IsFailure(detail->jbig2PageResult)) return kCodecFailed;
  DJBig2Page* page = codec->GetContext()->FindPage(parms.page);
  if (!codec->GetPageData(index) || !page || !page->image) return kCodecFailed;
  const DJBig2Image& image = *page->image;
  SetImage(info, image.width, image.height, 1, 1);
  const size_t rowBytes = info->rowBytes;
  if (reserve) ReserveOutput(*info, reserve);
  std::vector<uint8_t> row;
  try {
    row.resize(rowBytes);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  uint8_t* const inverted = row.data();
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* bits = image.Row(y);
    for (size_t x = 0; x < rowBytes; ++x) inverted[x] = static_cast<uint8_t>(~bits[x]);
    const int64_t written = target->Write(inverted, static_cast<uint32_t>(rowBytes));
    if (DSFailed(written)) return DSHighHalf(written);
  }
  return detail->jbig2Cut || IsWarning(detail->jbig2PageResult) ? kCodecWarning : 0;
}

// Rows in R, G, B order straight from the codec to `target` (room reserved
// in `reserve` when given); with palette indices the rows may have fewer
// components than the header's, as written.
DSResult DecodeJpx(const DecodeChoices& choices, MemoryView* view, DSIO* target,
                   std::vector<uint8_t>* reserve, DecodeInfo* info) {
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  JPEG_COLOR_SPACE space = JPEG_CS_UNKNOWN;
  DSResult code = J2K_GetStreamInfo(view, 0, width, height, components, bits, space);
  if (code < 0) return code;
  SetImage(info, width, height, components, bits);
  if (reserve) ReserveOutput(*info, reserve);
  J2KDecodeOptions options;
  options.colourSpaceOrder = true;
  options.paletteIndices = choices.jpxPaletteIndices;
  uint8_t written = 0;
  code = J2K_DecodeEx(target, view, &width, &height, &written, 0, options);
  if (code < 0) return code;
  if (written && written != components) SetImage(info, width, height, written, written == 1 ? bits : 8);
  if (static_cast<uint64_t>(target->GetDataSize()) < uint64_t{info->rowBytes} * height)
    return kCodecWarning;
  return code;
}

// The page size JBIG2Decode tells through its width and height arguments:
// both are final before its first row.
struct Jbig2PageSize {
  uint32_t width = 0, height = 0;
};

// A caller's RowSink as the stream the codecs write to: Begin at the first
// write (the layout is known by then), the bytes counted. With a JBIG2 page
// size (an embedded stream through JBIG2Decode, whose rows come once the
// page is decoded), the layout is made from it at Begin, and the rows after
// a refusal are counted and dropped: JBIG2Decode's own result and the
// layout stay what they are over memory.
class SinkStream : public DSIO {
 public:
  SinkStream(RowSink* sink, DecodeInfo* layout, const Jbig2PageSize* pageSize = nullptr)
      : m_sink(sink), m_layout(layout), m_pageSize(pageSize) {}

  bool Begun() const { return m_begun; }
  bool Refused() const { return m_refused; }
  // Begin, once; false when the sink refuses.
  bool Start() {
    if (!m_begun) {
      m_begun = true;
      if (m_pageSize) SetImage(m_layout, m_pageSize->width, m_pageSize->height, 1, 1);
      m_refused = !m_sink->Begin(*m_layout);
    }
    return !m_refused;
  }
  int64_t Write(const void* data, uint32_t count) override {
    const bool taken = !m_refused && Start() &&
                       (!count || m_sink->Take(static_cast<const uint8_t*>(data), count));
    if (!taken) {
      m_refused = true;
      if (!m_pageSize) return DSMakeResult(DS_E_IO, 0);
    }
    m_size += count;
    return DSValue(count);
  }
  int64_t Seek(int32_t origin, int64_t offset) override {
    // The codecs write forward; a seek to where the data stand is allowed.
    const int64_t target = origin == DS_SEEK_CUR ? static_cast<int64_t>(m_size) + offset : offset;
    return target == static_cast<int64_t>(m_size) ? 0 : DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  }
  int64_t Read(void*, uint32_t) override { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

 protected:
  int64_t CurrentPosition() override { return static_cast<int64_t>(m_size); }
  int64_t DataSize() override { return static_cast<int64_t>(m_size); }

 private:
  RowSink* m_sink;
  DecodeInfo* m_layout;
  const Jbig2PageSize* m_pageSize;
  uint64_t m_size = 0;
  bool m_begun = false;
  bool m_refused = false;
};

// The vector of an embedded JBIG2 stream's page: room for the page reserved
// at the first write, when JBIG2Decode has told its size.
class Jbig2VectorStream : public VectorStream {
 public:
  Jbig2VectorStream(std::vector<uint8_t>* bytes, const Jbig2PageSize* pageSize)
      : VectorStream(bytes), m_bytes(bytes), m_pageSize(pageSize) {}
  int64_t Write(const void* data, uint32_t count) override {
    if (!m_reserved) {
      m_reserved = true;
      DecodeInfo layout;
      SetImage(&layout, m_pageSize->width, m_pageSize->height, 1, 1);
      ReserveOutput(layout, m_bytes);
    }
    return VectorStream::Write(data, count);
  }

 private:
  std::vector<uint8_t>* m_bytes;
  const Jbig2PageSize* m_pageSize;
  bool m_reserved = false;
};

// An embedded JBIG2 stream's page through JBIG2Decode, its rows to `target`
// one by one; `pageSize`, when given, is where JBIG2Decode tells the size
// (a SinkStream's). The layout is the page's, whatever the result.
DSResult DecodeJbig2Stream(const DecodeParms& parms, MemoryView* view, size_t inSize, DSIO* target,
                           DecodeInfo* info, Jbig2PageSize* pageSize) {
  Jbig2PageSize local;
  Jbig2PageSize& size = pageSize ? *pageSize : local;
  MemoryView globals(parms.jbig2Globals, parms.jbig2GlobalsSize);
  const DSResult code =
      JBIG2Decode(target, view, 0, static_cast<int64_t>(inSize), parms.jbig2Globals ? &globals : nullptr,
                  0, static_cast<int64_t>(parms.jbig2GlobalsSize), &size.width, &size.height, 0);
  SetImage(info, size.width, size.height, 1, 1);
  return code;
}

}  // namespace

void SetPredictedLayout(const DecodeParms& parms, DecodeInfo* info) {
  info->width = static_cast<uint32_t>(parms.columns);
  info->components = static_cast<uint32_t>(parms.colors);
  info->bitsPerComponent = static_cast<uint32_t>(parms.bitsPerComponent);
  info->rowBytes = PackedRowBytes(info->width, info->components, info->bitsPerComponent);
}

bool CcittTooLarge(const DecodeParms& parms) {
  return parms.rows > 0 &&
         uint64_t{static_cast<uint32_t>(parms.columns)} * static_cast<uint32_t>(parms.rows) >
             CcittPixelCeiling();
}

size_t PackedRowBytes(uint64_t width, uint32_t components, uint32_t bits) {
  return static_cast<size_t>((width * components * bits + 7) / 8);
}

DSResult CheckParms(Filter filter, const DecodeParms& parms) {
  switch (filter) {
    case Filter::kLZW:
      if (parms.earlyChange != 0 && parms.earlyChange != 1) return kBadArgument;
      [[fallthrough]];
    case Filter::kFlate:
      if (parms.predictor != 1 && !DPredictor::ParametersValid(parms.predictor, parms.colors,
                                                               parms.bitsPerComponent, parms.columns))
        return kBadArgument;
      return 0;
    case Filter::kCCITTFax:
      if (parms.columns <= 0 || static_cast<uint32_t>(parms.columns) > DSCCITTCodec::kMaxColumns ||
          parms.rows < 0)
        return kBadArgument;
      return 0;
    case Filter::kDCT:
      if (parms.colorTransform < -1 || parms.colorTransform > 1) return kBadArgument;
      return 0;
    case Filter::kJBIG2:
      if (parms.jbig2GlobalsSize && !parms.jbig2Globals) return kBadArgument;
      return 0;
    case Filter::kASCIIHex:
    case Filter::kASCII85:
    case Filter::kRunLength:
    case Filter::kJPX:
      return 0;
  }
  return kBadArgument;
}

DSResult DecodeWhole(Filter filter, const DecodeParms& parms, const DecodeChoices& choices,
                     const uint8_t* in, size_t inSize, std::vector<uint8_t>* out, DecodeInfo* info,
                     DecodeDetail* detail) {
  MemoryView view(in, inSize);
  VectorStream sink(out);
  switch (filter) {
    case Filter::kASCIIHex:
    case Filter::kASCII85:
    case Filter::kRunLength:
    case Filter::kFlate: {
      // These stream functions count their input in 32 bits.
      if (!FitsInt32(inSize)) return kImageTooLarge;
      const auto count = static_cast<int32_t>(inSize);
      if (filter == Filter::kASCIIHex) return ASCIIHEXDecode(&sink, &view, count, 0);
      if (filter == Filter::kASCII85) return ASCII85Decode(&sink, &view, count, 0);
      if (filter == Filter::kRunLength) return rle_decode(&sink, &view, count, 0);
      if (parms.predictor == 1) return InflateBuff(&sink, &view, count, 0);
      SetPredictedLayout(parms, info);
      return InflateBuffPredicted(&sink, &view, count, 0, parms.predictor, parms.colors,
                                  parms.bitsPerComponent, parms.columns);
    }
    case Filter::kLZW:
      if (parms.predictor == 1)
        return LZWDecode(&sink, &view, 0, static_cast<int64_t>(inSize), parms.earlyChange);
      SetPredictedLayout(parms, info);
      return LZWDecodePredicted(&sink, &view, 0, static_cast<int64_t>(inSize), parms.earlyChange,
                                parms.predictor, parms.colors, parms.bitsPerComponent,
                                parms.columns);
    case Filter::kCCITTFax: {
      SetImage(info, static_cast<uint32_t>(parms.columns), 0, 1, 1);
      if (CcittTooLarge(parms)) return kImageTooLarge;
      info->height = static_cast<uint32_t>(parms.rows);
      ReserveOutput(*info, out);
      // Rows is applied here, as a limit with kFewerRows: the stream
      // function, given it, would report a shortfall as damage. Its decoder
      // does not use Rows.
      DSResult code = Decompress_CCITT_2(&sink, &view, 0, static_cast<int64_t>(inSize), parms.k,
                                         parms.endOfLine, parms.encodedByteAlign, parms.columns,
                                         0, parms.endOfBlock, parms.blackIs1);
      if (code >= 0) code = LimitRows(code, parms, info->rowBytes, out);
      info->height = static_cast<uint32_t>(out->size() / info->rowBytes);
      return code;
    }
    case Filter::kDCT: {
      // Row by row as the Decoder runs (dct_decoder.h): DCT_DecodeEx's
      // rows and result, the header read once.
      const DSResult code = DecodeDctWhole(parms, in, inSize, out, info);
      if (code >= 0 && out->size() < info->rowBytes * info->height) return kCodecWarning;
      return code;
    }
    case Filter::kJPX:
      return DecodeJpx(choices, &view, &sink, out, info);
    case Filter::kJBIG2: {
      if (IsJbig2File(in, inSize))
        return DecodeJbig2File(parms, in, inSize, &sink, out, info, detail);
      Jbig2PageSize pageSize;
      Jbig2VectorStream page(out, &pageSize);
      return DecodeJbig2Stream(parms, &view, inSize, &page, info, &pageSize);
    }
  }
  return kBadArgument;
}

DSResult LimitRows(DSResult code, const DecodeParms& parms, size_t rowBytes,
                   std::vector<uint8_t>* out) {
  if (parms.rows <= 0 || rowBytes == 0) return code;
  const size_t wanted = static_cast<size_t>(parms.rows) * rowBytes;
  if (out->size() > wanted) out->resize(wanted);
  if (out->size() < wanted && code >= 0 && !IsWarning(code)) return kFewerRows;
  return code;
}

DSResult Conclude(DSResult code, uint64_t damageRecords, size_t outSize, DecodeInfo* info) {
  info->rowsDecoded =
      info->rowBytes ? static_cast<uint32_t>(std::min<uint64_t>(outSize / info->rowBytes, UINT32_MAX))
                     : 0;
  // Rows of data without a stated height (a predictor's rows) are as many
  // as arrived.
  if (info->rowBytes && info->height == 0) info->height = info->rowsDecoded;
  if (IsFailure(code)) {
    info->damaged = static_cast<uint32_t>(std::min<uint64_t>(damageRecords, UINT32_MAX));
    return code;
  }
  // A codec warning of damage that raised no record still is one place.
  const bool codecDamage = IsWarning(code) && code != kFewerRows;
  if (codecDamage && damageRecords == 0) damageRecords = 1;
  info->damaged = static_cast<uint32_t>(std::min<uint64_t>(damageRecords, UINT32_MAX));
  if (damageRecords) return kCodecWarning;
  return code == kFewerRows ? kFewerRows : 0;
}

void ReserveOutput(const DecodeInfo& info, std::vector<uint8_t>* out) {
  // A header may announce far more than the data hold: only sizes that
  // the coded data could plausibly fill are reserved ahead.
  constexpr size_t kLargestReserve = size_t(1) << 30;
  const uint64_t size = uint64_t{info.rowBytes} * info.height;
  if (size == 0 || size > kLargestReserve) return;
  try {
    out->reserve(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
  }
}

void SwapRedBlue(uint8_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i, samples += 3) std::swap(samples[0], samples[2]);
}

}  // namespace engine

DSResult Decode(Filter filter, const DecodeParms& parms, const DecodeChoices& choices,
                const uint8_t* in, size_t inSize, std::vector<uint8_t>* out, DecodeInfo* info,
                DecodeDetail* detail) {
  DecodeInfo localInfo;
  DecodeInfo& result = info ? *info : localInfo;
  result = DecodeInfo();
  DecodeDetail localDetail;
  DecodeDetail& found = detail ? *detail : localDetail;
  found = DecodeDetail();
  if (!out || (!in && inSize)) return found.codecResult = kBadArgument;
  out->clear();
  DSResult code = engine::CheckParms(filter, parms);
  if (code < 0) return found.codecResult = code;
  const uint64_t before = DamageReportsOnThisThread();
  code = engine::DecodeWhole(filter, parms, choices, in, inSize, out, &result, &found);
  found.codecResult = code;
  return engine::Conclude(code, DamageReportsOnThisThread() - before, out->size(), &result);
}

RowSink::~RowSink() = default;

DSResult Decode(Filter filter, const DecodeParms& parms, const DecodeChoices& choices,
                const uint8_t* in, size_t inSize, RowSink* out, DecodeInfo* info,
                DecodeDetail* detail) {
  DecodeInfo localInfo;
  DecodeInfo& result = info ? *info : localInfo;
  DecodeDetail localDetail;
  DecodeDetail& found = detail ? *detail : localDetail;
  const bool rowByRow = (filter == Filter::kJPX && !choices.jpxPaletteIndices) ||
                        filter == Filter::kJBIG2;
  if (!out || !rowByRow) {
    // Decoded whole, then handed on.
    std::vector<uint8_t> whole;
    DSResult code = Decode(filter, parms, choices, in, inSize, out ? &whole : nullptr, &result, &found);
    if (!out || IsFailure(code)) return code;
    if (!out->Begin(result) || (!whole.empty() && !out->Take(whole.data(), whole.size())))
      return DS_E_IO;
    return code;
  }
  result = DecodeInfo();
  found = DecodeDetail();
  if (!in && inSize) return found.codecResult = kBadArgument;
  DSResult code = engine::CheckParms(filter, parms);
  if (code < 0) return found.codecResult = code;
  const uint64_t before = DamageReportsOnThisThread();
  engine::Jbig2PageSize pageSize;
  const bool jbig2Stream = filter == Filter::kJBIG2 && !IsJbig2File(in, inSize);
  engine::SinkStream sink(out, &result, jbig2Stream ? &pageSize : nullptr);
  MemoryView view(in, inSize);
  if (filter == Filter::kJPX)
    code = engine::DecodeJpx(choices, &view, &sink, nullptr, &result);
  else if (jbig2Stream)
    code = engine::DecodeJbig2Stream(parms, &view, inSize, &sink, &result, &pageSize);
  else
    code = engine::DecodeJbig2File(parms, in, inSize, &sink, nullptr, &result, &found);
  found.codecResult = code;
  if (sink.Refused()) {
    if (jbig2Stream)
      engine::Conclude(code, DamageReportsOnThisThread() - before,
                       static_cast<size_t>(sink.GetDataSize()), &result);
    return DS_E_IO;
  }
  // An image of no rows still has its layout told.
  if (!IsFailure(code) && !sink.Start()) return DS_E_IO;
  return engine::Conclude(code, DamageReportsOnThisThread() - before,
                          static_cast<size_t>(sink.GetDataSize()), &result);
}

DSResult Decode(Filter filter, const DecodeParms& parms, const uint8_t* in, size_t inSize,
                std::vector<uint8_t>* out, DecodeInfo* info) {
  return Decode(filter, parms, DecodeChoices(), in, inSize, out, info, nullptr);
}

bool IsJbig2File(const uint8_t* data, size_t size) {
  return data && size >= sizeof engine::kJbig2FileHeader &&
         std::memcmp(data, engine::kJbig2FileHeader, sizeof engine::kJbig2FileHeader) == 0;
}

}  // namespace ombrel
