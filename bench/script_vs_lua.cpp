// The script interpreter and compiler against Lua 5.4 on the same programs, written in
// both languages as each language's programmers would (bench/css/*.cis,
// bench/lua/*.lua), their results checked equal outside the timing: int recursion
// (fib), an int arithmetic loop, string building, array fill and sum, a million native
// calls; float loops (mandel), structure members (members), calls with float
// parameters (floatcalls), float recursion (floatrec), an array of structures
// (structarray), the string natives (strnatives), a sieve over an int array (sieve),
// natives taking floats (floatnatives), a scene script's frame loop mixing them
// (scene) and calls of small functions taking and returning a structure and a string
// (structcalls); and compiling an equal source. Besides, runs that each hand a large
// module array to a function (ours alone: what the end of a run costs), and runs that
// make and let go small arrays while threads wait, against the same with none waiting.
//
// Each program but the last comes in a second, ordinary shape, named <program>_<shape>:
// a while loop where the first uses for ("while"), untyped locals or parameters where
// the first types them ("auto"), module variables where the first uses locals
// ("global"), the array filled with zeros before use where the first trusts the fresh
// elements (the sieve's "while"), a function or native called through a variable
// holding it ("var"). Its Lua peer is the same program in the same shape, or the first
// shape's where Lua has no such difference (types).
//
// Lua's tables are pre-sized where our arrays are (NewArray, on lua_createtable). The
// compile timing leaves making and closing the Lua state out of Lua's side, and
// unloading the compiled module out of ours.
//
// Counters: "x_of_lua", our time over Lua's, and for a second shape
// "x_of_first_shape", its time over the first shape's, both ours; medians of runs taken
// in turns in the same process. Goals: at most 1.3 times Lua in every shape, the two
// shapes within 1.2 of each other, 1.5 for structcalls, 1.3 for compiling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/interpreter.h"
#include "script/run/natives.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

namespace {

std::string ReadSource(const char* relative) {
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR "/bench/") + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().empty()) {
    std::fprintf(stderr, "missing %s\n", relative);
    std::abort();
  }
  return text.str();
}

int BenchNative(int i) { return i & 1; }
float BenchLength(float x, float y) { return std::sqrt(x * x + y * y); }

void Quiet(const char* text) { std::fprintf(stderr, "%s\n", text); }

CSS::Compiler& Css() {
  static CSS::Compiler* compiler = [] {
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    CSS::GetContext().Init(new CSS::Compiler, &Quiet, nullptr);
    CSS::RegisterFunction(CSS::GetContext(), "BenchNative", &BenchNative);
    CSS::RegisterFunction(CSS::GetContext(), "BenchLength", &BenchLength);
    return static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler());
  }();
  return *compiler;
}

// Function `function` of `source`, compiled as module `module`.
CSS::BinCode* CompiledFunction(const char* module, const char* source, const char* function) {
  if (Css().CompileText((std::string(module) + ".cis").c_str(), source) != 0) std::abort();
  CSS::BinCode* const found = CSS::GetContext().FindFunction(module, function);
  if (!found) std::abort();
  return found;
}

// A compiled program's "Run" function.
CSS::BinCode* CssProgram(const char* name) {
  Css();
  const std::string module = std::string("bench_") + name;
  if (CSS::BinCode* found = CSS::GetContext().FindFunction(module.c_str(), "Run")) return found;
  const std::string source = ReadSource((std::string("css/") + name + ".cis").c_str());
  return CompiledFunction(module.c_str(), source.c_str(), "Run");
}

int64_t CssRun(CSS::BinCode* run) {
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (!CSS::GetContext().CallFunction(thread.Get(), run, false, nullptr, 0) || thread->HasError())
    std::abort();
  return thread->GetResult().GetInt();
}

int LuaBenchNative(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) & 1);
  return 1;
}

int LuaBenchLength(lua_State* L) {
  const lua_Number x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2);
  lua_pushnumber(L, std::sqrt(x * x + y * y));
  return 1;
}

