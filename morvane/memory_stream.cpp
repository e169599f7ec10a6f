// DSizedMemoryBlock: a growable stream over one host memory block.
#include <cstring>

#include "morvane/dsio.h"

namespace {
constexpr uint64_t kMaxSize = uint64_t(1) << 40;  // far beyond any 32-bit count
constexpr uint32_t kDirectBlock = 1u << 28;
}  // namespace

DSizedMemoryBlock::DSizedMemoryBlock() = default;

DSizedMemoryBlock::DSizedMemoryBlock(const DSizedMemoryBlock& other) : DSIO(other) {
  if (other.m_size && Reserve(other.m_size)) {
    std::memcpy(m_data, other.m_data, other.m_size);
    m_size = other.m_size;
    m_position = other.m_position;
  }
}

DSizedMemoryBlock& DSizedMemoryBlock::operator=(const DSizedMemoryBlock& other) {
  if (this == &other) return *this;
  Clear();
  if (other.m_size && Reserve(other.m_size)) {
    std::memcpy(m_data, other.m_data, other.m_size);
    m_size = other.m_size;
    m_position = other.m_position;
  }
  return *this;
}

DSizedMemoryBlock::~DSizedMemoryBlock() { Clear(); }

void DSizedMemoryBlock::Clear() {
  MKfree(m_data);
  m_data = nullptr;
  m_size = m_capacity = m_position = 0;
}

int32_t DSizedMemoryBlock::Create(uint32_t /*flags*/, int32_t capacity) {
  Clear();
  if (capacity > 0 && !Reserve(static_cast<uint64_t>(capacity))) return DS_E_NO_MEMORY;
  return 0;
}

int32_t DSizedMemoryBlock::Assign(const void* data, uint64_t size) {
  Clear();
  if (size && !Reserve(size)) return DS_E_NO_MEMORY;
  if (size) std::memcpy(m_data, data, size);
  m_size = size;
  return 0;
}

bool DSizedMemoryBlock::Reserve(uint64_t needed) {
  if (needed <= m_capacity) return true;
  if (needed > kMaxSize) return false;
  uint64_t capacity = m_capacity ? m_capacity : 256;
  while (capacity < needed) capacity *= 2;
  void* grown = MKreallocI(m_data, capacity, 255);
  if (!grown) {
    // Retry with exactly what is needed before giving up.
    grown = MKreallocI(m_data, needed, 255);
    if (!grown) return false;
    capacity = needed;
  }
  m_data = static_cast<uint8_t*>(grown);
  m_capacity = capacity;
  return true;
}

int64_t DSizedMemoryBlock::Seek(int32_t origin, int64_t offset) {
  int64_t base;
  switch (origin) {
    case DS_SEEK_SET: base = 0; break;
    case DS_SEEK_CUR: base = static_cast<int64_t>(m_position); break;
    case DS_SEEK_END: base = static_cast<int64_t>(m_size); break;
    default: return DSMakeResult(DS_E_SEEK, 0);
  }
  if ((offset > 0 && base > INT64_MAX - offset)) return DSMakeResult(DS_E_SEEK, 0);
  int64_t target = base + offset;
  if (target < 0 || static_cast<uint64_t>(target) > kMaxSize) return DSMakeResult(DS_E_SEEK, 0);
  m_position = static_cast<uint64_t>(target);
  return 0;
}

int64_t DSizedMemoryBlock::Read(void* buffer, uint32_t count) {
  uint64_t remaining = m_position < m_size ? m_size - m_position : 0;
  if (count > remaining) return DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(remaining));
  if (count) std::memcpy(buffer, m_data + m_position, count);
  m_position += count;
  return DSValue(count);
}

int64_t DSizedMemoryBlock::Write(const void* data, uint32_t count) {
  if (!count) return 0;
  uint64_t end = m_position + count;
  if (!Reserve(end)) return DSMakeResult(DS_E_NO_MEMORY, 0);
  // A write past the end fills the gap with zeros.
  if (m_position > m_size) std::memset(m_data + m_size, 0, m_position - m_size);
  std::memcpy(m_data + m_position, data, count);
  m_position = end;
  if (end > m_size) m_size = end;
  return DSValue(count);
}

const uint8_t* DSizedMemoryBlock::DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                                               int64_t* status) {
  if (origin != DS_SEEK_SET && origin != DS_SEEK_CUR) {
    if (status) *status = DSMakeResult(DS_E_SEEK, 0);
    return nullptr;
  }
  int64_t seek = Seek(origin, offset);
  if (DSFailed(seek)) {
    if (status) *status = seek;
    return nullptr;
  }
  uint64_t remaining = m_position < m_size ? m_size - m_position : 0;
  if (count > remaining) {
    if (status) *status = DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(remaining));
    return nullptr;
  }
  if (status) *status = 0;
  // An empty block has no memory; hand out a valid pointer for 0 bytes.
  static const uint8_t kEmpty = 0;
  return m_data ? m_data + m_position : &kEmpty;
}

int64_t DSizedMemoryBlock::SetSize(int64_t size) {
  if (size < 0) return DSMakeResult(DS_E_SEEK, 0);
  uint64_t wanted = static_cast<uint64_t>(size);
  if (wanted > m_size) {
    if (!Reserve(wanted)) return DSMakeResult(DS_E_NO_MEMORY, 0);
    std::memset(m_data + m_size, 0, wanted - m_size);
  }
  m_size = wanted;
  return 0;
}

int64_t DSizedMemoryBlock::Collapse() {
  if (m_capacity > m_size) {
    if (m_size == 0) {
      MKfree(m_data);
      m_data = nullptr;
      m_capacity = 0;
    } else if (void* shrunk = MKreallocI(m_data, m_size, 255)) {
      m_data = static_cast<uint8_t*>(shrunk);
      m_capacity = m_size;
    }
  }
  return 0;
}

uint32_t DSizedMemoryBlock::DirectBlockSize() { return kDirectBlock; }

int64_t DSizedMemoryBlock::CurrentPosition() { return static_cast<int64_t>(m_position); }

int64_t DSizedMemoryBlock::DataSize() { return static_cast<int64_t>(m_size); }
