// The stack interpreter that runs compiled script functions on threads.
#pragma once

#include <cstdint>

namespace CSS {

class Thread;
class BinCode;
class Var;

namespace ScriptVM {

// Runs the thread's current frame until the thread finishes, fails, waits, is
// suspended or halted; a failed run (or code running off its end) leaves it stopped.
bool Resume(Thread* thread);
// The run loop; false when the thread stopped on an error.
bool Execute(Thread* thread);
// Starts `function` on the thread with argc argument values (the native-initiated
// call): at once, or (async) after a wait of 0 seconds.
bool CallFunction(Thread* thread, BinCode* function, bool async, const Var* args, int32_t argc);

// Backward jumps (loop rounds) one run of a thread may make before it is stopped with
// a script error, so a script that loops forever cannot hang the program. A run lasts
// until the thread finishes, waits or is suspended, at most one frame's update.
void SetLoopBudget(uint64_t rounds);
uint64_t GetLoopBudget();
constexpr uint64_t kDefaultLoopBudget = 200000000;
// How often an idle debugger hears of a looping run (its endless-loop guard).
constexpr uint64_t kGuardRounds = 200000;

// The call caches: cells found by name kept per instruction, per-function call facts,
// the native class check made once per class, direct copies of int parameters and
// results. On by default; off, every call takes the plain path (for comparing the two).
void SetCallCaches(bool on);
bool GetCallCaches();

// Typed sites: float constants pushed from their decoded bits, arithmetic, comparisons
// and assignments over ints and floats done in place, structure members found through
// a per-instruction cache. On by default; off, the plain operators run (for comparing).
void SetTypedSites(bool on);
bool GetTypedSites();

// The deepest native/script nesting a thread may reach.
constexpr uint32_t kMaxCallDepth = 32;

}  // namespace ScriptVM
}  // namespace CSS
