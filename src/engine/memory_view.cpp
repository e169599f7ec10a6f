// MemoryView: a read-only host stream straight over caller memory.
#include <cstring>

#include "ombrel/decode.h"

namespace ombrel {

namespace {
// The largest window DirectAccess hands out at once.
constexpr uint32_t kViewWindow = 1u << 30;

uint32_t Clamp32(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }
}  // namespace

MemoryView::MemoryView(const void* data, uint64_t size)
    : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

int64_t MemoryView::Seek(int32_t origin, int64_t offset) {
  uint64_t base;
  switch (origin) {
    case DS_SEEK_SET: base = 0; break;
    case DS_SEEK_CUR: base = m_position; break;
    case DS_SEEK_END: base = m_size; break;
    default: return DSMakeResult(DS_E_SEEK, 0);
  }
  // The view never grows, so a place past its end is out of range.
  if (offset < 0 ? static_cast<uint64_t>(-(offset + 1)) + 1 > base
                 : static_cast<uint64_t>(offset) > m_size - base)
    return DSMakeResult(DS_E_SEEK, 0);
  m_position = offset < 0 ? base - (static_cast<uint64_t>(-(offset + 1)) + 1)
                          : base + static_cast<uint64_t>(offset);
  return 0;
}

int64_t MemoryView::Read(void* buffer, uint32_t count) {
  const uint64_t remaining = m_size - m_position;
  if (count > remaining) return DSMakeResult(DS_E_END_OF_DATA, Clamp32(remaining));
  if (count) std::memcpy(buffer, m_data + m_position, count);
  m_position += count;
  return DSValue(count);
}

int64_t MemoryView::Write(const void*, uint32_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

const uint8_t* MemoryView::DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                                        int64_t* status) {
  int64_t seek = origin == DS_SEEK_SET || origin == DS_SEEK_CUR ? Seek(origin, offset)
                                                                : DSMakeResult(DS_E_SEEK, 0);
  if (DSFailed(seek)) {
    if (status) *status = seek;
    return nullptr;
  }
  const uint64_t remaining = m_size - m_position;
  if (count > remaining) {
    if (status) *status = DSMakeResult(DS_E_END_OF_DATA, Clamp32(remaining));
    return nullptr;
  }
  if (status) *status = 0;
  static const uint8_t kEmpty = 0;
  return m_data ? m_data + m_position : &kEmpty;
}

uint32_t MemoryView::DirectBlockSize() { return kViewWindow; }
int64_t MemoryView::CurrentPosition() { return static_cast<int64_t>(m_position); }
int64_t MemoryView::DataSize() { return static_cast<int64_t>(m_size); }

}  // namespace ombrel
