// BMPDecodeEx: bitmap pixel arrays from a host stream into a frame buffer.
//
// Stored rows are read one at a time and put in their place in the image:
// the bottom stored row first, into frame row height - 1, so a bitmap stored
// bottom-up (positive stride) comes out top-down; with a negative stride the
// stream is first sought to the last stored row, and the first stored row
// lands in frame row 0. Rows the frame buffer takes as they are (1, 8 and 24
// bits, plain 32 bits) are read straight into the locked row; the others go
// through one scratch row and are converted on the way.
//
// Bit-field channels here are found by the place of their lowest set bit and
// widened through tables, i * 255 / (2^n - 1), so a channel of n bits spans
// 0 to 255 exactly (unlike BMPDecode, whose scaling is kept for its callers).
//
// RLE data are read through direct-access windows and decoded into the rows
// from the bottom up, clipped to the frame.
//
// Nothing is written outside a locked row: every copy is bounded by the row
// length the frame buffer reports, and by the frame's width in pixels.
#include <cstring>

#include "bmp/bmp_format.h"
#include "bmp/bmp_rle.h"
#include "frame/host.h"
#include "ombrel/bmp.h"

namespace ombrel {
namespace bmp {
namespace {

constexpr int32_t kWriteAccess = 2;
constexpr uint32_t kMaxWindow = 65536;

// Palette entries as 32-bit pixels (blue, green, red, alpha).
class ExpandedPalette {
 public:
  ExpandedPalette(const tagRGBQUAD* palette, uint32_t entries, uint8_t alpha) {
    for (uint32_t i = 0; i < entries; ++i) {
      m_pixels[i][0] = palette[i].rgbBlue;
      m_pixels[i][1] = palette[i].rgbGreen;
      m_pixels[i][2] = palette[i].rgbRed;
      m_pixels[i][3] = alpha;
    }
  }
  const uint8_t* operator[](uint32_t index) const { return m_pixels[index]; }

 private:
  uint8_t m_pixels[256][4] = {};
};

// One bit-field channel: the bits under the mask, moved down to bit 0 and
// widened to a byte.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  const uint8_t* table = nullptr;  // 2^bits entries when 1 <= bits <= 8

  uint8_t Byte(uint32_t pixel) const {
    uint32_t c = (pixel & mask) >> shift;
    if (bits == 0) return 0;
    if (bits <= 8) {
      // A mask with gaps gives values past its 2^bits entries: they are full.
      uint32_t top = (1u << bits) - 1;
      return table[c < top ? c : top];
    }
    return static_cast<uint8_t>(c >> (bits - 8));
  }
};

// The three channels of red, green, blue masks, with their tables in one
// host block of 768 bytes.
class MaskChannels {
 public:
  bool Build(const uint32_t* masks) {
    if (!m_tables.Allocate(768)) return false;
    MaskChannel* channels[3] = {&red, &green, &blue};
    for (int k = 0; k < 3; ++k) {
      MaskChannel& ch = *channels[k];
      ch.mask = masks[k];
      ch.shift = LowestBit(masks[k]);
      ch.bits = CountBits(masks[k]);
      uint8_t* table = m_tables.data() + 256 * k;
      if (ch.bits >= 1 && ch.bits <= 8) {
        uint32_t top = (1u << ch.bits) - 1;
        for (uint32_t i = 0; i <= top; ++i) table[i] = static_cast<uint8_t>(i * 255 / top);
      }
      ch.table = table;
    }
    return true;
  }
  MaskChannel red, green, blue;

