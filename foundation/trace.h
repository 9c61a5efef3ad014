// The trace: one line per message to the developer link's log (a hook that a
// higher library installs) and, without the time stamp, to the debugger
// output (stderr unless a sink is set, as tests do).
#pragma once

#include <cstdarg>

namespace base {

// Receives the tag ("default" for Trace) and the finished text.
using TraceLogHook = void (*)(const char* tag, const char* text);
// Receives one whole debugger-output line, its line feed included.
using TraceOutputSink = void (*)(const char* text);

// Install or remove (null) the developer link's log operation.
void SetTraceLogHook(TraceLogHook hook);
// Redirect the debugger output; null restores stderr.
void SetTraceOutput(TraceOutputSink sink);

// The longest line handed to the log hook, terminator included; longer lines
// are cut.
constexpr int kTraceLineBuffer = 1024;

// "%.4f: %s" (seconds since start, message) to the log hook with the tag
// "default"; the message alone to the debugger output.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VTrace(const char* format, va_list args);
// The message to the log hook under the tag; "tag : message" to the debugger output.
void TraceTagged(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Seconds since the program started, as the trace stamps them.
double TraceClockSeconds();

}  // namespace base
