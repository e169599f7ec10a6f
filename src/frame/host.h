// Internal helpers over the host runtime shared by every codec: owners of
// host memory, the stream calls the stream functions make (reads follow the
// rules of frame/stream_read.h), and the byte reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "frame/stream_read.h"
#include "ombrel/frame.h"

namespace ombrel {

// Owns one MKallocI block; frees it on destruction.
class HostBlock {
 public:
  HostBlock() = default;
  explicit HostBlock(size_t size) { Allocate(size); }
  ~HostBlock() { Free(); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  HostBlock(HostBlock&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
  }
  HostBlock& operator=(HostBlock&& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    return *this;
  }

  // Replaces the block; false (and no block) when the allocation fails.
  bool Allocate(size_t size);
  // Grows or shrinks keeping the contents; false leaves the block as it was.
  bool Resize(size_t size);
  void Free();

  uint8_t* data() { return static_cast<uint8_t*>(m_data); }
  const uint8_t* data() const { return static_cast<const uint8_t*>(m_data); }
  template <typename T>
  T* as() { return static_cast<T*>(m_data); }
  size_t size() const { return m_size; }
  explicit operator bool() const { return m_data != nullptr; }

 private:
  void* m_data = nullptr;
  size_t m_size = 0;
};

// Result code of a host call: the high half when it is negative, else 0.
inline DSResult HostCode(int64_t result) {
  DSResult high = DSHighHalf(result);
  return high < 0 ? high : 0;
}

// Seeks to an absolute position; 0 or the stream's code.
DSResult SeekTo(DSIO* stream, int64_t position);

// Writes all bytes; 0 or the stream's code.
DSResult WriteAll(DSIO* stream, const void* data, uint32_t count);

// The buffered byte reader of the byte-wise filters.
class DSByteReader {
 public:
  DSByteReader() = default;
  ~DSByteReader() { Close(); }
  DSByteReader(const DSByteReader&) = delete;
  DSByteReader& operator=(const DSByteReader&) = delete;

  // Allocates the buffer and fills it once. False when the buffer cannot be
  // allocated (Code() is then kNoMemory).
  bool Open(DSIO* stream, uint32_t size);
  // The next byte, or -1 when none can be had (Code() tells why).
  int Next() {
    if (m_position < m_count) return m_buffer[m_position++];
    return NextSlow();
  }
  DSResult Code() const { return m_code; }
  void Close();

 private:
  int NextSlow();
  void Fill();

  DSIO* m_stream = nullptr;
  uint8_t* m_buffer = nullptr;
  uint32_t m_size = 0;
  uint32_t m_position = 0;
  uint32_t m_count = 0;
  DSResult m_code = 0;
};

}  // namespace ombrel
