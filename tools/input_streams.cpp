// The tool's input streams: the forward-only pipe reader, the sample view
// encoders read their rows through, spooling a pipe to a temporary file for
// the stream functions that need a length or random access.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cli.h"
#include "ombrel/stream_read.h"

namespace ombrel_cli {

namespace {

constexpr uint64_t kPipeBuffer = 1u << 20;  // bytes a pipe read may fetch ahead
constexpr uint32_t kSpoolPiece = 1u << 20;

}  // namespace

ToolBlock::ToolBlock(size_t size)
    : m_data(static_cast<uint8_t*>(MKallocI(size ? size : 1, 255))), m_size(m_data ? size : 0) {}
ToolBlock::~ToolBlock() {
  if (m_data) MKfree(m_data);
}

ForwardStream::~ForwardStream() {
  if (m_data) MKfree(m_data);
  if (m_own) close(m_fd);
}

std::unique_ptr<DSIO> OpenInput(const std::string& name) {
  // /dev/stdin is standard input itself: opening it again would start a
  // redirected file at its beginning instead of where it stands.
  if (name == "-" || name == "/dev/stdin") {
    auto file = std::make_unique<DFileStream>();
    if (file->Attach(0, DFileStream::kRead, false) == 0) return file;
    return std::make_unique<ForwardStream>(0, false);
  }
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ReportError("cannot open " + name + ": " + strerror(errno));
    return nullptr;
  }
  struct stat st;
  const int problem = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (problem) {
    ReportError("cannot read " + name + ": " + strerror(problem));
    close(fd);
    return nullptr;
  }
  // Files (and block devices) give random access; a pipe, a FIFO, a
  // process substitution or a character device is read forward.
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    auto file = std::make_unique<DFileStream>();
    if (file->Attach(fd, DFileStream::kRead, true) == 0) return file;
    ReportError("cannot read " + name + ": " + strerror(errno));
    close(fd);
    return nullptr;
  }
  return std::make_unique<ForwardStream>(fd, true);
}

bool ForwardStream::Fill(uint64_t count) {
  if (m_base + m_length >= m_position + count) return true;
  if (m_position + count - m_base > m_capacity) {
    // Bytes before the position go only now, when the buffer is full: until
    // then a seek back (to re-read a header) is still served.
    const uint64_t drop = m_position - m_base;
    memmove(m_data, m_data + drop, m_length - drop);
    m_length -= drop;
    m_base = m_position;
    if (count > m_capacity) {
      const uint64_t capacity = count > kPipeBuffer ? count : kPipeBuffer;
      void* grown = MKreallocI(m_data, capacity, 255);
      if (!grown) return false;
      m_data = static_cast<uint8_t*>(grown);
      m_capacity = capacity;
    }
  }
  while (!m_ended && m_base + m_length < m_position + count) {
    const ssize_t n = read(m_fd, m_data + m_length, m_capacity - m_length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) m_ended = true;
    m_length += static_cast<uint64_t>(n);
  }
  return true;
}

int64_t ForwardStream::Seek(int32_t origin, int64_t offset) {
  int64_t target;
  if (origin == DS_SEEK_SET) target = offset;
  else if (origin == DS_SEEK_CUR) target = static_cast<int64_t>(m_position) + offset;
  else return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  if (target < static_cast<int64_t>(m_base)) return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  // Forward: skip through the pipe a buffer at a time.
  while (static_cast<uint64_t>(target) > m_base + m_length) {
    if (m_ended) return DSMakeResult(DS_E_SEEK, 0);
    m_position = m_base + m_length;
    const uint64_t step = static_cast<uint64_t>(target) - m_position;
    if (!Fill(step < kPipeBuffer ? step : kPipeBuffer)) return DSMakeResult(DS_E_IO, 0);
  }
  m_position = static_cast<uint64_t>(target);
  return 0;
}

