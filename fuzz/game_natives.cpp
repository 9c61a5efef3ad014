// Scripts made from the input calling the character, walking, placement and cutscene natives
// with random argument kinds and counts on a small headless stage (bodiless actors,
// a floor of locators, a session with its action list), run for a few frames.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "foundation/system.h"
#include "fuzz/input_file.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/game_natives.h"
#include "game_api/tests/native_names.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

namespace {

// Each group's names; the input picks a group, then a name of it.
const std::span<const char* const> kGroups[] = {
    gameapitest::kCharacterNatives,
    gameapitest::kCutsceneNatives,
};

const char* const kArguments[] = {
    "\"hero\"", "\"keeper\"", "\"lamp\"", "\"a\"", "\"b\"", "\"all\"", "\"\"", "\"walker\"", "\"prop\"",
    "\"wall\"", "\"R_Hand\"", "\"nowhere\"", "way", "st", "none", "0", "1", "-1", "2", "3", "31", "32",
    "270.0", "0.5", "-0.1", "2147483647", "0.0 / 0.0", "100000000000000000000000000000000.0", "true",
    "false", "lng"};

bool Prepare() {
  FuzzInputPath("game_natives", "");  // silences the trace
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quarvel_fuzz_natives_" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(folder / "data", ec);
  fs::create_directories(folder / "characters", ec);
  fs::create_directories(folder / "Scenes/quay", ec);
  fs::create_directories(folder / "scripts/dialogs", ec);
  fs::current_path(folder, ec);
  if (ec) return false;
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
  base::cl_System::SetUserFolder((folder / "user").c_str());
  static cl_ActorManager actors;
  actors.LoadCharacterList("characters/characters.xml");
  CSS::Context& context = CSS::GetContext();
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  context.Init(new CSS::Compiler, [](const char*) {}, nullptr);
  RegisterGameScriptFunctions(context);
  return true;
}

std::string MakeScript(const uint8_t* data, size_t size) {
  std::string body =
      "auto none; auto way; SetSize(way, 2); way[0] = \"a\"; way[1] = \"b\"; struct st; st.x = 1;\n"
      "string lng = \"k\"; int i; for (i = 0; i < 12; i++) lng += lng;\n";
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const std::span<const char* const> group = kGroups[next() % std::size(kGroups)];
    const char* name = group[next() % group.size()];
    const int count = next() % 12;
    body += name;
    body += "(";
    for (int i = 0; i < count; ++i) {
      if (i) body += ", ";
      body += kArguments[next() % (sizeof kArguments / sizeof *kArguments)];
    }
    body += ");\n";
  }
  return "function Main() {\n" + body + "}\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  if (!ready || size > 4096) return 0;
  const std::string script = MakeScript(data, size);
  if (!WriteFuzzInput("scripts/f.cis", reinterpret_cast<const uint8_t*>(script.data()), script.size())) return 0;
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
  if (context.CompileFile("f.cis", false)) {
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    thread->Start("f", "Main");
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
