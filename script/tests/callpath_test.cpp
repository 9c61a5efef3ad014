// Calls, returns and native calls through the interpreter's call caches: every
// scenario is played twice over in one context (the second round on filled caches), and
// its transcript (results, error texts, output) must hold what it expects. The scenarios
// change what a call site finds after it has run: a redefined or shadowing callee, an
// unloaded module, natives bound anew, thread values.
#include <algorithm>
#include <functional>
#include <regex>
#include <string>

#include "script/run/debug_hooks.h"
#include "script/run/interface.h"
#include "script/run/interpreter.h"
#include "script/run/natives.h"
#include "script/run/script_io.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"
#include "script/tests/run_helpers.h"
#include "script/tests/value_makers.h"

namespace CSS::testing {
namespace {

int Twice(int v) { return v * 2; }
int Thrice(int v) { return v * 3; }

class CallPath : public CompileTest {
 protected:
  // Runs module::function on a fresh thread; the transcript gets the result or the
  // error text, then what was written meanwhile.
  void Call(const char* module, const char* function, std::initializer_list<int> args = {}) {
    std::vector<Var> values;
    for (int v : args) values.emplace_back().SetInt(v);
    ahead::tRefPtr<Thread> thread(new Thread);
    const size_t before = CompileOutput().size();
    BinCode* code = GetContext().FindFunction(module, function);
    if (!code) {
      log += std::string("no ") + module + "::" + function + "\n";
      return;
    }
    const bool ok = GetContext().CallFunction(thread.Get(), code, false, values.data(),
                                              static_cast<int32_t>(values.size()));
    if (!ok || thread->HasError())
      log += "error: " + thread->GetErrorText() + " (depth " + std::to_string(thread->GetDepth()) + ")\n";
    else
      log += "= " + thread->GetResult().ToText() + "\n";
    for (size_t i = before; i < CompileOutput().size(); ++i) log += "| " + CompileOutput()[i] + "\n";
  }

  // Plays the scenario twice over in one context (the second round runs on filled
  // caches); the first round's transcript must hold each expected text.
  void Compare(const std::function<void()>& scenario, const std::vector<std::string>& expected) {
    log.clear();
    scenario();
    const std::string first = log;
    log += "-- again\n";
    scenario();
    for (const std::string& text : expected)
      EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
  }

  // Compare on the plain path (which the debugger's line hooks keep the run on) and with
  // no debugger: both transcripts must be the same.
  void CompareOnBothPaths(const std::function<void()>& scenario, const std::vector<std::string>& expected) {
    std::string transcripts[kPaths];
    for (int path = 0; path < kPaths; ++path) {
      SetPath(path);
      Compare(scenario, expected);
      transcripts[path] = log;
    }
    SetPath(1);
    EXPECT_EQ(transcripts[1], transcripts[0]);
  }

  // Runs module::Run(3) on one thread until it waits three frames deep, each call made by
  // a site whose entry is remembered (from the fifth run on): its callers carry no cells
  // of the calls, which a saved thread and a return on the plain path (a debugger
  // following lines attached during the wait) build as the plain call left them. The
  // saved bytes and the call stack must be those of the same thread run on the plain
  // path, and every run must end with `result`.
  void PlayPendingWait(const char* module, const char* result) {
    BinCode* run = GetContext().FindFunction(module, "Run");
    ASSERT_TRUE(run);
    struct Stack {
      std::vector<uint8_t> bytes;
      std::vector<std::pair<BinCode*, uint32_t>> frames;  // function and pc, depth 1 up
      // The callers' stacks once saved, as the stream stands for them (whose bytes name
      // the argument lists without their elements): each cell's tag and value (a
      // reference's target's), a list kept on the stack as the list it stands for.
      std::vector<std::pair<uint32_t, std::string>> cells;
    };
    // Starts Run(3) on one thread until it waits in Inner; `follow` runs it on the plain
    // path, `then` attaches a debugger following lines before the rest runs.
    ahead::tRefPtr<Thread> thread(new Thread);
    enum Pending { kNone, kBoth, kUnchecked };
    const auto waitThenFinish = [&](bool follow, bool save, bool then, Pending pending) {
      GetContext().SetDebugger(follow ? new NullDebugger : nullptr);
      GetContext().SetDebuggerFollowsLines(follow);
      Var arg;
      arg.SetInt(3);
      EXPECT_TRUE(GetContext().CallFunction(thread.Get(), run, false, &arg, 1));
      EXPECT_EQ(thread->GetState(), Thread::kWaiting);
      EXPECT_EQ(thread->GetDepth(), 3u);
      Stack seen;
      for (uint32_t d = 1; d <= thread->GetDepth(); ++d) {
        const Frame* frame = thread->GetFrame(d);
        seen.frames.emplace_back(frame->function, frame->pc);
        if (d < thread->GetDepth() && pending != kUnchecked)
          EXPECT_EQ(frame->pendingCallee != nullptr, pending == kBoth) << d;
      }
      if (save) {
        MemoryIO io;
        io.OpenWrite("");
        EXPECT_TRUE(thread->Serialize(io));
        seen.bytes = io.Bytes();
        for (uint32_t d = 1; d < thread->GetDepth(); ++d) {
          const Frame* frame = thread->GetFrame(d);
          // (an object's text tells where it is: only its kind is compared)
          const auto text = [](const Var& cell) {
            return std::regex_replace(cell.Target().ToText(), std::regex("\\([0-9A-F]{8}\\)"), "");
          };
          uint32_t next = 0;
          for (uint32_t k = 0; k < frame->count; ++k) {
            const Var& cell = frame->stack[k];
            if (next < frame->argsOnStackCount && frame->argsOnStack[next].base == k) {
              const Frame::ArgsOnStack& a = frame->argsOnStack[next++];
              std::string list = "(";
              for (uint32_t i = 0; i < a.argc; ++i)
                list += (i ? "," : "") + (i < a.assigned ? text(frame->stack[k + 1 + i]) : "NULL");
              seen.cells.emplace_back(kObject, list + ")");
              k += a.assigned;
            } else if (k == frame->unreadAt && cell.Kind() == kNil) {
              seen.cells.emplace_back(kObject, "(NULL)");
            } else {
              seen.cells.emplace_back(cell.Tag(), text(cell));
            }
          }
        }
      }
      if (then) {
        GetContext().SetDebugger(new NullDebugger);
        GetContext().SetDebuggerFollowsLines(true);
      }
      ScriptVM::Resume(thread.Get());
      EXPECT_EQ(thread->GetState(), Thread::kFinished) << thread->GetErrorText();
      EXPECT_EQ(thread->GetResult().ToText(), result);
      GetContext().SetDebugger(nullptr);
      return seen;
    };
    const Stack plain = waitThenFinish(true, true, false, kNone);
    // (the sites' records settle and remember their entries, and the thread has frames
    // to enter, from here on)
    for (int i = 0; i < 3; ++i) waitThenFinish(false, false, false, kUnchecked);
    const Stack saved = waitThenFinish(false, true, false, kBoth);
    EXPECT_EQ(saved.bytes, plain.bytes);
    EXPECT_EQ(saved.frames, plain.frames);
    EXPECT_EQ(saved.cells, plain.cells);
    waitThenFinish(false, false, false, kBoth);  // the returns straight into the callers
    waitThenFinish(false, false, true, kBoth);   // the plain returns
  }

  std::string log;
};

TEST_F(CallPath, RecursionAndTypedResults) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
                          "function int Run() { return fib(15); }\n"
                          "function float Half(int n) { return n / 2.0; }\n"
                          "function Deep(int n) { return Deep(n + 1); }\n"
                          "function void Nothing() { return 3; }\n"
                          "function int Missing() { return; }\n"
                          "function int Two(int a, int b) { return a * 10 + b; }\n"
                          "function array Pair(int a) { return (a, a + 1); }\n"
                          "function auto Any(int a) { return a; }\n",
                          "calls.cis"),
                  0);
        Call("calls", "Run");
        Call("calls", "Half", {5});
        Call("calls", "Deep", {0});
        Call("calls", "Nothing");
        Call("calls", "Missing");
        Call("calls", "Two", {1});
        Call("calls", "Two", {1, 2, 3});
        Call("calls", "Two", {4, 2});
        Call("calls", "Pair", {4});
        Call("calls", "Any", {9});
      },
      {"= 610\n", "= 2.500000\n", "maximal call depth(32) is reached", "void functions cannot return a value",
       "return: missing return value (int)",
       "Missing parameters at function call of 'Two'. The parameter 2 is missing.",
       "which is defined with 2 paramters with 3 values", "= 42\n", "= (4,5)\n", "= 9\n"});
}

TEST_F(CallPath, FloatParametersAndResults) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile(
                "function float fib(float n) { if (n < 2.0) return n; return fib(n - 1.0) + fib(n - 2.0); }\n"
                "function int Run() { return fib(12.0); }\n"
                "function float Area(float w, float h) { return w * h * 0.5; }\n"
                "function float Mixed(int i) { return Area(i % 4 + 0.5, i) + Area(true, 2); }\n"
                "function float AsInt(int i) { return i * 3; }\n"
                "function float Truth() { return true; }\n"
                "function float Text() { return \"x\"; }\n"
                "function float Wrong() { return Area(\"w\", 2.0); }\n"
                "function int Down(float f) { return f; }\n"
                "function float Local(float a) { float b = a; b += 1; return Area(b, a); }\n"
                "function int Nest(int n) { if (n == 0) return 0; return Nest(n - 1) + Area(n, 2.0); }\n",
                "floats.cis"),
            0);
        Call("floats", "Run");
        Call("floats", "Mixed", {3});
        Call("floats", "AsInt", {7});
        Call("floats", "Truth");
        Call("floats", "Text");
        Call("floats", "Wrong");
        Call("floats", "Down", {5});
        Call("floats", "Local", {2});
        Call("floats", "Nest", {25});
      },
      {"= 144\n= 6.250000\n= 21.000000\n= 1.000000\n", "A float function cannot return a string value.",
       "Unable to initialize the parameter 1 of function call of 'Area'", "= 5\n= 3.000000\n= 325\n"});
}

// Returns carried on through several callers in a row: each caller's record after the
// call adds to the value and returns it at once, the frames entered from simple call
// sites that noted where their returns go on (and the same found by looking, the first
// time round). Run: the sum of 2i + 11 for i below 20; RunF: of i / 2 + 1.
TEST_F(CallPath, ReturnsCarriedOnThroughCallers) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function int Inner(int n) { return n * 2; }\n"
                    "function int Mid(int n) { return Inner(n) + 1; }\n"
                    "function int Outer(int n) { return Mid(n) + 10; }\n"
                    "function float FInner(float x) { return x * 0.5; }\n"
                    "function float FMid(float x) { return FInner(x) + 1; }\n"
                    "function float FOuter(int i) { return FMid(i) + 0; }\n"
                    "function int Run() { int s = 0; int i; for (i = 0; i < 20; i++) s += Outer(i); "
                    "return s; }\n"
                    "function float RunF() { float s = 0; int i; for (i = 0; i < 20; i++) s += FOuter(i); "
                    "return s; }\n"
                    // (frames that hold a string: their returns go through the return steps)
                    "function int SInner(int n) { string t = \"x\"; return n * 2; }\n"
                    "function int SMid(int n) { string t = \"x\"; return SInner(n) + 1; }\n"
                    "function int SOuter(int n) { string t = \"x\"; return SMid(n) + 10; }\n"
                    "function int SRun() { int s = 0; int i; for (i = 0; i < 20; i++) s += SOuter(i); "
                    "return s; }\n",
                    "chain.cis"),
            0);
        Call("chain", "Run");
        Call("chain", "Outer", {4});
        Call("chain", "RunF");
        Call("chain", "SRun");
        Call("chain", "SOuter", {4});
      },
      {"= 600\n= 19\n= 115.000000\n= 600\n= 19\n"});
}

