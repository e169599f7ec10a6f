// The generic refinement encoding procedure, template 1 without TPGRON.
#include "jbig2/encode/refinement_procedure.h"

namespace ombrel {
namespace jbig2 {

void EncodeRefinementTemplate1(const DJBig2Image& target, const DJBig2Image& reference, int32_t dx,
                               int32_t dy, MQEncoder& encoder, uint8_t* contexts) {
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

}  // namespace jbig2
}  // namespace ombrel
