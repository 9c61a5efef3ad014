// Reads arbitrary bytes as "characters/emotes.xml" against the demo's "male" (loaded
// once): every emote is built, requested, faded and laid over a pose, which must stay
// finite.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/system.h"
#include "fuzz/input_file.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character_emotes.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

namespace {

cl_Actor* Prepare() {
  FuzzInputPath("emotes", "");  // silences the trace
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quarvel_fuzz_emotes_" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(folder / "data", ec);
  const fs::path source = fs::path(QUARVEL_SOURCE_DIR) / "data" / "characters";
  fs::copy(source, folder / "characters", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  fs::current_path(folder, ec);
  if (ec) return nullptr;
  static base::cl_System system;
  gfx::RegisterPictureLoaders();
  base::RegisterMeshImporters();
  static cl_ActorManager manager;
  if (!manager.LoadCharacterList("characters/characters.xml")) return nullptr;
  cl_Actor* male = manager.FindActor("male");
  return male && male->GetSkeleton() ? male : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cl_Actor* actor = Prepare();
  if (!actor || !WriteFuzzInput("characters/fuzz_emotes.xml", data, size)) return 0;
  CharacterEmotes emotes(actor, "characters/fuzz_emotes.xml");
  base::Pose pose(actor->GetSkeleton()->bones.size(), base::BonePose{});
  for (const auto& layer : emotes.GetLayers()) emotes.Request(layer->label.CStr(), 1.0f, 0.2f, 0.1f);
  emotes.Request("all", 0.5f, 0.0f, 0.3f);
  for (int step = 0; step < 8; ++step) {
    emotes.Update(0.1f);
    emotes.Apply(pose);
  }
  for (const base::BonePose& bone : pose)
    if (!std::isfinite(bone.translation.x + bone.translation.y + bone.translation.z + bone.rotation.w))
      __builtin_trap();
  return 0;
}
