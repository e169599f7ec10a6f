// BMPDecode: bitmap pixel arrays from memory into memory rows.
//
// Rows come out in stored order with the output stride of their format;
// indexed pixels stay indices, one byte each at 4 and 8 bits, and 16- and
// 32-bit pixels become blue, green, red bytes. Bit-field channels are taken
// as packed from the least significant bit, blue first, and widened by
// ((c + 1) << (8 - n)) - 1, so a full 5-bit channel gives 255 and an empty
// one 7; this is the scaling callers of BMPDecode have always seen.
//
// RLE output is placed by row and column and clipped to the image: runs and
// deltas that leave a row or the last row drop the pixels outside, where the
// stream of the format would otherwise run on into the following rows or
// past the output.
#include <cstdio>
#include <cstring>
#include <limits>

#include "bmp/bmp_format.h"
#include "bmp/bmp_rle.h"
#include "frame/damage_report.h"
#include "ombrel/bmp.h"

namespace ombrel {
namespace bmp {
namespace {

// One bit-field channel as BMPDecode reads it.
struct PackedChannel {
  uint32_t mask;
  int shift;  // sum of the widths of the channels below it
  int bits;

  uint8_t Byte(uint32_t pixel) const {
    uint32_t c = shift < 32 ? (pixel & mask) >> shift : 0;
    if (bits > 8) return static_cast<uint8_t>(c >> (bits - 8));
    return static_cast<uint8_t>(((c + 1) << (8 - bits)) - 1);
  }
};

struct PackedChannels {
  PackedChannel blue, green, red;

