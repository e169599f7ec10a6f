// Strings, frame buffers, callbacks, the OS version record and the registry
// of error facilities.
#include <cstring>
#include <map>
#include <mutex>

#include "morvane/result.h"
#include "morvane/runtime.h"

// ---- DString ---------------------------------------------------------------

DString::DString() : m_text(nullptr), m_length(0), m_growBy(32), m_capacity(0) {}

DString::DString(const DString& other) : DString() {
  m_growBy = other.m_growBy;
  if (other.m_length) Append(other.m_text, other.m_length);
}

DString& DString::operator=(const DString& other) {
  if (this == &other) return *this;
  m_length = 0;
  if (m_text) m_text[0] = 0;
  m_growBy = other.m_growBy;
  if (other.m_length) Append(other.m_text, other.m_length);
  return *this;
}

DString::~DString() { MKfree(m_text); }

int32_t DString::Append(const char* text, uint32_t length) {
  if (!length) return 0;
  uint64_t needed = static_cast<uint64_t>(m_length) + length + 1;
  if (needed > UINT32_MAX) return DS_E_NO_MEMORY;
  if (needed > m_capacity) {
    uint32_t step = m_growBy ? m_growBy : 32;
    uint64_t capacity = (needed + step - 1) / step * step;
    if (capacity > UINT32_MAX) capacity = needed;
    void* grown = MKreallocI(m_text, capacity, 255);
    if (!grown) return DS_E_NO_MEMORY;
    m_text = static_cast<char*>(grown);
    m_capacity = static_cast<uint32_t>(capacity);
  }
  std::memcpy(m_text + m_length, text, length);
  m_length += length;
  m_text[m_length] = 0;
  return 0;
}

// ---- Frame buffers -----------------------------------------------------------

DFrameBuffer::DFrameBuffer() = default;
DFrameBuffer::~DFrameBuffer() = default;
int32_t DFrameBuffer::PrepareDirectRows(int32_t) { return 0; }
int32_t DFrameBuffer::ReleaseRow(DBitsData*) { return 0; }
uint8_t* DFrameBuffer::LockRow(int32_t, int32_t, DBitsData*, int64_t* status) {
  if (status) *status = DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  return nullptr;
}

DMemoryFrameBuffer::DMemoryFrameBuffer() = default;
DMemoryFrameBuffer::~DMemoryFrameBuffer() { MKfree(m_pixels); }

int32_t DMemoryFrameBuffer::Create(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  MKfree(m_pixels);
  m_pixels = nullptr;
  m_width = m_height = m_bitsPerPixel = m_stride = 0;
  uint64_t stride = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  uint64_t bytes = stride * height;
  if (stride > UINT32_MAX || bytes > (uint64_t(1) << 36)) return DS_E_NO_MEMORY;
  if (bytes) {
    m_pixels = static_cast<uint8_t*>(MKallocI(bytes, 255));
    if (!m_pixels) return DS_E_NO_MEMORY;
    std::memset(m_pixels, 0, bytes);
  }
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
  m_stride = static_cast<uint32_t>(stride);
  return 0;
}

int32_t DMemoryFrameBuffer::PrepareDirectRows(int32_t) {
  ++m_prepareCalls;
  return 0;
}

uint8_t* DMemoryFrameBuffer::LockRow(int32_t row, int32_t mode, DBitsData* data, int64_t* status) {
  ++m_lockCalls;
  if (row < 0 || static_cast<uint32_t>(row) >= m_height || !data || !m_pixels) {
    if (status) *status = DSMakeResult(DS_E_SEEK, 0);
    return nullptr;
  }
  data->m_bits = Row(static_cast<uint32_t>(row));
  data->m_row = row;
  data->m_mode = mode;
  data->m_length = m_stride;
  ++m_locked;
  if (status) *status = 0;
  return data->m_bits;
}

int32_t DMemoryFrameBuffer::ReleaseRow(DBitsData* data) {
  if (!data || !data->m_bits) return DS_E_NOT_SUPPORTED;
  data->m_bits = nullptr;
  --m_locked;
  return 0;
}

// ---- Callback, OS version ------------------------------------------------------

DCallback::~DCallback() = default;
int32_t DCallback::Tick(uint32_t) { return 0; }

DSOSVersion os_ver = {2, 10, 0};

// ---- Error facilities ------------------------------------------------------------

namespace {
std::mutex g_registryLock;
std::map<int32_t, morvane::FacilityRecord>& Registry() {
  static auto* registry = new std::map<int32_t, morvane::FacilityRecord>();  // outlives unload hooks
  return *registry;
}
}  // namespace

int32_t RegisterFacilityErrorInfo(int32_t facility, const DSErrorDescription*, int32_t count,
                                  const char* name) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  morvane::FacilityRecord& record = Registry()[facility];
  record.registered = true;
  record.name = name ? name : "";
  record.descriptions = count;
  ++record.registerCalls;
  return 0;
}

int32_t UnRegisterFacilityErrorInfo(int32_t facility) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  morvane::FacilityRecord& record = Registry()[facility];
  ++record.unregisterCalls;
  if (!record.registered) return DS_E_NOT_SUPPORTED;
  record.registered = false;
  return 0;
}

namespace morvane {
FacilityRecord GetFacilityRecord(int32_t facility) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  auto it = Registry().find(facility);
  return it == Registry().end() ? FacilityRecord() : it->second;
}
}  // namespace morvane
