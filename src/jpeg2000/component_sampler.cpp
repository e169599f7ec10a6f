// ComponentSampler: maps the pixels of the first component onto another
// component through the reference grid.
#include "jpeg2000/component_sampler.h"

namespace ombrel {
namespace {

// Index in a component of `count` samples, spacing `step` and first sample
// `origin` (component units), of reference-grid position `gridPosition`.
uint32_t IndexOnGrid(uint64_t gridPosition, uint32_t step, uint32_t origin, uint32_t count) {
  uint64_t index = gridPosition / (step ? step : 1);
  index = index > origin ? index - origin : 0;
  return static_cast<uint32_t>(index < count ? index : count - 1);
}

}  // namespace

bool ComponentSampler::Prepare(const opj_image_comp_t& first, const opj_image_comp_t& component) {
  m_first = &first;
  m_component = &component;
  m_identity = SameGeometry(first, component);
  if (m_identity) return true;
  if (!m_columns.Allocate(static_cast<size_t>(first.w) * sizeof(uint32_t))) return false;
  uint32_t* columns = m_columns.as<uint32_t>();
  m_columnIndex = columns;
  for (uint32_t x = 0; x < first.w; ++x)
    columns[x] = IndexOnGrid(static_cast<uint64_t>(first.x0 + x) * first.dx, component.dx,
                             component.x0, component.w);
  return true;
}

const int32_t* ComponentSampler::Row(uint32_t y) const {
  uint32_t row = y;
  if (!m_identity)
    row = IndexOnGrid(static_cast<uint64_t>(m_first->y0 + y) * m_first->dy, m_component->dy,
                      m_component->y0, m_component->h);
  return m_component->data + static_cast<size_t>(row) * m_component->w;
}

}  // namespace ombrel
