// Memory streams for the Flate fuzz targets: one without direct access and
// one with it, both recording the sizes asked for, and an output block
// recording the sizes written.
#pragma once

#include <cstdint>
#include <vector>

#include "morvane/morvane.h"

namespace flate_fuzz {

class PlainStream : public DSizedMemoryBlock {
 public:
  uint32_t DirectBlockSize() override { return 0; }
  const uint8_t* DirectAccess(int32_t, int64_t, uint32_t, int64_t* status) override {
    if (status) *status = DSMakeResult(DS_E_NOT_SUPPORTED, 0);
    return nullptr;
  }
  int64_t Read(void* buffer, uint32_t count) override {
    reads.push_back(count);
    return DSizedMemoryBlock::Read(buffer, count);
  }
  std::vector<uint32_t> reads;
};

class DirectStream : public DSizedMemoryBlock {
 public:
  const uint8_t* DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                              int64_t* status) override {
    reads.push_back(count);
    return DSizedMemoryBlock::DirectAccess(origin, offset, count, status);
  }
  std::vector<uint32_t> reads;
};

class RecordingBlock : public DSizedMemoryBlock {
 public:
  int64_t Write(const void* data, uint32_t count) override {
    writes.push_back(count);
    return DSizedMemoryBlock::Write(data, count);
  }
  std::vector<uint32_t> writes;
};

}  // namespace flate_fuzz