// Recursive calls whose arguments are a local and a constant: the sums wrap as ints do,
// a constant of another kind than the parameter converts, an auto parameter stays auto,
// and a comparison with a constant reads a variable that changes kind between calls.
TEST_F(CallPath, RecursiveArgumentsAndComparisonsOfEveryKind) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int Wrap(int n, int k) { if (k < 1) return n; return Wrap(n + "
                          "2147483647, k - 1); }\n"
                          "function int Grow(int n) { if (n > 1000) return n; return Grow(n * 3); }\n"
                          "function float Down(float x) { if (x < 0.0) return x; return Down(x - 0.75); }\n"
                          "function float Mix(float x) { if (x < 1) return x; return Mix(x - 1); }\n"
                          "function auto Half(auto n) { if (n < 1) return n; return Half(n - 0.5) + 1; }\n"
                          "function int Count(auto n) { if (n >= 2) return 1 + Count(n - 1.5); return 0; }\n",
                          "args.cis"),
                  0);
        Call("args", "Wrap", {1, 2});
        Call("args", "Grow", {1});
        Call("args", "Down", {2});
        Call("args", "Mix", {3});
        Call("args", "Half", {2});
        Call("args", "Count", {5});
      },
      {"= -1\n= 2187\n= -0.250000\n= 0.000000\n= 3.500000\n= 3\n"});
}

// The decoded records carry a run on into the frames they call and return to: a callee
// that stops at an instruction only the plain path runs, errors and the depth limit met
// several frames down, the loop budget shared by every frame of the run.
TEST_F(CallPath, RunsCarriedAcrossCallsAndReturns) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile(
                "function float Inner(float x) { string s = \"a\"; s += \"b\"; return x * 2.0; }\n"
                "function float Mid(float x) { return Inner(x) + Inner(x + 1.0); }\n"
                "function float Outer(int n) { float t = 0.0; int i;\n"
                "  for (i = 0; i < n; i++) t += Mid(i); return t; }\n"
                "function float Bad(float x) { if (x < 1.0) return Nope(x); return Bad(x - 1.0) + 1.0; }\n"
                "function float Down(float x) { return Down(x + 1.0); }\n"
                "function float Spin(float x) { while (x > 0.0) x += 1.0; return x; }\n"
                "function float Loop(float x) { return Spin(x) + 1.0; }\n"
                "function float Step(float x) { return x + 1.0; }\n"
                "function int Many(int n) { int i; float t = 0.0;\n"
                "  for (i = 0; i < n; i++) t = Step(t); return t; }\n",
                "carried.cis"),
            0);
        Call("carried", "Outer", {6});
        Call("carried", "Bad", {4});
        Call("carried", "Down", {0});
        ScriptVM::SetLoopBudget(500);
        Call("carried", "Loop", {1});
        ScriptVM::SetLoopBudget(ScriptVM::kDefaultLoopBudget);
        Call("carried", "Many", {250});
      },
      {"= 72.000000\n", "Nope", "maximal call depth(32) is reached", "Endless loop", "= 250\n"});
}

// Frames reused from call to call at the same depth, parameters copied by the kinds
// the call facts keep, and typed results read from a returned list of one value.
TEST_F(CallPath, FramesReusedAndTypedReturns) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile(
                "function int Acc(int n) { int c; c += n; return c; }\n"
                "function int Loop() { int s = 0; int i; for (i = 0; i < 5; i++) s += Acc(i); return s; }\n"
                "function float Two(float a, int b) { float t; t = a * b; return t; }\n"
                "function int Three(int a, int b, int c) { return a * 100 + b * 10 + c; }\n"
                "function float Mix() { return Two(1.5, 2) + Three(1, 2, 3) + Two(0.5, 4) + Acc(1); }\n"
                "function float Nine(int a, int b, int c, int d, int e, int f, int g, int h, float i) {\n"
                "  return a + b + c + d + e + f + g + h + i; }\n"
                "function float CallNine() { return Nine(1, 2, 3, 4, 5, 6, 7, 8, 0.5); }\n"
                "function float BadNine() { return Nine(1, 2, 3, 4, 5, 6, 7, 8, \"x\"); }\n"
                "function float Paren(float x) { return (x * 2.0); }\n"
                "function float Pair() { return (1.0, 2.0); }\n"
                "function int FromArray() { auto a; SetSize(a, 1); a[0] = 5; return a; }\n"
                "function int Wrap(int n) { return n + 1; }\n"
                "function int Div(int a) {\n  return 10 / a;\n}\n"
                "function float Nan(float x) { return x / x; }\n"
                "function int Truncated(float x) { return x; }\n"
                "function int Strings(int n) { string s = \"a\"; return Acc(n) + Acc(n); }\n",
                "frames.cis"),
            0);
        Call("frames", "Loop");
        Call("frames", "Loop");
        Call("frames", "Mix");
        Call("frames", "CallNine");
        Call("frames", "BadNine");
        Call("frames", "Paren", {3});
        Call("frames", "Pair");
        Call("frames", "FromArray");
        Call("frames", "Wrap", {2147483647});
        Call("frames", "Div", {0});
        Call("frames", "Div", {5});
        Call("frames", "Nan", {0});
        Call("frames", "Truncated", {4});
        Call("frames", "Strings", {4});
      },
      {"= 10\n= 10\n= 129.000000\n= 36.500000\n",
       "Unable to initialize the parameter 9 of function call of 'Nine'", "= 6.000000\n",
       "Too much return values found for a float function", "= 5\n= -2147483648\n", "frames.cis(15)", "= 2\n",
       "= 4\n= 8\n"});
}

// A frame entered again by the same function takes its parameters and declares its
// other locals afresh in one pass: nothing of the call before is left in them.
TEST_F(CallPath, ReusedFrameLocalsStartAfresh) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function float Step(float x, int k) {\n"
                          "  int c; float acc; struct p; auto a;\n"
                          "  c += k; acc += x; p.v = acc + c; SetSize(a, 1); a[0] = p.v;\n"
                          "  return a[0] + c; }\n"
                          "function float Steps() { float s = 0.0; int i; for (i = 0; i < 4; i++) s += "
                          "Step(i * 0.5, i);"
                          " return s; }\n"
                          "function float IntIntoFloat() { return Step(3, 2) + Step(2.5, 1); }\n"
                          "function float Short() { return Step(1.0, 1) + Step(1.0); }\n"
                          "function float Then() { return Step(1.0, 1) + Step(\"x\", 1); }\n",
                          "reuse.cis"),
                  0);
        Call("reuse", "Steps");
        Call("reuse", "IntIntoFloat");
        Call("reuse", "Short");
        Call("reuse", "Then");
      },
      {"= 15.000000\n= 11.500000\n",
       "Missing parameters at function call of 'Step'. The parameter 2 is missing.",
       "Unable to initialize the parameter 1 of function call of 'Step'"});
}

// Functions taking turns at one depth, their locals of the same names but other types:
// each call starts from its own function's declarations, never the other's cells.
TEST_F(CallPath, FunctionsTakingTurnsAtOneDepth) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function int A(int x) { int y; y += x; return y; }\n"
                    "function int B(int x) { string y; if (y == \"b\") return 0; y = \"b\"; return 1; }\n"
                    "function int C(int x) { struct y; y.v += x + 1; return y.v; }\n"
                    "function int Turns() { int t = 0; int i;\n"
                    "  for (i = 0; i < 3; i++) t += A(i) + B(i) * 10 + C(i) * 100;\n"
                    "  return t; }\n",
                    "turns.cis"),
            0);
        Call("turns", "Turns");
      },
      {"= 633\n"});
}

// Frames left by returns keep what they ran for the next call at their depth; a thread
// that is over (and one reset) lets it go, so a kept thread keeps no function or module
// alive. A function redefined meanwhile runs in its new form.
TEST_F(CallPath, FinishedThreadHoldsNothingItRan) {
  ASSERT_EQ(Compile("function auto Inner(auto n) { return n + 1; }\n"
                    "function auto Middle(auto n) { return Inner(n) * 2; }\n"
                    "function int Run() { return Middle(3) + Middle(4); }\n",
                    "holds.cis"),
            0);
  ahead::tRefPtr<BinCode> inner(GetContext().FindFunction("holds", "Inner"));
  ahead::tRefPtr<BinCode> module(GetContext().FindModule("holds"));
  ASSERT_TRUE(inner && module);
  const int32_t innerCount = inner->RefCount(), moduleCount = module->RefCount();
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(
      GetContext().CallFunction(thread.Get(), GetContext().FindFunction("holds", "Run"), false, nullptr, 0));
  EXPECT_EQ(thread->GetResult().GetInt(), 18);
  EXPECT_EQ(inner->RefCount(), innerCount);
  EXPECT_EQ(module->RefCount(), moduleCount);

  // Run again after Inner was compiled anew: the frame that ran the old one runs the new.
  ASSERT_EQ(Compile("function auto Inner(auto n) { return n + 2; }\n"
                    "function auto Middle(auto n) { return Inner(n) * 2; }\n"
                    "function int Run() { return Middle(3) + Middle(4); }\n",
                    "holds.cis"),
            0);
  ASSERT_TRUE(
      GetContext().CallFunction(thread.Get(), GetContext().FindFunction("holds", "Run"), false, nullptr, 0));
  EXPECT_EQ(thread->GetResult().GetInt(), 22);
  EXPECT_EQ(inner->RefCount(), 1) << "the replaced function is held by nothing but the test";
}

// Two functions called in turn at one depth, taking and returning a structure and a
// string: both stay held while the thread runs, and both (with their code) are let go
// once it is over, also after one of them was compiled anew.
TEST_F(CallPath, FunctionsInTurnLetGoOnceTheThreadIsOver) {
  const char* source =
      "function struct Visit(struct room, string who) { room.n++; return room; }\n"
      "function string Next(struct room, string who) { if (who == \"a\") return \"b\"; return \"a\"; }\n"
      "function int Run() { struct room; room.n = 0; string who = \"a\"; int i;\n"
      "  for (i = 0; i < 5; i++) { room = Visit(room, who); who = Next(room, who); }\n"
      "  if (who == \"b\") return room.n + 100; return room.n; }\n";
  ASSERT_EQ(Compile(source, "turnholds.cis"), 0);
  ahead::tRefPtr<BinCode> visit(GetContext().FindFunction("turnholds", "Visit"));
  ahead::tRefPtr<BinCode> next(GetContext().FindFunction("turnholds", "Next"));
  ASSERT_TRUE(visit && next);
  ahead::tRefPtr<VarBinary> visitCode(visit->GetCallFacts().code), nextCode(next->GetCallFacts().code);
  ASSERT_TRUE(visitCode && nextCode);
  const int32_t counts[] = {visit->RefCount(), next->RefCount(), visitCode->RefCount(), nextCode->RefCount()};
  ahead::tRefPtr<Thread> thread(new Thread);
  ASSERT_TRUE(GetContext().CallFunction(thread.Get(), GetContext().FindFunction("turnholds", "Run"), false,
                                        nullptr, 0));
  EXPECT_EQ(thread->GetResult().GetInt(), 105);  // five visits, "b" after the fifth
  EXPECT_EQ(visit->RefCount(), counts[0]);
  EXPECT_EQ(next->RefCount(), counts[1]);
  EXPECT_EQ(visitCode->RefCount(), counts[2]);
  EXPECT_EQ(nextCode->RefCount(), counts[3]);

  ASSERT_EQ(Compile(source, "turnholds.cis"), 0);
  ASSERT_TRUE(GetContext().CallFunction(thread.Get(), GetContext().FindFunction("turnholds", "Run"), false,
                                        nullptr, 0));
  EXPECT_EQ(thread->GetResult().GetInt(), 105);
  EXPECT_EQ(visit->RefCount(), 1) << "the replaced function is held by nothing but the test";
  EXPECT_EQ(next->RefCount(), 1);
}

TEST_F(CallPath, CalleeChangedAfterTheCallSiteRan) {
  Compare(
      [&] {
        GetContext().BindFunction("Helper",
                                  new LambdaNative([](t_Interface&, Var& result) { result.SetInt(1); }));
        ASSERT_EQ(Compile("function int Run() { return Helper(); }\n", "site.cis"), 0);
        Call("site", "Run");  // the native
        // The module gains a function of that name: it shadows the native.
        ASSERT_EQ(Compile("function int Helper() { return 2; }\n", "site.cis"), 0);
        Call("site", "Run");
        // A thread value of that name comes first of all.
        ahead::tRefPtr<Thread> thread(new Thread);
        thread->GetValue("Helper")->SetBind(
            new LambdaNative([](t_Interface&, Var& result) { result.SetInt(3); }));
        BinCode* run = GetContext().FindFunction("site", "Run");
        ASSERT_TRUE(GetContext().CallFunction(thread.Get(), run, false, nullptr, 0));
        log += "thread value: " + thread->GetResult().ToText() + "\n";
        Call("site", "Run");
        // The whole module compiled anew, with another body.
        ASSERT_EQ(GetContext().UnloadModule("site"), true);
        Call("site", "Run");
        ASSERT_EQ(Compile("function int Run() { return Helper() + 10; }\n", "site.cis"), 0);
        Call("site", "Run");
      },
      {"= 1\n= 2\nthread value: 3\n= 2\nno site::Run\n= 11\n"});
}

