// Native calls through the interpreter's call caches: a call site whose arguments are
// int constants or locals runs at once (no argument list at all for a native that takes
// plain values), and finished argument lists are reused. Every scenario is played on
// the plain path and with the decoded form, and the runs must write the same transcript
// (results, error texts with their lines, output), which must also hold what it expects.
#include <functional>
#include <stdexcept>
#include <string>

#include "script/run/decoded.h"
#include "script/run/interface.h"
#include "script/run/interpreter.h"
#include "script/run/natives.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"
#include "script/tests/run_helpers.h"

namespace CSS::testing {
namespace {

// The thread the scenario runs on, for natives that look at it without an interface.
Thread* g_Running = nullptr;
std::string* g_Log = nullptr;

int NativeCallTwice(int v) { return v * 2; }
int Add3(int a, int b, int c) { return a * 100 + b * 10 + c; }
float Half(float v) { return v / 2.0f; }
bool Not(bool v) { return !v; }
const char* Name(int v) { return v ? "one" : "zero"; }
int Count() { return 7; }
int Throws(int v) {
  if (v == 3) throw std::runtime_error("three is not allowed");
  return v;
}
// Reads the calling frame as a native sees it: stack count and what its top cell holds.
int Peek(int v) {
  Frame* frame = g_Running ? g_Running->GetCurrentFrame() : nullptr;
  if (frame && g_Log) {
    const Var& top = frame->stack[frame->count - 1];
    *g_Log += "peek " + std::to_string(v) + ": count " + std::to_string(frame->count) + " top " +
              std::to_string(top.Tag()) + (top.GetTypeRecord() ? " typed" : "") + " pc " +
              std::to_string(frame->pc) + "\n";
  }
  return v;
}
// Suspends the running thread from a plain int native.
void Pause(int v) {
  if (g_Running && v % 3 == 0) g_Running->SetWaitTime(0.0f);
}
float Mix(float a, int b, bool c) { return c ? a * static_cast<float>(b) : a - static_cast<float>(b); }
float ThrowsAbove(float v) {
  if (v > 2.0f) throw std::runtime_error("too large");
  return v;
}
void SetTo(Var* cell, int v) {
  if (cell) cell->SetInt(v);
}
// Stores a text into its argument's cell (the argument's own cell where it is a value).
int Label(Var* cell, int v) {
  if (cell) cell->SetString(v % 2 ? "odd" : "even");
  return v;
}

class NativeCall : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    Context& context = GetContext();
    RegisterFunction(context, "Twice", &NativeCallTwice);
    RegisterFunction(context, "Add3", &Add3);
    RegisterFunction(context, "Half", &Half);
    RegisterFunction(context, "Not", &Not);
    RegisterFunction(context, "Name", &Name);
    RegisterFunction(context, "Count", &Count);
    RegisterFunction(context, "Throws", &Throws);
    RegisterFunction(context, "Peek", &Peek);
    RegisterFunction(context, "Pause", &Pause);
    RegisterFunction(context, "SetTo", &SetTo);
    RegisterFunction(context, "Label", &Label);
    RegisterFunction(context, "Mix", &Mix);
    RegisterFunction(context, "ThrowsAbove", &ThrowsAbove);
  }
  void TearDown() override {
    g_Running = nullptr;
    g_Log = nullptr;
    CompileTest::TearDown();
  }

