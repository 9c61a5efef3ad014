// Arbitrary bytes as a savegame: through the check, and when the check accepts them,
// the load's two tasks onto a small headless session (a stage on a one-locator scene,
// bodiless actors), then a save of what came back, without faults.
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/system.h"
#include "fuzz/input_file.h"
#include "game/actor_manager.h"
#include "game/game_frame.h"
#include "game/savegame.h"
#include "game/session.h"
#include "game/stage.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"

namespace {

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  return WriteFuzzInput(path.string(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

struct World {
  base::cl_System system;
  cl_ActorManager actors;
  ahead::tRefPtr<cl_GameFrame> frame;
};

World* Prepare() {
  FuzzInputPath("savegame", "");  // silences the trace
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quarvel_fuzz_savegame_" + std::to_string(getpid()));
  std::error_code ec;
  for (const char* sub : {"data", "characters", "Scenes/quay", "scripts/scenes", "xml", "user/Savegames"})
    fs::create_directories(folder / sub, ec);
  fs::current_path(folder, ec);
  if (ec) return nullptr;
  if (!WriteText("characters/characters.xml",
                 "<Characters><Character label=\"walker\" type=\"character\"/><Character label=\"prop\" "
                 "type=\"handheld\"/></Characters>") ||
      !WriteText("Scenes/quay/ProjectFile.xml",
                 "<Project name=\"quay\" w=\"1280\" h=\"720\"><Locators><Locator label=\"a\" x=\"0\" y=\"0\" "
                 "z=\"0\"/></Locators></Project>") ||
      !WriteText("scripts/scenes/quay.cis", "function OnAlphaHack() { }\n") ||
      !WriteText("xml/initialgamestate.xml", "<GameState><Missions CurrentScene=\"quay\"/></GameState>"))
    return nullptr;
  static World world;
  base::cl_System::SetUserFolder((folder / "user").c_str());
  CSS::Context& context = CSS::GetContext();
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  context.Init(
      new CSS::Compiler, [](const char*) {}, nullptr);
  world.actors.LoadCharacterList("characters/characters.xml");
  cl_GameFrame::Config config;
  config.startup = false;
  world.frame = new cl_GameFrame(config);
  return &world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = Prepare();
  if (!world) return 0;
  if (!WriteFuzzInput(SavegamePath("fuzz", ".xml").CStr(), data, size)) return 0;
  if (!cl_Session::CheckSavegame("fuzz")) return 0;
  {
    ahead::tRefPtr<cl_Session> session(new cl_Session);
    session->Activate();
    session->LoadInitialGameState();
    session->SetStage(new cl_Stage);
    session->stage->LoadScene("quay");
    session->stage->AddCharacter("walker", "hero", true);
    if (session->LoadSavegame("fuzz"))
      while (world->frame->HasLoadingTasks()) world->frame->GetScheduler().Run(1.0f, 0.0f);
    session->Save("again", "Again");
    session->DeleteStage();
    session->Shutdown();
  }
  cl_Session::SetCurrent(nullptr);
  return 0;
}
