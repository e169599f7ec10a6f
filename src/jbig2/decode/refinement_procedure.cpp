// The generic refinement region decoding procedure (T.88 6.3), templates 0
// and 1 with typical prediction (TPGRON).
//
// Context bits, from bit 0 up. Template 0: the reference pixels (1,1),
// (0,1), (-1,1), (1,0), (0,0), (-1,0), (1,-1), (0,-1), RA2, then the decoded
// pixels (-1,0), (1,-1), (0,-1), RA1. Template 1: reference (1,1), (0,1),
// (1,0), (0,0), (-1,0), (0,-1), decoded (-1,0), (1,-1), (0,-1), (-1,-1).
// The SLTP contexts of T.88 Figures 14 and 15 are then 0x0010 and 0x0008.
//
// In that order each row's part of the context is a bit window of that row
// (with the AT pixels at their nominal places, (-1,-1) both), which is what
// the fast path shifts along: for the reference rows ry-1, ry, ry+1 and the
// decoded row above, a window holds the pixels at x-1, x, x+1 (of the row's
// own columns) in bits 2, 1, 0.
#include <cstring>

#include "jbig2/coding/mq_decoder_inline.h"
#include "jbig2/decode/diagnostics.h"
#include "jbig2/decode/refinement_paths.h"

namespace ombrel {
namespace jbig2 {

namespace {

constexpr uint32_t kSltpContext[2] = {0x0010, 0x0008};

bool AtValid(const RefinementParams& params) {
  // RA1 must lie on a decoded pixel (T.88 6.3.5.3, the field of Figure 7).
  const int8_t* at = params.at;
  return params.templateId != 0 || at[1] < 0 || (at[1] == 0 && at[0] < 0);
}

// The pixels of one row from a column on, one per call, 0 outside the image;
// read a byte's worth at a time.
class PixelRun {
 public:
  PixelRun(const DJBig2Image& image, int64_t y, int64_t column)
      : m_row(y >= 0 && y < int64_t{image.height} ? image.Row(static_cast<uint32_t>(y)) : nullptr),
        m_width(image.width),
        m_column(column) {
    Refill();
  }
  uint32_t Next() {
    const uint32_t v = m_bits >> 7;
    m_bits = (m_bits << 1) & 0xFF;
    if (--m_left == 0) Refill();
    return v;
  }

 private:
  // The 8 pixels from m_column on, the first in bit 7.
  void Refill() {
    uint32_t byte = 0;
    if (m_row && m_column >= 0 && m_column + 8 <= m_width) {
      const size_t k = static_cast<size_t>(m_column >> 3);
      const uint32_t s = static_cast<uint32_t>(m_column & 7);
      byte = s ? ((uint32_t{m_row[k]} << 8 | m_row[k + 1]) >> (8 - s)) & 0xFF : m_row[k];
    } else if (m_row && m_column < m_width && m_column + 8 > 0) {
      for (int64_t i = 0; i < 8; ++i) {
        const int64_t x = m_column + i;
        const uint32_t v = x >= 0 && x < m_width ? (m_row[x >> 3] >> (7 - (x & 7))) & 1 : 0;
        byte = byte << 1 | v;
      }
    }
    m_bits = byte;
    m_left = 8;
    m_column += 8;
  }

