// The generic refinement encoding procedure, template 1 without TPGRON: the
// plain twin reads every context pixel through GetPixel; the fast path
// reads them from byte-a-pixel copies of both images with a white border,
// so that no pixel needs a bounds check.
#include "jbig2/encode/refinement_procedure.h"

#include <algorithm>
#include <vector>

namespace ombrel {
namespace jbig2 {

void EncodeRefinementTemplate1Plain(const DJBig2Image& target, const DJBig2Image& reference,
                                    int32_t dx, int32_t dy, MQEncoder& encoder,
                                    uint8_t* contexts) {
  for (int64_t y = 0; y < int64_t{target.height}; ++y)
    for (int64_t x = 0; x < int64_t{target.width}; ++x) {
      const auto r = [&](int64_t i, int64_t j) {
        return static_cast<uint32_t>(reference.GetPixel(x - dx + i, y - dy + j));
      };
      const auto g = [&](int64_t i, int64_t j) {
        return static_cast<uint32_t>(target.GetPixel(x + i, y + j));
      };
      // T.88 Figure 13: the reference's pixels around (x, y), then the
      // target's already coded neighbours.
      const uint32_t context = r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 |
                               r(-1, 0) << 4 | r(0, -1) << 5 | g(-1, 0) << 6 | g(1, -1) << 7 |
                               g(0, -1) << 8 | g(-1, -1) << 9;
      encoder.Encode(target.GetPixel(x, y), &contexts[context]);
    }
}

void EncodeRefinementTemplate1(const DJBig2Image& target, const DJBig2Image& reference, int32_t dx,
                               int32_t dy, MQEncoder& encoder, uint8_t* contexts) {
  const int64_t width = target.width, height = target.height;
  if (width == 0 || height == 0) return;
  // The reference as the target sees it: the window of the target's size
  // plus one pixel all round, reference pixel (x - dx, y - dy) at (x, y).
  const int64_t stride = width + 2;
  std::vector<uint8_t> ref(static_cast<size_t>(stride * (height + 2)), 0);
  std::vector<uint8_t> tgt(static_cast<size_t>(stride * (height + 1)), 0);
  for (int64_t y = -1; y <= height; ++y) {
    const int64_t ry = y - dy;
    if (ry < 0 || ry >= int64_t{reference.height}) continue;
    for (int64_t x = -1; x <= width; ++x) {
      const int64_t rx = x - dx;
      if (rx >= 0 && rx < int64_t{reference.width})
        ref[static_cast<size_t>((y + 1) * stride + x + 1)] =
            static_cast<uint8_t>(reference.GetPixel(rx, ry));
    }
  }
  // The target with a white row above and a white column either side.
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      tgt[static_cast<size_t>((y + 1) * stride + x + 1)] = static_cast<uint8_t>(target.GetPixel(x, y));
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* r0 = ref.data() + (y + 1) * stride + 1;  // reference row y, at x = 0
    const uint8_t* g0 = tgt.data() + (y + 1) * stride + 1;  // target row y
    const uint8_t* g1 = g0 - stride;                          // target row y - 1
    for (int64_t x = 0; x < width; ++x) {
      const uint32_t context = r0[x + 1 + stride] | r0[x + stride] << 1 | r0[x + 1] << 2 |
                               r0[x] << 3 | r0[x - 1] << 4 | r0[x - stride] << 5 |
                               g0[x - 1] << 6 | g1[x + 1] << 7 | g1[x] << 8 | g1[x - 1] << 9;
      encoder.Encode(g0[x], &contexts[context]);
    }
  }
}

}  // namespace jbig2
}  // namespace ombrel