TEST_F(CallPath, NativesBoundAnew) {
  Compare(
      [&] {
        RegisterFunction(GetContext(), "Scale", &Twice);
        ASSERT_EQ(
            Compile("function int Run(int n) { int s = 0; int i; for (i = 0; i < n; i++) s += Scale(i); "
                    "return s; }\n",
                    "nat.cis"),
            0);
        Call("nat", "Run", {4});
        RegisterFunction(GetContext(), "Scale", &Thrice);
        Call("nat", "Run", {4});
        // An argument that does not convert is still reported.
        ASSERT_EQ(Compile("function int Odd() { auto a; SetSize(a, 2); return Scale(a); }\n", "nat.cis"), 0);
        Call("nat", "Odd");
      },
      {"= 12\n= 18\n", "invalid parameter 1: found array / expected int"});
}

// More natives than the look-up by object keeps, called in turn (with and without an
// argument), so that they push each other out of its places: each call still reaches
// its own native.
TEST_F(CallPath, ManyNativesInTurn) {
  Compare(
      [&] {
        std::string sum;
        for (int k = 0; k < 40; ++k) {
          const std::string name = "Many" + std::to_string(k);
          GetContext().BindFunction(name.c_str(), new LambdaNative([k](t_Interface& call, Var& result) {
                                      result.SetInt(call.argc ? (k + 1) * 100 : k + 1);
                                    }));
          sum += (k ? " + " : "") + name + (k % 3 ? "()" : "(i)");
        }
        ASSERT_EQ(Compile(("function int Run(int n) { int t = 0; int i;\n"
                           "  for (i = 0; i < n; i++) t += " +
                           sum + ";\n  return t; }\n")
                              .c_str(),
                          "many.cis"),
                  0);
        Call("many", "Run", {3});
      },
      {"= 87699\n"});
}

TEST_F(CallPath, NativeKeepsItsArgumentList) {
  static Var kept;
  Compare(
      [&] {
        kept.Reset();
        GetContext().BindFunction("Keep", new LambdaNative([](t_Interface& call, Var& result) {
                                    kept.Assign(*call.args);
                                    result.SetInt(call.argc);
                                  }));
        GetContext().BindFunction("Kept",
                                  new LambdaNative([](t_Interface&, Var& result) { result.Assign(kept); }));
        ASSERT_EQ(Compile("function int Put(int a) { return Keep(a, a + 1, \"z\"); }\n"
                          "function auto Look() { int i; for (i = 0; i < 10; i++) Put(i * 100); Put(7); "
                          "return Kept(); }\n",
                          "keep.cis"),
                  0);
        Call("keep", "Look");
      },
      {",8,z)\n"});
  kept.Reset();
}

// Arguments of every kind, computed in place, handed to script functions and natives;
// results of every shape. With the caches on, a call by name keeps its arguments on the
// stack instead of building a list: the transcript must not tell the two apart.
TEST_F(CallPath, ArgumentsOfEveryKind) {
  Compare(
      [&] {
        RegisterFunction(GetContext(), "Scale", &Twice);
        GetContext().BindFunction("Count2", new LambdaNative([](t_Interface& call, Var& result) {
                                    result.SetInt(call.argc * 10 + (call.GetArg(1) ? 1 : 0));
                                  }));
        ASSERT_EQ(
            Compile("function float Area(float w, float h) { return w * h * 0.5; }\n"
                    "function int Sum3(int a, int b, int c) { return a * 100 + b * 10 + c; }\n"
                    "function string Join(string a, string b) { return a + \"-\" + b; }\n"
                    "function float Len(auto p) { return p.x + p.y; }\n"
                    "function SetIt(auto a) { a = 5; }\n"
                    "function int ByRef() { int x = 1; SetIt(x); return x; }\n"
                    "function float Computed(int i) { return Area(i % 4 + 0.5, i * 2) + Sum3(i, i + 1, i * "
                    "i); }\n"
                    "function string Strings(int i) { return Join(\"a\" + tostring(i), tostring(i * 2)); }\n"
                    "function float Struct() { struct p; p.x = 1.5; p.y = 2.0; return Len(p) + Len(p); }\n"
                    "function int Few() { return Sum3(1, 2); }\n"
                    "function int Many() { return Sum3(1, 2, 3, 4); }\n"
                    "function int Second(auto a) { return a[1]; }\n"
                    "function Fill(auto a) { a[0] = 9; }\n"
                    "function int ArrayArg() { auto a; SetSize(a, 3); a[1] = 7; Fill(a); return Second(a) * "
                    "10 + a[0]; }\n"
                    "function int Natives(int i) { return Scale(i * 2 + 1) + strlen(\"ab\" + tostring(i)) + "
                    "Count2(i, "
                    "i + 1) "
                    "+ Count2(); }\n"
                    "function array Pair(int a) { return (a, a * 2); }\n"
                    "function auto UsePair() { auto p = Pair(3); return p; }\n"
                    "function auto One() { auto a; SetSize(a, 1); a[0] = 4; return a; }\n"
                    "function int FromOne() { return One() + 1; }\n"
                    "function float Nested() { return Area(Area(1.0, 2.0), Sum3(1, 2, 3)); }\n"
                    "function int Div(int a) {\n  return 10 / a;\n}\n"
                    "function int CallsDiv(int a) {\n  return Div(a - 1) + 1;\n}\n"
                    "function int Deep(int n) { return Deep(n + 1) + 1; }\n"
                    "function float Bad(int i) { return Area(\"w\", i * 2.0); }\n"
                    "function int Mixed(int i) { int s = 0; int k; for (k = 0; k < 4; k++) s += Sum3(k, "
                    "Scale(k), ByRef()) + Second(Pair(k)); return s; }\n",
                    "args.cis"),
            0);
        Call("args", "ByRef");
        Call("args", "Computed", {3});
        Call("args", "Strings", {4});
        Call("args", "Struct");
        Call("args", "Few");
        Call("args", "Many");
        Call("args", "ArrayArg");
        Call("args", "Natives", {2});
        Call("args", "UsePair");
        Call("args", "FromOne");
        Call("args", "Nested");
        Call("args", "CallsDiv", {1});
        Call("args", "CallsDiv", {3});
        Call("args", "Deep", {0});
        Call("args", "Bad", {1});
        Call("args", "Mixed", {0});
      },
      {"= 5\n= 359.500000\n= a4-8\n= 7.000000\n",
       "Missing parameters at function call of 'Sum3'. The parameter 3 is missing.",
       "which is defined with 3 paramters with 4 values", "= 79\n= 34\n= (3,6)\n= 5\n= 61.500000\n",
       "args.cis(22) : Unable to execute binary operation '/' on value 10(int) and 0(int) (depth 2)\n",
       "= 6\n", "maximal call depth(32) is reached",
       "Unable to initialize the parameter 1 of function call of 'Area'", "= 752\n"});
}

// Structures and strings handed to script functions and back: a structure stays one
// shared object through parameter, result and assignment (whether the callee returns its
// parameter, a local of its own or a global), a string result is a value of its own, and
// a call whose later argument does not fit lets go of the parameters stored before it.
TEST_F(CallPath, StructuresAndStringsThroughCalls) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile(
                "struct g_Room;\n"
                "function struct Visit(struct room, string who) {\n"
                "  room.visits++; if (who == \"Tom\") room.toms++; return room; }\n"
                "function string Next(struct room, string who) {\n"
                "  if (who == \"Tom\" || room.visits % 3 == 0) return \"Anna\"; return \"Tom\"; }\n"
                "function int Rounds(int n) {\n"
                "  struct room; room.visits = 0; room.toms = 0; struct kept = room;\n"
                "  string who = \"Anna\"; string first = who; int i;\n"
                "  for (i = 0; i < n; i++) { room = Visit(room, who); who = Next(room, who); }\n"
                "  int r = kept.visits * 1000 + kept.toms * 10;\n"
                "  if (first == \"Anna\") r = r + 1; if (who == \"Tom\") r = r + 100; return r; }\n"
                "function struct Make(int v) { struct s; s.v = v; return s; }\n"
                "function int UseMake() { struct a = Make(4); struct b = Make(5); return a.v * 10 + b.v; }\n"
                "function struct Global() { g_Room.n = 3; return g_Room; }\n"
                "function int UseGlobal() { struct r = Global(); r.n = r.n + 1; return g_Room.n * 10 + r.n; "
                "}\n"
                "function int Pick(struct r, int n) { return n; }\n"
                "function int BadPick() { struct r; struct q; return Pick(r, q); }\n",
                "rooms.cis"),
            0);
        Call("rooms", "Rounds", {7});
        Call("rooms", "UseMake");
        Call("rooms", "UseGlobal");
        Call("rooms", "BadPick");
        Call("rooms", "Rounds", {3});
      },
      {"= 7121\n= 45\n= 44\n", "Unable to initialize the parameter 2 of function call of 'Pick'",
       "= 3011\n"});
}

// Structures a caller hands in and gets back in turn: a callee returning its parameter, a
// local of its own holding the same structure, or a structure of its own, each result
// replacing the one before. Every round of Run gives a.n = 16, b.n = 8 and a sum of 76
// (0..7 from Own, a.n for even rounds and i for odd ones from Either); once its thread is
// over, the two structures are held by the test alone again (a hold counted twice or
// lost would show here, or as a use after free).
TEST_F(CallPath, ReturnedStructuresHeldOnceEach) {
  ASSERT_EQ(Compile("function struct Same(struct s) { s.n++; return s; }\n"
                    "function struct Copy(struct s) { struct t = s; t.n++; return t; }\n"
                    "function struct Own(int v) { struct t; t.n = v; return t; }\n"
                    "function struct Either(struct s, int i) {\n"
                    "  struct t; t.n = i; if (i % 2 == 0) return s; return t; }\n"
                    "function int Run(struct a, struct b) {\n"
                    "  a.n = 0; b.n = 0; struct x = a; struct y; int i; int sum = 0;\n"
                    "  for (i = 0; i < 8; i++) {\n"
                    "    x = Same(a); y = Same(b); x = Copy(x); y = Own(i); sum = sum + y.n;\n"
                    "    y = Either(b, i); x = Either(a, i); sum = sum + x.n;\n"
                    "  }\n"
                    "  return a.n * 1000 + b.n * 10 + sum; }\n",
                    "held.cis"),
            0);
  for (int round = 0; round < 3; ++round) {
    Var args[2] = {testvals::Struct(), testvals::Struct()};
    {
      ahead::tRefPtr<Thread> thread(new Thread);
      const bool ok =
          GetContext().CallFunction(thread.Get(), GetContext().FindFunction("held", "Run"), false, args, 2);
      ASSERT_TRUE(ok) << thread->GetErrorText();
      EXPECT_EQ(thread->GetResult().GetInt(), 16156) << thread->GetErrorText();
    }
    for (const Var& arg : args) EXPECT_EQ(arg.GetExtension()->RefCount(), 1) << "round " << round;
  }
}

// A type registered while remembered call sites hand structures and strings to their
// callees (every third round): the sites' memories lapse with it and are made again, and
// the calls go on with the same objects. 9 rounds: n = 9, toms = 5 (rounds 0, 2, 4, 6, 8).
TEST_F(CallPath, TypeRegisteredBetweenRememberedStructureCalls) {
  int registered = 0;
  GetContext().BindFunction("NewType", new LambdaNative([&](t_Interface&, Var& result) {
                              const std::string name = "calltestkind" + std::to_string(registered++);
                              RegisterType(name.c_str(), kObject, &t_Named::s_Class);
                              result.SetInt(0);
                            }));
  ASSERT_EQ(Compile("function struct Visit(struct room, string who) {\n"
                    "  room.n++; if (who == \"Tom\") room.toms++; return room; }\n"
                    "function string Next(struct room, string who) {\n"
                    "  if (who == \"Tom\") return \"Anna\"; return \"Tom\"; }\n"
                    "function int Run() {\n"
                    "  struct room; room.n = 0; room.toms = 0; string who = \"Tom\"; int i;\n"
                    "  for (i = 0; i < 9; i++) {\n"
                    "    room = Visit(room, who); who = Next(room, who); if (i % 3 == 1) NewType();\n"
                    "  }\n"
                    "  return room.n * 100 + room.toms; }\n",
                    "newtype.cis"),
            0);
  log.clear();
  Call("newtype", "Run");
  Call("newtype", "Run");
  EXPECT_EQ(log, "= 905\n= 905\n");
  EXPECT_EQ(registered, 6);
}

