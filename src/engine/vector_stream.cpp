#include "engine/vector_stream.h"

#include <cstring>
#include <new>

namespace ombrel {

namespace {
// Past this the output no longer fits a stream position we hand out.
constexpr uint64_t kMaxBytes = uint64_t(1) << 46;
}  // namespace

int64_t VectorStream::Seek(int32_t origin, int64_t offset) {
  int64_t base;
  switch (origin) {
    case DS_SEEK_SET: base = 0; break;
    case DS_SEEK_CUR: base = static_cast<int64_t>(m_position); break;
    case DS_SEEK_END: base = static_cast<int64_t>(m_bytes->size()); break;
    default: return DSMakeResult(DS_E_SEEK, 0);
  }
  if (offset > 0 && base > INT64_MAX - offset) return DSMakeResult(DS_E_SEEK, 0);
  const int64_t target = base + offset;
  if (target < 0 || static_cast<uint64_t>(target) > kMaxBytes) return DSMakeResult(DS_E_SEEK, 0);
  m_position = static_cast<uint64_t>(target);
  return 0;
}

int64_t VectorStream::Read(void* buffer, uint32_t count) {
  const uint64_t size = m_bytes->size();
  const uint64_t remaining = m_position < size ? size - m_position : 0;
  if (count > remaining) return DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(remaining));
  if (count) std::memcpy(buffer, m_bytes->data() + m_position, count);
  m_position += count;
  return DSValue(count);
}

int64_t VectorStream::Write(const void* data, uint32_t count) {
  if (!count) return 0;
  const uint64_t end = m_position + count;
  if (end > kMaxBytes) return DSMakeResult(DS_E_NO_MEMORY, 0);
  const auto* bytes = static_cast<const uint8_t*>(data);
  try {
    if (m_position == m_bytes->size()) {
      // The usual case, appending: one pass over the bytes.
      m_bytes->insert(m_bytes->end(), bytes, bytes + count);
      m_position = end;
      return DSValue(count);
    }
    if (end > m_bytes->size()) m_bytes->resize(end);
  } catch (const std::bad_alloc&) {
    return DSMakeResult(DS_E_NO_MEMORY, 0);
  }
  std::memcpy(m_bytes->data() + m_position, bytes, count);
  m_position = end;
  return DSValue(count);
}

int64_t VectorStream::SetSize(int64_t size) {
  if (size < 0 || static_cast<uint64_t>(size) > kMaxBytes) return DSMakeResult(DS_E_SEEK, 0);
  try {
    m_bytes->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return DSMakeResult(DS_E_NO_MEMORY, 0);
  }
  return 0;
}

}  // namespace ombrel
