// Reads arbitrary bytes as "characters/characters.xml": every description is parsed,
// every actor loaded (from sources that are not there, so each import fails its own
// way) and its look-ups run along parent chains of any shape, without faults.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/input_file.h"
#include "game/actor_manager.h"

namespace {

bool Prepare() {
  FuzzInputPath("character_list", "");  // silences the trace
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quarvel_fuzz_characters_" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(folder / "data", ec);
  fs::create_directories(folder / "characters", ec);
  fs::current_path(folder, ec);
  return !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  if (!ready || !WriteFuzzInput("characters/characters.xml", data, size)) return 0;
  cl_ActorManager manager;
  if (!manager.LoadCharacterList("characters/characters.xml")) return 0;
  manager.ForEachActor([&](cl_Actor& actor) {
    actor.GetDataPath();
    actor.GetTextureSize();
    manager.FindActor(actor.label.CStr());
    actor.GetGender();
    actor.GetSkeleton();
    actor.GetParentSkeleton();
    actor.GetAnimation("walk");
    actor.FindSubset("upper");
    actor.GetInfoText();
  });
  manager.UnloadActors();
  manager.ExportDefaultActor();
  return 0;
}
