// RunList: the codec's growable run-length lists, in host memory.
#include <cstring>

#include "ccitt/run_list.h"
#include "ombrel/frame.h"

namespace ombrel {

RunList::~RunList() { MKfree(m_data); }

bool RunList::Reserve(uint32_t capacity) {
  if (capacity <= m_capacity) return true;
  void* grown = MKreallocI(m_data, static_cast<size_t>(capacity) * sizeof(uint32_t), kAllocationTag);
  if (!grown) return false;
  m_data = static_cast<uint32_t*>(grown);
  m_capacity = capacity;
  return true;
}

// Grows by one block of entries.
bool RunList::Grow() {
  if (m_capacity > 0xFFFFFFFFu - m_block) return false;
  return Reserve(m_capacity + m_block);
}

bool RunList::CopyFrom(const RunList& other) {
  if (this == &other) return true;
  m_size = 0;
  if (!Reserve(other.m_size)) return false;
  if (other.m_size) memcpy(m_data, other.m_data, other.m_size * sizeof(uint32_t));
  m_size = other.m_size;
  return true;
}

}  // namespace ombrel
