// DSIO: the host's abstract seekable byte stream, and its concrete streams.
//
// Every operation returns a 64-bit result (see result.h). Reads are exact:
// a read that asks for more bytes than remain transfers nothing, leaves the
// position where it was and answers DS_E_END_OF_DATA with the number of
// remaining bytes in the low half; callers then read again asking for
// exactly that many. Direct access follows the same rule.
#pragma once

#include <cstdint>

#include "morvane/export.h"
#include "morvane/memory.h"
#include "morvane/result.h"

enum DSSeekOrigin : int32_t { DS_SEEK_SET = 0, DS_SEEK_CUR = 1, DS_SEEK_END = 2 };

class MORVANE_API DSIO : public morvane::HostAllocated {
 public:
  DSIO() = default;
  DSIO(const DSIO&) = default;
  DSIO& operator=(const DSIO&) = default;
  virtual ~DSIO();

  // Moves the position; the result's low half is not used.
  virtual int64_t Seek(int32_t origin, int64_t offset) = 0;
  // Reads exactly count bytes (see above); low half = bytes transferred.
  virtual int64_t Read(void* buffer, uint32_t count) = 0;
  // Writes count bytes at the position; low half = bytes written.
  virtual int64_t Write(const void* data, uint32_t count) = 0;
  // Moves to the given place (origin 0 or 1) and returns a pointer to count
  // readable bytes there, valid until the next operation on the stream; or
  // null with *status set (DS_E_END_OF_DATA: low half = bytes available).
  // The position stays at the start of the window.
  virtual const uint8_t* DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                                      int64_t* status);
  // Sets the data size (grows with zero bytes or truncates).
  virtual int64_t SetSize(int64_t size);
  // Gives back memory the stream holds beyond its data; no data changes.
  virtual int64_t Collapse();
  // Largest count DirectAccess accepts at once; 0 = no direct access.
  virtual uint32_t DirectBlockSize();

  // Current position and data size; a negative high half is a failure code.
  int64_t GetCurPos() { return CurrentPosition(); }
  int64_t GetDataSize() { return DataSize(); }

 protected:
  virtual int64_t CurrentPosition() = 0;
  virtual int64_t DataSize() = 0;
};

// The host's growable memory-backed stream. Copies are deep.
class MORVANE_API DSizedMemoryBlock : public DSIO {
 public:
  DSizedMemoryBlock();
  DSizedMemoryBlock(const DSizedMemoryBlock& other);
  DSizedMemoryBlock& operator=(const DSizedMemoryBlock& other);
  ~DSizedMemoryBlock() override;

  // Empties the block and reserves `capacity` bytes. `flags` is reserved (0).
  // Result: 0, or DS_E_NO_MEMORY (the block is then empty with no memory).
  int32_t Create(uint32_t flags, int32_t capacity);
  // Replaces the contents with a copy of the bytes; position 0.
  int32_t Assign(const void* data, uint64_t size);
  // Releases the memory; size and position become 0.
  void Clear();

  uint8_t* Data() { return m_data; }
  const uint8_t* Data() const { return m_data; }
  uint64_t Size() const { return m_size; }

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;
  const uint8_t* DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                              int64_t* status) override;
  int64_t SetSize(int64_t size) override;
  int64_t Collapse() override;
  uint32_t DirectBlockSize() override;

  // Public as in the host: the data pointer is read directly by its users.
  uint8_t* m_data = nullptr;
  uint64_t m_size = 0;
  uint64_t m_capacity = 0;
  uint64_t m_position = 0;

 protected:
  int64_t CurrentPosition() override;
  int64_t DataSize() override;

 private:
  bool Reserve(uint64_t needed);
};

// A buffered stream over a POSIX file descriptor. Seekable files get
// positioning, direct access (windows of up to 1 MiB) and SetSize. Pipes and
// terminals can only be written, sequentially: read them with
// morvane::ReadAll, since exact reads need to know what remains.
class MORVANE_API DFileStream : public DSIO {
 public:
  enum Access : int32_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

  DFileStream();
  ~DFileStream() override;
  DFileStream(const DFileStream&) = delete;
  DFileStream& operator=(const DFileStream&) = delete;

  // Opens a file. kWrite creates or truncates; kReadWrite creates if missing.
  // Result: 0 or DS_E_IO (errno tells why).
  int32_t Open(const char* path, Access access);
  // Adopts a descriptor (for example 0 or 1). The stream's data start where
  // the descriptor stands (position 0 is its current offset), and closing the
  // stream leaves the offset after what was written (or read), so programs
  // sharing the descriptor take turns as with sequential I/O. A descriptor
  // open for appending is written sequentially. The stream does not close it
  // unless `own` is true. Reading needs a regular file or a block device:
  // DS_E_NOT_SUPPORTED otherwise (errno ESPIPE, or EISDIR for a directory).
  int32_t Attach(int fd, Access access, bool own);
  // Writes buffered bytes out; 0 or a code.
  int32_t Flush();
  // Flushes and closes; 0 or the first failure seen.
  int32_t Close();
  bool IsOpen() const { return m_fd >= 0; }
  bool IsSeekable() const { return m_seekable; }
  // The system's error number (errno) of the first read or write that
  // failed, 0 while none has.
  int SystemError() const { return m_systemError; }

  int64_t Seek(int32_t origin, int64_t offset) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* data, uint32_t count) override;
  const uint8_t* DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                              int64_t* status) override;
  int64_t SetSize(int64_t size) override;
  uint32_t DirectBlockSize() override;

 protected:
  int64_t CurrentPosition() override;
  int64_t DataSize() override;

 private:
  bool Prepare();
  DSResult FlushBuffer();
  // Records a failed write (errno tells why); later writes report `code`.
  void Failed(DSResult code);

  int m_fd = -1;
  bool m_own = false;
  bool m_seekable = false;
  Access m_access = kRead;
  int64_t m_origin = 0;        // descriptor offset of logical position 0
  int64_t m_position = 0;      // logical position
  int64_t m_writtenEnd = 0;    // end of the bytes written so far
  int64_t m_fileSize = 0;      // size of the file including buffered bytes
  uint8_t* m_buffer = nullptr; // one window of the file, kBufferSize bytes
  int64_t m_bufferStart = 0;   // file offset of m_buffer[0]
  uint32_t m_bufferLength = 0; // valid bytes in m_buffer
  uint32_t m_dirtyBegin = 0;   // [m_dirtyBegin, m_dirtyEnd) must be written
  uint32_t m_dirtyEnd = 0;
  uint8_t* m_window = nullptr; // direct-access window
  uint32_t m_windowCapacity = 0;
  DSResult m_error = 0;        // first failure of a deferred write
  int m_systemError = 0;       // errno of the first failed read or write
};

namespace morvane {
// Reads a whole descriptor (for example standard input) into a memory block.
MORVANE_API int32_t ReadAll(int fd, DSizedMemoryBlock* block);
}  // namespace morvane
