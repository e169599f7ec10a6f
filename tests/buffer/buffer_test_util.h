// Helpers shared by the output buffer tests.
#pragma once

#include <string>

#include "ombrel/buffer.h"
#include "test_support.h"

namespace buffer_test {

// Everything a memory buffer holds.
inline std::string Contents(DMemBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetTotalSize());
}

// A memory stream whose direct access serves at most `step` bytes at once
// (0: no direct access).
class SteppedStream : public ombrel_test::MemoryStream {
 public:
  SteppedStream(const ombrel_test::Bytes& data, uint32_t step) : MemoryStream(data), m_step(step) {}
  uint32_t DirectBlockSize() override { return m_step; }
  uint32_t m_step;
};

}  // namespace buffer_test
