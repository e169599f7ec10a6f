// DFileStream: a buffered stream over a POSIX descriptor.
//
// One 64 KiB window of the file is held in m_buffer: [m_bufferStart,
// m_bufferStart + m_bufferLength) are valid bytes, of which the range
// [m_dirtyBegin, m_dirtyEnd) still has to be written. Seekable files are
// accessed with pread/pwrite at m_origin + the logical position: m_origin is
// where an adopted descriptor stood (standard input or output redirected
// from or to a file another program has already read or written), 0 for a
// file opened here. Closing an adopted descriptor leaves its offset after
// what the stream wrote (or read), as sequential I/O would. Pipes and files
// open for appending are written sequentially. A one-byte write is a copy
// into the window, not a system call.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "morvane/dsio.h"

namespace {
constexpr uint32_t kBufferSize = 64 * 1024;
constexpr uint32_t kDirectBlock = 1024 * 1024;

// False with errno set (EIO for a file that ended early).
bool ReadAt(int fd, uint8_t* out, size_t count, int64_t offset) {
  while (count) {
    ssize_t got = pread(fd, out, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = EIO;
    if (got <= 0) return false;
    out += got;
    count -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool WriteAt(int fd, bool seekable, const uint8_t* data, size_t count, int64_t offset) {
  while (count) {
    ssize_t put = seekable ? pwrite(fd, data, count, offset) : write(fd, data, count);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = ENOSPC;
    if (put <= 0) return false;
    data += put;
    count -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}
}  // namespace

DFileStream::DFileStream() = default;

DFileStream::~DFileStream() { Close(); }

int32_t DFileStream::Open(const char* path, Access access) {
  Close();
  int flags = O_CLOEXEC;
  if (access == kRead) flags |= O_RDONLY;
  else if (access == kWrite) flags |= O_WRONLY | O_CREAT | O_TRUNC;
  else flags |= O_RDWR | O_CREAT;
  int fd = ::open(path, flags, 0644);
  if (fd < 0) return DS_E_IO;
  int32_t r = Attach(fd, access, true);
  if (r < 0) ::close(fd);
  return r;
}

int32_t DFileStream::Attach(int fd, Access access, bool own) {
  Close();
  struct stat st;
  if (fstat(fd, &st) != 0) return DS_E_IO;
  bool seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  // Every write to a file open for appending lands at its end, whatever the
  // offset: such a file is written sequentially, like a pipe.
  const int flags = fcntl(fd, F_GETFL);
  if ((access & kWrite) && flags >= 0 && (flags & O_APPEND)) seekable = false;
  if (!seekable && (access & kRead)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    return DS_E_NOT_SUPPORTED;
  }
  int64_t origin = 0;
  if (seekable) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at > 0) origin = static_cast<int64_t>(at);
  }
  m_fd = fd;
  m_own = own;
  m_seekable = seekable;
  m_access = access;
  m_origin = origin;
  m_position = 0;
  m_writtenEnd = 0;
  m_systemError = 0;
  m_fileSize = seekable ? std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - origin) : 0;
  m_bufferStart = 0;
  m_bufferLength = 0;
  m_dirtyBegin = m_dirtyEnd = 0;
  m_error = 0;
  return 0;
}

bool DFileStream::Prepare() {
  if (m_buffer) return true;
  m_buffer = static_cast<uint8_t*>(MKallocI(kBufferSize, 255));
  return m_buffer != nullptr;
}

DSResult DFileStream::FlushBuffer() {
  if (m_dirtyEnd > m_dirtyBegin) {
    if (!WriteAt(m_fd, m_seekable, m_buffer + m_dirtyBegin, m_dirtyEnd - m_dirtyBegin,
                 m_origin + m_bufferStart + m_dirtyBegin))
      Failed(DS_E_IO);
    m_dirtyBegin = m_dirtyEnd = 0;
  }
  if (!m_seekable) {
    // A pipe's bytes are gone once written: the window restarts here.
    m_bufferStart = m_position;
    m_bufferLength = 0;
  }
  return m_error;
}

int32_t DFileStream::Flush() {
  if (m_fd < 0) return DS_E_CLOSED;
  return FlushBuffer();
}

void DFileStream::Failed(DSResult code) {
  if (!m_systemError) m_systemError = errno ? errno : EIO;
  if (!m_error) m_error = code;
}

int32_t DFileStream::Close() {
  int32_t r = 0;
  if (m_fd >= 0) {
    r = FlushBuffer();
    if (m_own) {
      if (::close(m_fd) != 0 && r == 0) {
        Failed(DS_E_IO);
        r = DS_E_IO;
      }
    } else if (m_seekable) {
      // Whoever uses the descriptor next goes on after this stream's bytes.
      const int64_t end = (m_access & kWrite) ? m_writtenEnd : m_position;
      lseek(m_fd, static_cast<off_t>(m_origin + end), SEEK_SET);
    }
  }
  m_fd = -1;
  MKfree(m_buffer);
  m_buffer = nullptr;
  MKfree(m_window);
  m_window = nullptr;
  m_windowCapacity = 0;
  m_bufferLength = 0;
  m_dirtyBegin = m_dirtyEnd = 0;
  return r;
}

int64_t DFileStream::Seek(int32_t origin, int64_t offset) {
  if (m_fd < 0) return DSMakeResult(DS_E_CLOSED, 0);
  int64_t base;
  switch (origin) {
    case DS_SEEK_SET: base = 0; break;
    case DS_SEEK_CUR: base = m_position; break;
    case DS_SEEK_END: base = m_fileSize; break;
    default: return DSMakeResult(DS_E_SEEK, 0);
  }
  if (offset > 0 && base > INT64_MAX - offset) return DSMakeResult(DS_E_SEEK, 0);
  int64_t target = base + offset;
  if (target < 0) return DSMakeResult(DS_E_SEEK, 0);
  if (!m_seekable && target != m_position) return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  m_position = target;
  return 0;
}

int64_t DFileStream::Read(void* buffer, uint32_t count) {
  if (m_fd < 0) return DSMakeResult(DS_E_CLOSED, 0);
  if (!(m_access & kRead)) return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  int64_t remaining = std::max<int64_t>(0, m_fileSize - m_position);
  if (count > remaining) return DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(remaining));
  if (!Prepare()) return DSMakeResult(DS_E_NO_MEMORY, 0);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t left = count;
  while (left) {
    int64_t inWindow = m_position - m_bufferStart;
    if (inWindow >= 0 && inWindow < m_bufferLength) {
      uint32_t n = std::min<uint32_t>(left, m_bufferLength - static_cast<uint32_t>(inWindow));
      std::memcpy(out, m_buffer + inWindow, n);
      out += n;
      left -= n;
      m_position += n;
      continue;
    }
    if (FlushBuffer() < 0) return DSMakeResult(m_error, 0);
    if (left >= kBufferSize) {
      // Large reads bypass the window.
      if (!ReadAt(m_fd, out, left, m_origin + m_position)) {
        if (!m_systemError) m_systemError = errno;
        return DSMakeResult(DS_E_IO, 0);
      }
      m_position += left;
      break;
    }
    uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kBufferSize, m_fileSize - m_position));
    if (!ReadAt(m_fd, m_buffer, want, m_origin + m_position)) {
      if (!m_systemError) m_systemError = errno;
      return DSMakeResult(DS_E_IO, 0);
    }
    m_bufferStart = m_position;
    m_bufferLength = want;
  }
  return DSValue(count);
}

