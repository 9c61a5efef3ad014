// The script debugger: lets the outside development tool follow the scripts over the
// developer link (breakpoints, stepping, threads, stack, locals, modules, evaluation,
// reload). A halted thread does not stop the program: it waits in state 6 while the
// frames go on and the scheduler leaves every thread alone. Towards the tool it acts
// only while the link is connected; idle, it only guards against endless loops.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "script/debug/debug_message.h"
#include "script/run/debug_hooks.h"
#include "script/run/thread.h"

namespace ZUZ {
class ZUZNetwork;
struct Message;
}  // namespace ZUZ

namespace CSS {

class BinCode;
class Thread;

class Debugger : public IDebugger {
 public:
  // Command codes from the tool and reply codes to it.
  enum Code : uint32_t {
    kStatus = 1,
    kBreak = 3,
    kResumed = 4,
    kThreadFinished = 5,
    kNewThread = 6,
    kRelease = 7,
    kEvaluate = 10,
    kIgnored = 11,
    kStepInto = 20,
    kStepOver = 21,
    kStepOut = 22,
    kContinue = 23,
    kStop = 24,
    kBreakpoints = 30,
    kAddBreakpoint = 31,
    kClearBreakpoints = 32,
    kRemoveBreakpoint = 33,
    kFinishNone = 35,
    kPosition = 36,
    kThreads = 37,
    kWhere = 38,
    kOutput = 41,
    kCode = 50,
    kNames = 51,
    kModules = 52,
    kReload = 53,
    kUnload = 54,
    kMembers = 55,
    kSourcePosition = 56,
    kLocals = 57,
    kCallStack = 58,
  };
  enum Mode : int32_t { kRun = 0, kStepOverMode = 1, kBreakNext = 2, kStepOutMode = 3 };
  static constexpr const char* kChannel = "CSSDebugger";
  static constexpr int32_t kLineGuard = 200000;
  // Commands waiting beyond this are dropped (a flooding tool cannot eat the memory).
  static constexpr size_t kMaxQueued = 1024;

  // Registers its handlers with `link` (the program's link when null).
  explicit Debugger(ZUZ::ZUZNetwork* link = nullptr);
  ~Debugger() override;

  // ---- the hooks -----------------------------------------------------------------------
  void OnThreadLeave(Thread* thread) override {}
  bool Poll() override;
  bool IsPaused() override { return m_Paused; }
  void OnScriptsChanged() override;
  bool IsEvaluating() override { return m_Evaluating; }
  void EvaluationOutput(const char* text) override;
  void Output(const char* text) override;
  void SetMode(int32_t mode) override { m_Mode = mode; }
  const char* CurrentNativeName() override;
  void OnThreadEnter(Thread* thread) override;
  bool OnThreadFinished(Thread* thread) override;
  void OnFunctionReturn(Thread* thread) override;
  void OnNativeReturn(Thread* thread) override;
  void OnLine(Thread* thread) override;
  void OnFunctionEnter(Thread* thread, const char* displayName) override;
  void OnNativeCall(Thread* thread, ahead::RefObj* native) override;
  // It only names the native an argument report comes from, and value natives make none.
  bool HearsValueNativeCalls() override { return false; }
  void Attach() override;
  void OnLoopRounds(Thread* thread) override;

  // ---- state, for the program and tests ------------------------------------------------
  // Handles one command buffer at once, as the poll would.
  void Handle(DebugMessage& message);
  size_t QueuedCount() const { return m_Queue.size(); }
  Thread* HeldThread() const { return m_Held.Get(); }
  int32_t GetMode() const { return m_Mode; }
  bool IsConnected() const;

  struct Breakpoint {
    char file[128];
    int32_t line;
  };
  const std::vector<Breakpoint>& Breakpoints() const { return m_Breakpoints; }
  // Breakpoints in modules that are not loaded yet (menu scripts load with their
  // screen): placed, or refused with the reason, once the module is compiled.
  struct Pending {
    std::string module;    // module key
    std::string function;  // empty: `line` names the place
    int32_t line;
    bool operator==(const Pending&) const = default;
  };

 private:
  static void OnLinkMessage(void* user, ZUZ::ZUZNetwork& link, const ZUZ::Message& message);
  static void OnLinkState(void* user, ZUZ::ZUZNetwork& link, const ZUZ::Message& message);
  void Send(const DebugMessage& message);
  void Break(Thread* thread);
  void Resume();
  void FollowLink();
  bool Matches(const Breakpoint& bp, const char* file, int32_t line) const;
  bool AtBreakpoint(Thread* thread) const;
  void SendPosition();
  void SendModules();
  void Evaluate(const std::string& expression);
  void ReplyCode(DebugMessage& in);
  void ReplyNames(DebugMessage& in);
  void ReplyMembers(DebugMessage& in);
  void ReplySourcePosition(DebugMessage& in);
  void Reload(const std::string& name);
  void StepCommand(int32_t mode, bool saveDepth);
  // The held thread runs on unfollowed.
  void LetGo() {
    m_Held.Reset();
    m_Mode = kRun;
  }
  // A line of text for the tool alone (refusals, notes), sent as an output message.
  void Notice(const std::string& text);
  void AddBreakpoint(const std::string& name, int32_t line);
  void RemoveBreakpoint(const std::string& name, int32_t line);
  // Places a breakpoint in a loaded module; false with the reason (told to the tool)
  // when it cannot stop.
  bool Place(const Pending& wish, std::string& why);
  void PlacePending();

  ZUZ::ZUZNetwork* m_Link;
  int32_t m_HandlerId = -1;
  int32_t m_StateHandlerId = -1;

  std::vector<Breakpoint> m_Breakpoints;
  std::vector<Pending> m_Pending;
  std::deque<DebugMessage> m_Queue;
  bool m_Resume = false;
  bool m_StopFlag = false;
  bool m_Paused = false;
  std::string m_BreakFile;
  std::string m_BreakFunction;
  int32_t m_SavedDepth = -1;
  int32_t m_BreakLine = 0;
  ahead::RefObj* m_CurrentNative = nullptr;
  int32_t m_LineCounter = 0;
  ahead::tRefPtr<Thread> m_PausedThread;
  ahead::tRefPtr<Thread> m_Held;
  int32_t m_Mode = kRun;
  bool m_Evaluating = false;
  std::string m_EvaluationText;
  std::string m_NativeName;
};

// The module a path names: a member of the root, or nested members separated by "/";
// null when any part names no module.
BinCode* FindModulePath(const char* path);

}  // namespace CSS
