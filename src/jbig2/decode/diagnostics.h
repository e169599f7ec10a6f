// Messages of the JBIG2 decoder: a severity tag and the text, written to the
// library's debug-output channel.
#pragma once

#include <cstdint>

namespace ombrel {
namespace jbig2 {

enum class Severity : int32_t { kDebug = 0, kInfo = 1, kWarning = 2, kFatal = 3 };

// Formats the message, puts the 9-character tag of its severity in front
// ("DEBUG:   ", "INFO:    ", "WARNING: ", "FATAL:   ") and hands it to the
// debug sink. Returns -1 for a fatal message, 0 otherwise.
int32_t Report(Severity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace jbig2
}  // namespace ombrel