  // Runs module::function on a fresh thread (resuming it while it waits); the
  // transcript gets the result or the error text, then what was written meanwhile.
  void Call(const char* module, const char* function, std::initializer_list<int> args = {}) {
    std::vector<Var> values;
    for (int v : args) values.emplace_back().SetInt(v);
    ahead::tRefPtr<Thread> thread(new Thread);
    g_Running = thread.Get();
    g_Log = &log;
    const size_t before = CompileOutput().size();
    BinCode* code = GetContext().FindFunction(module, function);
    ASSERT_NE(code, nullptr) << module << "::" << function;
    bool ok = GetContext().CallFunction(thread.Get(), code, false, values.data(),
                                        static_cast<int32_t>(values.size()));
    for (int guard = 0; ok && thread->GetState() == Thread::kWaiting && guard < 100; ++guard) {
      log += "waits\n";
      ok = ScriptVM::Resume(thread.Get());
    }
    if (!ok || thread->HasError())
      log += "error: " + thread->GetErrorText() + "\n";
    else
      log += "= " + thread->GetResult().ToText() + "\n";
    for (size_t i = before; i < CompileOutput().size(); ++i) log += "| " + CompileOutput()[i] + "\n";
    g_Running = nullptr;
  }

  // Plays the scenario on the plain path, then with the decoded form (twice over, so
  // the second round runs on filled caches and a reused list), in a fresh context each
  // time. `repeatable`: a second round writes what the first wrote.
  void Compare(const std::function<void()>& scenario, const std::vector<std::string>& expected,
               bool repeatable = true) {
    std::string plain;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass) {
        TearDown();
        SetUp();
      }
      SetPath(pass);
      log.clear();
      scenario();
      if (pass == 0) {
        plain = log;
        continue;
      }
      log += "-- again\n";
      scenario();
      EXPECT_EQ(log.substr(0, plain.size()), plain) << "pass " << pass;
      if (repeatable) {
        EXPECT_EQ(log.substr(plain.size()), "-- again\n" + plain) << "pass " << pass;
      }
    }
    SetPath(1);
    for (const std::string& text : expected)
      EXPECT_NE(plain.find(text), std::string::npos) << text << "\n" << plain;
  }

  std::string log;
};

// Arguments of every kind a call site may pass, to natives of the plain value kinds and
// to ones that take cells: each result and report as the plain path gives it.
TEST_F(NativeCall, ArgumentKindsAndConversions) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function auto Run() {\n"
                    "  int i = 4; float f = 2.5; string s = \"12\"; bool b = true; auto a; SetSize(a, 2);\n"
                    "  auto out = (Twice(i), Twice(3), Twice(f), Twice(s), Twice(b), Add3(1, i, 2),\n"
                    "              Half(i), Half(f), Not(i), Not(0), Name(i), Name(0), Count());\n"
                    "  return out;\n"
                    "}\n"
                    "function int Missing() { return Twice() + Add3(1, 2); }\n"
                    "function int Extra() { int i = 5; return Twice(i, 9); }\n"
                    "function int Odd() { auto a; SetSize(a, 2); return Twice(a) + Twice(\"x\"); }\n"
                    "function int Shadow() { int Twice = 3; return Twice; }\n",
                    "kinds.cis"),
            0);
        Call("kinds", "Run");
        Call("kinds", "Missing");
        Call("kinds", "Extra");
        Call("kinds", "Odd");
        Call("kinds", "Shadow");
      },
      {"= (8,6,4,24,2,142,2.000000,1.250000,0,1,one,zero,7)\n= 120\n= 10\n= 0\n",
       "kinds.cis(9) : invalid parameter 1: found array / expected int\n= 3\n"});
}