  const uint8_t* m_row;
  int64_t m_width;
  int64_t m_column;
  uint32_t m_bits = 0;
  uint32_t m_left = 0;
};

// A 3-pixel window of a row: bits 2, 1, 0 the pixels at c-1, c, c+1; Step
// moves it one pixel right.
struct Window {
  Window(const DJBig2Image& image, int64_t y, int64_t c) : run(image, y, c - 1) {
    bits = run.Next() << 2;
    bits |= run.Next() << 1;
    bits |= run.Next();
  }
  void Step() { bits = ((bits << 1) | run.Next()) & 7; }
  PixelRun run;
  uint32_t bits;
};

template <int T, bool kNominal>
int32_t DecodeRefinementRows(const RefinementParams& params, ArithDecoder& decoder,
                             uint8_t* contexts, DJBig2Image* image) {
  const DJBig2Image& ref = *params.reference;
  const int8_t* at = params.at;
  const uint32_t width = image->width;
  ArithLocal d(decoder);
  int ltp = 0;
  for (uint32_t y = 0; y < image->height; ++y) {
    if (d.Exhausted()) {
      StopAtRow(image, y);
      d.Store(&decoder);
      return kCodecWarning;
    }
    if (params.tpgron) ltp ^= d.DecodeBit(&contexts[kSltpContext[T]]);
    const int64_t yy = y;
    const int64_t ry = yy - params.dy;
    const int64_t rx0 = -int64_t{params.dx};
    Window up(ref, ry - 1, rx0), mid(ref, ry, rx0), down(ref, ry + 1, rx0);
    Window above(*image, yy - 1, 0);
    uint8_t* row = image->Row(y);
    uint32_t last = 0;  // the pixel (-1, 0)
    uint32_t out = 0;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t bit;
      if (ltp && (up.bits == 0 || up.bits == 7) && mid.bits == up.bits && down.bits == up.bits) {
        bit = up.bits & 1;  // TPGRPIX: the uniform 3 x 3 reference neighbourhood
      } else {
        uint32_t cx;
        if (T == 0) {
          cx = down.bits | mid.bits << 3 | last << 9;
          if (kNominal) {
            cx |= up.bits << 6 | above.bits << 10;
          } else {
            const int64_t xx = x;
            cx |= (up.bits & 3) << 6 | (above.bits & 3) << 10;
            cx |= static_cast<uint32_t>(ref.GetPixel(xx + rx0 + at[2], ry + at[3])) << 8;
            // On the current row the last 32 pixels come from `out` (not
            // all stored yet), earlier ones from the row.
            const uint32_t ra1 = at[1] == 0 && at[0] >= -32
                                     ? (out >> (-at[0] - 1)) & 1
                                     : static_cast<uint32_t>(image->GetPixel(xx + at[0], yy + at[1]));
            cx |= ra1 << 12;
          }
        } else {
          cx = (down.bits & 3) | mid.bits << 2 | (up.bits >> 1 & 1) << 5 | last << 6 | above.bits << 7;
        }
        bit = d.DecodeBit(&contexts[cx]);
      }
      out = out << 1 | bit;
      last = bit;
      if ((x & 7) == 7) row[x >> 3] = static_cast<uint8_t>(out);
      up.Step();
      mid.Step();
      down.Step();
      above.Step();
    }
    if (width & 7) row[width >> 3] = static_cast<uint8_t>(out << (8 - (width & 7)));
  }
  d.Store(&decoder);
  return 0;
}

template <int T>
int32_t DecodeRefinementFor(const RefinementParams& params, ArithDecoder& decoder,
                            uint8_t* contexts, DJBig2Image* image) {
  const int8_t* at = params.at;
  if (T == 1 || (at[0] == -1 && at[1] == -1 && at[2] == -1 && at[3] == -1))
    return DecodeRefinementRows<T, true>(params, decoder, contexts, image);
  return DecodeRefinementRows<T, false>(params, decoder, contexts, image);
}

}  // namespace

size_t RefinementContextSize(uint32_t templateId) { return templateId ? 1024 : 8192; }

int32_t DecodeRefinement(const RefinementParams& params, ArithDecoder& decoder,
                         uint8_t* contexts, DJBig2Image* image) {
  // A reference that is the image itself would be read while written.
  if (params.reference == image) return DecodeRefinementPlain(params, decoder, contexts, image);
  return DecodeRefinementFast(params, decoder, contexts, image);
}

int32_t DecodeRefinementFast(const RefinementParams& params, ArithDecoder& decoder,
                             uint8_t* contexts, DJBig2Image* image) {
  if (!image || !contexts || !params.reference || params.templateId > 1) return -1;
  if (image->width == 0 || image->height == 0) return 0;
  if (!image->bits || !AtValid(params) || params.reference == image) return -1;
  if (params.templateId == 0) return DecodeRefinementFor<0>(params, decoder, contexts, image);
  return DecodeRefinementFor<1>(params, decoder, contexts, image);
}

int32_t DecodeRefinementPlain(const RefinementParams& params, ArithDecoder& decoder,
                              uint8_t* contexts, DJBig2Image* image) {
  if (!image || !contexts || !params.reference || params.templateId > 1) return -1;
  if (image->width == 0 || image->height == 0) return 0;
  if (!image->bits || !AtValid(params)) return -1;
  const int8_t* at = params.at;

  const DJBig2Image& ref = *params.reference;
  const DJBig2Image& im = *image;
  const uint32_t t = params.templateId;
  int ltp = 0;
  for (uint32_t y = 0; y < image->height; ++y) {
    if (decoder.Exhausted()) {
      StopAtRow(image, y);
      return kCodecWarning;
    }
    if (params.tpgron) ltp ^= decoder.DecodeBit(&contexts[kSltpContext[t]]);
    std::memset(image->Row(y), 0, image->stride);
    const int64_t yy = y;
    const int64_t ry = yy - params.dy;
    for (uint32_t x = 0; x < image->width; ++x) {
      const int64_t xx = x;
      const int64_t rx = xx - params.dx;
      auto r = [&](int64_t dx, int64_t dy) { return static_cast<uint32_t>(ref.GetPixel(rx + dx, ry + dy)); };
      auto g = [&](int64_t dx, int64_t dy) { return static_cast<uint32_t>(im.GetPixel(xx + dx, yy + dy)); };
      if (ltp) {
        // TPGRPIX: a uniform 3 x 3 neighbourhood in the reference predicts the pixel.
        const uint32_t v = r(0, 0);
        bool uniform = true;
        for (int j = -1; j <= 1 && uniform; ++j)
          for (int i = -1; i <= 1; ++i)
            if (r(i, j) != v) {
              uniform = false;
              break;
            }
        if (uniform) {
          image->SetPixel(x, y, static_cast<int>(v));
          continue;
        }
      }
      uint32_t cx;
      if (t == 0) {
        cx = r(1, 1) | r(0, 1) << 1 | r(-1, 1) << 2 | r(1, 0) << 3 | r(0, 0) << 4 | r(-1, 0) << 5 |
             r(1, -1) << 6 | r(0, -1) << 7 | r(at[2], at[3]) << 8 | g(-1, 0) << 9 |
             g(1, -1) << 10 | g(0, -1) << 11 | g(at[0], at[1]) << 12;
      } else {
        cx = r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 | r(0, -1) << 5 |
             g(-1, 0) << 6 | g(1, -1) << 7 | g(0, -1) << 8 | g(-1, -1) << 9;
      }
      image->SetPixel(x, y, decoder.DecodeBit(&contexts[cx]));
    }
  }
  return 0;
}

}  // namespace jbig2
}  // namespace ombrel