// Strings are values through calls: a parameter changed in its callee (a text assigned,
// a text added) leaves the caller's variable as it was, and a text constant returned and
// assigned, then changed, leaves the next call's result as its return writes it. Three
// rounds give the last round's values, four the odd round's: "Anna,Tom,Anna!,Annax,Anna,
// Anna" and "Anna,Tom,Anna!,Tomx,Tom,Tom". A text constant passed makes the parameter's
// own string, which its callee may grow: "Anna" "Tom", then "Anna!" "Tom!", then again.
TEST_F(CallPath, StringParametersAndReturnedTextsAreValues) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function string Change(string p) { p = \"Tom\"; return p; }\n"
                    "function string Grow(string p) { p = p + \"!\"; return p; }\n"
                    "function string Name(int i) { if (i % 2 == 0) return \"Anna\"; return \"Tom\"; }\n"
                    "function string Values(int n) {\n"
                    "  string who = \"Anna\"; string a; string b; string c; string d; int i;\n"
                    "  string w = \"Ben\";\n"
                    "  for (i = 0; i < n; i++) {\n"
                    "    a = Change(who); b = Grow(who);\n"
                    "    c = Name(i); c = c + \"x\"; d = Name(i); w = Name(i);\n"
                    "  }\n"
                    "  return who + \",\" + a + \",\" + b + \",\" + c + \",\" + d + \",\" + w;\n"
                    "}\n"
                    "function string Greet(string p, int i) { if (i % 2 == 1) p = p + \"!\"; return p; }\n"
                    "function string Texts(int n) {\n"
                    "  string out = \"\"; string a; string b; int i;\n"
                    "  for (i = 0; i < n; i++) {\n"
                    "    a = Greet(\"Anna\", i); b = Greet(\"Tom\", i); out = out + a + b + \",\";\n"
                    "  }\n"
                    "  return out;\n"
                    "}\n",
                    "strvalues.cis"),
            0);
        Call("strvalues", "Values", {3});
        Call("strvalues", "Values", {4});
        Call("strvalues", "Texts", {3});
      },
      {"= Anna,Tom,Anna!,Annax,Anna,Anna\n= Anna,Tom,Anna!,Tomx,Tom,Tom\n= AnnaTom,Anna!Tom!,AnnaTom,\n"});
}

// Text constants returned by functions of declared types, called from remembered sites:
// a string function's text is a string of its own, whether the caller assigns it, shares
// it and changes the copy, or adds to the call's value; a struct function's text fails
// with the typed copy's error (at Room(3), after three good rounds). Names(3) ends its
// last round (i = 2) with a = "Anna!", b = "Anna", c = "Anna?" and Name(3) = "Tom";
// Names(4) with "Tom!", "Tom", "Tom?" and Name(4) = "Anna".
TEST_F(CallPath, ReturnedTextsOfDeclaredTypes) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function string Name(int i) { if (i % 2 == 0) return \"Anna\"; return \"Tom\"; }\n"
                    "function string Names(int n) {\n"
                    "  string a; string b; string c; int i;\n"
                    "  for (i = 0; i < n; i++) { a = Name(i); b = a; a = a + \"!\"; c = Name(i) + \"?\"; }\n"
                    "  return a + \",\" + b + \",\" + c + \",\" + Name(n);\n"
                    "}\n"
                    "function struct Room(int i) { struct s; s.i = i; if (i < 3) return s; return \"x\"; }\n"
                    "function int Rooms(int n) { struct r; int i; for (i = 0; i < n; i++) r = Room(i); "
                    "return r.i; }\n",
                    "texts.cis"),
            0);
        Call("texts", "Names", {3});
        Call("texts", "Names", {4});
        Call("texts", "Rooms", {3});
        Call("texts", "Rooms", {5});
      },
      {"= Anna!,Anna,Anna?,Tom\n= Tom!,Tom,Tom?,Anna\n= 2\n",
       "A struct function cannot return a string value."});
}

// A thread waiting inside a callee whose string parameter its caller passed: the
// variable passed changed meanwhile (by another thread) leaves the parameter as it was,
// and the parameter changed before the wait leaves the variable. Hold gives "Anna";
// Edit "Tom" (the global changed) "," "Tom" (its own), then the caller's "Anna".
TEST_F(CallPath, WaitingCalleesStringParameterIsItsOwn) {
  ASSERT_EQ(
      Compile("string g_Who;\n"
              "function string Hold(string p) { Sleep(1); return p; }\n"
              "function string Edit(string p) { p = \"Tom\"; Sleep(1); return g_Who + \",\" + p; }\n"
              "function string RunHold() { g_Who = \"Anna\"; return Hold(g_Who); }\n"
              "function string RunEdit() {\n"
              "  g_Who = \"Anna\"; string mine = g_Who; string r = Edit(mine); return r + \",\" + mine; }\n"
              "function int SetWho() { g_Who = \"Tom\"; return 0; }\n",
              "strwait.cis"),
      0);
  const struct {
    const char* function;
    const char* result;
  } cases[] = {{"RunHold", "Anna"}, {"RunEdit", "Tom,Tom,Anna"}};
  for (const auto& c : cases) {
    // (the later rounds run on the call sites' remembered entries)
    for (int round = 0; round < 6; ++round) {
      ahead::tRefPtr<Thread> thread(new Thread);
      ASSERT_TRUE(GetContext().CallFunction(thread.Get(), GetContext().FindFunction("strwait", c.function),
                                            false, nullptr, 0));
      ASSERT_EQ(thread->GetState(), Thread::kWaiting) << c.function;
      log.clear();
      Call("strwait", "SetWho");
      EXPECT_EQ(log, "= 0\n");
      ScriptVM::Resume(thread.Get());
      EXPECT_EQ(thread->GetState(), Thread::kFinished) << thread->GetErrorText();
      EXPECT_EQ(thread->GetResult().ToText(), c.result) << c.function << " round " << round;
    }
  }
}

// A thread waiting in Inner whose string parameter is the text Name returned into Mid's
// own variable (the thread's result shares it): the saved bytes are those of the plain
// path (see PlayPendingWait). Name gives "Tom" for 3; Inner 3 * 2 + 3 = 9, Mid 90, Run 91.
TEST_F(CallPath, PendingCallsWithReturnedTextsSavedAsThePlainPathLeavesThem) {
  ASSERT_EQ(Compile("function string Name(struct room) {\n  if (room.n > 2) return \"Tom\";\n"
                    "  return \"Anna\";\n}\n"
                    "function struct Inner(struct room, string who) {\n  room.n = room.n * 2;\n  Sleep(1);\n"
                    "  if (who == \"Tom\") room.n = room.n + 3;\n  return room;\n}\n"
                    "function struct Mid(struct room) {\n  string who = \"Anna\";\n  who = Name(room);\n"
                    "  room = Inner(room, who);\n  room.n = room.n * 10;\n  return room;\n}\n"
                    "function int Run(int i) {\n  struct room;\n  room.n = i;\n  room = Mid(room);\n"
                    "  return room.n + 1;\n}\n",
                    "pendingtext.cis"),
            0);
  PlayPendingWait("pendingtext", "91");
}

// A callee compiled anew between two runs of the same call site, with another parameter
// list.
TEST_F(CallPath, CalleeReloadedWithOtherParameters) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int H(int a) { return a + 1; }\n", "lib.cis"), 0);
        ASSERT_EQ(Compile("function int Run(int x) { return Lib::H(x * 2) + H2(x); }\n"
                          "function int H2(int a) { return a; }\n",
                          "user.cis"),
                  0);
        Call("user", "Run", {3});
        ASSERT_EQ(Compile("function int H(int a, int b) { return a * b; }\n", "lib.cis"), 0);
        Call("user", "Run", {3});
        ASSERT_EQ(Compile("function int H(float a) { return a / 4.0; }\n", "lib.cis"), 0);
        Call("user", "Run", {3});
      },
      {"= 10\n", "Missing parameters at function call of 'H'. The parameter 2 is missing.", "= 4\n"});
}

// The callee's locals table changed between calls (the parameters' declarations looked
// at once are looked at again): a float parameter declared int, then one given a value.
TEST_F(CallPath, CalleeLocalsTableChanged) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function float Scale(float x, float y) { return x + y / 4; }\n"
                          "function float Run(int n) { float t = 0.0; int i;\n"
                          "  for (i = 0; i < n; i++) t += Scale(i, 2); return t; }\n",
                          "table.cis"),
                  0);
        Call("table", "Run", {3});
        BinCode* scale = GetContext().FindFunction("table", "Scale");
        ASSERT_NE(scale, nullptr);
        scale->Locals().GetCell(1)->SetDeclaration("int");
        Call("table", "Run", {3});
        scale->Locals().GetCell(0)->SetFloat(5.0f);
        Call("table", "Run", {3});
        scale->Locals().GetCell(0)->SetDeclaration("float");
        scale->Locals().GetCell(1)->SetDeclaration("float");
        Call("table", "Run", {3});
      },
      {"= 4.500000\n= 3.000000\n"});
}

// Float functions called from sites whose arguments are expressions, locals and
// constants (computed straight into the call's cells) and returning an expression, a
// local or a constant: argument kinds changing from call to call, parameters that
// convert or refuse, too few and too many arguments, errors and the depth limit in
// callees, and the callee's module compiled anew while the callee runs.
TEST_F(CallPath, ScriptCallAndReturnRecords) {
  Compare(
      [&] {
        GetContext().BindFunction("Reload", new LambdaNative([this](t_Interface&, Var& result) {
                                    log += "reload\n";
                                    EXPECT_EQ(Compile("function float Scale(float x) { return x * 3.0; }\n"
                                                      "function float Run(int n) { return -1.0; }\n",
                                                      "reload.cis"),
                                              0);
                                    result.SetInt(0);
                                  }));
        ASSERT_EQ(
            Compile(
                "function float Area(float w, float h) { return w * h * 0.5; }\n"
                "function float Id(float x) { return x; }\n"
                "function float Two() { return 2; }\n"
                "function float Truth(int i) { return i < 3; }\n"
                "function float Half(int a) { return a / 2; }\n"
                "function float Sum(int n) { float t = 0.0; auto v = 1; int i;\n"
                "  for (i = 0; i < n; i++) { if (i == 3) v = 0.25;\n"
                "    t += Area(v + i, i % 4) + Id(v) + Two() + Truth(i) + Area(i, 2); }\n"
                "  return t; }\n"
                "function float Halves(int n) { float t = 0.0; int i;\n"
                "  for (i = 0; i < n; i++) t += Half(i * 1.5); return t; }\n"
                "function float Few() { return Area(1.0); }\n"
                "function float Many() { return Area(1.0, 2.0, 3.0); }\n"
                "function float Bad(float x) { return Area(x, \"w\"); }\n"
                "function float Down(float x) { return Down(x + 1.0); }\n"
                "function float Fib(float n) { if (n < 2.0) return n; return Fib(n - 1.0) + Fib(n - 2.0); }\n"
                "function float Wrong(int i) { string s = \"s\"; if (i > 2) return s; return Id(i); }\n"
                "function float Loop(int n) { float t = 0.0; int i; for (i = 0; i < n; i++) t += Wrong(i);\n"
                "  return t; }\n"
                "function int Whole(int n) { return Fib(n + 0.0); }\n",
                "records.cis"),
            0);
        Call("records", "Sum", {6});
        Call("records", "Halves", {5});
        Call("records", "Few");
        Call("records", "Many");
        Call("records", "Bad", {2});
        Call("records", "Down", {0});
        Call("records", "Whole", {12});
        Call("records", "Loop", {5});
        ASSERT_EQ(Compile("function float Scale(float x) { if (x > 2.0) Reload(); return x * 2.0; }\n"
                          "function float Run(int n) { float t = 0.0; int i;\n"
                          "  for (i = 0; i < n; i++) t += Scale(i) + Scale(i * 0.5); return t; }\n",
                          "reload.cis"),
                  0);
        Call("reload", "Run", {6});
        Call("reload", "Run", {6});
      },
      {"= 45.250000\n= 6.000000\n",
       "Missing parameters at function call of 'Area'. The parameter 2 is missing.",
       "which is defined with 2 paramters with 3 values",
       "Unable to initialize the parameter 2 of function call of 'Area'", "maximal call depth(32) is reached",
       "= 144\n= 3.000000\n", "reload\n= 60.000000\n", "= -1.000000\n"});
}

