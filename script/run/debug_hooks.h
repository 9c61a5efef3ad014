// What the interpreter tells a script debugger, and what the scheduler asks of it. The
// context holds at most one; without one, every hook point costs the interpreter a
// single well-predicted test of a null pointer.
#pragma once

#include <cstdint>

namespace ahead {
class RefObj;
}

namespace CSS {

class Thread;

class IDebugger {
 public:
  virtual ~IDebugger() = default;

  virtual void OnThreadLeave(Thread* thread) = 0;
  // Once per frame from the scheduler; true when it did something.
  virtual bool Poll() = 0;
  // While true the scheduler leaves every thread alone.
  virtual bool IsPaused() = 0;
  virtual void OnScriptsChanged() = 0;
  virtual bool IsEvaluating() = 0;
  virtual void EvaluationOutput(const char* text) = 0;
  virtual void Output(const char* text) = 0;
  virtual void SetMode(int32_t mode) = 0;
  // The script name of the native being called ("" when none).
  virtual const char* CurrentNativeName() = 0;
  virtual void OnThreadEnter(Thread* thread) = 0;
  virtual bool OnThreadFinished(Thread* thread) = 0;
  virtual void OnFunctionReturn(Thread* thread) = 0;
  virtual void OnNativeReturn(Thread* thread) = 0;
  // A new source line is about to run; may halt the thread (state 6).
  virtual void OnLine(Thread* thread) = 0;
  virtual void OnFunctionEnter(Thread* thread, const char* displayName) = 0;
  virtual void OnNativeCall(Thread* thread, ahead::RefObj* native) = 0;
  virtual void Attach() = 0;

  // Natives that take nothing but int, float and bool values report nothing. A debugger
  // that needs no word of their calls answers false, and while it does not follow the
  // lines they are called the direct way, as without a debugger; every other native
  // still reaches OnNativeCall and OnNativeReturn. Asked once, when it is installed.
  virtual bool HearsValueNativeCalls() { return true; }

  // Only while the interpreter keeps its fast paths (the debugger does not follow every
  // line): a run of the thread has made another 200000 loop rounds.
  virtual void OnLoopRounds(Thread* /*thread*/) {}
};

}  // namespace CSS
