// The script programs of bench/css run with the script debugger attached, against the
// same programs without any debugger (no hooks: the peer), in one process, in turns.
// Idle (no tool on the developer link) the interpreter keeps its fast paths, so the
// counter "x_of_no_hooks" (our time over the peer's, medians) should stay at 1.05 or
// below. Connected to a tool (no breakpoints) every line is followed: reported only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/compile/compiler.h"
#include "script/debug/debugger.h"
#include "script/debug/devlink.h"
#include "script/run/context.h"
#include "script/run/natives.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

namespace {

// A link with a tool on it that takes every message and says nothing.
class ListeningTool : public ZUZ::ZUZNetwork {
 public:
  bool Init(const char*, float, const char*, bool) override { return true; }
  bool IsConnected() override { return true; }
  bool Start() override { return true; }
  void Stop() override {}
  void Send(uint32_t, const char*, const char*, uint32_t, uint32_t, const void*, uint32_t) override {}
};

// A link that was never opened.
class ClosedLink : public ListeningTool {
 public:
  bool IsConnected() override { return false; }
};

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR "/bench/") + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().empty()) {
    std::fprintf(stderr, "missing %s\n", relative.c_str());
    std::abort();
  }
  return text.str();
}

int BenchNative(int i) { return i & 1; }

CSS::BinCode* Program(const char* name) {
  static bool ready = [] {
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    // The idle guard's endless-loop lines would only flood the terminal.
    CSS::GetContext().Init(
        new CSS::Compiler, [](const char*) {}, nullptr);
    CSS::RegisterFunction(CSS::GetContext(), "BenchNative", &BenchNative);
    return true;
  }();
  (void)ready;
  const std::string module = std::string("bench_") + name;
  if (CSS::BinCode* found = CSS::GetContext().FindFunction(module.c_str(), "Run")) return found;
  auto* compiler = static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler());
  const std::string source = ReadSource(std::string("css/") + name + ".cis");
  if (compiler->CompileText((module + ".cis").c_str(), source.c_str()) != 0) std::abort();
  CSS::BinCode* run = CSS::GetContext().FindFunction(module.c_str(), "Run");
  if (!run) std::abort();
  return run;
}

int64_t Run(CSS::BinCode* run) {
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (!CSS::GetContext().CallFunction(thread.Get(), run, false, nullptr, 0) || thread->HasError())
    std::abort();
  // With a tool connected, the endless-loop guard halts a long run now and then: the
  // tool goes on at once, as a developer would.
  while (thread->GetState() == CSS::Thread::kHalted) {
    auto* debugger = static_cast<CSS::Debugger*>(CSS::GetContext().GetDebugger());
    CSS::DebugMessage go;
    go.PutU32(CSS::Debugger::kContinue);
    debugger->Handle(go);
    debugger->Poll();
  }
  if (thread->HasError()) std::abort();
  return thread->GetResult().GetInt();
}

enum class Attached { kNone, kIdle, kConnected };

void Attach(Attached how) {
  static ClosedLink closed;
  static ListeningTool tool;
  CSS::Context& context = CSS::GetContext();
  if (how == Attached::kNone) {
    context.SetDebugger(nullptr);
    return;
  }
  auto* debugger = new CSS::Debugger(how == Attached::kIdle ? static_cast<ZUZ::ZUZNetwork*>(&closed) : &tool);
  context.SetDebugger(debugger);
  debugger->Poll();  // learns whether a tool follows
}

double Seconds(CSS::BinCode* run, Attached how) {
  Attach(how);
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(Run(run));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Attach(Attached::kNone);
  return seconds;
}

// Our time over the peer's: medians of runs taken in turns after a warm-up of each.
double Ratio(CSS::BinCode* run, Attached how, int rounds = 7) {
  Seconds(run, how);
  Seconds(run, Attached::kNone);
  std::vector<double> ours, peer;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(Seconds(run, how));
    peer.push_back(Seconds(run, Attached::kNone));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  return ours[ours.size() / 2] / peer[peer.size() / 2];
}

void BM_Program(benchmark::State& state, const char* name, Attached how) {
  CSS::BinCode* run = Program(name);
  Attach(how);
  const int64_t expected = Run(run);
  for (auto _ : state)
    if (Run(run) != expected) state.SkipWithError("wrong result");
  Attach(Attached::kNone);
  if (Run(run) != expected) state.SkipWithError("results differ without the debugger");
  if (how != Attached::kNone) state.counters["x_of_no_hooks"] = Ratio(run, how);
}

#define PROGRAM(name)                                                          \
  BENCHMARK_CAPTURE(BM_Program, name##_no_hooks, #name, Attached::kNone)       \
      ->Unit(benchmark::kMillisecond)                                          \
      ->Iterations(3);                                                         \
  BENCHMARK_CAPTURE(BM_Program, name##_idle, #name, Attached::kIdle)           \
      ->Unit(benchmark::kMillisecond)                                          \
      ->Iterations(3);                                                         \
  BENCHMARK_CAPTURE(BM_Program, name##_connected, #name, Attached::kConnected) \
      ->Unit(benchmark::kMillisecond)                                          \
      ->Iterations(1);

PROGRAM(fib)
PROGRAM(loop)
PROGRAM(strings)
PROGRAM(array)
PROGRAM(natives)

}  // namespace