 private:
  HostBlock m_tables;
};

// What a row of stored pixels becomes.
enum class RowKind {
  kCopy,         // stored bytes straight into the frame row
  kCopyOpaque,   // 32 bits copied, then every fourth byte set to 0xFF
  kIndices4,     // 4-bit indices, one byte each
  kExpandBits,   // 1-bit pixels through the palette
  kExpand4,      // 4-bit indices through the palette
  kExpand8,      // 8-bit indices through the palette
  kExpand24,     // 24-bit pixels plus alpha
  kMasks16,      // 16-bit pixels through the masks
  kMasks32,      // 32-bit pixels through the masks, alpha 0xFF
};

struct RowPlan {
  RowKind kind = RowKind::kCopy;
  uint32_t outBits = 8;  // bits per output pixel
  uint8_t alpha = 0;     // fourth byte of pixels built from masks
  bool withAlpha = false;
};

RowPlan PlanRows(uint32_t bitCount, uint32_t compression, const uint32_t* masks, bool expand,
                 bool expandIndexed, uint32_t options) {
  RowPlan plan;
  uint8_t alpha = static_cast<uint8_t>(options >> 24);
  switch (bitCount) {
    case 1:
      if (expandIndexed) plan = {RowKind::kExpandBits, 32, 0, false};
      else plan = {RowKind::kCopy, 1, 0, false};
      break;
    case 4:
      if (expandIndexed) plan = {RowKind::kExpand4, 32, 0, false};
      else plan = {RowKind::kIndices4, 8, 0, false};
      break;
    case 8:
      if (expandIndexed) plan = {RowKind::kExpand8, 32, 0, false};
      else plan = {RowKind::kCopy, 8, 0, false};
      break;
    case 16:
      plan = {RowKind::kMasks16, expand ? 32u : 24u, alpha, expand};
      break;
    case 24:
      if (expand) plan = {RowKind::kExpand24, 32, 0, false};
      else plan = {RowKind::kCopy, 24, 0, false};
      break;
    case 32: {
      bool standard = !masks || std::memcmp(masks, kStandard32Masks, sizeof kStandard32Masks) == 0;
      if (compression == kBmpBitFields && !standard) plan = {RowKind::kMasks32, 32, 0xFF, true};
      else if (compression == kBmpRgb && !(options & 1)) plan = {RowKind::kCopyOpaque, 32, 0, false};
      else plan = {RowKind::kCopy, 32, 0, false};
      break;
    }
  }
  return plan;
}

// Bytes the frame buffer lets us write into a locked row.
uint64_t RowCapacity(const DFrameBuffer* fb, const DBitsData& data) {
  if (data.m_length) return data.m_length;
  return (static_cast<uint64_t>(fb->m_width) * fb->m_bitsPerPixel + 7) / 8;
}

class RowConverter {
 public:
  RowConverter(const RowPlan& plan, const ExpandedPalette& palette, const MaskChannels& channels,
               uint8_t alpha)
      : m_plan(plan), m_palette(palette), m_channels(channels), m_alpha(alpha) {}

  void Convert(const uint8_t* in, uint32_t pixels, uint8_t* out) const {
    switch (m_plan.kind) {
      case RowKind::kIndices4:
        for (uint32_t x = 0; x < pixels; ++x) out[x] = Nibble(in, x);
        break;
      case RowKind::kExpandBits:
        for (uint32_t x = 0; x < pixels; ++x) {
          std::memcpy(out + 4 * x, m_palette[(in[x >> 3] >> (7 - (x & 7))) & 1], 4);
        }
        break;
      case RowKind::kExpand4:
        for (uint32_t x = 0; x < pixels; ++x) std::memcpy(out + 4 * x, m_palette[Nibble(in, x)], 4);
        break;
      case RowKind::kExpand8:
        for (uint32_t x = 0; x < pixels; ++x) std::memcpy(out + 4 * x, m_palette[in[x]], 4);
        break;
      case RowKind::kExpand24:
        for (uint32_t x = 0; x < pixels; ++x) {
          std::memcpy(out + 4 * x, in + 3 * x, 3);
          out[4 * x + 3] = m_alpha;
        }
        break;
      case RowKind::kMasks16:
        for (uint32_t x = 0; x < pixels; ++x) PutMasked(Load16(in + 2 * x), out, x);
        break;
      case RowKind::kMasks32:
        for (uint32_t x = 0; x < pixels; ++x) PutMasked(Load32(in + 4 * x), out, x);
        break;
      case RowKind::kCopy:
      case RowKind::kCopyOpaque:
        break;
    }
  }