// Float and bool values, from expressions and from locals, to natives that take plain
// values (called with the values, no list, when the caches are on): conversions, missing
// and extra arguments, a value out of int range, a native that throws, and natives
// that take cells or text, which still get a list.
TEST_F(NativeCall, PlainValueArguments) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile(
                "function auto Run() {\n"
                "  float f = 1.5; int i = 3; bool b = false; float big = 3000000000.0;\n"
                "  auto out = (Half(f * 2.0), Half(i + 0.5), Twice(f * 3.0), Throws(big * -1.0),\n"
                "              Not(f - 1.5), Not(b), Not(!b), Mix(f + 0.0, i * 2, b), Mix(f * 2.0, 2, "
                "true),\n"
                "              Mix(0.5 + f), Half(f * 1.0, 9), Name(f - 1.0), Count(f * 2.0),\n"
                "              Half(f), Mix(f, i, b), Mix(f, 4, true), Throws(big), Not(f), Twice(b, f));\n"
                "  float r = Half(f + f) + Mix(f, i, true);\n"
                "  return (out, r, tostring(f * 2.0), strlen(tostring(i + 0.5)), Twice(\"7\" + \"1\"));\n"
                "}\n"
                "function float Loop() {\n"
                "  float s = 0.0; int i;\n"
                "  for (i = 0; i < 5; i++) { float x = i * 0.5; s += Half(x) + Mix(x, i, i % 2 == 0); }\n"
                "  return s;\n"
                "}\n"
                "function float Throw() {\n"
                "  float s = 0.0; float f = 0.5; int i;\n"
                "  for (i = 0; i < 5; i++) {\n"
                "    s += ThrowsAbove(f + i);\n"
                "  }\n"
                "  return s;\n"
                "}\n"
                "function float ThrowLocal() { float f = 2.5; return ThrowsAbove(f); }\n",
                "values.cis"),
            0);
        Call("values", "Run");
        Call("values", "Loop");
        Call("values", "Throw");
        Call("values", "ThrowLocal");
      },
      {"= ((1.500000,1.750000,8,1294967296,1,1,0,-4.500000,6.000000,2.000000,0.750000,zero,7,0.750000,"
       "-1.500000,6.000000,-1294967296,0,0),6.000000,3.000000,8,142)\n= 10.500000\n",
       "error: values.cis(18) : too large\n", "error: values.cis(22) : too large\n"});
}

// A native keeps its argument list, or a cell of it: the list must outlive the call
// unchanged, while later calls go on with lists of their own.
TEST_F(NativeCall, NativeKeepsItsListOrAnArgument) {
  static Var kept, keptCell;
  Compare(
      [&] {
        kept.Reset();
        keptCell.Reset();
        GetContext().BindFunction("Keep", new LambdaNative([](t_Interface& call, Var& result) {
                                    if (call.GetArg(0)->GetInt() == 2) kept.Assign(*call.args);
                                    result.SetInt(call.argc);
                                  }));
        GetContext().BindFunction("KeepCell", new LambdaNative([](t_Interface& call, Var& result) {
                                    if (call.GetArg(0)->GetInt() == 2) keptCell.Assign(*call.GetArgRaw(1));
                                    result.SetInt(0);
                                  }));
        // While the caller's frame lives: the kept list still refers to its local.
        GetContext().BindFunction("Kept", new LambdaNative([](t_Interface&, Var& result) {
                                    *g_Log += "kept " + kept.ToText() + "\n";
                                    result.SetInt(kept.Count());
                                  }));
        ASSERT_EQ(Compile("function auto Look() {\n"
                          "  int i; int s = 0;\n"
                          "  for (i = 0; i < 6; i++) { s += Keep(i, 9); KeepCell(i, 1000); Twice(i); }\n"
                          "  return (s, Kept());\n"
                          "}\n",
                          "keep.cis"),
                  0);
        Call("keep", "Look");
        log += "cell " + keptCell.ToText() + "\n";
      },
      {"kept (6,9)\n= (12,2)\ncell 1000\n"});
  kept.Reset();
  keptCell.Reset();
}

