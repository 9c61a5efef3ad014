// Game natives from a script loop: 1 000 000 calls of "GetCharacterPosX",
// "CharacterExists", "GetDirectionTo" and "SetCharacterScale" on a stage of 20
// characters, against Lua 5.4 calling C functions that do the same look-ups and work.
// Counter "x_of_lua": our time over Lua's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/system.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/script_api_shared.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/game_natives.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

namespace {

namespace fs = std::filesystem;

// Runs the same loop of four game calls in the engine's script language and in Lua, and reports
// how their times compare. World builds one small stage that both sides act on, compiles the
// script, and registers C functions for Lua under the names the script uses. Each loop returns the
// number of times it found a character, which must equal this constant before any timing starts.
// The 250000 in the script and the inclusive 249999 in the Lua text are written out by hand, so
// all three have to change together.
constexpr int kIterations = 250000;  // four calls each

// CharacterExists adds 1 per pass, so Run returns 250000. The values gathered in acc are not
// returned; they only give the float results a use.
const char kCss[] =
    "function int Run() {\n"
    "  int i; int sum = 0; float acc = 0.0;\n"
    "  for (i = 0; i < 250000; i++) {\n"
    "    acc += GetCharacterPosX(\"c7\");\n"
    "    sum += CharacterExists(\"c19\");\n"
    "    acc += GetDirectionTo(\"c3\", \"c12\");\n"
    "    SetCharacterScale(\"c5\", 1.0);\n"
    "  }\n"
    "  return sum;\n"
    "}\n";

const char kLua[] =
    "function Run()\n"
    "  local sum, acc = 0, 0.0\n"
    "  for i = 0, 249999 do\n"
    "    acc = acc + GetCharacterPosX(\"c7\")\n"
    "    sum = sum + CharacterExists(\"c19\")\n"
    "    acc = acc + GetDirectionTo(\"c3\", \"c12\")\n"
    "    SetCharacterScale(\"c5\", 1.0)\n"
    "  end\n"
    "  return sum\n"
    "end\n";

// The same work as the natives, for Lua.
int LuaPosX(lua_State* L) {
  // luaL_checkstring raises a Lua error for a missing or non-string argument. An unknown label
  // yields 0.0 instead.
  const cl_Character* c = FindStageCharacter(luaL_checkstring(L, 1));
  lua_pushnumber(L, c ? c->locator.position.x : 0.0);
  return 1;
}
int LuaExists(lua_State* L) {
  lua_pushinteger(L, FindStageCharacter(luaL_checkstring(L, 1)) ? 1 : 0);
  return 1;
}
int LuaDirectionTo(lua_State* L) {
  // Second object minus first, so the vector points from the first to the second. For "c3" and
  // "c12" on this stage it is (120 - 30, 0, 0 - 0) = (90, 0, 0). The factor 57.29578 is 180 / pi,
  // turning radians into degrees.
  const Vector3 d =
      GetObjectTransform(luaL_checkstring(L, 2)).position - GetObjectTransform(luaL_checkstring(L, 1)).position;
  lua_pushnumber(L, d.GetYaw() * 57.29578f);
  return 1;
}
int LuaSetScale(lua_State* L) {
  cl_Character* c = FindStageCharacter(luaL_checkstring(L, 1));
  const float scale = float(luaL_checknumber(L, 2));
  // An unknown character or a NaN or infinite scale changes nothing. Otherwise the field and the
  // "scale" property are written together so that they agree.
  if (c && std::isfinite(scale)) {
    c->scale = scale;
    c->SetFloatProperty("scale", scale);
  }
  return 0;
}

struct World {
  World() {
    const fs::path folder = fs::temp_directory_path() / ("quarvel_bench_natives_" + std::to_string(getpid()));
    fs::create_directories(folder / "characters");
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "Scenes/quay");
    // The relative paths from here on resolve inside the temporary folder, so this must come
    // before the files are written and loaded. It changes the directory for the whole process.
    fs::current_path(folder);
    std::ofstream("characters/characters.xml")
        << "<Characters><Character label=\"walker\" type=\"character\"/></Characters>";
    std::ofstream("Scenes/quay/ProjectFile.xml") << "<Project name=\"quay\" w=\"1920\" h=\"720\"/>";
    actors.LoadCharacterList("characters/characters.xml");
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    CSS::GetContext().Init(new CSS::Compiler, [](const char* text) { std::fprintf(stderr, "%s\n", text); },
                           nullptr);
    RegisterGameScriptFunctions(CSS::GetContext());
    session.Activate();
    stage.LoadScene("quay");
    session.stage = &stage;
    // Makes c0 to c19, which covers every label the loops use. Positions follow from the index: c7
    // stands at x = 70, z = 1.
    for (int i = 0; i < 20; ++i) {
      char label[8];
      std::snprintf(label, sizeof label, "c%d", i);
      cl_Character* c = stage.AddCharacter("walker", label, true);
      if (c) c->locator.position = Vector3(float(i * 10), 0.0f, float(i % 3));
    }
    auto* compiler = static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler());
    // The function is looked up below under the file name without its extension. A failure here
    // aborts, since there would be nothing to measure.
    if (compiler->CompileText("bench_natives.cis", kCss) != 0) std::abort();
    run = CSS::GetContext().FindFunction("bench_natives", "Run");
    if (!run) std::abort();
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "GetCharacterPosX", &LuaPosX);
    lua_register(L, "CharacterExists", &LuaExists);
    lua_register(L, "GetDirectionTo", &LuaDirectionTo);
    lua_register(L, "SetCharacterScale", &LuaSetScale);
    // The - 1 leaves out the string's closing zero byte. The lua_pcall runs the loaded chunk once,
    // which only defines the global Run.
    if (luaL_loadbuffer(L, kLua, sizeof kLua - 1, "natives") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
      std::abort();
  }
  ~World() {
    // The session points at a member that is destroyed before it, so the pointer is cleared first.
    session.stage = nullptr;
    lua_close(L);
  }

  int64_t RunCss() {
    // A fresh thread for each run, released by the reference on return, so no result or error
    // carries over. The cost is spread over a million native calls.
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    if (!CSS::GetContext().CallFunction(thread.Get(), run, false, nullptr, 0) || thread->HasError())
      std::abort();
    return thread->GetResult().GetInt();
  }
  int64_t RunLua() {
    lua_getglobal(L, "Run");
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) std::abort();
    const int64_t value = lua_tointeger(L, -1);
    // Removes the result so that the Lua stack is as deep after the call as before, however often
    // it runs.
    lua_pop(L, 1);
    return value;
  }

  // Members are constructed in this order and destroyed in reverse, so the system object outlives
  // the actors, session and stage.
  base::cl_System system;
  cl_ActorManager actors;
  cl_Session session;
  cl_Stage stage;
  CSS::BinCode* run = nullptr;
  lua_State* L = nullptr;
};

