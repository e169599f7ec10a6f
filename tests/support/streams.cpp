// Stream doubles for the tests.
#include <algorithm>
#include <random>

#include "test_support.h"

namespace ombrel_test {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

Bytes WithStuffedOnes(const Bytes& jpeg) {
  Bytes bad = jpeg;
  size_t at = bad.size() / 2;
  while (bad[at - 1] == 0xFF) ++at;
  for (size_t i = 0; i < 16; i += 2) {
    bad[at + i] = 0xFF;
    bad[at + i + 1] = 0x00;
  }
  return bad;
}

int64_t ChunkedStream::Read(void* buffer, uint32_t count) {
  uint64_t remaining = m_position < m_size ? m_size - m_position : 0;
  if (count > m_chunk && remaining > 0)
    return DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(std::min<uint64_t>(m_chunk, remaining)));
  return MemoryStream::Read(buffer, count);
}

const uint8_t* ChunkedStream::DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                                           int64_t* status) {
  const uint8_t* p = MemoryStream::DirectAccess(origin, offset, std::min(count, m_chunk), status);
  if (p && count > m_chunk) {
    *status = DSMakeResult(DS_E_END_OF_DATA, m_chunk);
    return nullptr;
  }
  return p;
}

int64_t FailingStream::Seek(int32_t origin, int64_t offset) {
  if (Fails(kSeek)) return DSMakeResult(m_code, 0);
  return MemoryStream::Seek(origin, offset);
}

int64_t FailingStream::Read(void* buffer, uint32_t count) {
  if (Fails(kRead)) return DSMakeResult(m_code, 0);
  return MemoryStream::Read(buffer, count);
}

int64_t FailingStream::Write(const void* data, uint32_t count) {
  if (Fails(kWrite)) return DSMakeResult(m_code, 0);
  return MemoryStream::Write(data, count);
}

int64_t ShortReadStream::Read(void*, uint32_t) {
  ++reads;
  return DSMakeResult(DS_E_END_OF_DATA, m_remaining);
}

}  // namespace ombrel_test
