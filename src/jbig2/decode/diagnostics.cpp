// Messages of the JBIG2 decoder through the debug-output channel.
#include "jbig2/decode/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "frame/debug_output.h"

namespace ombrel {
namespace jbig2 {

int32_t Report(Severity severity, const char* format, ...) {
  static const char* const kTags[] = {"DEBUG:   ", "INFO:    ", "WARNING: ", "FATAL:   "};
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

}  // namespace jbig2
}  // namespace ombrel
