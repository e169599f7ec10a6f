// Growable byte storage of the JBIG2 code (segment data, encoder output).
//
// Growth is geometric so that data arriving in many small pieces costs few
// reallocations: 8192 bytes at the first growth, then half the capacity
// more, and when even that is too small, the size needed rounded up to a
// multiple of 4096.
#include <cstring>

#include "ombrel/jbig2.h"

namespace {

constexpr size_t kFirstCapacity = 8192;
constexpr size_t kGranule = 4096;

// The capacity a buffer of `capacity` bytes grows to so that `needed` bytes
// fit; 0 when no size_t can hold it.
size_t GrownCapacity(size_t capacity, size_t needed) {
  size_t grown = capacity == 0 ? kFirstCapacity
                 : capacity > SIZE_MAX - capacity / 2 ? SIZE_MAX
                                                      : capacity + capacity / 2;
  if (grown >= needed) return grown;
  if (needed > SIZE_MAX - (kGranule - 1)) return 0;
  return (needed + kGranule - 1) & ~(kGranule - 1);
}

}  // namespace

DJBig2Bytes::~DJBig2Bytes() { Free(); }

bool DJBig2Bytes::Reserve(size_t extra) {
  if (extra <= m_capacity - m_size) return true;
  if (extra > SIZE_MAX - m_size) return false;
  const size_t capacity = GrownCapacity(m_capacity, m_size + extra);
  if (capacity == 0) return false;
  void* grown = MKreallocI(m_data, capacity, ombrel::kAllocationTag);
  if (!grown) return false;
  m_data = static_cast<uint8_t*>(grown);
  m_capacity = capacity;
  return true;
}

bool DJBig2Bytes::Append(const void* bytes, size_t count) {
  if (count == 0) return true;
  if (!Reserve(count)) return false;
  std::memcpy(m_data + m_size, bytes, count);
  m_size += count;
  return true;
}

bool DJBig2Bytes::AppendU16(uint32_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Append(bytes, sizeof bytes);
}

bool DJBig2Bytes::AppendU32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Append(bytes, sizeof bytes);
}

void DJBig2Bytes::Consume(size_t count) {
  if (count >= m_size) {
    m_size = 0;
    return;
  }
  std::memmove(m_data, m_data + count, m_size - count);
  m_size -= count;
}

void DJBig2Bytes::Trim() {
  if (m_size == m_capacity) return;
  if (m_size == 0) {
    Free();
    return;
  }
  // A failed shrink keeps the larger block, which is still valid.
  if (void* shrunk = MKreallocI(m_data, m_size, ombrel::kAllocationTag)) {
    m_data = static_cast<uint8_t*>(shrunk);
    m_capacity = m_size;
  }
}

void DJBig2Bytes::Clear() { m_size = 0; }

void DJBig2Bytes::Free() {
  MKfree(m_data);
  m_data = nullptr;
  m_size = m_capacity = 0;
}
