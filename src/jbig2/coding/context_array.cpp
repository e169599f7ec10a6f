// The context arrays of the arithmetic coders.
#include "jbig2/coding/context_array.h"

#include <cstring>

#include "ombrel/frame.h"

namespace ombrel {
namespace jbig2 {

ContextArray::~ContextArray() { MKfree(m_data); }

bool ContextArray::Allocate(size_t size) {
  MKfree(m_data);
  m_data = static_cast<uint8_t*>(MKallocI(size, kAllocationTag));
  if (!m_data) return false;
  std::memset(m_data, 0, size);
  return true;
}

void ContextArray::Free() {
  MKfree(m_data);
  m_data = nullptr;
}

uint8_t* ContextArray::Release() {
  uint8_t* taken = m_data;
  m_data = nullptr;
  return taken;
}

bool InitIdContexts(ContextArray* contexts, uint32_t* length, uint32_t codeLength) {
  contexts->Free();
  *length = 0;
  if (codeLength > 31) return false;
  if (!contexts->Allocate(size_t{1} << codeLength)) return false;
  *length = codeLength;
  return true;
}

}  // namespace jbig2
}  // namespace ombrel
