// Reads arbitrary bytes as "characters/characters.xml": every description is parsed,
// every actor loaded (from sources that are not there, so each import fails its own
// way) and its look-ups run along parent chains of any shape, without faults. Then the
// editor's side on the same file, in a temporary folder: every entry read, written back
// and a new one added (sorted), one character deleted (its actor retired), the free
// actor folders listed; the game must read whatever the editor wrote.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/character_list.h"
#include "editor/new_character.h"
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
  fs::create_directories(folder / "characters" / "free", ec);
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

  const char* path = editor::kCharacterListFile;
  std::vector<std::string> labels;
  manager.ForEachActor([&](cl_Actor& actor) { labels.emplace_back(actor.label.CStr()); });
  editor::CharacterEntry entry;
  for (const std::string& label : labels)
    if (editor::ReadCharacterEntry(path, label.c_str(), entry)) editor::WriteCharacterEntry(path, entry.entry);
  if (editor::ReadCharacterEntry(path, "fuzzed", entry) && editor::WriteCharacterEntry(path, entry.entry)) {
    cl_ActorManager reread;
    if (!reread.LoadCharacterList(path) || !reread.PeekActor("fuzzed")) __builtin_trap();
  }
  if (!labels.empty() && editor::RemoveCharacter(labels.front().c_str())) {
    if (manager.PeekActor(labels.front().c_str())) __builtin_trap();
    manager.ForEachActor([&](cl_Actor& actor) { actor.GetTextureSize(); });
  }
  ListFreeActorFolders();
  return 0;
}
