// Fuzzes the interpreter's execution form against its plain path: any bytes as a
// program; when it compiles, each of its functions without parameters runs once under a
// debugger that follows the lines (which keeps every instruction on the plain path) and
// once without (the decoded records and their int segments), under a small loop
// budget. Both runs must write the same texts, errors with their
// lines, thread states and results. The loop budget does not bound recursion, so the
// debugger counts the lines and screens out programs that run too long.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "foundation/trace.h"
#include "script/compile/compiler.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/interpreter.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"
#include "script/tests/run_helpers.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string g_Output;

// A native that does nothing: stands in for those that reach files.
class Nothing : public CSS::NativeFunction {
 public:
  void Call(CSS::t_Interface&, CSS::Var&) override {}
};

// Follows every line and halts the thread after a fixed number of them.
class LineCounter : public CSS::testing::PlainPathDebugger {
 public:
  static constexpr int kMaxLines = 200000;
  int lines = 0;
  bool halted = false;
  bool Poll() override { return false; }
  void OnLine(CSS::Thread* thread) override {
    if (++lines > kMaxLines) {
      halted = true;
      thread->SetState(CSS::Thread::kHalted);
    }
  }
};

// Compiles `text` in a fresh context and runs its functions without parameters; what
// they wrote and how each ended. With `screen`, a line counter follows the run, and
// the result is "too long" when it had to stop a run.
std::string RunAll(const std::string& text, bool screen) {
  CSS::Context& context = CSS::GetContext();
  context.Reset(true, true);
  LineCounter* counter = screen ? new LineCounter : nullptr;
  context.SetDebugger(counter);
  context.SetDebuggerFollowsLines(screen);
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  g_Output.clear();
  context.Init(
      new CSS::Compiler, [](const char* line) { (g_Output += line) += "\n"; }, nullptr);
  for (const char* name : {"Include", "IncludeAll", "ModuleSaveAll"}) context.BindFunction(name, new Nothing);
  CSS::ScriptVM::SetLoopBudget(300);
  std::string log;
  // (top-level statements run as they compile, so the counter may have stopped one even
  // where the whole fails to compile)
  const bool compiled =
      static_cast<CSS::Compiler*>(context.GetCompiler())->CompileText("fuzz.cis", text.c_str()) == 0;
  if (counter && counter->halted) return "too long";
  if (!compiled) return "compile failed";
  CSS::BinCode* module = context.FindModule("fuzz");
  if (!module) return "no module";
  std::vector<ahead::tRefPtr<CSS::BinCode>> functions;
  for (auto& [name, member] : module->Members().Members())
    if (CSS::BinCode* f = member.GetExtension<CSS::BinCode>(); f && f->GetParamCount() == 0 && f->GetCode())
      functions.emplace_back(f);
  for (auto& function : functions) {
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    const bool ok = CSS::ScriptVM::CallFunction(thread.Get(), function.Get(), false, nullptr, 0);
    log += std::string(function->GetDisplayName()) + (ok ? " ok " : " failed ") +
           std::to_string(thread->GetState()) + " " + thread->GetErrorText() + " = " +
           thread->GetResult().ToText() + "\n";
  }
  if (counter && counter->halted) return "too long";
  return CSS::testing::WithoutAddresses(log + g_Output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (base::SetTraceOutput([](const char*) {}), true);
  (void)ready;
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string plain = RunAll(text, true);
  if (plain == "too long") return 0;
  Check(RunAll(text, false) == plain);
  return 0;
}
