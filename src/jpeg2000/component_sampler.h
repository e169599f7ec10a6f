// Reads the samples of one decoded component on the grid of the first
// component: a component sampled more coarsely (chroma at half resolution,
// say) is repeated over the pixels it covers.
#pragma once

#include <openjpeg.h>

#include <cstdint>

#include "frame/host.h"

namespace ombrel {

class ComponentSampler {
 public:
  // False when the column table cannot be allocated.
  bool Prepare(const opj_image_comp_t& first, const opj_image_comp_t& component);

  // Samples of the component row that covers row `y` of the first component.
  const int32_t* Row(uint32_t y) const;
  int32_t At(const int32_t* row, uint32_t x) const {
    return m_identity ? row[x] : row[m_columnIndex[x]];
  }
  uint32_t Precision() const { return m_component->prec; }

 private:
  const opj_image_comp_t* m_first = nullptr;
  const opj_image_comp_t* m_component = nullptr;
  bool m_identity = true;
  HostBlock m_columns;  // owns m_columnIndex
  const uint32_t* m_columnIndex = nullptr;  // per column of the first component
};

// A sample narrowed to 8 bits: shifted up or down by the distance of its
// precision from 8, low 8 bits kept.
inline uint8_t To8Bits(int32_t sample, uint32_t precision) {
  if (precision < 8) return static_cast<uint8_t>(static_cast<uint32_t>(sample) << (8 - precision));
  if (precision > 8) return precision - 8 < 32 ? static_cast<uint8_t>(sample >> (precision - 8)) : 0;
  return static_cast<uint8_t>(sample);
}

// True when the two components cover the grid identically.
inline bool SameGeometry(const opj_image_comp_t& a, const opj_image_comp_t& b) {
  return a.w == b.w && a.h == b.h && a.dx == b.dx && a.dy == b.dy && a.x0 == b.x0 &&
         a.y0 == b.y0;
}

}  // namespace ombrel