// Out-parameters: a native writes through the cells of its arguments (locals, reference
// parameters of the calling function, array elements), or stores an object into the
// cell of an argument that is a value of its own (which it then gives up).
TEST_F(NativeCall, NativesWriteThroughArguments) {
  Compare(
      [&] {
        GetContext().BindFunction("Bump", new LambdaNative([](t_Interface& call, Var& result) {
                                    for (int32_t i = 0; i < call.argc; ++i)
                                      if (Var* cell = call.GetArg(i)) cell->SetInt(cell->GetInt() + 1);
                                    result.Reset();
                                  }));
        ASSERT_EQ(Compile("function void Inner(auto r) { Bump(r); SetTo(r, r * 10); }\n"
                          "function auto Run() {\n"
                          "  int a = 1; int b = 5; int i;\n"
                          "  for (i = 0; i < 3; i++) Bump(a, b);\n"
                          "  Inner(a);\n"
                          "  SetTo(b, 77);\n"
                          "  int s = 0; float f = 0.5;\n"
                          "  for (i = 0; i < 3; i++) s += Label(i + 1, i) + Label(f * 2.0, 1);\n"
                          "  auto t = 4; Label(t + 0, 1); Label(t, i * 1);\n"
                          "  return (a, b, s, t);\n"
                          "}\n",
                          "out.cis"),
                  0);
        Call("out", "Run");
      },
      {"= (50,77,6,odd)\n"});
}

// A native that runs script which calls natives, and a native that looks at the calling
// frame: the frame looks the same both ways (the list's cell empty during the call).
TEST_F(NativeCall, NestedScriptAndTheFrameANativeSees) {
  Compare(
      [&] {
        GetContext().BindFunction("Inside", new LambdaNative([](t_Interface& call, Var& result) {
                                    BinCode* fn = GetContext().FindFunction("nest", "Sum");
                                    Var n;
                                    n.SetInt(call.GetArg(0)->GetInt());
                                    if (!GetContext().CallFunction(call.thread, fn, false, &n, 1)) return;
                                    result.Assign(call.thread->GetResult());
                                  }));
        GetContext().BindFunction(
            "Echo", new LambdaNative([](t_Interface& call, Var& result) { result.Assign(*call.GetArg(0)); }));
        ASSERT_EQ(Compile("function int Sum(int n) { int s = 0; int i; for (i = 0; i < n; i++) "
                          "s += Twice(i) + Echo(i) - i; return s; }\n"
                          "function int Run() {\n"
                          "  int t = 0; int k;\n"
                          "  for (k = 1; k < 4; k++) t += Inside(k) + Peek(k);\n"
                          "  return t;\n"
                          "}\n",
                          "nest.cis"),
                  0);
        Call("nest", "Run");
      },
      {"= 14\n", "peek 1: count"});
}

// Compound int assignments after a call: wrapping, and an auto variable stays auto.
TEST_F(NativeCall, CompoundAssignOfCallResults) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function auto Run() {\n"
                          "  int x = 2147483647; int one = 1; auto a = 3; int b = 10;\n"
                          "  x += Twice(one) - 1; int y = x; x -= Twice(one) - 1;\n"
                          "  a += Twice(2); b -= Twice(a);\n"
                          "  a = \"text\";\n"
                          "  return (x, y, a, b);\n"
                          "}\n",
                          "compound.cis"),
                  0);
        Call("compound", "Run");
      },
      {"= (2147483647,-2147483648,text,-4)\n"});
}

// A native suspends the thread in the middle of a loop; resumed, the loop carries on
// where it stopped with the native's result in place.
TEST_F(NativeCall, NativeSuspendsTheThreadMidLoop) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int Run() {\n"
                          "  int s = 0; int i;\n"
                          "  for (i = 1; i < 8; i++) { Pause(i); s += Twice(i); }\n"
                          "  return s;\n"
                          "}\n",
                          "pause.cis"),
                  0);
        Call("pause", "Run");
      },
      {"waits\nwaits\n= 56\n"});
}

// A native that throws: the text is the error, at the line of the call (not of its
// arguments), and the thread stops.
TEST_F(NativeCall, NativeThrowsAtTheCallsLine) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int Run() {\n"
                          "  int s = 0; int i;\n"
                          "  for (i = 0; i < 5; i++) {\n"
                          "    s += Throws(\n"
                          "      i);\n"
                          "  }\n"
                          "  return s;\n"
                          "}\n",
                          "throws.cis"),
                  0);
        Call("throws", "Run");
      },
      {"three is not allowed"});
}