// A table with room for n array elements, as SetSize gives our arrays.
int LuaNewArray(lua_State* L) {
  const lua_Integer n = luaL_checkinteger(L, 1);
  luaL_argcheck(L, n >= 0 && n <= 100000000, 1, "size out of range");
  lua_createtable(L, static_cast<int>(n), 0);
  return 1;
}

struct LuaProgram {
  lua_State* L = nullptr;
  explicit LuaProgram(const char* name) {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "BenchNative", &LuaBenchNative);
    lua_register(L, "BenchLength", &LuaBenchLength);
    lua_register(L, "NewArray", &LuaNewArray);
    const std::string source = ReadSource((std::string("lua/") + name + ".lua").c_str());
    if (luaL_loadbuffer(L, source.data(), source.size(), name) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
  }
  ~LuaProgram() { lua_close(L); }
  int64_t Run() {
    lua_getglobal(L, "Run");
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
    const int64_t value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
  }
};

LuaProgram& Lua(const char* name) {
  static std::vector<std::pair<std::string, std::unique_ptr<LuaProgram>>> programs;
  for (auto& [key, program] : programs)
    if (key == name) return *program;
  programs.emplace_back(name, std::make_unique<LuaProgram>(name));
  return *programs.back().second;
}

// One side of a comparison: what is timed, and what is done untimed around each run.
struct Timed {
  std::function<void()> run;
  std::function<void()> before = [] {}, after = [] {};
};

double Seconds(const Timed& side) {
  side.before();
  auto start = std::chrono::steady_clock::now();
  side.run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  side.after();
  return seconds;
}

