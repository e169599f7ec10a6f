// Host runtime services besides streams and memory: strings, frame buffers,
// progress callbacks, the OS version record and the error-facility registry.
#pragma once

#include <cstdint>
#include <string>

#include "morvane/export.h"
#include "morvane/memory.h"

// The host's string: text pointer, length, growth step and capacity, in that
// order. The text is NUL-terminated when not null and lives in host memory.
class MORVANE_API DString {
 public:
  DString();
  DString(const DString& other);
  DString& operator=(const DString& other);
  ~DString();

  int32_t Append(const char* text, uint32_t length);  // 0 or DS_E_NO_MEMORY
  const char* c_str() const { return m_text ? m_text : ""; }

  char* m_text;
  uint32_t m_length;
  uint32_t m_growBy;
  uint32_t m_capacity;
};

// One locked row of a frame buffer.
struct DBitsData {
  uint8_t* m_bits = nullptr;  // the row's pixels
  int32_t m_row = -1;
  int32_t m_mode = 0;
  uint32_t m_length = 0;      // bytes in the row
};

// A row-addressed image target.
class MORVANE_API DFrameBuffer : public morvane::HostAllocated {
 public:
  DFrameBuffer();
  virtual ~DFrameBuffer();

  // Announces that whole stored rows will be copied straight into the rows
  // (called with 1). The result is the frame buffer's own.
  virtual int32_t PrepareDirectRows(int32_t enable);
  // Releases a row locked by LockRow.
  virtual int32_t ReleaseRow(DBitsData* data);
  // Locks one row for access (mode 2 = write) and fills `data`; returns the
  // row's pixels, or null with *status set to a failure.
  virtual uint8_t* LockRow(int32_t row, int32_t mode, DBitsData* data, int64_t* status);

  int32_t UnlockRow(DBitsData* data) { return ReleaseRow(data); }

  // Read directly by the decoders.
  uint32_t m_width = 0;         // pixels
  uint32_t m_bitsPerPixel = 0;
  uint32_t m_height = 0;
};

// A frame buffer over host memory; rows are (width * bpp + 31) / 32 * 4
// bytes, zero-filled at creation. It counts locks so tests can check
// that every locked row was released.
class MORVANE_API DMemoryFrameBuffer : public DFrameBuffer {
 public:
  DMemoryFrameBuffer();
  ~DMemoryFrameBuffer() override;
  DMemoryFrameBuffer(const DMemoryFrameBuffer&) = delete;
  DMemoryFrameBuffer& operator=(const DMemoryFrameBuffer&) = delete;

  int32_t Create(uint32_t width, uint32_t height, uint32_t bitsPerPixel);  // 0 or DS_E_NO_MEMORY
  uint8_t* Row(uint32_t row) { return m_pixels + static_cast<uint64_t>(row) * m_stride; }
  uint32_t Stride() const { return m_stride; }
  uint8_t* Pixels() { return m_pixels; }

  int32_t PrepareDirectRows(int32_t enable) override;
  int32_t ReleaseRow(DBitsData* data) override;
  uint8_t* LockRow(int32_t row, int32_t mode, DBitsData* data, int64_t* status) override;

  int32_t m_locked = 0;         // rows locked and not yet released
  int32_t m_lockCalls = 0;
  int32_t m_prepareCalls = 0;

 private:
  uint8_t* m_pixels = nullptr;
  uint32_t m_stride = 0;
};

// Progress notification.
class MORVANE_API DCallback {
 public:
  virtual ~DCallback();
  virtual int32_t Tick(uint32_t count);  // the default does nothing, returns 0
};

// The operating-system version record.
struct DSOSVersion {
  uint32_t m_platformId;  // 1 = Windows 9x, 2 = NT family; this runtime says 2
  uint32_t m_majorVersion;
  uint32_t m_minorVersion;
};
MORVANE_API extern DSOSVersion os_ver;

// Error facilities.
struct DSErrorDescription {
  int32_t m_code;
  const char* m_text;
};
MORVANE_API int32_t RegisterFacilityErrorInfo(int32_t facility, const DSErrorDescription* table,
                                              int32_t count, const char* name);
MORVANE_API int32_t UnRegisterFacilityErrorInfo(int32_t facility);

namespace morvane {
// What the registry knows of a facility.
struct FacilityRecord {
  bool registered = false;
  std::string name;
  int32_t descriptions = 0;
  int32_t registerCalls = 0;    // every call, since the process started
  int32_t unregisterCalls = 0;
};
MORVANE_API FacilityRecord GetFacilityRecord(int32_t facility);
}  // namespace morvane