// Call sites whose arguments are expressions, texts, members and locals, in loops whose
// locals change kind between rounds; the result compared and branched on at once; a
// native handed the whole call (its list), one that writes into an argument, and one
// that looks at the frame: each round as the plain path runs it.
TEST_F(NativeCall, ExpressionArgumentsAndComparedResults) {
  Compare(
      [&] {
        GetContext().BindFunction("Sum", new LambdaNative([](t_Interface& call, Var& result) {
                                    float s = 0.0f;
                                    for (int32_t i = 0; i < call.argc; ++i) {
                                      float v = 0.0f;
                                      if (call.GetArg(i)->ToFloat(v)) s += v;
                                    }
                                    result.SetFloat(s);
                                  }));
        ASSERT_EQ(
            Compile("function auto Run() {\n"
                    "  auto k = 1; int i; int hits = 0; float f = 0.5; string name = \"abcab\";\n"
                    "  struct s; s.x = 2; s.y = 0.25; auto t = 3;\n"
                    "  for (i = 0; i < 9; i++) {\n"
                    "    if (i == 3) k = 0.25;\n"
                    "    if (i == 6) k = true;\n"
                    "    if (Half(k * 2 + i) < 4.0) hits++;\n"
                    "    if (Twice(i - 1) == 4) hits += 100;\n"
                    "    if (Peek(i * 1 + 0) >= 7) hits += 1000;\n"
                    "    if (Mix(s.y * i, s.x + 1, i % 2 == 0) > 1.0) hits += 10000;\n"
                    "    hits += strlen(strstr(name, \"b\")) + Sum(f * i, 1.5, i, s.x * 1);\n"
                    "    if (Label(t, i * 1) > 7) hits += 100000;\n"
                    "  }\n"
                    "  return (hits, k, t, Half(f + f, i) < 9, Sum(f - 1.0, \"2\") > 1.0);\n"
                    "}\n"
                    "function auto Fails() {\n"
                    "  float f = 0.5; int i;\n"
                    "  for (i = 0; i < 5; i++) if (ThrowsAbove(f + i) < 9.0) f += 0.25;\n"
                    "  return f;\n"
                    "}\n"
                    "function float Area(float w, float h) { return w * h; }\n"
                    "function auto Scripted() {\n"
                    "  int i; int big = 0;\n"
                    "  for (i = 0; i < 6; i++) if (Area(i % 4 + 0.5, i * 1) > 2.0) big += Twice(i + 0);\n"
                    "  return big;\n"
                    "}\n",
                    "exprargs.cis"),
            0);
        Call("exprargs", "Run");
        Call("exprargs", "Fails");
        Call("exprargs", "Scripted");
      },
      {"peek 8: count 1 top 0", "= (142227.500000,1,even,1,0)\n", "error: exprargs.cis(18) : too large\n",
       "= 20\n"});
}