// Script call records whose callees give other results than numbers (bool, text, none,
// an int or float from a function with a structure or a text local), played twice, and
// a call site whose callee turns from one into the other.
TEST_F(CallPath, CalleesOfOtherResults) {
  Compare(
      [&] {
        for (int round = 0; round < 2; ++round) {
          ASSERT_EQ(
              Compile("function bool Near(float x, float y) { return x * x + y * y < 400.0; }\n"
                      "function string Mood(int i) { if (i % 3 == 0) return \"busy\"; return \"calm\"; }\n"
                      "function void Skip(int i) { if (i > 100) return; }\n"
                      "function int Len(int i) { return strlen(Mood(i)) + i; }\n"
                      "function float Part(float x) { struct p; p.x = x; return p.x * 0.5; }\n"
                      "function bool Flip(int i) { return i % 2 == 0; }\n"
                      "function int Run(int n) { int hits = 0; int i; string all = \"\";\n"
                      "  for (i = 0; i < n; i++) {\n"
                      "    if (Near(i * 3.0, i)) hits++;\n"
                      "    all = all + Mood(i);\n"
                      "    Skip(i);\n"
                      "    hits += Len(i);\n"
                      "    if (Part(i + 0.5) > 2.0) hits += 100;\n"
                      "    if (Flip(i)) hits += 1000;\n"
                      "  }\n"
                      "  return hits * 10 + strlen(all); }\n",
                      "others.cis"),
              0);
          Call("others", "Run", {9});
          // The flag test's callee a float function now, under the same call site.
          ASSERT_EQ(Compile("function float Flip(int i) { return i * 0.5; }\n", "others.cis"), 0);
          Call("others", "Run", {9});
        }
      },
      {"= 55826\n= 85826\n= 55826\n= 85826\n"});
}

// One call site entering different callees and taking arguments of other kinds from
// round to round: a callee held by a variable that changes between two functions of
// other parameter kinds, an auto local handed to an int parameter until it holds a
// structure (which the parameter refuses), and a structure parameter handed two
// structures in turn (each one shared with the callee).
TEST_F(CallPath, OneSiteOtherCalleesAndArguments) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile(
                "function int AddI(int a, int b) { return a + b; }\n"
                "function int Halves(float a, float b) { return (a + b) * 0.5; }\n"
                "function int Turns(int n) { auto f; int t = 0; int i;\n"
                "  for (i = 0; i < n; i++) { if (i % 2 == 0) f = AddI; else f = Halves;\n"
                "    t = t * 10 + f(i, 3); }\n"
                "  return t; }\n"
                "function int Take(int a) { return a * 2; }\n"
                "function int Kinds(int n) { auto v = 1; struct s; int t = 0; int i;\n"
                "  for (i = 0; i < n; i++) {\n"
                "    if (i == 2) v = s;\n"
                "    t += Take(v); }\n"
                "  return t; }\n"
                "function int Visits(struct r) { r.n++; return r.n; }\n"
                "function int Rooms() { struct a; struct b; a.n = 0; b.n = 0; auto r; int t = 0; int i;\n"
                "  for (i = 0; i < 4; i++) { if (i % 2 == 0) r = a; else r = b; t = t * 10 + Visits(r); }\n"
                "  return t * 100 + a.n * 10 + b.n; }\n",
                "site.cis"),
            0);
        Call("site", "Turns", {4});
        Call("site", "Kinds", {2});
        Call("site", "Kinds", {4});
        Call("site", "Rooms");
      },
      {"= 3253\n= 4\n",
       "error: site.cis(7) : Unable to initialize the parameter 1 of function call of 'Take'. A parameter "
       "from the type 'int' was expected, but it was found a value of the type 'nil' (depth 2)\n",
       "= 112222\n"});
}

// Int functions taking a structure and a text, or returning a text's value, have their
// frames entered by the records; their results are the plain return's (a text that is
// no number gives 0).
TEST_F(CallPath, IntFunctionsOfOtherParameters) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int Count(struct room, string who) {\n"
                          "  if (who == \"Tom\") return room.visits + 1; return room.visits; }\n"
                          "function int Text(string s) { return s; }\n"
                          "function int Run(int n) { struct room; room.visits = 3; int t = 0; int i;\n"
                          "  string who = \"Anna\";\n"
                          "  for (i = 0; i < n; i++) { t += Count(room, who) * 10 + Text(\"7\");\n"
                          "    if (who == \"Tom\") who = \"Anna\"; else who = \"Tom\"; }\n"
                          "  return t; }\n"
                          "function int Bad() { return Text(\"x\") + 1; }\n",
                          "ints.cis"),
                  0);
        Call("ints", "Run", {4});
        Call("ints", "Bad");
      },
      {"= 168\n= 1\n"});
}

// Waits and suspensions inside callees whose arguments are still on the callers' stacks.
TEST_F(CallPath, WaitInsideCallee) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function int Slow(int a) { Sleep(1); return a + 1; }\n"
                    "function int Held(float a) { Pause(); return a * 2.0; }\n"
                    "function float Nap(float a) { Sleep(1); return a / 2.0; }\n"
                    "function int Run(int i) {\n"
                    "  return Slow(i * 2) * 100 + Held(i + 0.5) + Slow(Slow(i)) + Nap(Nap(i * 3.0) + 0.5);\n"
                    "}\n",
                    "wait.cis"),
            0);
        ahead::tRefPtr<Thread> thread(new Thread);
        Var arg;
        arg.SetInt(3);
        ASSERT_TRUE(GetContext().CallFunction(thread.Get(), GetContext().FindFunction("wait", "Run"), false,
                                              &arg, 1));
        int resumes = 0;
        while ((thread->GetState() == Thread::kWaiting || thread->GetState() == Thread::kSuspended) &&
               resumes < 10) {
          log += "state " + std::to_string(thread->GetState()) + " depth " +
                 std::to_string(thread->GetDepth()) + "\n";
          // A waiting thread's frames, arguments kept on the stack among them, write out.
          MemoryIO io;
          io.OpenWrite("");
          EXPECT_TRUE(thread->Serialize(io));
          ScriptVM::Resume(thread.Get());
          ++resumes;
        }
        log += thread->HasError() ? "error: " + thread->GetErrorText() + "\n"
                                  : "= " + thread->GetResult().ToText() + "\n";
      },
      {"state 3 depth 2\nstate 4 depth 2\nstate 3 depth 2\nstate 3 depth 2\nstate 3 depth 2\nstate 3 depth "
       "2\n= 714\n"});
}

// A saved thread writes each frame's locals as a table of its function's names and the
// frame's own values, whichever function ran at that depth before.
TEST_F(CallPath, SavedFrameLocalsAreTheFunctionsNamesWithTheFramesValues) {
  ASSERT_EQ(Compile("function int Other(int z) { int w = z; return w; }\n"
                    "function int Slow(int a, float b) { int c = a * 3; Sleep(1); return c + a; }\n"
                    "function int Run(int i) { int s = Other(i); return Slow(i + 1, 2.5) + s; }\n",
                    "saved.cis"),
            0);
  ahead::tRefPtr<Thread> thread(new Thread);
  Var arg;
  arg.SetInt(4);
  BinCode* run = GetContext().FindFunction("saved", "Run");
  BinCode* slow = GetContext().FindFunction("saved", "Slow");
  ASSERT_TRUE(run && slow);
  ASSERT_TRUE(GetContext().CallFunction(thread.Get(), run, false, &arg, 1));
  ASSERT_EQ(thread->GetState(), Thread::kWaiting);
  ASSERT_EQ(thread->GetDepth(), 2u);
  // (the debugger's and the by-name view of the frame in the wait)
  Frame* frame = thread->GetFrame(2);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->locals.Count(), 3);
  EXPECT_STREQ(frame->locals.GetName(0), "a");
  EXPECT_STREQ(frame->locals.GetName(2), "c");
  EXPECT_EQ(frame->locals.GetName(3), nullptr);
  EXPECT_EQ(frame->locals.GetCell(2)->ToText(), "15");
  // The block the frame writes: the function's table holding the frame's values.
  VarTable expected;
  expected.CopyFrom(slow->Locals());
  for (int32_t i = 0; i < expected.Count(); ++i) {
    expected.GetCell(i)->Reset();
    expected.GetCell(i)->Assign(*frame->locals.GetCell(i));
  }
  MemoryIO table;
  table.OpenWrite("");
  ASSERT_TRUE(expected.Serialize(table));
  MemoryIO saved;
  saved.OpenWrite("");
  ASSERT_TRUE(thread->Serialize(saved));
  const std::vector<uint8_t>& all = saved.Bytes();
  const std::vector<uint8_t>& block = table.Bytes();
  EXPECT_NE(std::search(all.begin(), all.end(), block.begin(), block.end()), all.end());
  // An evaluation compiled in the waiting frame sees its values by name.
  Var seen;
  ASSERT_TRUE(GetContext().Evaluate("return c * 10 + a;", thread.Get(), seen));
  EXPECT_EQ(seen.ToText(), "155");
  ScriptVM::Resume(thread.Get());
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  EXPECT_EQ(thread->GetResult().ToText(), "24");
}

// A thread waiting in Inner, its callers' calls pending (see PlayPendingWait): Inner's
// 3 * 2 + 3, Mid's 9 * 10, Run's 90 + 1 = 91.
TEST_F(CallPath, PendingCallsSavedAndResumedAsThePlainPathLeavesThem) {
  ASSERT_EQ(Compile("function struct Inner(struct room, int b) {\n  room.n = room.n * b;\n  Sleep(1);\n"
                    "  room.n = room.n + 3;\n  return room;\n}\n"
                    "function struct Mid(struct room) {\n  int x = 2;\n  room = Inner(room, x);\n"
                    "  room.n = room.n * 10;\n  return room;\n}\n"
                    "function int Run(int i) {\n  struct room;\n  room.n = i;\n  room = Mid(room);\n"
                    "  return room.n + 1;\n}\n",
                    "pending.cis"),
            0);
  PlayPendingWait("pending", "91");
}

// The same with calls whose arguments are expressions and a local, their argument cells
// kept in the callers' frames: Inner(3.5 * 2.0, 2 + 1, 2) gives 7.0 * 3 + 2 + 0.5 = 23.5,
// Mid 235.0, Run 235 + 1 = 236.
TEST_F(CallPath, PendingCallsOfExpressionsSavedAndResumed) {
  ASSERT_EQ(Compile("function float Inner(float x, int b, int c) {\n  float y = x * b + c;\n  Sleep(1);\n"
                    "  return y + 0.5;\n}\n"
                    "function float Mid(float x, int k) {\n  float r = Inner(x * 2.0, k + 1, k);\n"
                    "  return r * 10.0;\n}\n"
                    "function int Run(int i) {\n  float t = Mid(i + 0.5, i - 1);\n  return t + 1;\n}\n",
                    "pendingexpr.cis"),
            0);
  PlayPendingWait("pendingexpr", "236");
}

// A pending call's number taken by the caller's record that reads it at once: a sum
// with the cell below it (a local's reference, a sum's value), a comparison with a
// constant and its jump, a comparison of a computed value with it; int results meeting
// float operands and the other way round, an auto result, a bool function whose
// comparison of the number is what it returns, and a sum that its function returns at
// once, up a recursion (the callees with a text local each).
// Sums(4): t = 0.25 + (0 + 0.5 + 1 + 1.5) + (0.5 + 1.5 + 2.5 + 3.5) = 11.25;
// k = (2 + 5 + 8 + 11) + 2 * 100 + 2 * 1000 + 2 * 10000 + 3 * 5 = 22241; 22252.25 in all.
// Fib(15) = 610.
TEST_F(CallPath, NumberReturnsTakenByTheCallersNextRecord) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int I(int n) {\n  string s = \"x\";\n  return n * 3;\n}\n"
                          "function float F(float x) {\n  string s = \"x\";\n  return x * 0.5;\n}\n"
                          "function auto A(int n) {\n  string s = \"x\";\n  return n + 0.5;\n}\n"
                          "function bool Big(int n) {\n  return I(n + 0) > 4;\n}\n"
                          "function int Fib(int n) {\n  string s = \"x\";\n  if (n < 2) return n;\n"
                          "  return Fib(n - 1) + Fib(n - 2);\n}\n"
                          "function float Sums(int n) {\n  float t = 0.25;\n  int k = 0;\n  int i;\n"
                          "  for (i = 0; i < n; i++) {\n    t = t + F(i * 1.0);\n    t = t + A(i + 0);\n"
                          "    k = k + 2 + I(i + 0);\n    if (I(i + 0) > 4.5) k = k + 100;\n"
                          "    if (F(i + 0.0) < 1) k = k + 1000;\n    if (Big(i + 0)) k = k + 10000;\n"
                          "    if (i * 1.0 < F(i * 4.0)) k = k + 5;\n  }\n  return t + k;\n}\n",
                          "taken.cis"),
                  0);
        for (int round = 0; round < 3; ++round) {
          Call("taken", "Sums", {4});
          Call("taken", "Fib", {15});
        }
      },
      {"= 22252.250000\n= 610\n= 22252.250000\n= 610\n= 22252.250000\n= 610\n"});
}