 private:
  static uint8_t Nibble(const uint8_t* in, uint32_t x) {
    return (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
  }
  void PutMasked(uint32_t pixel, uint8_t* out, uint32_t x) const {
    uint8_t* p = out + x * (m_plan.outBits / 8);
    p[0] = m_channels.blue.Byte(pixel);
    p[1] = m_channels.green.Byte(pixel);
    p[2] = m_channels.red.Byte(pixel);
    if (m_plan.withAlpha) p[3] = m_plan.alpha;
  }

  const RowPlan& m_plan;
  const ExpandedPalette& m_palette;
  const MaskChannels& m_channels;
  uint8_t m_alpha;
};

int32_t DecodeRows(uint32_t bitCount, uint32_t width, uint32_t height, DSIO* in, int32_t stride,
                   DFrameBuffer* fb, const RowPlan& plan, const RowConverter& converter,
                   DCallback& cb) {
  // Pixels that can land in a frame row, and the stored bytes that hold them.
  const uint32_t visible = width < fb->m_width ? width : fb->m_width;
  const uint64_t storedBytes = StoredBytes(bitCount, visible);
  const bool direct = plan.kind == RowKind::kCopy || plan.kind == RowKind::kCopyOpaque;
  HostBlock scratch;
  if (!direct && storedBytes && !scratch.Allocate(storedBytes)) return -1;

  int64_t position = in->GetCurPos();
  if (DSFailed(position)) return DSHighHalf(position);
  if (stride < 0) {
    position -= static_cast<int64_t>(height - 1) * stride;
    DSResult code = SeekTo(in, position);
    if (code < 0) return code;
  }
  if (direct) fb->PrepareDirectRows(1);

  for (int64_t row = static_cast<int64_t>(height) - 1; row >= 0; --row) {
    uint32_t wanted = static_cast<uint32_t>(storedBytes);
    uint32_t got = 0;
    DSResult readCode = 0;
    if (!direct) {
      const PieceRead read = ReadPiece(in, scratch.data(), wanted, ReadRule::kTakeRemaining);
      readCode = read.code;
      got = read.got;
    }

    DBitsData data;
    int64_t status = 0;
    uint8_t* bits = fb->LockRow(static_cast<int32_t>(row), kWriteAccess, &data, &status);
    if (!bits) break;
    const uint64_t capacity = RowCapacity(fb, data);
    if (direct) {
      if (wanted > capacity) wanted = static_cast<uint32_t>(capacity);
      const PieceRead read = ReadPiece(in, bits, wanted, ReadRule::kTakeRemaining);
      readCode = read.code;
      got = read.got;
      if (plan.kind == RowKind::kCopyOpaque) {
        uint64_t pixels = fb->m_width < capacity / 4 ? fb->m_width : capacity / 4;
        for (uint64_t x = 0; x < pixels; ++x) bits[4 * x + 3] = 0xFF;
      }
    } else {
      // Only pixels that were read in full and fit the row are converted.
      uint64_t pixels = static_cast<uint64_t>(got) * 8 / bitCount;
      if (pixels > visible) pixels = visible;
      uint64_t fits = capacity * 8 / plan.outBits;
      if (pixels > fits) pixels = fits;
      converter.Convert(scratch.data(), static_cast<uint32_t>(pixels), bits);
    }
    fb->UnlockRow(&data);
    const uint64_t done = static_cast<uint64_t>(height) - 1 - static_cast<uint64_t>(row);
    // A row read short: this row is partial, the ones above it missing.
    if (readCode < 0 || got < wanted) return ReportShortPixels(done, height);
    cb.Tick(1);
    if (row == 0) break;
    position += stride;
    if (SeekTo(in, position) < 0) return ReportShortPixels(done + 1, height);
  }
  return 0;
}

// RLE data through direct-access windows of the stream, each starting where
// the previous one ended.
class WindowSource {
 public:
  explicit WindowSource(DSIO* in) : m_in(in) {
    uint32_t block = in->DirectBlockSize();
    m_request = block && block < kMaxWindow ? block : kMaxWindow;
  }
  int Next() {
    if (m_position == m_size && !Refill()) return -1;
    return m_window[m_position++];
  }

 private:
  bool Refill() {
    if (m_ended) return false;
    const int64_t next = m_in->GetCurPos() + m_size;
    int64_t status = 0;
    const uint8_t* window = m_in->DirectAccess(DS_SEEK_CUR, m_size, m_request, &status);
    uint32_t size = m_request;
    if (!window && DSHighHalf(status) == kEndOfData && DSLowHalf(status) != 0) {
      // Fewer bytes remain than asked: take those. A refused window may or
      // may not have moved the position, so aim at the same place again.
      size = DSLowHalf(status);
      if (size > m_request) size = m_request;
      status = 0;
      window = m_in->DirectAccess(DS_SEEK_CUR, next - m_in->GetCurPos(), size, &status);
    }
    if (!window || size == 0) {
      m_ended = true;
      return false;
    }
    m_window = window;
    m_size = size;
    m_position = 0;
    return true;
  }

  DSIO* m_in;
  const uint8_t* m_window = nullptr;
  uint32_t m_size = 0;      // bytes in the current window
  uint32_t m_position = 0;  // next byte in it
  uint32_t m_request;
  bool m_ended = false;
};

// RLE output into the frame rows, from row height - 1 upwards, one byte per
// index or four per expanded pixel, clipped to the frame.
class FrameRleSink {
 public:
  FrameRleSink(DFrameBuffer* fb, DCallback& cb, uint32_t height, const ExpandedPalette* palette)
      : m_fb(fb), m_cb(cb), m_height(height), m_palette(palette), m_row(int64_t{height} - 1) {}
  ~FrameRleSink() { Unlock(); }

  bool Start() { return Lock(); }
  // Stored rows done: those below the current one.
  uint64_t RowsDone() const { return static_cast<uint64_t>(m_height - 1 - m_row); }