// The string natives at call sites whose arguments are locals and int constants (the
// natives get the cells, no list): texts empty, with quotes, escapes and high bytes,
// substr out of range (nil), locals changing kind between rounds, a native storing a
// text into its argument's cell, one that throws and one reporting an argument.
TEST_F(NativeCall, StringNativesOnLocalsAndConstants) {
  Compare(
      [&] {
        GetContext().BindFunction("Shout", new LambdaNative([](t_Interface& call, Var& result) {
                                    const char* text =
                                        call.GetArg(0) ? call.GetArg(0)->GetCString() : nullptr;
                                    if (text && text[0] == '!') throw std::runtime_error("no shouting");
                                    result.SetInt(text ? 1 : 0);
                                  }));
        ASSERT_EQ(
            Compile("function auto Run() {\n"
                    "  string e = \"\"; string q = \"a'b\\c%d\\n\xe9\xff!\"; auto v = 5; int i; string out = "
                    "\"\";\n"
                    "  for (i = 0; i < 6; i++) {\n"
                    "    if (i == 2) v = \"text\";\n"
                    "    if (i == 3) v = 2.5;\n"
                    "    if (i == 4) v = e;\n"
                    "    if (i == 5) v = -2147483647 - 1;\n"
                    "    string s = tostring(v);\n"
                    "    string h = substr(q, i, 3);\n"
                    "    string t = strstr(q, e);\n"
                    "    out = out + s + tostring(strlen(s)) + \"|\" + h + tostring(strlen(h)) + \"|\" + "
                    "substr(s, i) + \"|\" +\n"
                    "          tostring(strlen(t)) + strupr(h) + \"|\" + strrev(s) + \"/\";\n"
                    "  }\n"
                    "  return (out, substr(q, 99, 1), substr(q, -3, 2), substr(e, 0, 1), substr(q, -99, 1),\n"
                    "          strstr(e, q), strlen(e), strcat(e, q), strlwr(q), tostring(e));\n"
                    "}\n"
                    "function auto Store() {\n"
                    "  string t = \"x\"; int i; int s = 0;\n"
                    "  for (i = 0; i < 4; i++) s += Label(t, i) + strlen(t);\n"
                    "  return (s, t);\n"
                    "}\n"
                    "function auto Fail() {\n"
                    "  string t = \"ok\"; int i; int s = 0;\n"
                    "  for (i = 0; i < 4; i++) {\n"
                    "    if (i == 2) t = \"!\";\n"
                    "    s += Shout(t);\n"
                    "  }\n"
                    "  return s;\n"
                    "}\n"
                    "function auto Odd() { auto a; SetSize(a, 1); int i; return strlen(a) + strlen(i); }\n",
                    "strings.cis"),
            0);
        Call("strings", "Run");
        Call("strings", "Store");
        Call("strings", "Fail");
        Call("strings", "Odd");
      },
      {"= (51|a'b3||12A'B|5/51|'b\\3||12'B\\|5/text4|b\\c3||12B\\C|txet/2.5000008|\\c%3||12\\C%|000005.2/0|"
       "c%d3||12C%D|/-214748364811|%d\\3||12%D\\|8463847412-/,NULL,",
       "= (20,odd)\nerror: strings.cis(26) : no shouting\n| strings.cis(26) : no shouting\n= 0\n"
       "| strings.cis(30) : invalid parameter 1: found array / expected string\n"
       "| strings.cis(30) : invalid parameter 1: found int / expected string\n"});
}

// A call site with an expression argument, whose native takes plain values (handed the
// values themselves) or cells, as the name is bound anew between runs; a local handed
// over holds a bool, a text or a float by turns.
TEST_F(NativeCall, ValuesOrCellsAsTheCalleeChanges) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function auto Run(int n) {\n"
                          "  auto v = true; int i; float s = 0.0;\n"
                          "  for (i = 0; i < n; i++) {\n"
                          "    if (i == 2) v = \"7\";\n"
                          "    if (i == 3) v = 2.5;\n"
                          "    s += Mix(v, i + 1, i % 2 == 0) + Half(i < 2);\n"
                          "  }\n"
                          "  return (s, Twice(v * 1.5));\n"
                          "}\n",
                          "rebind.cis"),
                  0);
        Call("rebind", "Run", {5});
        GetContext().BindFunction(
            "Mix", new LambdaNative([](t_Interface& call, Var& result) {
              result.SetFloat(call.argc * 100.0f + (call.GetArg(2)->GetBool() ? 1.0f : 0.0f));
            }));
        Call("rebind", "Run", {5});
        RegisterFunction(GetContext(), "Mix", &Mix);
        Call("rebind", "Run", {5});
      },
      {"= (12.000000,6)\n| rebind.cis(6) : invalid parameter 1: found string / expected float\n"
       "= (1504.000000,6)\n= (12.000000,6)\n| rebind.cis(6) : invalid parameter 1: found string / expected "
       "float\n"},
      false);
}

