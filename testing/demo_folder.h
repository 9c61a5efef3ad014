#pragma once
// A scratch working folder with copies of parts of the demo's data (see data_copy.h),
// made ready as start-up makes the data folder: the picture loaders, mesh importers and
// model drawing installed, the game options fresh, no textures cached and no skinning
// effect left from an earlier test. Leave brings the old working folder back.

#include <filesystem>
#include <initializer_list>

#include "game/game_options.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "graphics/texture.h"
#include "testing/data_copy.h"

namespace demofolder {

class DemoFolder {
 public:
  // Copies the parts (folders or files below the demo's data) into `folder`, with the
  // empty "data" folder that compiled content goes to, and makes it the working folder.
  void Enter(const std::filesystem::path& folder, std::initializer_list<const char*> parts) {
    namespace fs = std::filesystem;
    ResetGameOptions();
    old = fs::current_path();
    for (const char* part : parts) datacopy::CopyDataPart(part, folder / part);
    fs::create_directories(folder / "data");
    fs::current_path(folder);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    gfx::InstallModelDrawHooks();
    gfx::ResetSkinningEffect();
    base::tResourceType<gfx::cl_Texture>::GetCache().clear();
  }
  // After what the test loaded from the folder is gone.
  void Leave() {
    base::tResourceType<gfx::cl_Texture>::GetCache().clear();
    gfx::ResetSkinningEffect();
    if (!old.empty()) std::filesystem::current_path(old);
    old.clear();
    ResetGameOptions();
  }

  std::filesystem::path old;
};

}  // namespace demofolder
