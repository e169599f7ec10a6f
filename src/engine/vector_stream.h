// VectorStream: a host stream that writes into a std::vector, for the
// output of the one-call decoders and encoders.
#pragma once

#include <cstdint>
#include <vector>

#include "morvane/dsio.h"

namespace ombrel {

// Writes at its position (a gap is filled with zeros) and reads back what
// it holds. A write the vector cannot take fails with DS_E_NO_MEMORY.
class VectorStream : public DSIO {
 public:
  explicit VectorStream(std::vector<uint8_t>* bytes) : m_bytes(bytes) {}

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;
  int64_t SetSize(int64_t size) override;

 protected:
  int64_t CurrentPosition() override { return static_cast<int64_t>(m_position); }
  int64_t DataSize() override { return static_cast<int64_t>(m_bytes->size()); }

 private:
  std::vector<uint8_t>* m_bytes;
  uint64_t m_position = 0;
};

}  // namespace ombrel
