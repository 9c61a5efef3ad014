// Scripts made from the input calling every native of the game and sound tables with
// random argument kinds and counts (the rows' own sample arguments among them) on a
// small headless stage (bodiless actors, a floor of locators, a session with its action
// list), run for a few frames.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "fuzz/input_file.h"
#include "fuzz/native_calls.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/game_natives.h"
#include "game_api/native_tables.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

namespace {

const char* const kArguments[] = {
    "\"hero\"", "\"keeper\"", "\"lamp\"", "\"a\"", "\"b\"", "\"all\"", "\"\"", "\"walker\"", "\"prop\"",
    "\"wall\"", "\"R_Hand\"", "\"nowhere\"", "way", "st", "none", "0", "1", "-1", "2", "3", "31", "32",
    "270.0", "0.5", "-0.1", "2147483647", "0.0 / 0.0", "100000000000000000000000000000000.0", "true",
    "false", "lng", "\"Missions/\"", "\"Objects/\""};

// Every row's name; the arguments above and every argument of the rows' samples.
struct Pools {
  std::vector<const char*> natives;
  std::vector<std::string> argumentTexts;
  std::vector<const char*> arguments;
};

const Pools& GetPools() {
  static const Pools pools = [] {
    Pools p;
    for (std::span<const gameapi::NativeRow> table :
         {gameapi::GameNativeTable(), gameapi::SoundNativeTable()})
      for (const gameapi::NativeRow& row : table) {
        p.natives.push_back(row.name);
        for (std::string& argument : gameapi::SampleArguments(row))
          p.argumentTexts.push_back(std::move(argument));
      }
    for (const std::string& text : p.argumentTexts) p.arguments.push_back(text.c_str());
    p.arguments.insert(p.arguments.end(), std::begin(kArguments), std::end(kArguments));
    return p;
  }();
  return pools;
}

bool Prepare() {
  FuzzInputPath("game_natives", "");  // silences the trace
  if (!EnterFuzzFolder("quarvel_fuzz_natives", {"data", "characters", "Scenes/quay", "scripts/dialogs"}))
    return false;
  auto write = [](const char* path, const std::string& text) {
    return WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  if (!write("characters/characters.xml",
             "<Characters><Character label=\"walker\" type=\"character\"/><Character label=\"wall\" "
             "type=\"occluder\"/><Character label=\"prop\" type=\"handheld\"/></Characters>") ||
      !write("Scenes/quay/ProjectFile.xml",
             "<Project name=\"quay\" w=\"1920\" h=\"720\"><Locators><Locator label=\"a\" x=\"100\" z=\"0\"/>"
             "<Locator label=\"b\" x=\"-50\" z=\"80\" yaw=\"1.2\"/></Locators></Project>") ||
      !write("scripts/dialogs/keeper.cis", "function PrepareCharacter() { Debugout(\"ready\"); }\n"))
    return false;
  static base::cl_System system;
  // Savegames the natives write stay in the scratch folder.
  base::cl_System::SetUserFolder((std::filesystem::current_path() / "user").c_str());
  static cl_ActorManager actors;
  actors.LoadCharacterList("characters/characters.xml");
  StartNativesContext();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  if (!ready || size > 4096) return 0;
  const Pools& pools = GetPools();
  const std::string script =
      MakeNativeCalls(data, size, pools.natives, pools.arguments, 12,
                      "auto none; auto way; SetSize(way, 2); way[0] = \"a\"; way[1] = \"b\"; struct st; st.x "
                      "= 1; struct obj;\n"
                      "string lng = \"k\"; int i; for (i = 0; i < 12; i++) lng += lng;\n");
  CSS::Context& context = CSS::GetContext();
  auto session = std::make_unique<cl_Session>();
  session->Activate();
  auto stage = std::make_unique<cl_Stage>();
  stage->LoadScene("quay");
  stage->scene->camera.position = Vector3(0, 150, -1000);
  stage->scene->camera.SetViewport(0, 0, 1280, 720);
  stage->scene->camera.UpdateProjection();
  session->stage = stage.get();
  stage->AddCharacter("walker", "hero", true);
  stage->AddCharacter("walker", "keeper", true);
  stage->SetPlayerCharacter("hero");
  if (StartNativeCalls(script)) {
    for (int i = 0; i < 8; ++i) {
      context.UpdateThreads(0.25f);
      stage->Update(0.25f);
      session->actionMgr.Update(0.25f);
    }
  }
  context.StopAllThreads();
  session->actionMgr.Reset();
  session->stage = nullptr;
  stage.reset();
  session.reset();
  cl_Session::SetCurrent(nullptr);
  context.UnloadModule("f");
  return 0;
}