int64_t DFileStream::Write(const void* data, uint32_t count) {
  // Fast path: small writes that continue the dirty run inside the window.
  if (m_dirtyEnd > m_dirtyBegin && m_position == m_bufferStart + m_dirtyEnd &&
      count <= kBufferSize - m_dirtyEnd) {
    uint8_t* at = m_buffer + m_dirtyEnd;
    if (count == 1) *at = *static_cast<const uint8_t*>(data);
    else std::memcpy(at, data, count);
    m_dirtyEnd += count;
    m_position += count;
    if (m_dirtyEnd > m_bufferLength) m_bufferLength = m_dirtyEnd;
    if (m_position > m_fileSize) m_fileSize = m_position;
    if (m_position > m_writtenEnd) m_writtenEnd = m_position;
    return DSValue(count);
  }
  if (m_fd < 0) return DSMakeResult(DS_E_CLOSED, 0);
  if (!(m_access & kWrite)) return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  if (m_error) return DSMakeResult(m_error, 0);
  if (!Prepare()) return DSMakeResult(DS_E_NO_MEMORY, 0);
  auto* in = static_cast<const uint8_t*>(data);
  uint32_t left = count;
  while (left) {
    int64_t inWindow = m_position - m_bufferStart;
    if (inWindow >= 0 && inWindow <= m_bufferLength && inWindow < kBufferSize) {
      auto at = static_cast<uint32_t>(inWindow);
      uint32_t n = std::min<uint32_t>(left, kBufferSize - at);
      std::memcpy(m_buffer + at, in, n);
      if (m_dirtyEnd == m_dirtyBegin) {
        m_dirtyBegin = at;
        m_dirtyEnd = at + n;
      } else {
        m_dirtyBegin = std::min(m_dirtyBegin, at);
        m_dirtyEnd = std::max(m_dirtyEnd, at + n);
      }
      m_bufferLength = std::max(m_bufferLength, at + n);
      in += n;
      left -= n;
      m_position += n;
      m_fileSize = std::max(m_fileSize, m_position);
      m_writtenEnd = std::max(m_writtenEnd, m_position);
      continue;
    }
    if (FlushBuffer() < 0) return DSMakeResult(m_error, 0);
    if (left >= kBufferSize) {
      if (!WriteAt(m_fd, m_seekable, in, left, m_origin + m_position)) {
        Failed(DS_E_IO);
        return DSMakeResult(m_error, 0);
      }
      // The window may hold an older copy of these bytes.
      if (m_position < m_bufferStart + m_bufferLength && m_position + left > m_bufferStart)
        m_bufferLength = 0;
      m_position += left;
      m_fileSize = std::max(m_fileSize, m_position);
      m_writtenEnd = std::max(m_writtenEnd, m_position);
      if (!m_seekable) m_bufferStart = m_position;
      break;
    }
    m_bufferStart = m_position;
    m_bufferLength = 0;
  }
  return DSValue(count);
}

