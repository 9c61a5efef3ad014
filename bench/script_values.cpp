// The script value cell on the interpreter's hot paths: scalar operators (which must
// not allocate), copying object cells (a count change only), text concatenation and
// reading constants of compiled code.
#include <benchmark/benchmark.h>

#include <vector>

#include "script/run/named.h"
#include "script/run/var.h"
#include "script/run/var_array.h"
#include "script/run/var_string.h"

namespace {

// The global object's constructor registers the value types before main starts, so no benchmark
// here runs without them.
struct Types {
  Types() { CSS::RegisterValueTypes(); }
} g_Types;

void BM_IntAdd(benchmark::State& state) {
  CSS::Var a, b;
  a.SetInt(1);
  b.SetInt(3);
  for (auto _ : state) {
    // The sum stays in a, which grows by 3 each round: 4, 7, 10.
    a.Add(b);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntAdd);

void BM_MixedAddThroughReference(benchmark::State& state) {
  CSS::Var target, ref, b;
  target.SetInt(1);
  b.SetFloat(0.5f);
  for (auto _ : state) {
    // Bound again every round, so the timing includes making the reference as well as adding a
    // float through it to a target that started as an int.
    ref.SetReference(&target);
    ref.Add(b);
    benchmark::DoNotOptimize(ref);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixedAddThroughReference);

void BM_IntLess(benchmark::State& state) {
  CSS::Var a, b;
  b.SetInt(1000);
  for (auto _ : state) {
    // Set again so that every round compares 7 with 1000, whatever Less leaves in a.
    a.SetInt(7);
    a.Less(b);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntLess);

void BM_CopyObjectCell(benchmark::State& state) {
  CSS::Var s = CSS::VarString::Make("shared");
  CSS::Var copy;
  for (auto _ : state) {
    // From the second round on, copy already refers to the shared string, so each assignment also
    // lets go of the reference it held.
    copy = s;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyObjectCell);

void BM_TextPlusText(benchmark::State& state) {
  CSS::Var tail;
  tail.SetCString("world");
  for (auto _ : state) {
    // A new cell each round keeps the text from growing; building and destroying it is part of the
    // time.
    CSS::Var a;
    a.SetCString("hello ");
    a.Add(tail);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextPlusText);

void BM_StructMember(benchmark::State& state) {
  CSS::Var s;
  s.SetExtension(new CSS::t_Named);
  for (const char* name : {"x", "y", "z", "name", "speed", "visible"}) s.GetOrCreateMember(name)->SetInt(1);
  for (auto _ : state) benchmark::DoNotOptimize(s.GetMember("speed"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StructMember);

void BM_DecodeConstants(benchmark::State& state) {
  std::vector<uint8_t> code;
  for (int i = 0; i < 64; ++i) {
    CSS::Var v;
    // Values run from -20000 to 41551, so negative and positive constants are both covered.
    v.SetInt(i * 977 - 20000);
    v.EncodeConstant(code, nullptr);
  }
  for (auto _ : state) {
    CSS::Var v;
    // DecodeConstant returns the number of bytes it used, which leads to the next constant; the
    // loop relies on that being above zero.
    for (size_t at = 0; at < code.size();)
      at += v.DecodeConstant(code.data() + at, code.size() - at, nullptr);
    benchmark::DoNotOptimize(v);
  }
  // One iteration decodes all 64 constants, so the rate is per constant.
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DecodeConstants);

}  // namespace
