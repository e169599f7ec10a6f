// The generic refinement region decoding procedure (T.88 6.3), templates 0
// and 1 with typical prediction (TPGRON).
//
// Context bits, from bit 0 up. Template 0: the reference pixels (1,1),
// (0,1), (-1,1), (1,0), (0,0), (-1,0), (1,-1), (0,-1), RA2, then the decoded
// pixels (-1,0), (1,-1), (0,-1), RA1. Template 1: reference (1,1), (0,1),
// (1,0), (0,0), (-1,0), (0,-1), decoded (-1,0), (1,-1), (0,-1), (-1,-1).
// The SLTP contexts of T.88 Figures 14 and 15 are then 0x0010 and 0x0008.
#include <cstring>

#include "refinement_decoder.h"

namespace ombrel {
namespace jbig2 {

namespace {

constexpr uint32_t kSltpContext[2] = {0x0010, 0x0008};

}  // namespace

size_t RefinementContextSize(uint32_t templateId) { return templateId ? 1024 : 8192; }

int32_t DecodeRefinement(const RefinementParams& params, ArithDecoder& decoder,
                         uint8_t* contexts, DJBig2Image* image) {
  if (!image || !contexts || !params.reference || params.templateId > 1) return -1;
  if (image->width == 0 || image->height == 0) return 0;
  if (!image->bits) return -1;
  const int8_t* at = params.at;
  // RA1 must lie on a decoded pixel (T.88 6.3.5.3, the field of Figure 7).
  if (params.templateId == 0 && (at[1] > 0 || (at[1] == 0 && at[0] >= 0))) return -1;

  const DJBig2Image& ref = *params.reference;
  const DJBig2Image& im = *image;
  const uint32_t t = params.templateId;
  int ltp = 0;
  for (uint32_t y = 0; y < image->height; ++y) {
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
