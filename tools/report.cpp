// How the tool tells what happened: failures and warnings of the library's
// result codes, its own errors, and the damage the decoders met.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cli.h"
#include "ombrel/frame.h"

namespace ombrel_cli {

namespace {

// What the debug sink has seen. The sink may be called from a decoder's
// threads, hence the lock.
struct DamageLog {
  std::mutex lock;
  uint64_t places = 0;
  std::string first;  // the first message, without the prefix
};

DamageLog& Damage() {
  static DamageLog log;
  return log;
}

// The library does not write its messages anywhere once a sink is set; the
// tool keeps them on stderr when asked, as without a sink.
bool DebugRequested() {
  const char* value = std::getenv("OMBREL_DEBUG");
  return value && std::strcmp(value, "1") == 0;
}

void CountDamage(const char* text, void* user) {
  DamageLog& log = *static_cast<DamageLog*>(user);
  const size_t prefix = sizeof ombrel::kDamagePrefix - 1;
  if (std::strncmp(text, ombrel::kDamagePrefix, prefix) == 0) {
    std::lock_guard<std::mutex> hold(log.lock);
    if (log.places++ == 0) log.first = text + prefix;
  }
  if (DebugRequested()) std::fprintf(stderr, "%s\n", text);
}

}  // namespace

void StartCountingDamage() { SetDebugSink(CountDamage, &Damage()); }

void ReportCountedDamage() {
  SetDebugSink(nullptr, nullptr);
  DamageLog& log = Damage();
  if (log.places == 0) return;
  std::fprintf(stderr, "ombrel: warning: damaged data (%llu place%s; first: %s)\n",
               static_cast<unsigned long long>(log.places), log.places == 1 ? "" : "s",
               log.first.c_str());
}

void ReportError(const std::string& message) { fprintf(stderr, "ombrel: %s\n", message.c_str()); }

int ReportResult(const std::string& operation, int32_t code, const char* reason) {
  const int status = ExitStatusFor(code);
  if (status == kExitOk) return status;
  if (!reason) reason = ombrel::DescribeResult(code);
  if (status == kExitWarning)
    fprintf(stderr, "ombrel: warning: %s: %s (result 0x%08X)\n", operation.c_str(), reason,
            static_cast<uint32_t>(code));
  else
    fprintf(stderr, "ombrel: %s failed: %s (result 0x%08X)\n", operation.c_str(), reason,
            static_cast<uint32_t>(code));
  return status;
}

int ExitStatusFor(int32_t code) {
  if (ombrel::IsFailure(code)) return kExitFailure;
  if (ombrel::IsWarning(code)) return kExitWarning;
  return kExitOk;
}

}  // namespace ombrel_cli