// A name bound anew, or a native unbound and replaced by script, between runs of one
// call site.
TEST_F(NativeCall, CalleeChangesBetweenRuns) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function int Run(int n) { int s = 0; int i; for (i = 0; i < n; i++) s += Twice(i); "
                    "return s; }\n",
                    "swap.cis"),
            0);
        Call("swap", "Run", {4});
        RegisterFunction(GetContext(), "Twice", &Count);
        Call("swap", "Run", {4});
        ASSERT_EQ(
            Compile("function int Twice(int v) { return v + 1000; }\n"
                    "function int Run(int n) { int s = 0; int i; for (i = 0; i < n; i++) s += Twice(i); "
                    "return s; }\n",
                    "swap.cis"),
            0);
        Call("swap", "Run", {4});
        RegisterFunction(GetContext(), "Twice", &NativeCallTwice);
      },
      {"= 12\n= 28\n= 4006\n"}, false);
}

// Call sites remember the native their callee was: a variable that holds one native,
// then another, then the first again, within one run, calls each in its turn, by name
// and through a local alike.
TEST_F(NativeCall, CalleeHeldByAVariableChangesMidLoop) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("auto g_F = Twice;\n"
                          "function int Run(int n) {\n"
                          "  auto f = Twice; int s = 0; int i;\n"
                          "  for (i = 0; i < n; i++) {\n"
                          "    if (i == 2) { f = Count; g_F = Count; }\n"
                          "    if (i == 4) { f = Twice; g_F = Twice; }\n"
                          "    s += f(i) * 1000 + g_F(i);\n"
                          "  }\n"
                          "  return s;\n"
                          "}\n",
                          "held.cis"),
                  0);
        Call("held", "Run", {6});
      },
      {"= 34034\n"}, false);
}

// A local holding a native that is later set to a script function, to a native taking
// other parameters and to an int: each call goes to what the local holds then, and the
// int fails at the call's line as the plain path fails it.
TEST_F(NativeCall, LocalCalleeBecomesScriptNativeOrInt) {
  Compare(
      [&] {
        ASSERT_EQ(Compile("function int Plus(int v) { return v + 100; }\n"
                          "function int Run(int n) {\n"
                          "  auto f = Twice; int s = 0; int i;\n"
                          "  for (i = 0; i < n; i++) {\n"
                          "    if (i == 2) f = Plus;\n"
                          "    if (i == 3) f = Add3;\n"
                          "    if (i == 4) f = 5;\n"
                          "    s += f(i);\n"
                          "  }\n"
                          "  return s;\n"
                          "}\n",
                          "turns.cis"),
                  0);
        Call("turns", "Run", {4});
        Call("turns", "Run", {5});
        Call("turns", "Run", {2});
      },
      // 0 + 2 + Plus(2) + Add3(3, 0, 0); then the int; then Twice alone again.
      {"= 404\nerror: turns.cis(8) : trying to call a non function\n", "= 2\n"});
}

// Natives called through locals with locals, constants and texts of every plain kind:
// each argument converted as the typed call converts it (a float truncated to an int,
// a bool as 0 or 1, a text's digits), a text where a float is expected reported.
TEST_F(NativeCall, LocalCalleeConvertsArguments) {
  Compare(
      [&] {
        ASSERT_EQ(
            Compile("function auto Run() {\n"
                    "  auto h = Half; auto m = Mix; auto t = Twice;\n"
                    "  float x = 3.5; bool b = true; int k = 4; auto v = \"7\";\n"
                    "  return (h(k), h(x), t(x), t(b), m(k, x, b), m(x, k, 0), t(v), t(3), h(5), h(v));\n"
                    "}\n",
                    "kinds.cis"),
            0);
        Call("kinds", "Run");
      },
      {"= (2.000000,1.750000,6,2,12.000000,-0.500000,14,6,2.500000,0.000000)\n",
       "kinds.cis(4) : invalid parameter 1: found string / expected float"});
}

