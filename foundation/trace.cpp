#include "foundation/trace.h"

#include "foundation/string.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace base {

namespace {

std::atomic<TraceLogHook> g_logHook{nullptr};
std::atomic<TraceOutputSink> g_outputSink{nullptr};

// Function-local so a trace from another static initialiser still has a start.
std::chrono::steady_clock::time_point StartTime() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}
// Fix the start at load time rather than at the first trace.
const auto g_startInit = StartTime();

void DebugOutput(const std::string& line) {
  if (TraceOutputSink sink = g_outputSink.load()) {
    sink(line.c_str());
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void SetTraceLogHook(TraceLogHook hook) { g_logHook.store(hook); }
void SetTraceOutput(TraceOutputSink sink) { g_outputSink.store(sink); }

double TraceClockSeconds() {
  // Milliseconds as the engine's clock counts them.
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - StartTime())
          .count();
  return static_cast<double>(static_cast<uint32_t>(ms)) * 0.001;
}

void VTrace(const char* format, va_list args) {
  // Callers report errno after tracing: writing the line must not change it.
  const int savedErrno = errno;
  std::string message = FormatV(format, args);
  if (TraceLogHook hook = g_logHook.load()) {
    // snprintf cuts an overlong line inside the buffer.
    char line[kTraceLineBuffer];
    std::snprintf(line, sizeof line, "%.4f: %s", TraceClockSeconds(), message.c_str());
    hook("default", line);
  }
  message += '\n';
  DebugOutput(message);
  errno = savedErrno;
}

void Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VTrace(format, args);
  va_end(args);
}

void TraceTagged(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  if (!tag) tag = "";
  if (TraceLogHook hook = g_logHook.load()) hook(tag, message.c_str());
  DebugOutput(std::string(tag) + " : " + message + "\n");
}

}  // namespace base
