// How the tool tells what happened: failures and warnings of the library's
// result codes, its own errors, and the damage the decoders met.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cli.h"
#include "ombrel/damage.h"
#include "ombrel/frame.h"

namespace ombrel_cli {

namespace {

// The damage records the decoders have sent. The sink may be called from a
// decoder's threads, hence the lock.
struct DamageLog {
  std::mutex lock;
  uint64_t places = 0;
  std::string first;  // the first record's text
  LostSegments lost;  // records of segments not decoded whole
};

DamageLog& Damage() {
  static DamageLog log;
  return log;
}

void CountDamage(const ombrel::DamageRecord* record, void* user) {
  DamageLog& log = *static_cast<DamageLog*>(user);
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.places++ == 0) {
    log.first.resize(FormatDamageRecord(record, nullptr, 0));
    FormatDamageRecord(record, &log.first[0], log.first.size() + 1);
  }
  if (record->place == ombrel::DamagePlace::kSegment &&
      record->severity == ombrel::DamageSeverity::kIncomplete && log.lost.count++ == 0)
    log.lost.firstReason = record->reason;
}

}  // namespace

// The debug channel is left alone: with OMBREL_DEBUG=1 the library writes
// its messages, damage included, to stderr itself.
void StartCountingDamage() { SetDamageSink(CountDamage, &Damage()); }

void CountDamageRecord(const ombrel::DamageRecord& record) {
  const char* debug = std::getenv("OMBREL_DEBUG");
  if (debug && std::strcmp(debug, "1") == 0) {
    std::string text(FormatDamageRecord(&record, nullptr, 0), '\0');
    FormatDamageRecord(&record, &text[0], text.size() + 1);
    std::fprintf(stderr, "damage: %s\n", text.c_str());
  }
  CountDamage(&record, &Damage());
}

LostSegments CountedLostSegments() {
  DamageLog& log = Damage();
  std::lock_guard<std::mutex> hold(log.lock);
  return log.lost;
}

void ReportCountedDamage() {
  SetDamageSink(nullptr, nullptr);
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
