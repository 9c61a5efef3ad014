// Crash reports: handlers for the fatal signals that write a text report (the fault,
// the registers, the call stack with source lines, each frame's locals and parameters,
// the globals) and a core file "callstack.dmp" that a debugger opens with the program,
// both into the user folder, then let the process die of its own signal.
//
// The handlers run on an alternate signal stack, so a runaway recursion is reported
// too. The first part of the report (fault and registers) is written without taking
// memory from the allocator; the symbol look-up that follows uses libdw and is cut
// short by an alarm should it hang (a fault inside the allocator, say).
#pragma once

#include <cstdint>

namespace crash {

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT
// and keeps the actions they replace; gives the calling thread an alternate stack.
// False when they are installed already.
bool Install();
// Puts the replaced actions back; false when nothing was installed.
bool Uninstall();
bool IsInstalled();

// Gives the calling thread its own alternate signal stack, so a fault in it is
// reported even when its stack is used up. Every thread the program starts calls
// this first; the stack lives until the thread ends.
bool PrepareThread();

// The report's file name inside the user folder (at most 259 characters; longer ones
// are cut). Until it is set, the executable's name with the extension "RPT".
void SetReportFileName(const char* name);
const char* ReportFileName();
// Whether the report ends with the global variables of the faulting module (on).
void SetReportGlobals(bool on);
bool ReportGlobals();

// Where the user folder is at the time of a fault: the hook returns the folder, or
// null or "" while there is none (the report then goes to standard error only).
using UserFolderHook = const char* (*)();
void SetUserFolderHook(UserFolderHook hook);

// The code and name a fault is reported with. Faults map onto the codes by kind;
// `stackGuard` marks an access fault next to the stack pointer (an overflow).
// A signal without a code of its own gives its number and the system's text.
struct FaultCode {
  uint32_t code;
  const char* name;
};
FaultCode CodeForSignal(int signo, int siCode, bool stackGuard);

// Tests: called inside the handler after the registers are written, to show that a
// fault there ends the process instead of recursing. Null by default.
void SetFaultInsideHandlerForTests(void (*hook)());

}  // namespace crash
