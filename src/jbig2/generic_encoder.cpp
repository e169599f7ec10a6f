// The generic region encoding procedure: T.88 6.2.5 run backwards. Pixels are
// coded in raster order, each with the context of already coded neighbours;
// with TPGDON a row equal to the one above is announced by the SLTP pseudo
// pixel and not coded. MMR regions go through the CCITT codec (T.6).
//
// Fast path (AT pixels at their nominal places): for each template the
// context is three bit strings, one per row, laid side by side -
//   row y-2: pixels x-L2 .. x+R2, row y-1: x-L1 .. x+R1, row y: x-W0 .. x-1,
// each with its leftmost pixel in its highest bit. Moving one pixel right is
// a shift of the whole context, a mask dropping each string's oldest pixel,
// and three new bits: the pixel just coded and one pixel of each row above,
// read from 16-bit windows refilled a byte at a time.
#include <cstring>

#include "generic_encoder.h"
#include "generic_encoder_plain.h"
#include "mq_encoder_inline.h"
#include "ombrel/ccitt.h"

namespace ombrel {
namespace jbig2 {

namespace {

// SLTP pseudo-pixel contexts (T.88 Figures 8-11).
constexpr uint32_t kSltpContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

constexpr int8_t kNominalAt[4][8] = {
    {3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};

// Where each row's pixels sit in the context of a template (nominal AT).
struct Layout {
  int r2, w2, b2;  // row y-2: rightmost pixel x+r2, w2 pixels from bit b2 up
  int r1, w1, b1;  // row y-1
  int w0;          // row y: w0 pixels ending at x-1, from bit 0 up
};
constexpr Layout kLayouts[4] = {
    {2, 5, 11, 3, 7, 4, 4},
    {2, 4, 9, 3, 6, 3, 3},
    {1, 3, 7, 2, 5, 2, 2},
    {0, 0, 0, 2, 6, 4, 4},
};

constexpr uint32_t StringMask(int width, int base) {
  return width ? ((1u << width) - 1) << base : 0;
}
// The bits that survive the shift to the next pixel: each string loses its
// highest (oldest) pixel.
constexpr uint32_t KeepMask(const Layout& l) {
  return ((StringMask(l.w2, l.b2) << 1) & StringMask(l.w2, l.b2)) |
         ((StringMask(l.w1, l.b1) << 1) & StringMask(l.w1, l.b1)) |
         ((StringMask(l.w0, 0) << 1) & StringMask(l.w0, 0));
}

// Byte i of a row above, 0 beyond the row and with the padding bits of its
// last byte cleared (they carry no meaning and must read as 0).
struct RowReader {
  const uint8_t* row;  // null: the row lies above the image
  uint32_t bytes;
  uint8_t lastMask;
  uint32_t operator()(uint32_t i) const {
    if (!row || i >= bytes) return 0;
    return i + 1 == bytes ? row[i] & lastMask : row[i];
  }
};

template <uint32_t kTemplate>
void EncodeNominal(const GenericEncodeParams& params, const DJBig2Image& image,
                   MQEncoder& encoder, uint8_t* contexts) {
  constexpr Layout l = kLayouts[kTemplate];
  constexpr uint32_t keep = KeepMask(l);
  const uint32_t width = image.width;
  const uint32_t rowBytes = (width + 7) / 8;
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (rowBytes * 8 - width));
  MQRegisters r{encoder.a, encoder.c, encoder.ct};
  bool ltp = false;
  for (uint32_t y = 0; y < image.height; ++y) {
    if (params.tpgdon) {
      const bool same = image.CompareRows(y, int64_t{y} - 1);
      MQEncodeBit(encoder, r, same != ltp, &contexts[kSltpContext[kTemplate]]);
      ltp = same;
      if (ltp) continue;
    }
    const uint8_t* current = image.Row(y);
    const RowReader above1{y >= 1 ? image.Row(y - 1) : nullptr, rowBytes, lastMask};
    const RowReader above2{l.w2 && y >= 2 ? image.Row(y - 2) : nullptr, rowBytes, lastMask};
    // Context of pixel 0: only the pixels x .. x+R of the rows above exist.
    uint32_t line1 = above1(0);
    uint32_t line2 = above2(0);
    uint32_t cx = ((line1 >> (7 - l.r1)) << l.b1) | (l.w2 ? (line2 >> (7 - l.r2)) << l.b2 : 0);
    for (uint32_t i = 0; i < rowBytes; ++i) {
      // Windows of bytes i and i+1: pixel 8i+j at bit 15-j.
      line1 = ((line1 << 8) | above1(i + 1)) & 0xFFFF;
      if (l.w2) line2 = ((line2 << 8) | above2(i + 1)) & 0xFFFF;
      const uint32_t byte = current[i];
      const int pixels = i + 1 < rowBytes ? 8 : static_cast<int>(width - 8 * i);
      for (int k = 0; k < pixels; ++k) {
        const int bit = (byte >> (7 - k)) & 1;
        MQEncodeBit(encoder, r, bit, &contexts[cx]);
        // Next pixel x+1 needs pixel x+1+R of each row above: bit 14-k-R.
        cx = ((cx << 1) & keep) | static_cast<uint32_t>(bit) |
             (((line1 >> (14 - k - l.r1)) & 1) << l.b1);
        if (l.w2) cx |= ((line2 >> (14 - k - l.r2)) & 1) << l.b2;
      }
    }
  }
  encoder.a = r.a;
  encoder.c = r.c;
  encoder.ct = r.ct;
}

}  // namespace

size_t GenericEncodeContextSize(uint32_t templateId) {
  return templateId == 0 ? 65536 : templateId == 1 ? 8192 : 1024;
}

bool GenericAtIsNominal(const GenericEncodeParams& params) {
  const int count = params.templateId == 0 ? 8 : 2;
  return std::memcmp(params.at, kNominalAt[params.templateId & 3], count) == 0;
}

uint32_t GenericContextPlain(const GenericEncodeParams& params, const DJBig2Image& image,
                             int64_t x, int64_t y) {
  auto p = [&](int64_t dx, int64_t dy) -> uint32_t {
    return static_cast<uint32_t>(image.GetPixel(x + dx, y + dy));
  };
  auto at = [&](int n) { return p(params.at[2 * n], params.at[2 * n + 1]); };
  switch (params.templateId) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 |
             p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
             at(1) << 10 | at(2) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 |
             at(3) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | at(0) << 3 | p(2, -1) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 |
             p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | at(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 |
             p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

void EncodeGenericPlain(const GenericEncodeParams& params, const DJBig2Image& image,
                        MQEncoder& encoder, uint8_t* contexts) {
  bool ltp = false;
  for (uint32_t y = 0; y < image.height; ++y) {
    if (params.tpgdon) {
      const bool same = image.CompareRows(y, int64_t{y} - 1);
      encoder.Encode(same != ltp, &contexts[kSltpContext[params.templateId & 3]]);
      ltp = same;
      if (ltp) continue;
    }
    for (uint32_t x = 0; x < image.width; ++x)
      encoder.Encode(image.GetPixel(x, y), &contexts[GenericContextPlain(params, image, x, y)]);
  }
}

void EncodeGeneric(const GenericEncodeParams& params, const DJBig2Image& image,
                   MQEncoder& encoder, uint8_t* contexts) {
  if (image.width == 0 || image.height == 0 || !image.bits) return;
  if (params.templateId > 3 || !GenericAtIsNominal(params)) {
    GenericEncodeParams plain = params;
    plain.templateId &= 3;
    EncodeGenericPlain(plain, image, encoder, contexts);
    return;
  }
  switch (params.templateId) {
    case 0: EncodeNominal<0>(params, image, encoder, contexts); break;
    case 1: EncodeNominal<1>(params, image, encoder, contexts); break;
    case 2: EncodeNominal<2>(params, image, encoder, contexts); break;
    default: EncodeNominal<3>(params, image, encoder, contexts); break;
  }
}

bool EncodeGenericMmr(const DJBig2Image& image, DJBig2Bytes* out) {
  if (image.width == 0 || image.height == 0 || !image.bits) return true;
  constexpr uint32_t kPiece = 8192;
  DSCCITTCodec codec;
  // T.6 two-dimensional coding, one row per input buffer, 1 = black.
  codec.SetFlags(DSCCITTCodec::fRowByRow | DSCCITTCodec::fNoEOLSearch | DSCCITTCodec::f2D |
                     DSCCITTCodec::fBlackIs1,
                 0);
  if (codec.SetSize(image.width, image.height) < 0) return false;
  codec.PreEncode();
  uint8_t piece[kPiece];
  std::memset(piece, 0, kPiece);  // the bit writer ORs bits into the buffer
  codec.SetDstBuffer(piece, kPiece);
  const uint32_t rowBytes = (image.width + 7) / 8;
  for (uint32_t y = 0; y < image.height; ++y) {
    codec.SetSrcBuffer(const_cast<uint8_t*>(image.Row(y)), rowBytes);
    for (;;) {
      const uint32_t status = codec.Encode();
      if (status != 2) break;  // 1: the row is coded
      if (!out->Append(piece, kPiece)) return false;
      std::memset(piece, 0, kPiece);
      codec.SetDstBuffer(piece, kPiece);
    }
    if (codec.OutOfMemory()) return false;
  }
  return out->Append(piece, codec.GetEncPosWritten());
}

}  // namespace jbig2
}  // namespace ombrel
