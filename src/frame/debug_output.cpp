// The debug-output channel: one settable sink, standard error by default
// when OMBREL_DEBUG=1.
#include "frame/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ombrel/frame.h"

namespace {

std::mutex g_sinkLock;
DebugSink g_sink = nullptr;
void* g_sinkUser = nullptr;

bool DebugEnvironmentSet() {
  // Read once: the environment does not change under a running decoder.
  static const bool set = [] {
    const char* value = std::getenv("OMBREL_DEBUG");
    return value && std::strcmp(value, "1") == 0;
  }();
  return set;
}

}  // namespace

void SetDebugSink(DebugSink sink, void* user) {
  std::lock_guard<std::mutex> hold(g_sinkLock);
  g_sink = sink;
  g_sinkUser = sink ? user : nullptr;
}

namespace ombrel {

void DebugOutput(const char* text) {
  DebugSink sink;
  void* user;
  {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    sink = g_sink;
    user = g_sinkUser;
  }
  if (sink) {
    sink(text, user);
    return;
  }
  // Messages carry no line end; standard error gets one per message so
  // that lines stay apart.
  if (DebugEnvironmentSet()) std::fprintf(stderr, "%s\n", text);
}

void DebugVPrintf(const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  DebugOutput(text);
}

void DebugPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugVPrintf(format, args);
  va_end(args);
}

}  // namespace ombrel
