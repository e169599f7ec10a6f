// Messages of the JBIG2 decoder through the debug-output channel, and its
// damage records.
#include "jbig2/decode/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "frame/damage_report.h"
#include "frame/debug_output.h"

namespace ombrel {
namespace jbig2 {

namespace {

constexpr const char* kTags[] = {"DEBUG:   ", "INFO:    ", "WARNING: ", "FATAL:   "};
constexpr size_t kTagLength = 9;

thread_local char t_damageNote[256];

}  // namespace

int32_t Report(Severity severity, const char* format, ...) {
  const int32_t level = static_cast<int32_t>(severity);
  char text[1024];
  int tagLength = std::snprintf(text, sizeof text, "%s", kTags[level & 3]);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + tagLength, sizeof text - tagLength, format, args);
  va_end(args);
  DebugOutput(text);
  return severity == Severity::kFatal ? -1 : 0;
}

void ReportSegmentDamage(DamageSeverity severity, uint32_t segment, const char* format, ...) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s", kTags[static_cast<int32_t>(Severity::kWarning)]);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + kTagLength, sizeof text - kTagLength, format, args);
  va_end(args);
  const DamageRecord record{damage_codec::kJbig2, severity, DamagePlace::kSegment, segment,
                            text + kTagLength};
  ReportDamage(record, text);
}

void NoteDamage(const char* format, ...) {
  if (t_damageNote[0]) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_damageNote, sizeof t_damageNote, format, args);
  va_end(args);
}

void ClearDamageNote() { t_damageNote[0] = '\0'; }

const char* DamageNote() { return t_damageNote; }

}  // namespace jbig2
}  // namespace ombrel