// The median time of each side, over runs taken in turns after one warm-up run of each,
// so that a busy moment of the machine falls on all sides alike.
std::vector<double> Medians(const std::vector<Timed>& sides, int rounds = 5) {
  for (const Timed& side : sides) Seconds(side);
  std::vector<std::vector<double>> times(sides.size());
  for (int i = 0; i < rounds; ++i)
    for (size_t s = 0; s < sides.size(); ++s) times[s].push_back(Seconds(sides[s]));
  std::vector<double> medians;
  for (std::vector<double>& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

// A program in one shape: our source css/<name>.cis, its peer lua/<lua>.lua and, for a
// second shape, the first shape's name.
struct Program {
  const char* name;
  const char* lua;
  const char* first = nullptr;
};

void CheckSame(const Program& program) {
  const int32_t ours = static_cast<int32_t>(CssRun(CssProgram(program.name)));
  const int32_t theirs = static_cast<int32_t>(Lua(program.lua).Run());
  if (ours != theirs) {
    std::fprintf(stderr, "%s: results differ from Lua's (%d, %d)\n", program.name, ours, theirs);
    std::abort();
  }
  if (!program.first) return;
  const int32_t first = static_cast<int32_t>(CssRun(CssProgram(program.first)));
  if (ours != first) {
    std::fprintf(stderr, "%s: result differs from %s's (%d, %d)\n", program.name, program.first, ours, first);
    std::abort();
  }
}

void BM_Css(benchmark::State& state, Program program) {
  CSS::BinCode* run = CssProgram(program.name);
  CheckSame(program);
  for (auto _ : state) benchmark::DoNotOptimize(CssRun(run));
  LuaProgram& lua = Lua(program.lua);
  std::vector<Timed> sides = {{[&] { CssRun(run); }}, {[&] { lua.Run(); }}};
  if (program.first) sides.push_back({[first = CssProgram(program.first)] { CssRun(first); }});
  const std::vector<double> t = Medians(sides);
  state.counters["x_of_lua"] = t[0] / t[1];
  if (program.first) {
    state.counters["x_of_first_shape"] = t[0] / t[2];
    std::fprintf(stderr, "%-20s %.2f x Lua, %.2f x %s\n", program.name, t[0] / t[1], t[0] / t[2],
                 program.first);
  } else {
    std::fprintf(stderr, "%-20s %.2f x Lua\n", program.name, t[0] / t[1]);
  }
}

void BM_Lua(benchmark::State& state, Program program) {
  LuaProgram& lua = Lua(program.lua);
  for (auto _ : state) benchmark::DoNotOptimize(lua.Run());
}

#define BENCH_PAIR(label, ...)                                                                          \
  BENCHMARK_CAPTURE(BM_Css, label, Program{__VA_ARGS__})->Unit(benchmark::kMillisecond)->Iterations(3); \
  BENCHMARK_CAPTURE(BM_Lua, label, Program{__VA_ARGS__})->Unit(benchmark::kMillisecond)->Iterations(3);

// A program in its first shape, then the same program in a second shape whose Lua peer
// is lua/<lua>.lua.
#define PROGRAM(name) BENCH_PAIR(name, #name, #name)
#define SHAPE(name, shape, lua) BENCH_PAIR(name##_##shape, #name "_" #shape, lua, #name)

PROGRAM(fib)
SHAPE(fib, auto, "fib")
PROGRAM(loop)
SHAPE(loop, while, "loop_while")
PROGRAM(strings)
SHAPE(strings, global, "strings_global")
PROGRAM(array)
SHAPE(array, global, "array_global")
PROGRAM(natives)
SHAPE(natives, var, "natives_var")
PROGRAM(mandel)
SHAPE(mandel, auto, "mandel")
PROGRAM(members)
SHAPE(members, while, "members_while")
PROGRAM(floatcalls)
SHAPE(floatcalls, var, "floatcalls_var")
PROGRAM(floatrec)
SHAPE(floatrec, auto, "floatrec")
PROGRAM(structarray)
SHAPE(structarray, global, "structarray_global")
PROGRAM(strnatives)
SHAPE(strnatives, auto, "strnatives")
PROGRAM(sieve)
SHAPE(sieve, while, "sieve_while")
PROGRAM(floatnatives)
SHAPE(floatnatives, var, "floatnatives_var")
PROGRAM(scene)
SHAPE(scene, global, "scene_global")
PROGRAM(structcalls)

// Runs that each hand a large module array to a function that keeps it in a local, as
// a game's frame scripts hand a scene's list to a helper each frame: the array's count
// drops back at the return, so every run notes it for the collector of rings. One
// iteration is 1000 runs.
void BM_CssHandedArrayRuns(benchmark::State& state) {
  CSS::BinCode* const run =
      CompiledFunction("bench_handed",
                       "auto items;\n"
                       "SetSize(items, 100000);\n"
                       "function int Count(auto list) { auto held = list; return GetSize(held); }\n"
                       "function int Run() { return Count(items); }\n",
                       "Run");
  if (CssRun(run) != 100000) std::abort();
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(CssRun(run));
}
BENCHMARK(BM_CssHandedArrayRuns)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs that make and let go a small array in each of 20,000 calls while 50 threads wait,
// each in a function with locals of its own, as a game's scene scripts wait, against the
// same runs with no thread waiting: letting an array's cells go looks at what the frames
// refer to (see kept_cells.h), and the waiting threads must not make that dearer.
// Counter "x_of_none_waiting".
void BM_CssArraysWhileThreadsWait(benchmark::State& state) {
  CSS::BinCode* const run = CompiledFunction(
      "bench_waiting",
      "function int Idle(int k) { auto a; auto b; int c = k; Sleep(100000); return c; }\n"
      "function int Make(int i) { auto list; SetSize(list, 10); list[3] = i; return GetSize(list); }\n"
      "function int Run() {\n"
      "  int i; int total = 0;\n"
      "  for (i = 0; i < 20000; i++) total += Make(i);\n"
      "  return total;\n"
      "}\n",
      "Run");
  CSS::BinCode* const idle = CSS::GetContext().FindFunction("bench_waiting", "Idle");
  if (!idle || CssRun(run) != 200000) std::abort();
  std::vector<ahead::tRefPtr<CSS::Thread>> waiting;
  const auto wait = [&] {
    for (int i = 0; i < 50; ++i) {
      waiting.emplace_back(new CSS::Thread);
      CSS::Var k;
      k.SetInt(i);
      CSS::GetContext().CallFunction(waiting.back().Get(), idle, false, &k, 1);
      if (waiting.back()->GetState() != CSS::Thread::kWaiting) std::abort();
    }
  };
  const auto stop = [&] {
    for (ahead::tRefPtr<CSS::Thread>& thread : waiting) thread->Reset();
    waiting.clear();
  };
  wait();
  for (auto _ : state) benchmark::DoNotOptimize(CssRun(run));
  stop();
  const Timed with{[&] { CssRun(run); }, wait, stop};
  const Timed without{[&] { CssRun(run); }};
  const std::vector<double> t = Medians({with, without});
  state.counters["x_of_none_waiting"] = t[0] / t[1];
  std::fprintf(stderr, "%-20s %.2f x none waiting\n", "arrays, 50 waiting", t[0] / t[1]);
}
BENCHMARK(BM_CssArraysWhileThreadsWait)->Unit(benchmark::kMillisecond)->Iterations(3);

// Compile speed: 2000 equal functions.
std::string CompileSource(bool lua) {
  std::string out;
  char line[512];
  for (int i = 0; i < 2000; ++i) {
    if (lua)
      std::snprintf(line, sizeof line,
                    "function f%d(a, b)\n  local c = a + b * %d\n  if c > 10 then\n    c = c - 1\n  else\n"
                    "    c = c + 2\n  end\n  while c > 100 do\n    c = c // 2\n  end\n  return c\nend\n",
                    i, i);
    else
      std::snprintf(
          line, sizeof line,
          "function int f%d(int a, int b) {\n  int c = a + b * %d;\n  if (c > 10) {\n    c = c - 1;\n"
          "  } else {\n    c = c + 2;\n  }\n  while (c > 100) {\n    c = c / 2;\n  }\n  return c;\n}\n",
          i, i);
    out += line;
  }
  return out;
}

// Our side: compiling into a fresh module; the module is unloaded after, untimed.
Timed CssCompile(const std::string& source) {
  return {[&source] {
            if (Css().CompileText("bench_compile.cis", source.c_str()) != 0) std::abort();
          },
          [] {}, [] { CSS::GetContext().UnloadModule("bench_compile"); }};
}

// Lua's side: luaL_loadbuffer into a state made before and closed after, untimed.
Timed LuaCompile(const std::string& source, lua_State*& L) {
  return {[&source, &L] {
            if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != LUA_OK) std::abort();
          },
          [&L] { L = luaL_newstate(); },
          [&L] {
            lua_close(L);
            L = nullptr;
          }};
}

void BM_CssCompile(benchmark::State& state) {
  const std::string css = CompileSource(false), lua = CompileSource(true);
  const Timed ours = CssCompile(css);
  for (auto _ : state) {
    ours.run();
    state.PauseTiming();
    ours.after();
    state.ResumeTiming();
  }
  lua_State* L = nullptr;
  const std::vector<double> t = Medians({ours, LuaCompile(lua, L)});
  state.counters["x_of_lua"] = t[0] / t[1];
  std::fprintf(stderr, "%-20s %.2f x Lua\n", "compile", t[0] / t[1]);
}
BENCHMARK(BM_CssCompile)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LuaCompile(benchmark::State& state) {
  const std::string lua = CompileSource(true);
  lua_State* L = nullptr;
  const Timed theirs = LuaCompile(lua, L);
  for (auto _ : state) {
    state.PauseTiming();
    theirs.before();
    state.ResumeTiming();
    theirs.run();
    state.PauseTiming();
    theirs.after();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LuaCompile)->Unit(benchmark::kMillisecond);

}  // namespace
