// Damage records: the settable damage sink, the records' one text form, and
// the report that feeds both the sink and the debug channel.
#include "frame/damage_report.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "frame/debug_output.h"

namespace {

std::mutex g_damageSinkLock;
DamageSink g_damageSink = nullptr;
void* g_damageSinkUser = nullptr;
thread_local uint64_t t_damageReports = 0;

}  // namespace

void SetDamageSink(DamageSink sink, void* user) {
  std::lock_guard<std::mutex> hold(g_damageSinkLock);
  g_damageSink = sink;
  g_damageSinkUser = sink ? user : nullptr;
}

size_t FormatDamageRecord(const ombrel::DamageRecord* record, char* text, size_t size) {
  using ombrel::DamagePlace;
  const char* codec = record->codec ? record->codec : "?";
  const char* reason = record->reason ? record->reason : "";
  const char* where = nullptr;
  switch (record->place) {
    case DamagePlace::kByte: where = "at byte"; break;
    case DamagePlace::kRow: where = "at row"; break;
    case DamagePlace::kSegment: where = "in segment"; break;
    case DamagePlace::kNone: break;
  }
  // snprintf with a null buffer of size 0 only measures.
  const int length = where ? std::snprintf(text, size, "%s %s %" PRIu64 ": %s", codec, where,
                                           record->position, reason)
                           : std::snprintf(text, size, "%s: %s", codec, reason);
  return length > 0 ? static_cast<size_t>(length) : 0;
}

namespace ombrel {

uint64_t DamageReportsOnThisThread() { return t_damageReports; }

void ReportDamage(const DamageRecord& record, const char* debugText) {
  ++t_damageReports;
  DamageSink sink;
  void* user;
  {
    std::lock_guard<std::mutex> hold(g_damageSinkLock);
    sink = g_damageSink;
    user = g_damageSinkUser;
  }
  if (sink) sink(&record, user);
  if (debugText) DebugOutput(debugText);
}

void ReportDamage(const DamageRecord& record) {
  char text[1024];
  const size_t prefix = sizeof kDamagePrefix - 1;
  std::snprintf(text, sizeof text, "%s", kDamagePrefix);
  FormatDamageRecord(&record, text + prefix, sizeof text - prefix);
  ReportDamage(record, text);
}

}  // namespace ombrel