int64_t ForwardStream::Read(void* buffer, uint32_t count) {
  if (!m_data) {
    m_data = static_cast<uint8_t*>(MKallocI(kPipeBuffer, 255));
    if (!m_data) return DSMakeResult(DS_E_NO_MEMORY, 0);
    m_capacity = kPipeBuffer;
  }
  if (!Fill(count)) return DSMakeResult(DS_E_IO, 0);
  const uint64_t available = m_base + m_length - m_position;
  if (available < count) return DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(available));
  memcpy(buffer, m_data + (m_position - m_base), count);
  m_position += count;
  return DSValue(count);
}

int64_t ForwardStream::Write(const void*, uint32_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

int64_t ForwardStream::DataSize() {
  if (!m_ended) return DSMakeResult(DS_E_NOT_SUPPORTED, 0);
  return static_cast<int64_t>(m_base + m_length);
}

int64_t SampleView::Seek(int32_t origin, int64_t offset) {
  const int64_t target = origin == DS_SEEK_SET ? offset
                         : origin == DS_SEEK_CUR ? m_position + offset
                                                 : m_length + offset;
  if (target < 0 || target > m_length) return DSMakeResult(DS_E_SEEK, 0);
  const int64_t r = m_inner->Seek(DS_SEEK_SET, m_offset + target);
  if (!DSFailed(r)) m_position = target;
  return r;
}

int64_t SampleView::Read(void* buffer, uint32_t count) {
  if (static_cast<uint64_t>(m_length - m_position) < count)
    return DSMakeResult(DS_E_END_OF_DATA, static_cast<uint32_t>(m_length - m_position));
  const int64_t r = m_inner->Read(buffer, count);
  if (DSFailed(r)) {
    m_short = true;
    return r;
  }
  m_position += count;
  if (m_invert) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
  }
  return r;
}

int64_t SampleView::Write(const void*, uint32_t) { return DSMakeResult(DS_E_NOT_SUPPORTED, 0); }

int64_t ReadSome(DSIO* in, void* buffer, uint32_t count) {
  const ombrel::PieceRead piece =
      ombrel::ReadPiece(in, buffer, count, ombrel::ReadRule::kTakeRemaining);
  if (piece.code < 0 && piece.code != ombrel::kEndOfData) return piece.code;
  return piece.got;
}

std::unique_ptr<DFileStream> OpenTemporary() {
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ombrel-spool-XXXXXX";
  int fd = mkstemp(&path[0]);
  if (fd < 0) {
    ReportError("cannot create a temporary file in " + path.substr(0, path.rfind('/')) + ": " +
                strerror(errno));
    return nullptr;
  }
  unlink(path.c_str());
  auto file = std::make_unique<DFileStream>();
  if (file->Attach(fd, DFileStream::kReadWrite, true) < 0) {
    close(fd);
    ReportError("cannot use a temporary file");
    return nullptr;
  }
  return file;
}

bool SizeInput(Invocation& call) {
  if (call.inputSize >= 0) return true;
  std::unique_ptr<DFileStream> spool = OpenTemporary();
  if (!spool) return false;
  ToolBlock piece(kSpoolPiece);
  if (!piece) {
    ReportError("out of memory");
    return false;
  }
  // Whatever a handler already read stays in the pipe stream's buffer.
  if (DSFailed(call.in->Seek(DS_SEEK_SET, 0))) {
    ReportError("cannot reread " + call.inputName);
    return false;
  }
  int64_t total = 0;
  for (;;) {
    const int64_t got = ReadSome(call.in, piece.data(), kSpoolPiece);
    if (got < 0) {
      ReportError("cannot read " + (call.inputName == "-" ? std::string("standard input")
                                                          : call.inputName) +
                  ": " + strerror(errno));
      return false;
    }
    if (got && DSFailed(spool->Write(piece.data(), static_cast<uint32_t>(got)))) {
      ReportError(std::string("cannot write the temporary file: ") + strerror(errno));
      return false;
    }
    total += got;
    if (got < kSpoolPiece) break;
  }
  if (DSFailed(spool->Seek(DS_SEEK_SET, 0))) {
    ReportError("cannot reread the temporary file");
    return false;
  }
  call.in = spool.get();
  call.inputSize = total;
  call.spool = std::move(spool);
  return true;
}

}  // namespace ombrel_cli