// A thread waiting in Inner, its callers' calls pending (see PlayPendingWait), whose
// returns go into Mid's sum and Run's comparison: Inner(7.0, 3) gives 21.0 + 0.5, Mid
// 2 * 2.0 + 21.5 = 25.5, above 20.0, so Run gives 47. Mid keeps the sum in a local, or
// returns it at once (its return statement's list, which the return never reads, saved
// as the plain path makes it).
TEST_F(CallPath, PendingCallsIntoSumsAndComparisonsSavedAndResumed) {
  const struct {
    const char* module;
    const char* mid;
  } cases[] = {
      {"pendingsum", "  float r = k * 2.0 + Inner(x * 2.0, k + 1);\n  return r;\n"},
      {"pendingret", "  return k * 2.0 + Inner(x * 2.0, k + 1);\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    ASSERT_EQ(
        Compile((std::string("function float Inner(float x, int b) {\n  float y = x * b;\n  Sleep(1);\n"
                             "  return y + 0.5;\n}\n"
                             "function float Mid(float x, int k) {\n") +
                 c.mid +
                 "}\nfunction int Run(int i) {\n  int t = 1;\n  if (Mid(i + 0.5, i - 1) > 20.0) t = 47;\n"
                 "  return t;\n}\n"),
                (std::string(c.module) + ".cis").c_str()),
        0);
    PlayPendingWait(c.module, "47");
  }
}

// The thread's result after number returns, read while the thread is suspended: its
// saved bytes and its value are those the plain path leaves (Three(3) gives the int 5,
// Half(6) the auto float 3.0; Run(3) gives 5 * 2 + 3 = 13).
TEST_F(CallPath, ResultOfNumberReturnsSavedAndRead) {
  ASSERT_EQ(Compile("function int Three(int n) {\n  string s = \"x\";\n  return n + 2;\n}\n"
                    "function auto Half(int n) {\n  string s = \"x\";\n  return n * 0.5;\n}\n"
                    "function int Run(int i) {\n  int t = Three(i + 0) * 2;\n  Pause();\n"
                    "  t = t + Half(t / 2 + 1);\n  Pause();\n  return t;\n}\n",
                    "result.cis"),
            0);
  BinCode* run = GetContext().FindFunction("result", "Run");
  ASSERT_TRUE(run);
  // Each suspension's saved bytes and result text, the plain path's (a debugger following
  // lines) or the records'.
  const auto play = [&](bool plain) {
    GetContext().SetDebugger(plain ? new NullDebugger : nullptr);
    GetContext().SetDebuggerFollowsLines(plain);
    ahead::tRefPtr<Thread> thread(new Thread);
    Var arg;
    arg.SetInt(3);
    EXPECT_TRUE(GetContext().CallFunction(thread.Get(), run, false, &arg, 1));
    std::vector<std::pair<std::vector<uint8_t>, std::string>> seen;
    while (thread->GetState() == Thread::kSuspended && seen.size() < 3) {
      MemoryIO io;
      io.OpenWrite("");
      EXPECT_TRUE(thread->Serialize(io));
      seen.emplace_back(io.Bytes(),
                        thread->GetResult().ToText() + (thread->GetResult().IsAuto() ? " auto" : ""));
      ScriptVM::Resume(thread.Get());
    }
    EXPECT_EQ(thread->GetState(), Thread::kFinished) << thread->GetErrorText();
    EXPECT_EQ(thread->GetResult().ToText(), "13");
    GetContext().SetDebugger(nullptr);
    return seen;
  };
  const auto plain = play(true);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].second, "5");
  EXPECT_EQ(plain[1].second, "3.000000 auto");
  for (int round = 0; round < 4; ++round) EXPECT_EQ(play(false), plain) << round;
}

// Pending calls (see PendingCallsMeetingErrors) made as a statement of their own, whose
// result the statement's end drops, and as an operand, whose result stays on the
// caller's stack: Name adds i to the shared structure twice a round, 2 * (0 + 1 + 2 + 3
// + 4) = 20, and gives "n" each time, counted 5 times.
TEST_F(CallPath, PendingCallsAsStatementsAndOperands) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function string Name(struct s, int i) {\n  s.n = s.n + i;\n  return \"n\";\n}\n"
                          "function int Run() {\n  struct s;\n  s.n = 0;\n  s.k = 0;\n  int i;\n"
                          "  for (i = 0; i < 5; i++) {\n    Name(s, i);\n"
                          "    if (Name(s, i) == \"n\") s.k = s.k + 1;\n  }\n  return s.n * 10 + s.k;\n}\n",
                          "pendingops.cis"),
                  0);
        Call("pendingops", "Run");
        Call("pendingops", "Run");
      },
      {"= 205\n= 205\n"});
}

// Calls whose callers carry no cells of them (from a site's third run on, the site
// having remembered its entry) meeting errors: one inside the callee names the caller's
// line, a result the caller's assignment refuses fails at the call's line, the depth
// limit is met by the call that would pass it.
TEST_F(CallPath, PendingCallsMeetingErrors) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function struct Bump(struct s, int at) {\n  s.n = s.n + 1;\n"
                          "  if (s.n == at) Nope(s);\n  return s;\n}\n"
                          "function int Run(int at) {\n  struct s;\n  s.n = 0;\n  int i;\n"
                          "  for (i = 0; i < 6; i++)\n    s = Bump(s, at);\n  return s.n;\n}\n"
                          "function auto Count(struct s, int at) {\n  s.n = s.n + 1;\n"
                          "  if (s.n == at) return s;\n  return s.n;\n}\n"
                          "function int Wrong(int at) {\n  struct s;\n  s.n = 0;\n  int i;\n  int x = 0;\n"
                          "  for (i = 0; i < 6; i++)\n    x = Count(s, at);\n  return x;\n}\n"
                          "function int Deep(int n) {\n  int m = n + 1;\n  return Deep(m);\n}\n",
                          "pendingerr.cis"),
                  0);
        Call("pendingerr", "Run", {9});
        GetContext().SetExplainErrors(true);
        Call("pendingerr", "Run", {4});
        GetContext().SetExplainErrors(false);
        Call("pendingerr", "Wrong", {9});
        Call("pendingerr", "Wrong", {5});
        Call("pendingerr", "Deep", {0});
      },
      {// 6 rounds, then the fourth one fails in Bump (line 3), called at line 11
       "= 6\nerror: pendingerr.cis(3) : The variable 'Nope' is undefined. (depth 2)\n",
       "| pendingerr.cis(3) : The variable 'Nope' is undefined.\n|   called from pendingerr.cis(11)\n",
       // Count gives 6, then its structure at the fifth round fails the int at line 25
       "= 6\nerror: pendingerr.cis(25) : Unable to assign", "(depth 1)\n",
       // Deep at depth 31 calls a 32nd frame
       "error: pendingerr.cis(30) : Unable to call script function, because maximal call depth(32) is "
       "reached (depth 31)\n"});
}

// The same met by calls whose arguments are expressions, to callees with a text local
// each: Run(9) sums 0 + 2 + 4 + 6 + 8 + 10 = 30; Run(4) fails in
// Bump (line 3) at its third round, called at line 10. Twice's second descent into Deep
// (whose frames and entry the first one left) gives 28 + 20 = 48, or at depth 31 calls a
// 32nd frame. Plus is Run with each number going into the sum `t + Bump(...)` as it
// returns: 30 again, or the same error called from its line.
TEST_F(CallPath, PendingCallsOfExpressionsMeetingErrors) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function int Bump(int n, int at) {\n  string s = \"x\";\n  if (n == at) Nope(n);\n"
                    "  return n;\n}\n"
                    "function int Run(int at) {\n  int t = 0;\n  int i;\n  for (i = 0; i < 6; i++)\n"
                    "    t += Bump(i * 2, at + 0);\n  return t;\n}\n"
                    "function int Deep(int n, int stop) {\n  string s = \"x\";\n  if (n == stop) return n;\n"
                    "  return Deep(n + 1, stop + 0);\n}\n"
                    "function int Twice(int stop) {\n  return Deep(0, 28) + Deep(0, stop);\n}\n"
                    "function int Plus(int at) {\n  int t = 0;\n  int i;\n  for (i = 0; i < 6; i++)\n"
                    "    t = t + Bump(i * 2, at + 0);\n  return t;\n}\n",
                    "pendingexprerr.cis"),
            0);
        Call("pendingexprerr", "Run", {9});
        GetContext().SetExplainErrors(true);
        Call("pendingexprerr", "Run", {4});
        GetContext().SetExplainErrors(false);
        Call("pendingexprerr", "Twice", {20});
        Call("pendingexprerr", "Twice", {99});
        Call("pendingexprerr", "Plus", {9});
        GetContext().SetExplainErrors(true);
        Call("pendingexprerr", "Plus", {4});
        GetContext().SetExplainErrors(false);
      },
      {"= 30\nerror: pendingexprerr.cis(3) : The variable 'Nope' is undefined. (depth 2)\n",
       "| pendingexprerr.cis(3) : The variable 'Nope' is undefined.\n|   called from "
       "pendingexprerr.cis(10)\n",
       "= 48\nerror: pendingexprerr.cis(16) : Unable to call script function, because maximal call depth(32) "
       "is "
       "reached (depth 31)\n",
       "= 30\nerror: pendingexprerr.cis(3) : The variable 'Nope' is undefined. (depth 2)\n| "
       "pendingexprerr.cis(3) "
       ": The variable 'Nope' is undefined.\n|   called from pendingexprerr.cis(25)\n"});
}

// A debugger that follows lines attached by a native while calls are under way, and an
// idle one that hears of native calls.
TEST_F(CallPath, DebuggerAttachedMidRun) {
  struct Events : NullDebugger {
    std::string* log;
    explicit Events(std::string* out) : log(out) {}
    const char* CurrentNativeName() override { return "Native"; }
    void OnFunctionReturn(Thread*) override { *log += "return\n"; }
    void OnNativeReturn(Thread*) override { *log += "native-return\n"; }
    void OnLine(Thread* thread) override {
      *log += "line " + std::to_string(thread->GetCurrentLine()) + "\n";
    }
    void OnFunctionEnter(Thread*, const char* name) override { *log += std::string("call ") + name + "\n"; }
    void OnNativeCall(Thread*, ahead::RefObj*) override { *log += "native\n"; }
  };
  Compare(
      [&] {
        GetContext().SetDebugger(nullptr);
        RegisterFunction(GetContext(), "Scale", &Twice);
        GetContext().BindFunction("Attach", new LambdaNative([this](t_Interface&, Var& result) {
                                    if (!GetContext().GetDebugger())
                                      GetContext().SetDebugger(new Events(&log));
                                    GetContext().SetDebuggerFollowsLines(true);
                                    result.SetInt(1);
                                  }));
        ASSERT_EQ(Compile("function int Add(int a, int b) {\n  return a + b;\n}\n"
                          "function int Run(int i) {\n  return Add(i * 2, Add(Attach(), Scale(i + 1)));\n}\n"
                          "function int Idle(int i) {\n  return Add(Scale(i), Scale(i + 1));\n}\n",
                          "dbg.cis"),
                  0);
        Call("dbg", "Run", {3});
        Call("dbg", "Run", {4});
        GetContext().SetDebuggerFollowsLines(false);
        Call("dbg", "Idle", {2});
        GetContext().SetDebugger(nullptr);
      },
      {"= 15\nline 4\nline 5\nnative\nnative-return\n", "call Add\nline 1\nline 2\nreturn\n",
       "= 19\nnative\nnative-return\nnative\nnative-return\n= 10\n"});
}

