// Reads arbitrary bytes as an actor's data file, or as the texture set that a data file
// written with separate sets names, through the actor's own reader: a refused body
// leaves the actor without skeleton and model; an accepted one is posed and its
// look-ups run, without faults and without huge allocations.
//
// The first byte chooses: even, the rest is the body of "data/male.dat"; odd, the rest
// is the body of "data/male_0.dat", read behind a real data file of "male" made once
// at start from the demo's sources.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "game/actor_manager.h"
#include "game/game_options.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"

namespace {

namespace fs = std::filesystem;

// The body of a data file of "male" written with separate texture sets.
std::vector<uint8_t> g_separateBody;

bool Prepare() {
  FuzzInputPath("actor_data", "");  // silences the trace
  const fs::path folder = fs::temp_directory_path() / ("quarvel_fuzz_actor_" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(folder / "data", ec);
  fs::copy(fs::path(QUARVEL_SOURCE_DIR) / "data/characters", folder / "characters",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  fs::current_path(folder, ec);
  gfx::RegisterPictureLoaders();
  base::RegisterMeshImporters();
  g_LOD_SeparateFilesForCharacters = true;
  {
    cl_ActorManager manager;
    manager.LoadCharacterList("characters/characters.xml");
    manager.FindActor("male");
  }
  g_LOD_SeparateFilesForCharacters = false;
  base::File file;
  if (file.OpenVersioned("data/male.dat", base::File::READING, kActorDataVersion) == 0) return false;
  g_separateBody.resize(size_t(file.GetRemaining()));
  if (!g_separateBody.empty()) file.Read(g_separateBody.data(), int32_t(g_separateBody.size()));
  return true;
}

void WriteContainer(const char* path, uint32_t version, const uint8_t* body, size_t size) {
  std::vector<uint8_t> bytes = {uint8_t(version), uint8_t(version >> 8), uint8_t(version >> 16),
                                uint8_t(version >> 24), 1};
  bytes.insert(bytes.end(), body, body + size);
  WriteFuzzInput(path, bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  if (!ready || size < 1) return 0;
  const bool set = data[0] & 1;
  if (set) {
    WriteContainer("data/male_0.dat", kTextureSetVersion, data + 1, size - 1);
    WriteContainer("data/male.dat", kActorDataVersion, g_separateBody.data(), g_separateBody.size());
  } else {
    WriteContainer("data/male.dat", kActorDataVersion, data + 1, size - 1);
  }
  base::File file;
  if (file.OpenVersioned("data/male.dat", base::File::READING, kActorDataVersion) == 0) return 0;
  cl_Actor actor;
  actor.label = "male";
  const bool ok = actor.ReadData(file);
  file.Close();
  if (!ok) {
    if (actor.skeleton.Get() || actor.model) std::abort();
    return 0;
  }
  if (base::cl_Skeleton* skeleton = actor.GetSkeleton()) {
    base::Pose pose;
    base::ResetPose(pose, skeleton->bones.size());
    base::AnimationSample(pose, actor.GetAnimation("walk"), 0.3f);
    skeleton->UpdateHierarchy(pose);
    actor.FindSubset("upper");
  }
  if (actor.model) actor.model->textures.Find("texture0");
  actor.GetInfoText();
  return 0;
}
