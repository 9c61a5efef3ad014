#pragma once
// The demo's harbour drawn for real (software OpenGL, offscreen window): its content
// copied into a scratch working folder, the loaders and model drawing that start-up
// installs, the blob-shadow texture the stage draws with, and scripts on the real
// compiler; all of it taken back before the window goes.

#include <filesystem>
#include <initializer_list>

#include "foundation/tests/scratch_dir.h"
#include "game/game_options.h"
#include "game/tests/stage_fixture.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "graphics/texture.h"
#include "testing/data_copy.h"
#include "testing/device_fixture.h"

namespace demodraw {

class DemoDrawTest : public testdevice::WindowTest {
 protected:
  // After OpenWindow: the data folders named are copied and the copy becomes the
  // working folder.
  void EnterDemoFolder(std::initializer_list<const char*> parts) {
    namespace fs = std::filesystem;
    ResetGameOptions();
    old = fs::current_path();
    for (const char* part : parts) datacopy::CopyDataPart(part, work.path() / part);
    fs::create_directories(work.path() / "data");
    fs::current_path(work.path());
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    gfx::InstallModelDrawHooks();
    gfx::ResetSkinningEffect();
    base::tResourceType<gfx::cl_Texture>::GetCache().clear();
    ASSERT_TRUE(textures.Create("blobbshadow")->SetFile("pictures/blobbshadow.tga"));
    stagetest::StartScripts();
  }
  // After the test's own stage and actors are gone.
  void TearDown() override {
    stagetest::StopScripts();
    base::tResourceType<gfx::cl_Texture>::GetCache().clear();
    gfx::ResetSkinningEffect();
    if (!old.empty()) std::filesystem::current_path(old);
    ResetGameOptions();
    WindowTest::TearDown();
  }

  testutil::ScratchDir work;
  std::filesystem::path old;
  base::tResourceType<gfx::cl_Texture> textures;
};

}  // namespace demodraw
