// The arithmetic generic region decoding procedure (T.88 6.2.5), with
// typical prediction (TPGDON) and skipped pixels (USESKIP).
//
// The context bits are gathered in the order of T.88's figures read right
// to left, row by row from the current row up: for template 0, bits 0-3 are
// the pixels x-1..x-4 of the current row, bit 4 is A1, bits 5-9 the pixels
// x+2..x-2 of the row above, bit 10 A2, bit 11 A3, bits 12-14 the pixels
// x+1..x-1 two rows up and bit 15 A4. In that order the SLTP contexts of
// T.88 Figures 8-11 are 0x9B25, 0x0795, 0x00E5 and 0x0195, and with the AT
// pixels at their nominal places each row's part of the context is a plain
// bit window of that row, which is what the fast path shifts along.
#include <algorithm>
#include <cstring>

#include "jbig2/coding/mq_decoder_inline.h"
#include "jbig2/decode/diagnostics.h"
#include "jbig2/decode/generic_paths.h"
#include "jbig2/model/t88_layout.h"

namespace ombrel {
namespace jbig2 {

namespace {

// The window layout of each template with nominal AT pixels. A row window
// holds the bytes k-1, k and k+1 of a row in bits 23..0 while the pixels of
// byte k are decoded; pixel p of byte k is bit 15 - p. The field of a row
// for pixel p is (window >> (shift - p)) & mask, placed at bit `at`.
struct TemplateLayout {
  int shift2, mask2, at2;  // two rows up (mask 0: not used)
  int shift1, mask1, at1;  // the row above
  int mask0;               // the current row: pixels x-1, x-2, ...
};

constexpr TemplateLayout kLayout[4] = {
    {13, 0x1F, 11, 12, 0x7F, 4, 0xF},  // x+2..x-2 | x+3..x-3 | x-1..x-4
    {13, 0x0F, 9, 12, 0x3F, 3, 0x7},   // x+2..x-1 | x+3..x-2 | x-1..x-3
    {14, 0x07, 7, 13, 0x1F, 2, 0x3},   // x+1..x-1 | x+2..x-2 | x-1..x-2
    {0, 0, 0, 13, 0x3F, 4, 0xF},       //          | x+2..x-3 | x-1..x-4
};

// AT pixels must lie above the current row or left of the pixel on it
// (T.88 6.2.5.4); elsewhere they would read pixels not decoded yet.
bool AtValid(uint32_t templateId, const int32_t at[8]) {
  const int pairs = (templateId & 3) == 0 ? 4 : 1;
  for (int i = 0; i < pairs; ++i)
    if (at[2 * i + 1] > 0 || (at[2 * i + 1] == 0 && at[2 * i] >= 0)) return false;
  return true;
}

// The bits of a row window that the 8 pixels of a byte read.
constexpr uint32_t ByteWindowMask(int shift, int mask) {
  uint32_t all = 0;
  for (int p = 0; p < 8; ++p) all |= static_cast<uint32_t>(mask) << (shift - p);
  return all;
}

inline uint32_t RowByte(const uint8_t* row, uint32_t k, uint32_t rowBytes) {
  return row && k < rowBytes ? row[k] : 0;
}

// Context bits of the AT pixels, in AT order.
constexpr int kAtBit[4][4] = {{4, 10, 11, 15}, {3}, {2}, {4}};

// An AT pixel away from its nominal place. On the current row the pixels
// of the byte being decoded are not stored yet: the last 32 come from the
// row register, earlier ones from the row itself.
inline uint32_t AtPixel(const DJBig2Image& image, uint32_t line0, int64_t x, int64_t y, int32_t dx,
                        int32_t dy) {
  if (dy == 0 && dx >= -32) return (line0 >> (-dx - 1)) & 1;
  return static_cast<uint32_t>(image.GetPixel(x + dx, y + dy));
}

// One row window field for pixel p of the byte being decoded.
template <int kShift, uint32_t kMask>
inline uint32_t Field(uint32_t window, uint32_t p) {
  return (window >> (kShift - p)) & kMask;
}

// The byte pair[odd] of an aligned pair of context bytes, read as one.
inline uint32_t ContextOfPair(const uint8_t* pair, uint32_t odd) {
  uint16_t both;
  std::memcpy(&both, pair, 2);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  odd ^= 1;
#endif
  return (uint32_t{both} >> (odd * 8)) & 0xFF;
}

// Where the pixels of a row stand between DecodeWholeBytes and the rest:
// the two row windows (the row above in bits 23..0, two rows up in bits
// 55..32) and the decoded pixels of the row, the last in bit 0.
struct RowCursor {
  uint64_t windows;
  uint32_t line0;
};

// The bytes k + 2 of the rows above, for the windows.
template <bool kTwoRows>
inline uint64_t NextBytes(const uint8_t* row1, const uint8_t* row2, uint32_t k) {
  return row1[k + 2] | (kTwoRows ? uint64_t{row2[k + 2]} << 32 : 0);
}

// The 8 pixels from `start` on of a decoded row, the first in bit 7 (0 left
// of the row). Only the bytes before the one at start + 8 count.
inline uint32_t RowBitsFrom(const uint8_t* row, int64_t start) {
  if (start <= -8) return 0;
  const int64_t byte = start >> 3;  // floor
  const uint32_t shift = static_cast<uint32_t>(start & 7);
  const uint32_t both = (byte >= 0 ? uint32_t{row[byte]} << 8 : 0) | row[byte + 1];
  return (both >> (8 - shift)) & 0xFF;
}

// The first `count` bytes of a row with nominal AT pixels, all whole and
// with the bytes k + 2 of the rows above (row1, and row2 where the template
// reads it) inside them: the hot loop. A function of its own so that its
// state alone competes for the registers. With kRowA1, A1 is instead the
// pixel a1Back (8 or more) to the left on the current row, read a byte at a
// time from the pixels already stored (a pattern dictionary's A1).
template <int T, bool kRowA1>
__attribute__((noinline)) void DecodeWholeBytes(ArithLocal* state, uint8_t* contexts, uint8_t* row,
                                                const uint8_t* row1, const uint8_t* row2,
                                                uint32_t count, RowCursor* cursor,
                                                uint32_t a1Back) {
  constexpr TemplateLayout L = kLayout[T];
  constexpr uint32_t kMask1 = kRowA1 ? L.mask1 & ~1u : L.mask1;  // A1 is bit 0 of the field
  constexpr uint64_t kWindows = ByteWindowMask(L.shift1, kMask1) |
                                uint64_t{L.mask2 ? ByteWindowMask(L.shift2, L.mask2) : 0} << 32;
  constexpr uint64_t kKept = 0x00FFFF0000FFFF00ull;  // bytes k and k+1 after the shift
  ArithLocal d = *state;
  uint64_t w = cursor->windows;
  uint32_t older = 0, last = 0;  // the pixels before the last, and the last
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t a1 = kRowA1 ? RowBitsFrom(row, int64_t{8} * k - a1Back) : 0;
    if (!(w & kWindows) && !((older << 1 | last) & L.mask0) && !a1) {
      // White surroundings: all 8 pixels have context 0. While that
      // context's MPS is 0 and neither A nor C would need renormalising,
      // 8 MPS decisions are 8 subtractions of Qe in one step.
      const uint8_t s = contexts[0];
      const uint32_t qe8 = uint32_t{kQeSteps.steps[s].qe} * 8;
      if (!(s & 0x80) && d.a >= 0x8000 + qe8 && (d.c >> 16) >= qe8) {
        d.a -= qe8;
        d.c -= qe8 << 16;
        older = (older << 1 | last) << 7;  // 8 more pixels 0, the last in `last`
        last = 0;
        row[k] = 0;
        w = ((w << 8) & kKept) | NextBytes<L.mask2 != 0>(row1, row2, k);
        continue;
      }
    }
    // The context of a pixel without its bit 0 (the pixel just decoded) is
    // known a pixel early, and the contexts it can be are a pair of bytes:
    // reading both takes the memory read off the chain from one decision
    // to the next.
#pragma GCC unroll 8
    for (uint32_t p = 0; p < 8; ++p) {
      uint32_t base = Field<L.shift1, kMask1>(static_cast<uint32_t>(w), p) << L.at1;
      if (L.mask2) base |= Field<L.shift2, L.mask2>(static_cast<uint32_t>(w >> 32), p) << L.at2;
      if (kRowA1) base |= ((a1 >> (7 - p)) & 1) << kAtBit[T][0];
      base |= (older << 1) & L.mask0;
      const uint32_t s = ContextOfPair(contexts + base, last);
      const uint32_t bit = d.DecodeBit(contexts + (base | last), s);
      older = (older << 1) | last;
      last = bit;
    }
    row[k] = static_cast<uint8_t>(older << 1 | last);
    w = ((w << 8) & kKept) | NextBytes<L.mask2 != 0>(row1, row2, k);
  }
  *state = d;
  cursor->windows = w;
  cursor->line0 = older << 1 | last;
}

// Where the AT pixels stand: all at their nominal places, only A1 moved
// (a pattern dictionary's collective bitmap), or anywhere.
enum class AtPlaces { kNominal, kFirstMoved, kMoved };

template <int T, AtPlaces kPlaces>
int32_t DecodeFastTemplate(const GenericParams& params, const int32_t at[8], ArithDecoder& decoder,
                           uint8_t* contexts, DJBig2Image* image) {
  constexpr TemplateLayout L = kLayout[T];
  // With the AT pixels moved, their bits leave the row windows (A1 is bit 0
  // of the row above's field; for template 0, A2 is its bit 6, A3 and A4
  // the bits 0 and 4 of the field two rows up).
  constexpr bool kNominal = kPlaces == AtPlaces::kNominal;
  constexpr bool kAllMoved = T == 0 && kPlaces == AtPlaces::kMoved;
  constexpr uint32_t mask1 = kNominal ? L.mask1 : kAllMoved ? L.mask1 & 0x3E : L.mask1 & ~1u;
  constexpr uint32_t mask2 = kAllMoved ? 0x0E : L.mask2;
  constexpr int atCount = kNominal ? 0 : kAllMoved ? 4 : 1;
  const uint32_t width = image->width;
  const uint32_t height = image->height;
  const uint32_t stride = image->stride;
  const uint32_t rowBytes = (width + 7) / 8;
  // The bytes DecodeWholeBytes takes; the last ones go pixel by pixel.
  const uint32_t fullBytes = width / 8;
  const uint32_t wholeCount = rowBytes > 2 ? std::min(fullBytes, rowBytes - 2) : 0;
  // Skipped pixels (USESKIP) stay 0 without a decision; rows with a skip
  // bitmap go pixel by pixel.
  const DJBig2Image* const skip = params.skip;
  // A1 alone moved, on the current row and at least a byte to the left:
  // whole bytes still go through the hot loop.
  const bool rowA1 = kPlaces == AtPlaces::kFirstMoved && at[1] == 0 && at[0] <= -8;
  ArithLocal d(decoder);  // the hot state, in registers for the whole region
  int ltp = 0;
  for (uint32_t y = 0; y < height; ++y) {
    if (d.Exhausted()) {
      StopAtRow(image, y);
      d.Store(&decoder);
      return kCodecWarning;
    }
    uint8_t* row = image->Row(y);
    if (params.tpgdon) {
      ltp ^= d.DecodeBit(&contexts[kSltpContext[T]]);
      if (ltp) {
        if (y == 0)
          std::memset(row, 0, rowBytes);
        else
          std::memcpy(row, row - stride, rowBytes);
        continue;
      }
    }
    // Rows above the region read as 0; so do pixels right of the width,
    // since every decoded row has its padding bits cleared.
    const uint8_t* row1 = y >= 1 ? row - stride : nullptr;
    const uint8_t* row2 = (L.mask2 && y >= 2) ? row - 2 * size_t{stride} : nullptr;
    uint32_t w1 = (RowByte(row1, 0, rowBytes) << 8) | RowByte(row1, 1, rowBytes);
    uint32_t w2 = (RowByte(row2, 0, rowBytes) << 8) | RowByte(row2, 1, rowBytes);
    uint32_t line0 = 0;
    uint32_t k = 0;
    if ((kNominal || rowA1) && !skip && wholeCount > 0 && y >= (L.mask2 ? 2u : 1u)) {
      RowCursor cursor{w1 | uint64_t{w2} << 32, 0};
      if (kNominal)
        DecodeWholeBytes<T, false>(&d, contexts, row, row1, row2, wholeCount, &cursor, 0);
      else
        DecodeWholeBytes<T, true>(&d, contexts, row, row1, row2, wholeCount, &cursor,
                                  static_cast<uint32_t>(-at[0]));
      w1 = static_cast<uint32_t>(cursor.windows);
      w2 = static_cast<uint32_t>(cursor.windows >> 32);
      line0 = cursor.line0;
      k = wholeCount;
    }
    for (; k < rowBytes; ++k) {
      const uint32_t n = width - 8 * k < 8 ? width - 8 * k : 8;
      uint32_t out = 0;
      for (uint32_t p = 0; p < n; ++p) {
        uint32_t cx = ((w1 >> (L.shift1 - p)) & mask1) << L.at1;
        if (L.mask2) cx |= ((w2 >> (L.shift2 - p)) & mask2) << L.at2;
        cx |= line0 & L.mask0;
        if (!kNominal) {
          const int64_t x = int64_t{8} * k + p;
          for (int i = 0; i < atCount; ++i)
            cx |= AtPixel(*image, line0, x, y, at[2 * i], at[2 * i + 1]) << kAtBit[T][i];
        }
        const uint32_t bit =
            skip && skip->GetPixel(8 * k + p, y) ? 0 : d.DecodeBit(&contexts[cx]);
        line0 = (line0 << 1) | bit;
        out = (out << 1) | bit;
      }
      row[k] = static_cast<uint8_t>(out << (8 - n));
      w1 = (w1 << 8) | RowByte(row1, k + 2, rowBytes);
      if (L.mask2) w2 = (w2 << 8) | RowByte(row2, k + 2, rowBytes);
    }
  }
  d.Store(&decoder);
  return 0;
}

bool AtNominal(uint32_t templateId, const int32_t at[8]) {
  const uint32_t t = templateId & 3;
  const int pairs = t == 0 ? 4 : 1;
  for (int i = 0; i < 2 * pairs; ++i)
    if (at[i] != kNominalAt[t][i]) return false;
  return true;
}

template <int T>
int32_t DecodeFastFor(const GenericParams& params, const int32_t at[8], ArithDecoder& decoder,
                      uint8_t* contexts, DJBig2Image* image) {
  if (AtNominal(T, at))
    return DecodeFastTemplate<T, AtPlaces::kNominal>(params, at, decoder, contexts, image);
  bool othersNominal = true;
  for (int i = 2; i < (T == 0 ? 8 : 2); ++i) othersNominal = othersNominal && at[i] == kNominalAt[T][i];
  if (othersNominal)
    return DecodeFastTemplate<T, AtPlaces::kFirstMoved>(params, at, decoder, contexts, image);
  return DecodeFastTemplate<T, AtPlaces::kMoved>(params, at, decoder, contexts, image);
}

}  // namespace

void StopAtRow(DJBig2Image* image, uint32_t row) {
  if (row < image->height)
    std::memset(image->Row(row), 0, size_t{image->height - row} * image->stride);
  NoteDamage("the arithmetic data end at row %u of %u", row, image->height);
}

size_t GenericContextSize(uint32_t templateId) { return kGenericContextSizes[templateId & 3]; }

bool GenericAtNominal(const GenericParams& params) {
  int32_t at[8];
  for (int i = 0; i < 8; ++i) at[i] = params.at[i];
  return AtNominal(params.templateId, at);
}

int32_t DecodeGenericFast(const GenericParams& params, ArithDecoder& decoder, uint8_t* contexts,
                          DJBig2Image* image) {
  int32_t at[8];
  for (int i = 0; i < 8; ++i) at[i] = params.at[i];
  return DecodeGenericFastAt(params, at, decoder, contexts, image);
}

int32_t DecodeGenericFastAt(const GenericParams& params, const int32_t at[8], ArithDecoder& decoder,
                            uint8_t* contexts, DJBig2Image* image) {
  if (!image || !contexts || params.templateId > 3) return -1;
  if (image->width == 0 || image->height == 0) return 0;
  if (!image->bits || !AtValid(params.templateId, at)) return -1;
  switch (params.templateId & 3) {
    case 0:
      return DecodeFastFor<0>(params, at, decoder, contexts, image);
    case 1:
      return DecodeFastFor<1>(params, at, decoder, contexts, image);
    case 2:
      return DecodeFastFor<2>(params, at, decoder, contexts, image);
    default:
      return DecodeFastFor<3>(params, at, decoder, contexts, image);
  }
}

int32_t DecodeGenericPlain(const GenericParams& params, ArithDecoder& decoder, uint8_t* contexts,
                           DJBig2Image* image) {
  int32_t at[8];
  for (int i = 0; i < 8; ++i) at[i] = params.at[i];
  return DecodeGenericPlainAt(params, at, decoder, contexts, image);
}

int32_t DecodeGenericPlainAt(const GenericParams& params, const int32_t at[8],
                             ArithDecoder& decoder, uint8_t* contexts, DJBig2Image* image) {
  if (!image || !contexts || params.templateId > 3) return -1;
  if (image->width == 0 || image->height == 0) return 0;
  if (!image->bits || !AtValid(params.templateId, at)) return -1;
  const uint32_t t = params.templateId & 3;
  const DJBig2Image& im = *image;
  int ltp = 0;
  for (uint32_t y = 0; y < image->height; ++y) {
    if (decoder.Exhausted()) {
      StopAtRow(image, y);
      return kCodecWarning;
    }
    uint8_t* row = image->Row(y);
    if (params.tpgdon) {
      ltp ^= decoder.DecodeBit(&contexts[kSltpContext[t]]);
      if (ltp) {
        if (y == 0)
          std::memset(row, 0, image->stride);
        else
          std::memcpy(row, row - image->stride, image->stride);
        continue;
      }
    }
    std::memset(row, 0, image->stride);
    const int64_t yy = y;
    for (uint32_t x = 0; x < image->width; ++x) {
      if (params.skip && params.skip->GetPixel(x, y)) continue;  // stays 0
      const int64_t xx = x;
      auto px = [&](int64_t dx, int64_t dy) { return static_cast<uint32_t>(im.GetPixel(xx + dx, yy + dy)); };
      uint32_t cx;
      switch (t) {
        case 0:
          cx = px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(-4, 0) << 3 |
               px(at[0], at[1]) << 4 | px(2, -1) << 5 | px(1, -1) << 6 | px(0, -1) << 7 |
               px(-1, -1) << 8 | px(-2, -1) << 9 | px(at[2], at[3]) << 10 |
               px(at[4], at[5]) << 11 | px(1, -2) << 12 | px(0, -2) << 13 | px(-1, -2) << 14 |
               px(at[6], at[7]) << 15;
          break;
        case 1:
          cx = px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(at[0], at[1]) << 3 |
               px(2, -1) << 4 | px(1, -1) << 5 | px(0, -1) << 6 | px(-1, -1) << 7 |
               px(-2, -1) << 8 | px(2, -2) << 9 | px(1, -2) << 10 | px(0, -2) << 11 |
               px(-1, -2) << 12;
          break;
        case 2:
          cx = px(-1, 0) | px(-2, 0) << 1 | px(at[0], at[1]) << 2 | px(1, -1) << 3 |
               px(0, -1) << 4 | px(-1, -1) << 5 | px(-2, -1) << 6 | px(1, -2) << 7 |
               px(0, -2) << 8 | px(-1, -2) << 9;
          break;
        default:
          cx = px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(-4, 0) << 3 |
               px(at[0], at[1]) << 4 | px(1, -1) << 5 | px(0, -1) << 6 | px(-1, -1) << 7 |
               px(-2, -1) << 8 | px(-3, -1) << 9;
          break;
      }
      image->SetPixel(x, y, decoder.DecodeBit(&contexts[cx]));
    }
  }
  return 0;
}

int32_t DecodeGeneric(const GenericParams& params, ArithDecoder& decoder, uint8_t* contexts,
                      DJBig2Image* image) {
  return DecodeGenericFast(params, decoder, contexts, image);
}

}  // namespace jbig2
}  // namespace ombrel
