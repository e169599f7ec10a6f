// Encode: the bytes a PDF stream with the given /Filter holds, from memory.
#include <memory>
#include <utility>

#include "engine/encode_streams.h"
#include "engine/engine.h"
#include "engine/vector_stream.h"
#include "jpeg2000/jpeg2000_stream.h"
#include "ombrel/ccitt.h"
#include "ombrel/filters.h"
#include "ombrel/flate.h"
#include "ombrel/jbig2.h"
#include "ombrel/jpeg.h"
#include "ombrel/jpeg2000.h"
#include "ombrel/lzw.h"
#include "ombrel/predictor.h"

namespace ombrel {

namespace {

// Width and height of an image encoder: width/height, else columns/rows.
bool ImageSize(const EncodeParms& parms, uint32_t* width, uint32_t* height) {
  *width = parms.width ? parms.width : parms.columns > 0 ? static_cast<uint32_t>(parms.columns) : 0;
  *height = parms.height ? parms.height : parms.rows > 0 ? static_cast<uint32_t>(parms.rows) : 0;
  // Both outputs are set even when this returns false, with 0 for a side that is not known.
  // EncodeJpx, EncodeJbig2 and the DCT case ignore the result because CheckEncodeParms has already
  // refused a zero side.
  return *width != 0 && *height != 0;
}

// Plain 8-bit samples go through J2K_Encode; JP2 files and bilevel images go through
// JPEG2000_Stream. The narrowing casts rely on CheckEncodeParms having run: percent is 1 to 100
// and components is 1 or 3.
DSResult EncodeJpx(const EncodeParms& parms, const uint8_t* in, size_t inSize, DSIO* sink) {
  uint32_t width, height;
  ImageSize(parms, &width, &height);
  const bool bilevel = parms.bits == 1;
  const size_t size = bilevel ? engine::PackedRowBytes(width, 1, 1) * height
                              : static_cast<size_t>(width) * height * parms.components;
  // Checked before anything is copied, since the copies below read exactly `size` bytes. Longer
  // input is accepted and the surplus ignored.
  if (inSize < size) return kEndOfData;
  const auto percent = static_cast<uint8_t>(parms.percent);
  if (!bilevel && !parms.jpxFile) {
    // The codec takes B, G, R.
    std::vector<uint8_t> pixels(in, in + size);
    // The swap works on a copy because the caller's buffer is const. Its count is in pixels, not
    // bytes.
    if (parms.components == 3) engine::SwapRedBlue(pixels.data(), pixels.size() / 3);
    MemoryView view(pixels.data(), pixels.size());
    return J2K_Encode(sink, &view, width, height, static_cast<uint8_t>(parms.components),
                      percent);
  }
  // A JP2 file, or bilevel rows as one byte (0 or 1, 1 = white) per pixel.
  std::vector<uint8_t> pixels;
  if (bilevel) {
    const size_t stride = engine::PackedRowBytes(width, 1, 1);
    pixels.resize(static_cast<size_t>(width) * height);
    // The leftmost pixel is the top bit of its byte: x = 10 reads the row's byte 1 shifted right
    // by 5. Rows start at multiples of `stride`, so padding bits at a row's end are skipped.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        pixels[static_cast<size_t>(y) * width + x] = (in[y * stride + x / 8] >> (7 - x % 8)) & 1;
  } else {
    pixels.assign(in, in + size);
    if (parms.components == 3) engine::SwapRedBlue(pixels.data(), pixels.size() / 3);
  }
  MemoryView view(pixels.data(), pixels.size());
  JPEG2000_Stream codec(&view, sink, width * parms.components, 0);
  // The depth passed here is per pixel: 24 for three components, 8 for one, and 1 for bilevel
  // although each of its pixels fills a byte in the buffer.
  const DSResult code =
      codec.Encode(parms.jpxFile ? JPEG2000_FMT_JP2 : JPEG2000_FMT_JPC, width, height,
                   bilevel ? 1 : 8 * parms.components, parms.components, pixels.data(), percent);
  // A failure of Encode takes precedence; otherwise the result is what WriteFailure reports, so
  // Encode's own success code is not passed on.
  return IsFailure(code) ? code : codec.WriteFailure();
}

// JBIG2: an embedded stream through JBIG2Encode or the streaming coder,
// or a whole file through the codec object (which takes 1 = black).
DSResult EncodeJbig2(const EncodeParms& parms, const uint8_t* in, size_t inSize, DSIO* sink) {
  uint32_t width, height;
  ImageSize(parms, &width, &height);
  const size_t rowBytes = engine::PackedRowBytes(width, 1, 1);
  if (inSize < rowBytes * height) return kEndOfData;
  // CheckEncodeParms keeps the mode at 2 or below, so it fits under the flag bits 0x10 and 0x20
  // that are ORed in later.
  const uint32_t mode = parms.jbig2Mode;
  // Symbol pages in the compact text region layout: JBIG2Encode's mode bit 5.
  const uint32_t compact = mode == 2 && parms.jbig2CompactSymbols ? 0x20 : 0;
  MemoryView view(in, inSize);
  // No flags are passed here and none are lost: CheckEncodeParms refuses streaming together with
  // mode 2, end-of-page or a whole file.
  if (parms.jbig2Streaming) return JBIG2Encode2(sink, &view, width, height, 0, mode);
  if (!parms.jbig2File)
    return JBIG2Encode(sink, &view, width, height, 0,
                       mode | (parms.jbig2EndOfPage ? 0x10 : 0) | compact);
  const uint64_t size = uint64_t{rowBytes} * height;
  if (size > 0xFFFFFFFF) return kImageTooLarge;
  std::vector<uint8_t> page(in, in + size);
  // Inverts whole bytes, so the padding bits at the end of each row flip too.
  for (uint8_t& byte : page) byte = static_cast<uint8_t>(~byte);
  auto codec = std::make_unique<DJbig2Codec>();
  // The same flags as for JBIG2Encode, four bits higher: mode 2 with end-of-page and compact
  // symbols is 0x32 there and 0x320 here.
  codec->InitEncoder(mode << 4 | (parms.jbig2EndOfPage ? 0x100 : 0) | compact << 4);
  DSResult code = codec->AddPage(page.data(), width, height, static_cast<int32_t>(rowBytes));
  // Sequential organisation, file header, end-of-file segment.
  if (code >= 0) code = codec->Encode(sink, 0x7000);
  return code;
}

// Through the streaming encoder, for the choices the stream functions lack
// (LZW's EarlyChange 0).
DSResult EncodeStreaming(Filter filter, const EncodeParms& parms, const uint8_t* in,
                         size_t inSize, std::vector<uint8_t>* out) {
  DSResult code = 0;
  // When no encoder comes back, `code` holds the reason and is returned as it stands.
  const std::unique_ptr<Encoder> encoder = Encoder::Create(filter, parms, &code);
  if (!encoder) return code;
  size_t taken = 0;
  // Each pass offers all the input still untaken, marked as the last, plus the spare room in
  // `out`. A result of 0 means another pass, 1 means done and becomes 0, and anything else is
  // returned to the caller.
  for (;;) {
    // Grows only when full: an empty vector without capacity gets at least 65536 bytes, and a full
    // one of 65536 gets at least 196608.
    if (out->size() == out->capacity()) out->reserve(out->size() * 2 + 65536);
    const size_t start = out->size();
    // Resizing to the capacity makes the spare room writable. The resize after Process cuts it
    // back, so between passes the size is exactly the bytes encoded so far.
    out->resize(out->capacity());
    size_t used = 0, written = 0;
    code = encoder->Process(in + taken, inSize - taken, &used, out->data() + start,
                            out->size() - start, &written, true);
    taken += used;
    out->resize(start + written);
    if (code != 0) return code == 1 ? 0 : code;
  }
}

}  // namespace

namespace engine {

// Gives the input bytes a JBIG2 or JPX image needs, and 0 for other filters or when a side is
// unknown. The products are formed in 64 bits before the final cast.
size_t WholeInputSize(Filter filter, const EncodeParms& parms) {
  uint32_t width, height;
  if (!ImageSize(parms, &width, &height)) return 0;
  const uint64_t packed = uint64_t{PackedRowBytes(width, 1, 1)} * height;
  switch (filter) {
    case Filter::kJBIG2: return static_cast<size_t>(packed);
    case Filter::kJPX:
      return static_cast<size_t>(parms.bits == 1 ? packed
                                                 : uint64_t{width} * height * parms.components);
    default: return 0;
  }
}

// Looks only at the parameters, never at the input's length, which Encode and its helpers check
// themselves. Returns 0 or kBadArgument.
DSResult CheckEncodeParms(Filter filter, const EncodeParms& parms) {
  uint32_t width, height;
  const bool sized = ImageSize(parms, &width, &height);
  // The predictor's values count only when there is one.
  const bool predictorValid =
      parms.predictor == 1 || DPredictor::ParametersValid(parms.predictor, parms.colors,
                                                          parms.bitsPerComponent,
                                                          parms.predictorColumns);
  switch (filter) {
    case Filter::kASCIIHex:
    case Filter::kASCII85:
    case Filter::kRunLength: return 0;
    case Filter::kLZW:
      return predictorValid && (parms.earlyChange == 0 || parms.earlyChange == 1) ? 0
                                                                                   : kBadArgument;
    case Filter::kFlate:
      return predictorValid && parms.level >= -1 && parms.level <= 9 ? 0 : kBadArgument;
    case Filter::kCCITTFax:
      // Rows may be 0, in which case Encode counts them from the input. Width and height play no
      // part here.
      return parms.columns > 0 &&
                     static_cast<uint32_t>(parms.columns) <= DSCCITTCodec::kMaxColumns &&
                     parms.rows >= 0
                 ? 0
                 : kBadArgument;
    case Filter::kDCT:
      return sized && (parms.bits == 8 || parms.bits == 12) &&
                     (parms.components == 1 || parms.components == 3) && parms.quality >= 0 &&
                     parms.quality <= 100
                 ? 0
                 : kBadArgument;
    case Filter::kJPX:
      return sized && parms.percent >= 1 && parms.percent <= 100 &&
                     ((parms.bits == 8 && (parms.components == 1 || parms.components == 3)) ||
                      (parms.bits == 1 && parms.components == 1))
                 ? 0
                 : kBadArgument;
    case Filter::kJBIG2:
      // The streaming coder writes generic regions of an embedded stream.
      return sized && parms.jbig2Mode <= 2 &&
                     !(parms.jbig2Streaming &&
                       (parms.jbig2File || parms.jbig2EndOfPage || parms.jbig2Mode == 2))
                 ? 0
                 : kBadArgument;
  }
  // Reached only by a filter value that has no case above.
  return kBadArgument;
}

}  // namespace engine

DSResult Encode(Filter filter, const EncodeParms& parms, const uint8_t* in, size_t inSize,
                std::vector<uint8_t>* out) {
  // A null input is accepted when its size is 0.
  if (!out || (!in && inSize)) return kBadArgument;
  out->clear();
  if (DSResult checked = engine::CheckEncodeParms(filter, parms)) return checked;
  // This branch comes before the size limit because EncodeStreaming works with size_t counts; the
  // stream functions below take an int32_t count.
  if (filter == Filter::kLZW && parms.earlyChange == 0)
    return EncodeStreaming(filter, parms, in, inSize, out);
  if (inSize > static_cast<size_t>(INT32_MAX)) return kImageTooLarge;
  MemoryView view(in, inSize);
  VectorStream sink(out);
  const auto count = static_cast<int32_t>(inSize);
  DSResult code = kBadArgument;
  switch (filter) {
    case Filter::kASCIIHex: code = asciihex_encode(&sink, &view, count, 0); break;
    case Filter::kASCII85: code = ascii85_encode(&sink, &view, count, 0); break;
    case Filter::kRunLength:
      // The run-length encoder takes at least one byte; no data is the
      // end-of-data byte alone.
      if (count == 0) {
        // Written straight to `out`, without going through the sink.
        out->assign(1, 128);
        code = 0;
      } else {
        code = rle_encode(&sink, &view, count, 0);
      }
      break;
    case Filter::kLZW:
      // LZWEncode reads the rest of the input for a count of 0, which an
      // empty input also is.
      code = parms.predictor == 1
                 ? LZWEncode(&sink, &view, count, 0)
                 : LZWEncodePredicted(&sink, &view, count, 0, parms.predictor, parms.colors,
                                      parms.bitsPerComponent, parms.predictorColumns);
      break;
    case Filter::kFlate:
      code = parms.predictor == 1
                 ? DeflateBuff(&sink, &view, parms.level, count, 0)
                 : DeflateBuffPredicted(&sink, &view, parms.level, count, 0, parms.predictor,
                                        parms.colors, parms.bitsPerComponent,
                                        parms.predictorColumns);
      break;
    case Filter::kCCITTFax: {
      const size_t rowBytes = (static_cast<size_t>(parms.columns) + 7) / 8;
      // Columns are at least 1 by now, so the divisor is never 0. With 1728 columns a row is 216
      // bytes, so 1000 bytes with rows unset give 4 rows, and the last 136 bytes are left over.
      const auto rows = parms.rows ? static_cast<uint32_t>(parms.rows)
                                   : static_cast<uint32_t>(inSize / rowBytes);
      if (inSize < rowBytes * rows) return kEndOfData;
      code = Compress_CCITT(&sink, &view, static_cast<uint32_t>(parms.columns), rows, parms.k,
                            parms.endOfLine, parms.encodedByteAlign, parms.endOfBlock);
      break;
    }
    case Filter::kDCT: {
      uint32_t width, height;
      ImageSize(parms, &width, &height);
      // 12-bit samples come as 16-bit big-endian ones.
      const uint32_t sampleBits = parms.bits == 12 ? 16 : 8;
      // At 12 bits each sample takes two bytes, so a row of 10 three-component pixels needs 60
      // bytes rather than 30.
      if (inSize < engine::PackedRowBytes(width, parms.components, sampleBits) * height)
        return kEndOfData;
      code = DCT_EncodeSamples(&sink, &view, width, height,
                               static_cast<uint8_t>(parms.components),
                               static_cast<uint8_t>(parms.quality), parms.bits);
      break;
    }
    case Filter::kJPX: code = EncodeJpx(parms, in, inSize, &sink); break;
    case Filter::kJBIG2: code = EncodeJbig2(parms, in, inSize, &sink); break;
  }
  // Any code that is not a failure is reported as 0. After a failure `out` is not cleared again,
  // so its contents must not be taken for a complete stream.
  if (IsFailure(code)) return code;
  return 0;
}

}  // namespace ombrel
