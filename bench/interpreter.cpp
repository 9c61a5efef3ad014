// The script interpreter on hand-assembled loops: integer arithmetic over locals,
// recursive script calls, and native calls, in instructions per second.
#include <benchmark/benchmark.h>

#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/interpreter.h"
#include "script/run/thread.h"
#include "script/tests/assembler_helper.h"

namespace {

using namespace CSS;
using CSS::testing::AddFunction;
using CSS::testing::Asm;

class IncNative : public NativeFunction {
 public:
  void Call(t_Interface& call, Var& result) override {
    Var* a = call.GetArg(0);
    result.SetInt(a ? a->GetInt() + 1 : 0);
  }
};

struct Setup {
  BinCode* module;
  Vocabulary* pool;
  Setup() {
    Context& context = GetContext();
    context.Reset(true, true);
    Context::RegisterTypes();
    context.SetOutputs([](const char*) {}, nullptr);
    module = context.GetOrCreateModule("bench");
    pool = module->CreateVocabulary();
    context.BindFunction("inc", new IncNative);
  }
};

int64_t Fib(int n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }

// sum(int n): for (i = 0; i < n; ++i) s += i;  17 instructions per round.
void BM_IntegerLoop(benchmark::State& state) {
  Setup s;
  Asm a(s.pool);
  a.Op(OP_PARAMCPY)
      .Label("loop")
      .Local(1)
      .Local(0)
      .Op(OP_LESS)
      .Jump(OP_JUMP_FALSE, "end")
      .Local(2)
      .Local(1)
      .Op(OP_ADD_ASSIGN)
      .Op(OP_EOC)
      .Local(1)
      .Op(OP_PRE_INC)
      .Op(OP_EOC)
      .Jump(OP_JUMP, "loop")
      .Label("end")
      .Local(2)
      .Op(OP_RETURN);
  BinCode* f = AddFunction(s.module, "sum", a, {{"n", "int"}}, "int", {{"i", "int"}, {"s", "int"}});
  const int32_t n = static_cast<int32_t>(state.range(0));
  Var arg = Asm::IntVar(n);
  ahead::tRefPtr<Thread> thread(new Thread);
  for (auto _ : state) {
    thread->Run(f, false, &arg, 1);
    benchmark::DoNotOptimize(thread->GetResult().GetInt());
  }
  state.counters["ips"] =
      benchmark::Counter(static_cast<double>(17.0 * n + 7) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IntegerLoop)->Arg(1000000);

// fib(n) by recursive script calls: 9 instructions per leaf call, 26 per inner call.
void BM_ScriptCalls(benchmark::State& state) {
  Setup s;
  Asm a(s.pool);
  a.Op(OP_PARAMCPY)
      .Local(0)
      .Int(2)
      .Op(OP_LESS)
      .Jump(OP_JUMP_FALSE, "rec")
      .Local(0)
      .Op(OP_RETURN)
      .Label("rec")
      .List(1, [](Asm& b, int) { b.Local(0).Int(1).Op(OP_SUB); })
      .Global("fib")
      .Op(OP_CALL)
      .List(1, [](Asm& b, int) { b.Local(0).Int(2).Op(OP_SUB); })
      .Global("fib")
      .Op(OP_CALL)
      .Op(OP_ADD)
      .Op(OP_RETURN);
  BinCode* f = AddFunction(s.module, "fib", a, {{"n", "int"}}, "int");
  const int n = static_cast<int>(state.range(0));
  Var arg = Asm::IntVar(n);
  ahead::tRefPtr<Thread> thread(new Thread);
  for (auto _ : state) {
    thread->Run(f, false, &arg, 1);
    if (thread->GetResult().GetInt() != Fib(n)) state.SkipWithError("wrong result");
  }
  const double leaves = static_cast<double>(Fib(n + 1));
  const double instructions = 9 * leaves + 26 * (leaves - 1);
  state.counters["calls"] =
      benchmark::Counter((2 * leaves - 1) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["ips"] = benchmark::Counter(instructions * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptCalls)->Arg(25);

// for (i = 0; i < n; i = inc(i)) ;  19 instructions per round, one native call.
void BM_NativeCalls(benchmark::State& state) {
  Setup s;
  Asm a(s.pool);
  a.Op(OP_PARAMCPY)
      .Label("loop")
      .Local(1)
      .Local(0)
      .Op(OP_LESS)
      .Jump(OP_JUMP_FALSE, "end")
      .Local(1)
      .List(1, [](Asm& b, int) { b.Local(1); })
      .Global("inc")
      .Op(OP_CALL)
      .Op(OP_ASSIGN)
      .Op(OP_EOC)
      .Jump(OP_JUMP, "loop")
      .Label("end")
      .Local(1)
      .Op(OP_RETURN);
  BinCode* f = AddFunction(s.module, "count", a, {{"n", "int"}}, "int", {{"i", "int"}});
  const int32_t n = static_cast<int32_t>(state.range(0));
  Var arg = Asm::IntVar(n);
  ahead::tRefPtr<Thread> thread(new Thread);
  for (auto _ : state) {
    thread->Run(f, false, &arg, 1);
    if (thread->GetResult().GetInt() != n) state.SkipWithError("wrong result");
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["ips"] = benchmark::Counter(19.0 * n * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NativeCalls)->Arg(200000);

}  // namespace
