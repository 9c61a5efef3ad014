// The stack interpreter that runs compiled script functions on threads.
#pragma once

#include <cstdint>

namespace CSS {

class Thread;
class BinCode;
class Var;
struct Frame;

namespace ScriptVM {

// Runs the thread's current frame until the thread finishes, fails, waits, is
// suspended or halted; a failed run (or code running off its end) leaves it stopped.
bool Resume(Thread* thread);
// Starts `function` on the thread with argc argument values (the native-initiated
// call): at once, or (async) after a wait of 0 seconds.
bool CallFunction(Thread* thread, BinCode* function, bool async, const Var* args, int32_t argc);

// Backward jumps (loop rounds) one run of a thread may make before it is stopped with
// a script error, so a script that loops forever cannot hang the program. A run lasts
// until the thread finishes, waits or is suspended, at most one frame's update.
void SetLoopBudget(uint64_t rounds);
constexpr uint64_t kDefaultLoopBudget = 200000000;
// How often an idle debugger hears of a looping run (its endless-loop guard).
constexpr uint64_t kGuardRounds = 200000;

// The deepest native/script nesting a thread may reach.
constexpr uint32_t kMaxCallDepth = 32;

// The cell a look-up by name finds from `function`: its scopes outward, then the
// natives (a thread's own values aside); null where none holds the name.
Var* FindInScopes(const BinCode* function, const char* name);

// ---- calls made by the decoded form (script/run/decoded.cpp) -----------------------------
// Each step does what its plain instruction does on the common path, on the thread's
// current frame `f`, or nothing at all (kBack: the plain instruction runs instead).
enum class CallStep : uint8_t {
  kBack,      // a check failed; nothing was changed
  kNext,      // done: the frame carries on with the next instruction
  kSwitched,  // another frame is the thread's current one now, its `running` form set
  kLeave,     // the run ends here (the thread waits, is suspended, or a nested call waits)
  kFailed,    // a script error, for the interpreter to report (DecodedCallError)
  kToCall,    // the arguments and callee are on the stack: the call instruction follows
};
// (DecodedSimpleCall, and DecodedArgsList and DecodedArgAssign, the argument lists'
// steps: script/run/call_steps.h)
// OP_CALL at `at` (`next` the instruction after it) of a list kept on the stack: a
// script function's frame entered, or a native taking argument cells called.
CallStep DecodedCall(Frame& f, uint32_t at, uint32_t next);
// OP_PARAMCPY of an int and float parameters from the caller's stack.
CallStep DecodedParams(Frame& f);
// OP_RETURN of an int or float function's number into its caller.
CallStep DecodedReturn(Frame& f);
// The text of the script error a step failed with.
const char* DecodedCallError();
// What the decoded form's run hands the interpreter instead of an offset.
constexpr uint32_t kDecodedLeave = 0xFFFFFFFFu;   // CallStep::kLeave
constexpr uint32_t kDecodedFailed = 0xFFFFFFFEu;  // CallStep::kFailed
// A script error the plain path reported itself (thread->Error made).
constexpr uint32_t kPlainFailed = 0xFFFFFFFDu;
// The lowest of these: what a run hands back from here up is no offset.
constexpr uint32_t kDecodedReenter = 0xFFFFFFFCu;

}  // namespace ScriptVM
}  // namespace CSS
