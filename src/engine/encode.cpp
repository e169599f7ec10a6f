// Encode: the bytes a PDF stream with the given /Filter holds, from memory.
#include <utility>

#include "engine/engine.h"
#include "engine/vector_stream.h"
#include "ombrel/ccitt.h"
#include "ombrel/filters.h"
#include "ombrel/flate.h"
#include "ombrel/jbig2.h"
#include "ombrel/jpeg.h"
#include "ombrel/jpeg2000.h"
#include "ombrel/lzw.h"

namespace ombrel {

namespace {

// Width and height of an image encoder: width/height, else columns/rows.
bool ImageSize(const EncodeParms& parms, uint32_t* width, uint32_t* height) {
  *width = parms.width ? parms.width : parms.columns > 0 ? static_cast<uint32_t>(parms.columns) : 0;
  *height = parms.height ? parms.height : parms.rows > 0 ? static_cast<uint32_t>(parms.rows) : 0;
  return *width != 0 && *height != 0;
}

DSResult EncodeJpx(const EncodeParms& parms, const uint8_t* in, size_t inSize, DSIO* sink) {
  uint32_t width, height;
  if (!ImageSize(parms, &width, &height) || parms.percent < 1 || parms.percent > 100)
    return kBadArgument;
  if (parms.bits != 8 || (parms.components != 1 && parms.components != 3)) return kBadArgument;
  const size_t size = static_cast<size_t>(width) * height * parms.components;
  if (inSize < size) return kEndOfData;
  // The codec takes B, G, R.
  std::vector<uint8_t> pixels(in, in + size);
  if (parms.components == 3) engine::SwapRedBlue(pixels.data(), pixels.size() / 3);
  MemoryView view(pixels.data(), pixels.size());
  return J2K_Encode(sink, &view, width, height, static_cast<uint8_t>(parms.components),
                    static_cast<uint8_t>(parms.percent));
}

}  // namespace

DSResult Encode(Filter filter, const EncodeParms& parms, const uint8_t* in, size_t inSize,
                std::vector<uint8_t>* out) {
  if (!out || (!in && inSize)) return kBadArgument;
  out->clear();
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
        out->assign(1, 128);
        code = 0;
      } else {
        code = rle_encode(&sink, &view, count, 0);
      }
      break;
    case Filter::kLZW:
      // LZWEncode reads the rest of the input for a count of 0, which an
      // empty input also is.
      code = LZWEncode(&sink, &view, count, 0);
      break;
    case Filter::kFlate:
      if (parms.level < -1 || parms.level > 9) return kBadArgument;
      code = DeflateBuff(&sink, &view, parms.level, count, 0);
      break;
    case Filter::kCCITTFax: {
      if (parms.columns <= 0 || static_cast<uint32_t>(parms.columns) > DSCCITTCodec::kMaxColumns ||
          parms.rows < 0)
        return kBadArgument;
      const size_t rowBytes = (static_cast<size_t>(parms.columns) + 7) / 8;
      const auto rows = parms.rows ? static_cast<uint32_t>(parms.rows)
                                   : static_cast<uint32_t>(inSize / rowBytes);
      if (inSize < rowBytes * rows) return kEndOfData;
      code = Compress_CCITT(&sink, &view, static_cast<uint32_t>(parms.columns), rows, parms.k,
                            parms.endOfLine, parms.encodedByteAlign, parms.endOfBlock);
      break;
    }
    case Filter::kDCT: {
      uint32_t width, height;
      if (!ImageSize(parms, &width, &height) || parms.bits != 8 ||
          (parms.components != 1 && parms.components != 3) || parms.quality < 0 ||
          parms.quality > 100)
        return kBadArgument;
      if (inSize < engine::PackedRowBytes(width, parms.components, 8) * height) return kEndOfData;
      code = DCT_Encode(&sink, &view, width, height, static_cast<uint8_t>(parms.components),
                        static_cast<uint8_t>(parms.quality));
      break;
    }
    case Filter::kJPX: code = EncodeJpx(parms, in, inSize, &sink); break;
    case Filter::kJBIG2: {
      uint32_t width, height;
      if (!ImageSize(parms, &width, &height) || parms.jbig2Mode > 2) return kBadArgument;
      if (inSize < engine::PackedRowBytes(width, 1, 1) * height) return kEndOfData;
      code = JBIG2Encode(&sink, &view, width, height, 0, parms.jbig2Mode);
      break;
    }
  }
  if (IsFailure(code)) return code;
  return 0;
}

}  // namespace ombrel
