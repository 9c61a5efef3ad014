/*
 * Checks which debugger hooks the interpreter calls, and in what order, by recording them as short
 * texts. The fixture assembles a main function that calls one script function and one native, each
 * on its own line number. The recorder can also halt a thread from inside the line hook or report
 * itself as paused, which lets the tests watch the scheduler stand still and a halted thread being
 * resumed.
 */
#include <gtest/gtest.h>

#include "script/run/debug_hooks.h"
#include "script/run/interpreter.h"
#include "script/tests/runtime_fixture.h"

namespace CSS::testing {
namespace {

// Each hook of interest appends one event, so the tests can compare a whole run as a list. Hooks
// with an empty body leave no trace in it.
struct RecordingDebugger : IDebugger {
  std::vector<std::string> events;
  bool paused = false;
  // Minus one matches no line of these scripts, so nothing halts until a test sets a line.
  int haltAtLine = -1;

  void OnThreadLeave(Thread*) override { events.push_back("leave"); }
  bool Poll() override { return true; }
  bool IsPaused() override { return paused; }
  void OnScriptsChanged() override {}
  bool IsEvaluating() override { return false; }
  void EvaluationOutput(const char*) override {}
  void Output(const char* text) override { events.push_back(std::string("out:") + text); }
  void SetMode(int32_t) override {}
  const char* CurrentNativeName() override { return "Native"; }
  void OnThreadEnter(Thread*) override { events.push_back("enter"); }
  bool OnThreadFinished(Thread*) override {
    events.push_back("finished");
    return true;
  }
  void OnFunctionReturn(Thread*) override { events.push_back("return"); }
  void OnNativeReturn(Thread*) override { events.push_back("native-return"); }
  void OnLine(Thread* thread) override {
    events.push_back("line " + std::to_string(thread->GetCurrentLine()));
    // Changing the state from within the hook is enough: the interpreter leaves the thread at this
    // line with its frames intact, to be resumed later.
    if (thread->GetCurrentLine() == haltAtLine) thread->SetState(Thread::kHalted);
  }
  void OnFunctionEnter(Thread*, const char* name) override { events.push_back(std::string("call ") + name); }
  void OnNativeCall(Thread*, ahead::RefObj*) override { events.push_back("native"); }
  void Attach() override {}
};

class DebugHooks : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    debugger = new RecordingDebugger;
    GetContext().SetDebugger(debugger);
    GetContext().SetDebuggerFollowsLines(true);  // as a debugger with a tool connected
    Bind("Nop", [](t_Interface&, Var&) {});
    Bind("Sleep", [](t_Interface& call, Var&) { call.thread->SetWaitTime(call.GetArg(0)->GetFloat()); });
    Asm callee(pool);
    callee.Line(20).Op(OP_PARAMCPY).Op(OP_STOP);
    AddFunction(module, "callee", callee, {}, "void");
    Asm a(pool);
    a.Line(1)
        .Op(OP_PARAMCPY)
        .Line(2)
        .List(0, [](Asm&, int) {})
        .Global("callee")
        .Op(OP_CALL)
        .Op(OP_EOC)
        .Line(3)
        .List(0, [](Asm&, int) {})
        .Global("Nop")
        .Op(OP_CALL)
        .Op(OP_EOC)
        .Op(OP_STOP);
    main = AddFunction(module, "main", a, {}, "void");
  }
  void TearDown() override {
    // The debugger is detached while the fixture is still whole, before the base class tears down
    // the runtime.
    GetContext().SetDebugger(nullptr);
    RuntimeTest::TearDown();
  }
  RecordingDebugger* debugger = nullptr;
  BinCode* main = nullptr;
};

TEST_F(DebugHooks, LinesCallsAndReturnsAreReported) {
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(main);
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  // The first "return" belongs to callee and the second to main. A native has its own pair of
  // events and adds no "return". On a normal end, "leave" comes before "finished".
  EXPECT_EQ(debugger->events,
            (std::vector<std::string>{"enter", "line 1", "line 2", "call callee", "line 20", "return",
                                      "line 3", "native", "native-return", "return", "leave", "finished"}));
}

TEST_F(DebugHooks, LineHookHaltsTheThreadAndPauseFreezesTheScheduler) {
  debugger->haltAtLine = 3;
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(thread->Start("test", "main"));
  EXPECT_EQ(thread->GetState(), Thread::kHalted);
  EXPECT_EQ(thread->GetCurrentLine(), 3);
  EXPECT_EQ(GetContext().ThreadCount(), 1u);

  ahead::tRefPtr<Thread> sleeper(new Thread);
  // This thread has no function to run; only its remaining time is watched. While it waits, the
  // result slot holds that time, which goes from 0.5 to 0.3 in the one update that isn't paused.
  sleeper->SetWaitTime(0.5f);
  GetContext().AddThread(sleeper.Get());
  debugger->paused = true;
  GetContext().UpdateThreads(0.2f);
  EXPECT_FLOAT_EQ(sleeper->GetResult().GetFloat(), 0.5f);  // untouched while paused
  debugger->paused = false;
  GetContext().UpdateThreads(0.2f);
  EXPECT_FLOAT_EQ(sleeper->GetResult().GetFloat(), 0.3f);

  // Resumed by the debugger: the halted thread carries on from its line.
  debugger->haltAtLine = -1;
  // The halted state must be lifted before Resume. The line to halt at was reset first, so the
  // line hook can't stop the thread again.
  thread->SetState(Thread::kRunning);
  EXPECT_TRUE(ScriptVM::Resume(thread.Get()));
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
}

TEST_F(DebugHooks, OutputGoesToTheDebugger) {
  GetContext().ReportError("a.cis", 4, "oops");
  EXPECT_EQ(debugger->events.back(), "out:a.cis(4) : oops");
  Var v = Asm::IntVar(2);
  ReportArgTypeError(0, &v, "string");
  // With a debugger set, the report also names the native, taken from CurrentNativeName; without
  // one, the text ends after the expected type.
  EXPECT_EQ(debugger->events.back(), "out:invalid parameter 1: found int / expected string at c-call Native");
}

}  // namespace
}  // namespace CSS::testing