  explicit PackedChannels(const uint32_t* masks) {
    blue = {masks[2], 0, CountBits(masks[2])};
    green = {masks[1], blue.bits, CountBits(masks[1])};
    red = {masks[0], blue.bits + green.bits, CountBits(masks[0])};
  }
  void Put(uint32_t pixel, uint8_t* out) const {
    out[0] = blue.Byte(pixel);
    out[1] = green.Byte(pixel);
    out[2] = red.Byte(pixel);
  }
};

void ConvertRow(uint32_t bitCount, uint32_t compression, uint32_t width, const uint8_t* in,
                uint8_t* out, const PackedChannels& channels) {
  switch (bitCount) {
    case 1:
      mki_CopyMemory(out, in, StoredBytes(1, width));
      break;
    case 4:
      // High nibble first; an odd width writes its last low nibble into the
      // first pad byte of the output row.
      for (uint32_t i = 0; i < (width + 1) / 2; ++i) {
        out[2 * i] = in[i] >> 4;
        out[2 * i + 1] = in[i] & 0x0F;
      }
      break;
    case 8:
      mki_CopyMemory(out, in, width);
      break;
    case 16:
      for (uint32_t x = 0; x < width; ++x) channels.Put(Load16(in + 2 * x), out + 3 * x);
      break;
    case 24:
      mki_CopyMemory(out, in, static_cast<size_t>(width) * 3);
      break;
    case 32:
      if (compression == kBmpBitFields) {
        for (uint32_t x = 0; x < width; ++x) channels.Put(Load32(in + 4 * x), out + 3 * x);
      } else {
        for (uint32_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
      }
      break;
  }
}

// RLE output into rows of one byte per pixel, clipped to width x height.
class MemoryRleSink {
 public:
  MemoryRleSink(uint8_t* dst, uint64_t stride, uint32_t width, uint32_t height)
      : m_dst(dst), m_stride(stride), m_width(width), m_height(height) {}

  bool Run(uint32_t n, uint8_t first, uint8_t second) {
    uint32_t visible = Visible(n);
    if (visible) {
      uint8_t* out = Position();
      if (first == second) {
        mki_FillMemory(out, visible, first);
      } else {
        for (uint32_t i = 0; i < visible; ++i) out[i] = (i & 1) ? second : first;
      }
    }
    m_column += n;
    return true;
  }
  bool Literal(const uint8_t* pixels, uint32_t n) {
    uint32_t visible = Visible(n);
    if (visible) mki_CopyMemory(Position(), pixels, visible);
    m_column += n;
    return true;
  }
  // A line that ended exactly at a row boundary does not skip a row.
  bool EndOfLine() {
    if (m_column != 0) {
      ++m_row;
      m_column = 0;
    }
    return true;
  }
  bool Delta(uint32_t dx, uint32_t dy) {
    m_column += dx;
    m_row += dy;
    return true;
  }

 private:
  uint32_t Visible(uint32_t n) const {
    if (m_row >= m_height || m_column >= m_width) return 0;
    uint64_t room = m_width - m_column;
    return n < room ? n : static_cast<uint32_t>(room);
  }
  uint8_t* Position() const { return m_dst + m_row * m_stride + m_column; }

 public:
  uint64_t Row() const { return m_row; }  // stored rows done

 private:
  uint8_t* m_dst;
  uint64_t m_stride;
  uint64_t m_width;
  uint64_t m_height;
  uint64_t m_row = 0;
  uint64_t m_column = 0;
};

int32_t Decode(uint32_t bitCount, uint32_t width, uint32_t height, const uint8_t* src,
               int32_t srcStride, uint8_t* dst, uint32_t compression, const uint32_t* masks,
               size_t srcLength) {
  if (!IsHandled(bitCount, compression)) return -1;
  if (height == 0) return 0;
  const uint64_t outStride = OutputStride(bitCount, width);

  if (IsRle(bitCount, compression)) {
    MemorySource source(src, srcLength);
    MemoryRleSink sink(dst, outStride, width, height);
    // Data that end before the end-of-bitmap code with rows still to come
    // are cut short (rows not reached keep what dst held).
    if (WalkRle(source, sink, bitCount == 4) == RleEnd::kDataEnded && sink.Row() < height)
      return ReportShortPixels(sink.Row(), height);
    return 0;
  }

  const uint32_t* fieldMasks = kDefault16Masks;
  if (compression == kBmpBitFields && masks) fieldMasks = masks;
  if (bitCount == 32 && !masks) fieldMasks = kStandard32Masks;
  PackedChannels channels(fieldMasks);

  const uint64_t rowBytes = StoredBytes(bitCount, width);
  const uint64_t step = srcStride < 0 ? 0 - static_cast<int64_t>(srcStride) : srcStride;
  for (uint32_t row = 0; row < height; ++row) {
    // Offset of the row from the lowest address of the pixel array.
    uint64_t offset = (srcStride < 0 ? height - 1 - row : row) * step;
    if (rowBytes > srcLength || offset > srcLength - rowBytes) return ReportShortPixels(row, height);
    const uint8_t* in = src + static_cast<int64_t>(row) * srcStride;
    ConvertRow(bitCount, compression, width, in, dst + row * outStride, channels);
  }
  return 0;
}

}  // namespace

DSResult ReportShortPixels(uint64_t rowsDone, uint32_t height) {
  // snprintf, not std::to_string: the latter's digit table would be a unique
  // global of the shared library and keep it from unloading.
  char reason[80];
  std::snprintf(reason, sizeof reason, "pixel data cut short: %llu of %u rows",
                static_cast<unsigned long long>(rowsDone), height);
  ReportDamageAtRow(damage_codec::kBmp, DamageSeverity::kIncomplete, rowsDone, reason);
  return kCodecWarning;
}

}  // namespace bmp
}  // namespace ombrel

int32_t BMPDecode(uint32_t bitCount, uint32_t width, uint32_t height, const uint8_t* src,
                  int32_t srcStride, uint8_t* dst, uint32_t compression, const uint32_t* masks) {
  return ombrel::bmp::Decode(bitCount, width, height, src, srcStride, dst, compression, masks,
                             std::numeric_limits<size_t>::max());
}

int32_t BMPDecode(uint32_t bitCount, uint32_t width, uint32_t height, const uint8_t* src,
                  int32_t srcStride, uint8_t* dst, uint32_t compression, const uint32_t* masks,
                  size_t srcLength) {
  return ombrel::bmp::Decode(bitCount, width, height, src, srcStride, dst, compression, masks,
                             srcLength);
}
