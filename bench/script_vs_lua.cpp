// The script interpreter and compiler against Lua 5.4 on the same programs, written in
// both languages as each language's programmers would (bench/css/*.cis,
// bench/lua/*.lua), their results checked equal outside the timing: int recursion
// (fib), an int arithmetic loop, string building, array fill and sum, a million native
// calls; float loops (mandel), structure members (members), calls with float
// parameters (floatcalls), float recursion (floatrec), an array of structures
// (structarray), the string natives (strnatives), a sieve over an int array (sieve),
// natives taking floats (floatnatives) and a scene script's frame loop mixing them
// (scene); and compiling an equal source (Lua: luaL_loadbuffer without running it).
// Counter "x_of_lua": our time over Lua's (median of interleaved runs); at most 1.5 is
// the goal, parity the one after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// A compiled program's "Run" function.
CSS::BinCode* CssProgram(const char* name) {
  Css();
  const std::string module = std::string("bench_") + name;
  if (CSS::BinCode* found = CSS::GetContext().FindFunction(module.c_str(), "Run")) return found;
  const std::string source = ReadSource((std::string("css/") + name + ".cis").c_str());
  if (Css().CompileText((module + ".cis").c_str(), source.c_str()) != 0) std::abort();
  CSS::BinCode* run = CSS::GetContext().FindFunction(module.c_str(), "Run");
  if (!run) std::abort();
  return run;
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

struct LuaProgram {
  lua_State* L = nullptr;
  explicit LuaProgram(const char* name) {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "BenchNative", &LuaBenchNative);
    lua_register(L, "BenchLength", &LuaBenchLength);
    const std::string source = ReadSource((std::string("lua/") + name + ".lua").c_str());
    if (luaL_loadbuffer(L, source.data(), source.size(), name) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
  }
  ~LuaProgram() { lua_close(L); }
  int64_t Run() {
    lua_getglobal(L, "Run");
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) std::abort();
    const int64_t value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
  }
};

LuaProgram& Lua(const char* name) {
  static std::vector<std::pair<std::string, LuaProgram*>> programs;
  for (auto& [key, program] : programs)
    if (key == name) return *program;
  programs.emplace_back(name, new LuaProgram(name));
  return *programs.back().second;
}

template <class F>
double Seconds(F run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our time over Lua's: medians of runs taken in turns after one warm-up run of each.
template <class A, class B>
double Ratio(A ours, B lua, int rounds = 5) {
  Seconds(ours);
  Seconds(lua);
  std::vector<double> to, tl;
  for (int i = 0; i < rounds; ++i) {
    to.push_back(Seconds(ours));
    tl.push_back(Seconds(lua));
  }
  std::sort(to.begin(), to.end());
  std::sort(tl.begin(), tl.end());
  return to[to.size() / 2] / tl[tl.size() / 2];
}

void CheckSame(const char* name) {
  const int64_t ours = CssRun(CssProgram(name));
  const int64_t theirs = Lua(name).Run();
  if (static_cast<int32_t>(ours) != static_cast<int32_t>(theirs)) {
    std::fprintf(stderr, "%s: results differ (%lld, %lld)\n", name, static_cast<long long>(ours),
                 static_cast<long long>(theirs));
    std::abort();
  }
}

void BM_Css(benchmark::State& state, const char* name) {
  CSS::BinCode* run = CssProgram(name);
  CheckSame(name);
  for (auto _ : state) benchmark::DoNotOptimize(CssRun(run));
  const double ratio = Ratio([&] { CssRun(run); }, [&] { Lua(name).Run(); });
  state.counters["x_of_lua"] = ratio;
  std::fprintf(stderr, "%-12s %.2f x Lua\n", name, ratio);
}

void BM_Lua(benchmark::State& state, const char* name) {
  LuaProgram& program = Lua(name);
  for (auto _ : state) benchmark::DoNotOptimize(program.Run());
}

#define PROGRAM(name)                                                                   \
  BENCHMARK_CAPTURE(BM_Css, name, #name)->Unit(benchmark::kMillisecond)->Iterations(3); \
  BENCHMARK_CAPTURE(BM_Lua, name, #name)->Unit(benchmark::kMillisecond)->Iterations(3);

PROGRAM(fib)
PROGRAM(loop)
PROGRAM(strings)
PROGRAM(array)
PROGRAM(natives)
PROGRAM(mandel)
PROGRAM(members)
PROGRAM(floatcalls)
PROGRAM(floatrec)
PROGRAM(structarray)
PROGRAM(strnatives)
PROGRAM(sieve)
PROGRAM(floatnatives)
PROGRAM(scene)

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

void CssCompile(const std::string& source) {
  if (Css().CompileText("bench_compile.cis", source.c_str()) != 0) std::abort();
}

void LuaCompile(const std::string& source) {
  lua_State* L = luaL_newstate();
  if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != LUA_OK) std::abort();
  lua_close(L);
}

void BM_CssCompile(benchmark::State& state) {
  const std::string css = CompileSource(false), lua = CompileSource(true);
  for (auto _ : state) CssCompile(css);
  state.counters["x_of_lua"] = Ratio([&] { CssCompile(css); }, [&] { LuaCompile(lua); });
}
BENCHMARK(BM_CssCompile)->Unit(benchmark::kMillisecond);

void BM_LuaCompile(benchmark::State& state) {
  const std::string lua = CompileSource(true);
  for (auto _ : state) LuaCompile(lua);
}
BENCHMARK(BM_LuaCompile)->Unit(benchmark::kMillisecond);

}  // namespace