World& GetWorld() {
  static World* world = new World;  // left to the process end: the script context outlives it
  return *world;
}

double Seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Median of five runs of each, taken in turns after a warm-up.
double Ratio(World& w) {
  std::vector<double> ours, theirs;
  // One untimed run of each side, so first-use costs stay out of the five samples.
  w.RunCss();
  w.RunLua();
  for (int i = 0; i < 5; ++i) {
    ours.push_back(Seconds([&] { w.RunCss(); }));
    theirs.push_back(Seconds([&] { w.RunLua(); }));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // Index 2 of five sorted times is the median, so a single slow run on either side does not move
  // the ratio.
  return ours[2] / theirs[2];
}

void BM_GameNatives(benchmark::State& state) {
  World& w = GetWorld();
  // Both loops must return 250000, which shows that each completed its passes and found "c19"
  // every time.
  if (w.RunCss() != kIterations || w.RunLua() != kIterations) {
    std::fprintf(stderr, "the loops disagree\n");
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(w.RunCss());
  const double ratio = Ratio(w);
  state.counters["x_of_lua"] = ratio;
  std::fprintf(stderr, "game natives %.2f x Lua\n", ratio);
}
// One iteration is already a million calls, so the count is fixed at three instead of being left
// to the library to choose.
BENCHMARK(BM_GameNatives)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GameNativesLua(benchmark::State& state) {
  World& w = GetWorld();
  for (auto _ : state) benchmark::DoNotOptimize(w.RunLua());
}
BENCHMARK(BM_GameNativesLua)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
