// The debug-output channel behind SetDebugSink: formatted messages for the
// settable sink (standard error when OMBREL_DEBUG=1 and no sink is set).
#pragma once

#include <cstdarg>
#include <cstdint>

namespace ombrel {

// Formats like printf (messages longer than 1023 bytes are cut) and hands
// the text to the debug sink.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugVPrintf(const char* format, va_list args);
// Hands finished text to the debug sink.
void DebugOutput(const char* text);

}  // namespace ombrel
