// OUT on the command line: written to a temporary file beside the target
// and put in place only when the run succeeds, so that a failed run
// destroys nothing; every write error is a failure with the system's reason.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cli.h"

namespace ombrel_cli {

namespace {

// The temporary file of the run, removed when a signal ends the process
// (the handler may only use what is async-signal-safe: unlink and raise).
char g_pending[PATH_MAX + 64];

void RemovePendingAndDie(int signal) {
  if (g_pending[0]) unlink(g_pending);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void WatchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

// Names that stand for a descriptor of this process, and are written
// directly: replacing what they resolve to would pull the file away from
// under the descriptor.
bool NamesADescriptor(const std::string& name) {
  return name == "/dev/stderr" || name.compare(0, 8, "/dev/fd/") == 0 ||
         name.compare(0, 6, "/proc/") == 0;
}

std::string Reason(int error) { return strerror(error ? error : EIO); }

}  // namespace

OutputFile::~OutputFile() {
  m_stream.Close();
  if (!m_temporary.empty()) {
    unlink(m_temporary.c_str());
    g_pending[0] = 0;
  }
}

bool OutputFile::Open(const std::string& name) {
  // /dev/stdout is standard output itself (opening it again would truncate
  // a redirected file and start at its beginning).
  if (name == "-" || name == "/dev/stdout") {
    m_description = "standard output";
    if (m_stream.Attach(1, DFileStream::kWrite, false) == 0) return true;
    ReportError("cannot write standard output: " + Reason(errno));
    return false;
  }
  m_description = name;
  struct stat st;
  const bool exists = stat(name.c_str(), &st) == 0;
  if ((exists && !S_ISREG(st.st_mode)) || NamesADescriptor(name)) {
    if (m_stream.Open(name.c_str(), DFileStream::kWrite) == 0) return true;
    ReportError("cannot open " + name + " for writing: " + Reason(errno));
    return false;
  }
  std::string target = name;
  if (exists) {
    // The file a symbolic link names is the one replaced; the link stays.
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved)) target = resolved;
    // Renaming would get past a file's own read-only mode: refuse as
    // opening it would.
    if (access(target.c_str(), W_OK) != 0) {
      ReportError("cannot open " + name + " for writing: " + Reason(errno));
      return false;
    }
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = (slash == std::string::npos ? "" : folder) + "." + base + ".ombrel-XXXXXX";
  if (temporary.size() >= sizeof g_pending) {
    ReportError("cannot open " + name + " for writing: " + Reason(ENAMETOOLONG));
    return false;
  }
  WatchSignals();
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A writable file in a folder we may not write: the output is held in
    // a temporary file elsewhere and copied over the target at the end.
    m_spool = OpenTemporary();
    if (!m_spool) return false;
    m_target = target;
    return true;
  }
  if (fd < 0) {
    ReportError("cannot open " + name + " for writing (a temporary file in " + folder +
                " is needed): " + Reason(errno));
    return false;
  }
  std::memcpy(g_pending, temporary.c_str(), temporary.size() + 1);
  m_temporary = temporary;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  if (m_stream.Attach(fd, DFileStream::kWrite, true) != 0) {
    ReportError("cannot open " + name + " for writing: " + Reason(errno));
    close(fd);
    return false;
  }
  m_target = target;
  return true;
}

int OutputFile::Finish(int status) {
  if (m_spool) return FinishCopy(status);
  m_stream.Close();
  if (m_stream.SystemError()) {
    ReportError("cannot write " + m_description + ": " + Reason(m_stream.SystemError()));
    status = kExitFailure;
  }
  if (m_temporary.empty()) return status;
  const bool keep = status == kExitOk || status == kExitWarning;
  if (keep && rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    ReportError("cannot replace " + m_description + ": " + Reason(errno));
    status = kExitFailure;
  }
  if (status != kExitOk && status != kExitWarning) unlink(m_temporary.c_str());
  m_temporary.clear();
  g_pending[0] = 0;
  return status;
}

int OutputFile::FinishCopy(int status) {
  if (m_spool->Flush() < 0 || m_spool->SystemError()) {
    ReportError("cannot write the temporary file for " + m_description + ": " +
                Reason(m_spool->SystemError()));
    status = kExitFailure;
  }
  if (status != kExitOk && status != kExitWarning) return status;
  const int64_t size = m_spool->GetDataSize();
  DFileStream target;
  ToolBlock piece(1u << 20);
  if (!piece || DSFailed(m_spool->Seek(DS_SEEK_SET, 0)) ||
      target.Open(m_target.c_str(), DFileStream::kWrite) != 0) {
    ReportError("cannot open " + m_description + " for writing: " + Reason(errno));
    return kExitFailure;
  }
  for (int64_t done = 0; done < size;) {
    const int64_t got = ReadSome(m_spool.get(), piece.data(), static_cast<uint32_t>(piece.size()));
    if (got <= 0 || DSFailed(target.Write(piece.data(), static_cast<uint32_t>(got)))) break;
    done += got;
  }
  target.Close();
  const int error = target.SystemError() ? target.SystemError() : m_spool->SystemError();
  if (error) {
    ReportError("cannot write " + m_description + ": " + Reason(error));
    return kExitFailure;
  }
  return status;
}

int FinishStandardOutput(int status) {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return status;
  ReportError("cannot write standard output: " + Reason(errno));
  return kExitFailure;
}

}  // namespace ombrel_cli