  bool Run(uint32_t n, uint8_t first, uint8_t second) {
    uint32_t visible = Visible(n);
    uint8_t* out = Position();
    if (!m_palette) {
      if (first == second) {
        if (visible) mki_FillMemory(out, visible, first);
      } else {
        for (uint32_t i = 0; i < visible; ++i) out[i] = (i & 1) ? second : first;
      }
    } else {
      for (uint32_t i = 0; i < visible; ++i) {
        std::memcpy(out + 4 * i, (*m_palette)[(i & 1) ? second : first], 4);
      }
    }
    m_column += n;
    return true;
  }
  bool Literal(const uint8_t* pixels, uint32_t n) {
    uint32_t visible = Visible(n);
    uint8_t* out = Position();
    if (!m_palette) {
      if (visible) mki_CopyMemory(out, pixels, visible);
    } else {
      for (uint32_t i = 0; i < visible; ++i) std::memcpy(out + 4 * i, (*m_palette)[pixels[i]], 4);
    }
    m_column += n;
    return true;
  }
  bool EndOfLine() {
    m_cb.Tick(1);
    Unlock();
    --m_row;
    m_column = 0;
    return Lock();
  }
  bool Delta(uint32_t dx, uint32_t dy) {
    m_column += dx;
    if (dy == 0) return true;
    m_cb.Tick(dy);
    Unlock();
    m_row -= dy;
    return Lock();
  }

 private:
  // Locks the current row when it lies in the image; false when the frame
  // buffer refuses it.
  bool Lock() {
    if (m_row < 0 || m_row >= m_height) return true;
    int64_t status = 0;
    m_bits = m_fb->LockRow(static_cast<int32_t>(m_row), kWriteAccess, &m_data, &status);
    if (!m_bits) return false;
    uint64_t pixels = RowCapacity(m_fb, m_data) / (m_palette ? 4 : 1);
    m_rowPixels = m_fb->m_width < pixels ? m_fb->m_width : pixels;
    return true;
  }
  void Unlock() {
    if (!m_bits) return;
    m_fb->UnlockRow(&m_data);
    m_bits = nullptr;
  }
  uint32_t Visible(uint32_t n) const {
    if (!m_bits || m_column >= m_rowPixels) return 0;
    uint64_t room = m_rowPixels - m_column;
    return n < room ? n : static_cast<uint32_t>(room);
  }
  uint8_t* Position() const { return m_bits ? m_bits + m_column * (m_palette ? 4 : 1) : nullptr; }

  DFrameBuffer* m_fb;
  DCallback& m_cb;
  int64_t m_height;
  const ExpandedPalette* m_palette;  // null: indices
  int64_t m_row;
  uint64_t m_column = 0;
  uint8_t* m_bits = nullptr;  // the locked row, if any
  uint64_t m_rowPixels = 0;
  DBitsData m_data;
};

}  // namespace
}  // namespace bmp
}  // namespace ombrel

int32_t BMPDecodeEx(uint32_t bitCount, uint32_t width, uint32_t height, DSIO* in, int32_t stride,
                    DFrameBuffer* fb, uint32_t compression, const uint32_t* masks, DCallback& cb,
                    uint32_t options, tagRGBQUAD* palette) {
  using namespace ombrel;
  using namespace ombrel::bmp;
  if (!IsHandled(bitCount, compression)) return -1;
  const bool expand = (options & 1) && fb->m_bitsPerPixel == 32;
  const bool indexed = bitCount <= 8;
  const bool expandIndexed = expand && indexed && palette;
  const uint8_t alpha = static_cast<uint8_t>(options >> 24);

  // Only the entries an index of this depth can reach are read.
  ExpandedPalette expanded(expandIndexed ? palette : nullptr, expandIndexed ? 1u << bitCount : 0,
                           alpha);

  if (IsRle(bitCount, compression)) {
    if (height == 0) return 0;
    WindowSource source(in);
    FrameRleSink sink(fb, cb, height, expandIndexed ? &expanded : nullptr);
    if (sink.Start() && WalkRle(source, sink, bitCount == 4) == RleEnd::kDataEnded && sink.RowsDone() < height)
      return ReportShortPixels(sink.RowsDone(), height);
    return 0;
  }

  RowPlan plan = PlanRows(bitCount, compression, masks, expand, expandIndexed, options);
  MaskChannels channels;
  if (plan.kind == RowKind::kMasks16 || plan.kind == RowKind::kMasks32) {
    const uint32_t* fieldMasks = kDefault16Masks;
    if (compression == kBmpBitFields && masks) fieldMasks = masks;
    if (!channels.Build(fieldMasks)) return -1;
  }
  if (height == 0) return 0;
  RowConverter converter(plan, expanded, channels, alpha);
  return DecodeRows(bitCount, width, height, in, stride, fb, plan, converter, cb);
}