// A debugger that needs no word of value natives and follows no lines: it notes each
// native call and return it hears of.
struct IdleDebugger : NullDebugger {
  std::string* log;
  explicit IdleDebugger(std::string* out) : log(out) {}
  bool HearsValueNativeCalls() override { return false; }
  void OnNativeCall(Thread*, ahead::RefObj*) override { *log += "native\n"; }
  void OnNativeReturn(Thread*) override { *log += "native-return\n"; }
};

// A debugger that needs no word of value natives (and follows no lines) hears of no
// call of one, whatever its arguments (too few, a float for an int) and wherever they
// come from; a native that reads an argument cell is heard of.
TEST_F(NativeCall, IdleDebuggerHearsNoValueNative) {
  SetPath(1);
  GetContext().SetDebugger(new IdleDebugger(&log));
  ASSERT_EQ(Compile("function auto Run() {\n"
                    "  int i = 3; float f = 2.5; auto t = 0;\n"
                    "  return (Add3(1, 2), Add3(i, f), Add3(i + 1, f * 2.0), Label(t, 5));\n"
                    "}\n",
                    "idle.cis"),
            0);
  Call("idle", "Run");
  Call("idle", "Run");
  GetContext().SetDebugger(nullptr);
  const std::string once = "native\nnative-return\n= (120,320,450,5)\n";
  EXPECT_EQ(log, once + once);
}

// The same through locals holding the natives: the value native (a float for an int
// among its arguments) goes unheard, the one that writes into its argument's cell is
// heard of, on every run.
TEST_F(NativeCall, IdleDebuggerHearsNoValueNativeThroughALocal) {
  SetPath(1);
  GetContext().SetDebugger(new IdleDebugger(&log));
  ASSERT_EQ(Compile("function auto Run() {\n"
                    "  int i = 3; float f = 2.5; auto t = 0; auto a = Add3; auto l = Label;\n"
                    "  return (a(i, f, 1), a(i + 1, f * 2.0, 0), l(t, 5), t);\n"
                    "}\n",
                    "idlelocal.cis"),
            0);
  Call("idlelocal", "Run");
  Call("idlelocal", "Run");
  GetContext().SetDebugger(nullptr);
  const std::string once = "native\nnative-return\n= (321,450,5,odd)\n";
  EXPECT_EQ(log, once + once);
}

// Argument lists are reused only when nothing else holds them; an array the script
// keeps is never handed out again.
TEST(ArgumentLists, SpareIsTakenOnlyWhenUnheld) {
  Var cell;
  VarArray* first = VarArray::NewListIn(cell);
  first->Resize(2);
  first->At(0)->SetInt(5);
  Var other;
  other.Assign(cell);
  EXPECT_FALSE(VarArray::KeepAsSpare(cell, first));  // held twice
  other.Reset();
  {
    ahead::WeakRef weak(first);
    EXPECT_FALSE(VarArray::KeepAsSpare(cell, first));  // watched
  }
  ASSERT_TRUE(VarArray::KeepAsSpare(cell, first));
  EXPECT_EQ(cell.Kind(), kNil);
  Var again;
  VarArray* second = VarArray::NewListIn(again);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->Count(), 0);
  EXPECT_EQ(second->RefCount(), 1);
  second->Resize(1);
  EXPECT_TRUE(second->At(0)->IsNil());
  // An element holding a plain string: reused, the string let go.
  Var text;
  text.SetString("text");
  second->At(0)->Assign(text);
  ASSERT_TRUE(VarArray::KeepAsSpare(again, second));
  EXPECT_EQ(text.GetExtension()->RefCount(), 1);
  Var third;
  EXPECT_EQ(VarArray::NewListIn(third), second);
  // An element holding another object: not reused (dropping it could call out).
  second->Resize(1);
  second->At(0)->SetExtension(new VarArray);
  EXPECT_FALSE(VarArray::KeepAsSpare(third, second));
}

}  // namespace
}  // namespace CSS::testing
