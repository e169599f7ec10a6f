// DBuffer: lifetime, positioning, size and copying of the output buffer.
//
// The buffer keeps no data of its own; everything is the stream's. A buffer
// built without a stream (array construction) answers every operation
// without touching one: positions and sizes are 0, stream operations give
// DS_E_CLOSED.
#include <algorithm>

#include "frame/host.h"
#include "ombrel/buffer.h"

namespace {

// A 64-bit position or size as the buffer reports it.
uint32_t ClampTo32(int64_t value) {
  if (value < 0) return 0;
  if (value > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace

DBuffer::DBuffer(DSIO* stream, int32_t own) : m_stream(stream), m_own(own) {
  m_string.m_text = nullptr;
  m_string.m_length = 0;
  m_string.m_growBy = 32;
  m_string.m_capacity = 0;
}

DBuffer::DBuffer(const DBuffer& other)
    : m_stream(other.m_stream), m_own(0), m_string(other.m_string) {}

DBuffer& DBuffer::operator=(const DBuffer& other) {
  if (this == &other) return *this;
  // A stream this buffer owns would be lost with the pointer.
  if (m_stream != other.m_stream) ReleaseStream();
  m_stream = other.m_stream;
  m_own = 0;
  m_string = other.m_string;
  return *this;
}

DBuffer::~DBuffer() {
  ReleaseStream();
  MKfree(m_string.m_text);
  m_string.m_text = nullptr;
  m_string.m_length = 0;
  m_string.m_capacity = 0;
}

void DBuffer::ReleaseStream() {
  if (m_own != 0 && m_stream != nullptr) delete m_stream;
  m_stream = nullptr;
  m_own = 0;
}

uint32_t DBuffer::GetPos() { return m_stream ? ClampTo32(m_stream->GetCurPos()) : 0; }

uint32_t DBuffer::GetTotalSize() { return m_stream ? ClampTo32(m_stream->GetDataSize()) : 0; }

DSResult DBuffer::SetPos(uint32_t pos) {
  if (!m_stream) return DS_E_CLOSED;
  int64_t size = m_stream->GetDataSize();
  if (size < 0) size = 0;
  return ombrel::SeekTo(m_stream, std::min<int64_t>(pos, size));
}

DSResult DBuffer::EnsureSize(uint32_t n) {
  if (!m_stream) return DS_E_CLOSED;
  int64_t position = m_stream->GetCurPos();
  if (position < 0) return DSHighHalf(position);
  int64_t size = m_stream->GetDataSize();
  if (size < 0) return DSHighHalf(size);
  int64_t end = position + n;
  if (end <= size) return 0;
  return ombrel::HostCode(m_stream->SetSize(end));
}

DSResult DBuffer::Collapse() {
  if (!m_stream) return DS_E_CLOSED;
  return DSHighHalf(m_stream->Collapse());
}

DSResult DBuffer::CopyTo(DBuffer* target) {
  if (target == nullptr) return ombrel::kBadArgument;
  if (!m_stream) return ombrel::kNoDirectAccess;
  uint32_t step = m_stream->DirectBlockSize();
  if (step == 0) return ombrel::kNoDirectAccess;
  int64_t end = m_stream->GetCurPos();
  if (end < 0) return DSHighHalf(end);
  DSResult result = 0;
  for (int64_t offset = 0; offset < end && result >= 0;) {
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>(step, end - offset));
    int64_t status = 0;
    const uint8_t* window = m_stream->DirectAccess(DS_SEEK_SET, offset, n, &status);
    if (window != nullptr)
      result = target->Put(window, n);
    else
      result = DSHighHalf(status) < 0 ? DSHighHalf(status) : ombrel::kNoDirectAccess;
    offset += n;
  }
  ombrel::SeekTo(m_stream, end);
  return result;
}

DSResult DBuffer::Free() { return ombrel::kNotSupported; }
