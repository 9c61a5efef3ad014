#pragma once
// A cutscene preview stage cast by the test, drawn for real (software OpenGL, offscreen
// window, 160 x 120): a copy of the demo's characters and editor layouts, the real
// actors "male" and "female", characters "hero" (male) and "keeper" (female) on a
// stage without a scene, and a skinned root holding a panel that writes down what its
// cutscene sub-panels tell it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/tests/toolkit_fixture.h"
#include "foundation/camera.h"
#include "foundation/tests/scratch_dir.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/stage.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"
#include "testing/data_copy.h"
#include "testing/device_fixture.h"

namespace cutscenestage {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 120;
constexpr uint32_t kClear = 0xFF808080u;

class CutsceneStageTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    ResetGameOptions();
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay{};
    old = fs::current_path();
    datacopy::CopyDataPart("characters", folder / "characters");
    datacopy::CopyDataPart("editor", folder / "editor");
    // The keeper's own "walk" besides the one of her parent actor "male".
    {
      const fs::path skeleton = folder / "characters/female/female_skeleton.xml";
      const std::vector<uint8_t> bytes = testutil::ReadBytes(skeleton);
      std::string text(bytes.begin(), bytes.end());
      const size_t at = text.find("\"female_rest\"");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, 13, "\"walk\"");
      testutil::WriteText(skeleton, text);
    }
    fs::create_directories(folder / "data");
    fs::current_path(folder);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    gfx::InstallModelDrawHooks();
    gfx::ResetSkinningEffect();

    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    font.MakeCurrent();
    owner = new toolkittest::RecordingPanel();
    root->AddChild(owner);

    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
    stage = std::make_unique<cl_Stage>();
    hero = stage->AddCharacter("male", "hero", false);
    keeper = stage->AddCharacter("female", "keeper", false);
    ASSERT_TRUE(hero && keeper);

    // Above and in front of the origin, looking down at the ground.
    camera.SetViewport(0, 0, kWidth, kHeight);
    camera.position = Vector3(0, 400, -600);
    camera.rotation = base::Quaternion::AxisAngle(Vector3(1, 0, 0), 0.5235988f);
    camera.zNear = 10.0f;
    camera.zFar = 3000.0f;
    camera.UpdateProjection();
  }
  void TearDown() override {
    root.reset();  // the panels first: they end the preview
    cl_SystemGUI::SetDefault(nullptr);
    stage.reset();
    actors.reset();
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay{};
    gfx::ResetSkinningEffect();
    if (!old.empty()) fs::current_path(old);
    ResetGameOptions();
    DrawTest::TearDown();
  }

  // An input event as the program hands it on: the system learns the held buttons,
  // then the root takes it.
  bool Input(const base::InputEvent& event) {
    system->HandleEvent(event);
    return root->HandleEvent(event);
  }
  // The windows laid out where the skin draws them.
  void Layout() {
    grSet2DMode();
    root->Reposition(0.0f, 0.0f);
  }
  // The character drawn alone, as the stage's drawing draws it, read back.
  std::vector<uint32_t> Shot(cl_Character& character) {
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    grSetAmbient(0xFFFFFFFF);
    grSetZWrite(true);
    grSetColorWrite(true);
    grSetBlendNone();
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, kClear, 1.0f, 0);
    character.Render(&camera);
    std::vector<uint32_t> pixels;
    testdevice::ReadRgb(pixels, kWidth, kHeight);
    return pixels;
  }
  static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
  }
  static base::Variant Event(const char* name,
                             std::initializer_list<std::pair<const char*, const char*>> attributes) {
    base::Variant e;
    e.SetElement(name);
    for (const auto& [key, value] : attributes) e.Attribute(key)->SetString(value);
    return e;
  }

  fs::path old;
  std::unique_ptr<cl_SystemGUI> root;
  toolkittest::FixedFont font;
  toolkittest::RecordingPanel* owner = nullptr;  // the root's
  std::unique_ptr<cl_ActorManager> actors;
  std::unique_ptr<cl_Stage> stage;
  cl_Character* hero = nullptr;
  cl_Character* keeper = nullptr;
  base::cl_Camera camera;
};

}  // namespace cutscenestage