// Natives that replace or remove the debugger while a run is under way (the one they
// replace is freed): the run goes on with the context's current one, in its loop guard,
// its line hooks and when the thread leaves.
TEST_F(CallPath, DebuggerReplacedMidRun) {
  struct Events : NullDebugger {
    std::string* log;
    std::string name;
    Events(std::string* out, const char* n) : log(out), name(n) {}
    const char* CurrentNativeName() override { return "Native"; }
    void OnLine(Thread* thread) override {
      *log += name + " line " + std::to_string(thread->GetCurrentLine()) + "\n";
    }
    void OnLoopRounds(Thread*) override { *log += name + " rounds\n"; }
    void OnThreadLeave(Thread*) override { *log += name + " leave\n"; }
    void OnNativeReturn(Thread*) override { *log += name + " native-return\n"; }
  };
  Compare(
      [&] {
        GetContext().BindFunction(
            "Swap", new LambdaNative([this](t_Interface& call, Var& result) {
              const int how = call.GetArg(0)->GetInt();
              GetContext().SetDebugger(how ? new Events(&log, how == 1 ? "B" : "C") : nullptr);
              if (how == 2) GetContext().SetDebuggerFollowsLines(true);
              result.SetInt(how);
            }));
        ASSERT_EQ(Compile("function int Spin(int n) {\n  int i; int s = 0;\n"
                          "  for (i = 0; i < n; i++) s += i & 1;\n  return s;\n}\n"
                          "function int Run(int how) {\n  int a = Swap(how) + Spin(300000);\n"
                          "  a += Spin(3);\n  return a;\n}\n",
                          "swap.cis"),
                  0);
        for (int how : {1, 0, 2}) {
          GetContext().SetDebugger(new Events(&log, "A"));
          if (how == 0) GetContext().SetDebuggerFollowsLines(true);
          Call("swap", "Run", {how});
          GetContext().SetDebugger(nullptr);
        }
      },
      {"B native-return\nB rounds\nB leave\n= 150002\nA line 6\nA line 7\n= 150001\nC native-return\nC "
       "rounds\n"
       "C leave\n= 150003\n"});
}

// Calls entered and left inside the run loop: callees whose frames hold numbers only
// (each calls a native), called from sites whose
// arguments are `local op constant`, meeting an error, the depth limit and new code.
// Run(9) sums Bump's n = 0, 2, 4, 6, 8, 10 (Scale(0) adds 0): 30; Run(4) fails in Bump
// (line 2) at its third round, called at line 9. Twice(20): Deep(0.5, 28) goes down to
// x = 28.5 at depth 30, Deep(0.5, 20) to 20.5: 49.0, so 49; Twice(99) goes down until
// Deep at depth 31 calls a 32nd frame (line 14). Then F gets new code with a float
// parameter and result: Sum(4) = 1.5 + 3 + 4.5 + 6 = 15.0, where the old F summed
// 3 + 6 + 9 + 12 = 30.
TEST_F(CallPath, NumberFramesMeetingErrorsAndNewCode) {
  Compare(
      [&] {
        RegisterFunction(GetContext(), "Scale", &Twice);
        ASSERT_EQ(
            Compile("function int Bump(int n, int at) {\n  if (n == at) Nope(n);\n  return n + Scale(0);\n}\n"
                    "function int Run(int at) {\n  int t = 0;\n  int i;\n  for (i = 0; i < 6; i++)\n"
                    "    t = t + Bump(i * 2, at + 0);\n  return t;\n}\n"
                    "function float Deep(float x, int stop) {\n  if (x >= stop) return x + Scale(0);\n"
                    "  return Deep(x + 1.0, stop) * 1.0;\n}\n"
                    "function int Twice(int stop) {\n  return Deep(0.5, 28) + Deep(0.5, stop);\n}\n",
                    "numframes.cis"),
            0);
        Call("numframes", "Run", {9});
        GetContext().SetExplainErrors(true);
        Call("numframes", "Run", {4});
        GetContext().SetExplainErrors(false);
        Call("numframes", "Twice", {20});
        Call("numframes", "Twice", {99});
        const char* sum =
            "function float Sum(int k) {\n  float t = 0.0;\n  int i;\n  for (i = 0; i < k; i++)\n"
            "    t = t + F(i + 1);\n  return t;\n}\n";
        ASSERT_EQ(
            Compile((std::string("function int F(int n) {\n  return n * 3 + Scale(0);\n}\n") + sum).c_str(),
                    "newcode.cis"),
            0);
        Call("newcode", "Sum", {4});
        Call("newcode", "Sum", {4});
        ASSERT_EQ(
            Compile(
                (std::string("function float F(float n) {\n  return n * 1.5 + Scale(0);\n}\n") + sum).c_str(),
                "newcode.cis"),
            0);
        Call("newcode", "Sum", {4});
      },
      {"= 30\nerror: numframes.cis(2) : The variable 'Nope' is undefined. (depth 2)\n",
       "| numframes.cis(2) : The variable 'Nope' is undefined.\n|   called from numframes.cis(9)\n",
       "= 49\nerror: numframes.cis(14) : Unable to call script function, because maximal call depth(32) is "
       "reached (depth 31)\n",
       "= 30.000000\n= 30.000000\n= 15.000000\n"});
}

// A thread waiting three frames deep in calls entered inside the run loop (frames
// holding numbers only), saved and resumed as the plain path leaves it, for each form
// an argument's kept cell takes: `local op constant` (Mid(3.5, 2) calls Inner(7.0, 3) =
// 21.5, gives 215.0, and Run 215 + 1 = 216); a longer expression and a constant
// (Mid(3.5, 8)), a local and `local op constant` (Inner(7.0, 3) again: Mid gives
// 215.0 + 8, Run 224).
TEST_F(CallPath, NumberFramesSavedAndResumed) {
  const char* const inner = "function float Inner(float x, int b) {\n  Sleep(1);\n  return x * b + 0.5;\n}\n";
  struct Case {
    const char* module;
    const char* code;
    const char* result;
  };
  for (const Case& c : {
           Case{"numwait",
                "function float Mid(float x, int k) {\n  return Inner(x * 2.0, k + 1) * 10.0;\n}\n"
                "function int Run(int i) {\n  return Mid(i + 0.5, i - 1) + 1;\n}\n",
                "216"},
           Case{"numwaitforms",
                "function float Mid(float x, int k) {\n  float y = x * 2.0;\n"
                "  return Inner(y, k - 5) * 10.0 + k;\n}\n"
                "function int Run(int i) {\n  return Mid(i % 4 + 0.5, 8) + 1;\n}\n",
                "224"},
       }) {
    SCOPED_TRACE(c.module);
    ASSERT_EQ(Compile(std::string(inner) + c.code, (std::string(c.module) + ".cis").c_str()), 0);
    PlayPendingWait(c.module, c.result);
    // (the callees' frames were entered inside the loop)
    ahead::tRefPtr<Thread> thread(new Thread);
    Var arg;
    arg.SetInt(3);
    ASSERT_TRUE(
        GetContext().CallFunction(thread.Get(), GetContext().FindFunction(c.module, "Run"), false, &arg, 1));
    ASSERT_EQ(thread->GetDepth(), 3u);
    EXPECT_NE(thread->GetFrame(2)->numbersAt, 0u);
    EXPECT_NE(thread->GetFrame(3)->numbersAt, 0u);
    ScriptVM::Resume(thread.Get());
    EXPECT_EQ(thread->GetResult().ToText(), c.result);
  }
}

// Frames of functions taking or returning structures and strings, entered from sites
// that remember their entries: their entries note where their returns go on, and the
// returns, of structures, texts and numbers, go there at once. Run(3): Name gives "Tom",
// Inner 3 * 2 + 3 = 9 (Sleep(1) waits in it three frames deep), Mid 9 * 10 + Plus's 4 - 1,
// Run 93 + 1 = 94. A thread waiting in Inner is resumed as it is, after a module compiled
// meanwhile (the notes no longer hold), and after the waiting callers' own module is
// compiled anew with Mid's factor 100 (they go on in the code they run, and then the
// module is compiled back): each as the plain return ends it.
TEST_F(CallPath, ObjectFramesReturnWhereTheirEntriesNoted) {
  const char* code =
      "function string Name(struct room) {\n  if (room.n > 2) return \"Tom\";\n  return \"Anna\";\n}\n"
      "function int Len(struct room, string who) {\n  return strlen(who) + room.n * 0;\n}\n"
      "function int Plus(struct room, string who) {\n  return Len(room, who) + 1;\n}\n"
      "function struct Inner(struct room, string who) {\n  room.n = room.n * 2;\n  Sleep(1);\n"
      "  if (who == \"Tom\") room.n = room.n + 3;\n  return room;\n}\n"
      "function struct Mid(struct room) {\n  string who = \"Anna\";\n  who = Name(room);\n"
      "  room = Inner(room, who);\n  room.n = room.n * 10 + Plus(room, who) - 1;\n  return room;\n}\n"
      "function int Run(int i) {\n  struct room;\n  room.n = i;\n  room = Mid(room);\n"
      "  return room.n + 1;\n}\n";
  ASSERT_EQ(Compile(code, "noted.cis"), 0);
  BinCode* run = GetContext().FindFunction("noted", "Run");
  ASSERT_TRUE(run);
  enum Meanwhile { kNothing, kOtherModule, kCallersModule };
  // Runs Run(3) on one thread until it waits in Inner, does `meanwhile`, resumes it (on
  // the plain path where `plain`: a debugger following lines attached) and gives its
  // result.
  ahead::tRefPtr<Thread> thread(new Thread);
  const auto play = [&](Meanwhile meanwhile, bool plain, bool noted) {
    Var arg;
    arg.SetInt(3);
    EXPECT_TRUE(GetContext().CallFunction(thread.Get(), run, false, &arg, 1));
    EXPECT_EQ(thread->GetState(), Thread::kWaiting);
    EXPECT_EQ(thread->GetDepth(), 3u);
    if (noted) {
      EXPECT_NE(thread->GetFrame(2)->leavesAt, 0u) << meanwhile;
      EXPECT_NE(thread->GetFrame(3)->leavesAt, 0u) << meanwhile;
    }
    if (meanwhile == kOtherModule) EXPECT_EQ(Compile("function int Other() { return 1; }\n", "other.cis"), 0);
    if (meanwhile == kCallersModule) {
      std::string other = code;
      other.replace(other.find("* 10 +"), 6, "* 100 +");
      EXPECT_EQ(Compile(other.c_str(), "noted.cis"), 0);
    }
    if (plain) {
      GetContext().SetDebugger(new NullDebugger);
      GetContext().SetDebuggerFollowsLines(true);
    }
    ScriptVM::Resume(thread.Get());
    GetContext().SetDebugger(nullptr);
    EXPECT_EQ(thread->GetState(), Thread::kFinished) << thread->GetErrorText();
    if (meanwhile == kCallersModule) {
      EXPECT_EQ(Compile(code, "noted.cis"), 0);
      run = GetContext().FindFunction("noted", "Run");
    }
    return thread->GetResult().ToText();
  };
  // (the sites remember their entries from the fifth run on)
  const auto settle = [&] {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(play(kNothing, false, false), "94");
  };
  for (Meanwhile meanwhile : {kNothing, kOtherModule, kCallersModule}) {
    settle();
    const std::string noted = play(meanwhile, false, true);
    settle();
    EXPECT_EQ(noted, play(meanwhile, true, false)) << meanwhile;
    EXPECT_EQ(noted, "94") << meanwhile;
  }
}

