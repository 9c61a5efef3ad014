// The compiler's front end on a generated 20 000-line source in the style of the
// game's scripts: the tokenizer alone, and the tokenizer plus the parser. Reports
// tokens and source lines per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/trace.h"
#include "script/compile/compile_state.h"
#include "script/compile/statements.h"
#include "script/compile/tokenizer.h"
#include "script/run/var.h"

namespace {

// A minimum rather than an exact size, because Source adds whole functions.
constexpr int kLines = 20000;

// One function of 25 lines: declarations, loops, a switch, calls, strings, comments.
void AppendFunction(std::string& out, int n) {
  // The finished text must fit in 2048 bytes, since snprintf cuts off anything longer. A percent
  // sign meant for the script is doubled in the format, so "i %% 4" comes out as "i % 4".
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer,
                "// Handler %d: moves the actor and reports what happened\n"
                "function int Handle%d(int actor, float speed = 1.5, string name = \"npc\") {\n"
                "  int steps = 0, limit = 0x%X;\n"
                "  float distance = speed * 2.0f + actor / 3;\n"
                "  for (i = 0; i < limit; i++) {\n"
                "    if (distance > 10.0 && !Blocked(actor, i)) {\n"
                "      steps += ::Walk(actor, i * 2, -speed);\n"
                "    } else if (steps >= 3 || i %% 4 == 1) {\n"
                "      break;\n"
                "    }\n"
                "  }\n"
                "  /* the state machine */\n"
                "  switch (State.Current) {\n"
                "    case 1: Say(name + \" arrives\", @LINENUMBER); break;\n"
                "    case 2: table[steps & 7] = (steps << 1) ^ 0b1010; break;\n"
                "    default: steps--;\n"
                "  }\n"
                "  while (steps > 0 && Waiting(actor)) {\n"
                "    steps = steps - 1;\n"
                "    Anim::Play(actor, \"walk\", steps);\n"
                "  }\n"
                "  result = (steps, distance, name);\n"
                "  return steps + Count(list[0], , 2);\n"
                "}\n"
                "\n",
                n, n, 16 + n % 200);
  out += buffer;
}

// Built once, on the first call. The module line gives 1 newline and each function 25, so the loop
// stops after 800 functions at 20001, and the closing brace makes 20002. The pointers the
// benchmarks take from it stay valid because the string is static and never changed.
const std::string& Source() {
  static const std::string source = [] {
    std::string s = "module Bench {\n";
    int n = 0;
    while (std::count(s.begin(), s.end(), '\n') < kLines - 1) AppendFunction(s, n++);
    s += "}\n";
    return s;
  }();
  return source;
}

int CountLines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The comma expression initialises a static, so silencing the trace and registering the value
// types happen once, whichever benchmark runs first.
void Setup() {
  static bool ready = (base::SetTraceOutput([](const char*) {}), CSS::RegisterValueTypes(), true);
  (void)ready;
}

// Takes the counts of one iteration; the rate flag multiplies them by the number of iterations and
// divides by the time. For example, 20002 lines at 10 ms an iteration give about 2 million lines a
// second.
void Report(benchmark::State& state, int tokens, int lines) {
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tokens"] = tokens;
  state.counters["lines"] = lines;
}

void BM_Tokenize(benchmark::State& state) {
  Setup();
  const std::string& source = Source();
  int tokens = 0;
  for (auto _ : state) {
    // The state is new in every iteration, so no tokens carry over, and building and destroying it
    // is part of the measured time.
    CSS::t_CompileState compile;
    compile.source = source.c_str();
    compile.fileName = "bench.cis";
    compile.moduleName = "bench";
    CSS::Tokenizer tokenizer;
    if (!tokenizer.Run(compile)) state.SkipWithError("tokenizer failed");
    // Must be read here, as the state is gone when the iteration ends. The source never changes,
    // so the last count stands for all of them.
    tokens = compile.tokenRoot->ChildCount();
  }
  Report(state, tokens, CountLines(source));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_TokenizeAndParse(benchmark::State& state) {
  Setup();
  const std::string& source = Source();
  int tokens = 0;
  for (auto _ : state) {
    CSS::t_CompileState compile;
    compile.source = source.c_str();
    compile.fileName = "bench.cis";
    compile.moduleName = "bench";
    CSS::Tokenizer tokenizer;
    // The parser works on the state the tokenizer has filled, so it runs only if the tokenizer
    // succeeded. The extra time over BM_Tokenize is the parser's share.
    if (!tokenizer.Run(compile) || !CSS::ParseTokens(compile)) state.SkipWithError("compile failed");
    tokens = compile.tokenRoot->ChildCount();
  }
  Report(state, tokens, CountLines(source));
}
BENCHMARK(BM_TokenizeAndParse)->Unit(benchmark::kMillisecond);

}  // namespace