const uint8_t* DFileStream::DirectAccess(int32_t origin, int64_t offset, uint32_t count,
                                         int64_t* status) {
  int64_t dummy;
  if (!status) status = &dummy;
  if (m_fd < 0 || !(m_access & kRead) || !m_seekable) {
    *status = DSMakeResult(m_fd < 0 ? DS_E_CLOSED : DS_E_NOT_SUPPORTED, 0);
    return nullptr;
  }
  if (origin != DS_SEEK_SET && origin != DS_SEEK_CUR) {
    *status = DSMakeResult(DS_E_SEEK, 0);
    return nullptr;
  }
  int64_t seek = Seek(origin, offset);
  if (DSFailed(seek)) {
    *status = seek;
    return nullptr;
  }
  if (count > kDirectBlock) {
    *status = DSMakeResult(DS_E_NOT_SUPPORTED, 0);
    return nullptr;
  }
  int64_t remaining = std::max<int64_t>(0, m_fileSize - m_position);
  if (count > remaining) {
    *status = DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(remaining));
    return nullptr;
  }
  *status = 0;
  int64_t inWindow = m_position - m_bufferStart;
  if (m_buffer && inWindow >= 0 && inWindow + count <= m_bufferLength) return m_buffer + inWindow;
  if (FlushBuffer() < 0) {
    *status = DSMakeResult(m_error, 0);
    return nullptr;
  }
  if (count > m_windowCapacity) {
    void* grown = MKreallocI(m_window, count, 255);
    if (!grown) {
      *status = DSMakeResult(DS_E_NO_MEMORY, 0);
      return nullptr;
    }
    m_window = static_cast<uint8_t*>(grown);
    m_windowCapacity = count;
  }
  if (count && !ReadAt(m_fd, m_window, count, m_origin + m_position)) {
    if (!m_systemError) m_systemError = errno;
    *status = DSMakeResult(DS_E_IO, 0);
    return nullptr;
  }
  return m_window;
}

int64_t DFileStream::SetSize(int64_t size) {
  if (m_fd < 0) return DSMakeResult(DS_E_CLOSED, 0);
  if (!m_seekable || !(m_access & kWrite) || size < 0) return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  if (FlushBuffer() < 0) return DSMakeResult(m_error, 0);
  if (ftruncate(m_fd, m_origin + size) != 0) {
    if (!m_systemError) m_systemError = errno;
    return DSMakeResult(DS_E_IO, 0);
  }
  m_fileSize = size;
  m_writtenEnd = std::min(m_writtenEnd, size);
  if (m_bufferStart + m_bufferLength > size)
    m_bufferLength = static_cast<uint32_t>(std::max<int64_t>(0, size - m_bufferStart));
  return 0;
}

uint32_t DFileStream::DirectBlockSize() {
  return (m_fd >= 0 && m_seekable && (m_access & kRead)) ? kDirectBlock : 0;
}

int64_t DFileStream::CurrentPosition() {
  if (m_fd < 0) return DSMakeResult(DS_E_CLOSED, 0);
  return m_position;
}

int64_t DFileStream::DataSize() {
  if (m_fd < 0) return DSMakeResult(DS_E_CLOSED, 0);
  return m_fileSize;
}

namespace morvane {

int32_t ReadAll(int fd, DSizedMemoryBlock* block) {
  block->Clear();
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DS_E_IO;
    if (got == 0) break;
    if (DSFailed(block->Write(chunk, static_cast<uint32_t>(got)))) return DS_E_NO_MEMORY;
  }
  block->Seek(DS_SEEK_SET, 0);
  return 0;
}

}  // namespace morvane