// Functions taking and returning structures and strings, called from sites that run
// them many times over (their frames then entered and left inside the run loop), meeting
// what the general step handles: an error inside the callee after rounds that went well
// (its text, line and callers as before), an argument of another type (an auto local
// turned text), the call depth's limit, an int constant into an int parameter beside
// the objects, and results that no assignment takes (a sum, a statement of its own).
// Rounds(9, -1): visits 9, toms 3 (93); the visits' string grows one "x" per round of
// Tag. Deep(20) goes 20 frames down and back, 210 on its way; Deep(40) reaches the limit.
TEST_F(CallPath, ObjectFramesInLoopsMeetingErrorsAndOtherArguments) {
  CompareOnBothPaths(
      [&] {
        ASSERT_EQ(
            Compile("function struct Visit(struct room, string who, int k) {\n  room.visits++;\n"
                    "  if (who == \"Tom\") room.toms++;\n  if (k == room.stop) Nope(k);\n  return room;\n}\n"
                    "function string Next(struct room, string who) {\n"
                    "  if (who == \"Tom\" || room.visits % 3 == 0) return \"Anna\";\n  return \"Tom\";\n}\n"
                    "function int Rounds(int n, int stop) {\n  struct room;\n  room.visits = 0;\n"
                    "  room.toms = 0;\n  room.stop = stop;\n  string who = \"Anna\";\n  int i;\n"
                    "  for (i = 0; i < n; i++) {\n    room = Visit(room, who, i);\n"
                    "    who = Next(room, who);\n  }\n  return room.visits * 10 + room.toms;\n}\n"
                    "function string Tag(struct room, string s) {\n  return s + \"x\";\n}\n"
                    "function string Tags(int n, int turn) {\n  struct room;\n  auto r = room;\n"
                    "  string s = \"\";\n  string t = \"\";\n  int i;\n  for (i = 0; i < n; i++) {\n"
                    "    if (i == turn) r = \"text\";\n    t = Tag(r, s) + \"!\";\n    s = Tag(room, s);\n"
                    "    Tag(room, s);\n  }\n  return s + t;\n}\n"
                    "function struct Down(struct r, int n) {\n  r.sum = r.sum + n;\n  if (n == 0) return r;\n"
                    "  int m = n - 1;\n  r = Down(r, m);\n  return r;\n}\n"
                    "function int Deep(int n) {\n  struct r;\n  r.sum = 0;\n  int i;\n"
                    "  for (i = 0; i < 3; i++) {\n    r.sum = 0;\n    r = Down(r, n);\n  }\n"
                    "  return r.sum;\n}\n",
                    "objloops.cis"),
            0);
        Call("objloops", "Rounds", {9, -1});
        GetContext().SetExplainErrors(true);
        Call("objloops", "Rounds", {9, 6});
        GetContext().SetExplainErrors(false);
        Call("objloops", "Tags", {4, -1});
        Call("objloops", "Tags", {6, 4});
        Call("objloops", "Deep", {20});
        Call("objloops", "Deep", {40});
        Call("objloops", "Rounds", {9, -1});
      },
      {"= 93\nerror: objloops.cis(4) : The variable 'Nope' is undefined. (depth 2)\n",
       "| objloops.cis(4) : The variable 'Nope' is undefined.\n|   called from objloops.cis(19)\n",
       "= xxxxxxxx!\n", "Unable to initialize the parameter 1 of function call of 'Tag'",
       "= 210\nerror: objloops.cis(45) : Unable to call script function, because maximal call depth(32) is "
       "reached (depth 31)\n",
       "reached\n= 93\n"});
}

// Leaf functions (a body of one `return <expression>;` over their number parameters)
// called from sites that run them many times over: float parameters given ints, four
// int arguments (a local, a constant, `local op constant`, an expression), auto
// parameters and results given ints and floats, results converted to the declared kind,
// an int division by zero after rounds that went well, the call depth's limit met at the
// leaf's call, a leaf compiled anew while its caller runs, and auto parameters whose
// kinds change from call to call.
// Each played on the plain path (a debugger following lines) and with an idle debugger,
// which hears of no function entered: the transcripts must be the same.
TEST_F(CallPath, LeafFunctionsCalledManyTimes) {
  struct Idle : PlainPathDebugger {
    std::string* log;
    explicit Idle(std::string* out) : log(out) {}
    void OnFunctionEnter(Thread*, const char* name) override { *log += std::string("call ") + name + "\n"; }
  };
  struct Case {
    const char* module;
    std::string code;
    std::vector<int> args;  // one run of Run each
  };
  const char* const run =
      "function float Run(int n) {\n  float t = 0.0;\n  int i;\n"
      "  for (i = 0; i < n; i++) {\n    if (i == 3) Reload();\n    t = t + Scale(i + 0.0);\n  }\n"
      "  return t;\n}\n";
  const Case cases[] = {
      // 0 + 0.75 + 2.5 + 0 + 2.25 + 5.5
      {"leafarea",
       "function float Area(float w, float h) {\n  return w * h * 0.5;\n}\n"
       "function float Run(int n) {\n  float t = 0.0;\n  int i;\n"
       "  for (i = 0; i < n; i++) t = t + Area(i + 0.5, i % 3);\n  return t;\n}\n",
       {6}},
      // (3 - 6) % 3 + 3, (6 - 5) % 5 + 5, (9 - 4) % 7 + 7, (12 - 3) % 9 + 9
      {"leafints",
       "function int Mix(int a, int b, int c, int d) {\n  return (a * b - c) % d + d;\n}\n"
       "function int Run(int n) {\n  int t = 0;\n  int k = 7;\n  int i;\n"
       "  for (i = 1; i <= n; i++) t = t + Mix(i, 3, k - i, i * 2 + 1);\n  return t;\n}\n",
       {4}},
      // 0 + 1 + 3 + 4 (ints), 0.25 + 0.75 + 1.25 + 1.75
      {"leafauto",
       "function auto Half(auto x) {\n  return x / 2;\n}\n"
       "function float Run(int n) {\n  float t = 0.0;\n  int i;\n"
       "  for (i = 0; i < n; i++) t = t + Half(i * 3) + Half(i + 0.5);\n  return t;\n}\n",
       {4}},
      // 1 + 3 + 6 + 8 (truncated), 0 + 3 + 6 + 9
      {"leafkinds",
       "function int Trunc(float x) {\n  return x * 2.5;\n}\n"
       "function float Widen(int a) {\n  return a * 3;\n}\n"
       "function float Run(int n) {\n  float t = 0.0;\n  int i;\n"
       "  for (i = 0; i < n; i++) t = t + Trunc(i + 0.5) + Widen(i + 0);\n  return t;\n}\n",
       {4}},
      // 12 / 9, 8, 7, 6, 5, 4: 1 + 1 + 1 + 2 + 2 + 3; Run(3) meets 12 / 0 in its fourth round
      {"leafratio",
       "function int Ratio(int a, int b) {\n  return a / b;\n}\n"
       "function int Run(int n) {\n  int t = 0;\n  int i;\n"
       "  for (i = 0; i < 6; i++) t = t + Ratio(12, n - i);\n  return t;\n}\n",
       {9, 3}},
      // Down(i) gives i + 1 (Next called i + 1 frames down): Run(28) gives 1 + 2 + 3 + 4 + 1,
      // calling Next at depth 31; Run(29) would call it at depth 32
      {"leafdeep",
       "function int Next(int n) {\n  return n + 1;\n}\n"
       "function int Down(int n) {\n  if (n == 0) return Next(n);\n  return Down(n - 1) + 1;\n}\n"
       "function int Run(int n) {\n  int t = 0;\n  int i;\n"
       "  for (i = 0; i < 4; i++) t = t + Down(i);\n  return t + Down(n) - n;\n}\n",
       {28, 29}},
      // i * 3.0 for i < 3, then (Scale compiled anew) i * 2 + 1: 0 + 3 + 6 + 7 + 9 + 11
      {"leafrun", std::string("function float Scale(float x) {\n  return x * 3.0;\n}\n") + run, {6}},
      // (1 * 2 + 3) + (1.5 * 2 + 3) + (1.5 * 2.5 + 3) + (1.5 * 2.5 + 0.5) + 4 * (1 * 2.5 + 0.5):
      // the kinds change in four of the rounds
      {"leafforms",
       "function auto Sum3(auto a, auto b, auto c) {\n  return a * b + c;\n}\n"
       "function auto Run(int n) {\n  auto x = 1;\n  auto y = 2;\n  auto z = 3;\n  auto t = 0;\n  int i;\n"
       "  for (i = 0; i < n; i++) {\n    if (i == 1) x = 1.5;\n    if (i == 2) y = 2.5;\n"
       "    if (i == 3) z = 0.5;\n    if (i == 4) x = 1;\n    t = t + Sum3(x + 0, y + 0, z + 0);\n  }\n"
       "  return t;\n}\n",
       {8}},
  };
  std::string transcripts[kPaths];
  for (int path = 0; path < kPaths; ++path) {
    Compare(
        [&] {
          GetContext().SetDebugger(path == 0 ? new PlainPathDebugger : new Idle(&log));
          GetContext().SetDebuggerFollowsLines(path == 0);
          GetContext().BindFunction(
              "Reload", new LambdaNative([this, run](t_Interface&, Var& result) {
                const std::string code =
                    std::string("function float Scale(float x) {\n  return x * 2 + 1;\n}\n") + run;
                EXPECT_EQ(Compile(code.c_str(), "leafrun.cis"), 0);
                result.SetInt(0);
              }));
          GetContext().SetExplainErrors(true);
          for (const Case& c : cases) {
            ASSERT_EQ(Compile(c.code.c_str(), (std::string(c.module) + ".cis").c_str()), 0) << c.module;
            for (int arg : c.args) Call(c.module, "Run", {arg});
          }
          GetContext().SetExplainErrors(false);
        },
        {"= 11.000000\n= 30\n= 12.000000\n= 36.000000\n= 10\n",
         "error: leafratio.cis(2) : Unable to execute binary operation '/' on value 12(int) and 0(int) "
         "(depth 2)\n",
         "|   called from leafratio.cis(7)\n",
         "= 11\nerror: leafdeep.cis(5) : Unable to call script function, because maximal call depth(32) is "
         "reached "
         "(depth 31)\n",
         "= 36.000000\n= 34.000000\n"});
    transcripts[path] = log;
  }
  SetPath(1);
  EXPECT_EQ(transcripts[1], transcripts[0]);
}

// Texts returned into strings by sites that run them many times over: a variable, a
// module variable and a member holding a string of their own take each text, one whose
// string another variable shares from round 2 on (`kept`) leaves that one as it was, and
// an auto variable takes the text as the typed copy gives it. Round i gives who "Tom" for
// an even i, "Anna" for an odd one, g_Who the other, the member and `any` who's text.
TEST_F(CallPath, ReturnedTextsIntoStringsOwnOrShared) {
  CompareOnBothPaths(
      [&] {
        ASSERT_EQ(Compile("string g_Who;\n"
                          "function string Name(struct room, string who) {\n"
                          "  if (who == \"Tom\") return \"Anna\";\n  return \"Tom\";\n}\n"
                          "function string Rounds(int n) {\n  struct room;\n  string who = \"Anna\";\n"
                          "  string kept = \"\";\n  auto any = 1;\n  string all = \"\";\n  int i;\n"
                          "  for (i = 0; i < n; i++) {\n    if (i == 2) kept = who;\n"
                          "    who = Name(room, who);\n    g_Who = Name(room, who);\n"
                          "    room.name = Name(room, g_Who);\n    any = Name(room, g_Who);\n"
                          "    if (i >= n - 2) all = all + who + g_Who + room.name + any + kept + \",\";\n"
                          "  }\n  return all;\n}\n",
                          "owntexts.cis"),
                  0);
        Call("owntexts", "Rounds", {8});
        Call("owntexts", "Rounds", {9});
      },
      {"= TomAnnaTomTomAnna,AnnaTomAnnaAnnaAnna,\n= AnnaTomAnnaAnnaAnna,TomAnnaTomTomAnna,\n"});
}

// Returns made after a statement that left its count on the stack (`room.visits++;`):
// a structure given back to the local holding it and a text into a string, round after
// round. Each round adds 2 visits and flips who, so Run(n) gives 20n, plus 1 where n is
// odd (who then "Tom").
TEST_F(CallPath, ReturnsAfterACountLeftOnTheStack) {
  CompareOnBothPaths(
      [&] {
        ASSERT_EQ(
            Compile("function struct Bump(struct room) {\n  room.visits++;\n  return room;\n}\n"
                    "function string Flip(struct room, string who) {\n  room.visits++;\n"
                    "  if (who == \"Tom\") return \"Anna\";\n  return \"Tom\";\n}\n"
                    "function int Run(int n) {\n  struct room;\n  room.visits = 0;\n"
                    "  string who = \"Anna\";\n  int i;\n"
                    "  for (i = 0; i < n; i++) {\n    room = Bump(room);\n    who = Flip(room, who);\n  }\n"
                    "  if (who == \"Tom\") return room.visits * 10 + 1;\n  return room.visits * 10;\n}\n",
                    "leftcounts.cis"),
            0);
        Call("leftcounts", "Run", {5});
        Call("leftcounts", "Run", {4});
      },
      {"= 101\n= 80\n"});
}

}  // namespace
}  // namespace CSS::testing
