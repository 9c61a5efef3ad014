#pragma once
// A cutscene preview stage cast by the test, drawn for real (software OpenGL, offscreen
// window, the actor-drawing fixture's camera): a copy of the demo's characters and
// editor layouts, the real actors "male" and "female", characters "hero" (male) and
// "keeper" (female) on a stage without a scene, and a skinned root holding a panel
// that writes down what its cutscene sub-panels tell it.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/tests/toolkit_fixture.h"
#include "foundation/tests/scratch_dir.h"
#include "game/character.h"
#include "game/stage.h"
#include "game/tests/actor_draw_fixture.h"

namespace cutscenestage {

class CutsceneStageTest : public actordraw::ActorDrawFixture {
 protected:
  void SetUp() override {
    ActorDrawFixture::SetUp();
    if (HasFatalFailure()) return;
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay{};
    datacopy::CopyDataPart("editor", "editor");
    // The keeper's own "walk" besides the one of her parent actor "male".
    {
      const char* const skeleton = "characters/female/female_skeleton.xml";
      const std::vector<uint8_t> bytes = testutil::ReadBytes(skeleton);
      std::string text(bytes.begin(), bytes.end());
      const size_t at = text.find("\"female_rest\"");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, 13, "\"walk\"");
      testutil::WriteText(skeleton, text);
    }

    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    font.MakeCurrent();
    owner = new toolkittest::RecordingPanel();
    root->AddChild(owner);

    Load();
    stage = std::make_unique<cl_Stage>();
    hero = stage->AddCharacter("male", "hero", false);
    keeper = stage->AddCharacter("female", "keeper", false);
    ASSERT_TRUE(hero && keeper);
  }
  void TearDown() override {
    root.reset();  // the panels first: they end the preview
    cl_SystemGUI::SetDefault(nullptr);
    stage.reset();
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay{};
    ActorDrawFixture::TearDown();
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
  // The character drawn alone, as the stage draws it.
  std::vector<uint32_t> Shot(cl_Character& character) {
    // The skin's drawing leaves blending on and depth writes off.
    grSetZWrite(true);
    grSetColorWrite(true);
    grSetBlendNone();
    return ActorDrawFixture::Shot([&] { character.Render(&camera); });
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

  std::unique_ptr<cl_SystemGUI> root;
  toolkittest::FixedFont font;
  toolkittest::RecordingPanel* owner = nullptr;  // the root's
  std::unique_ptr<cl_Stage> stage;
  cl_Character* hero = nullptr;
  cl_Character* keeper = nullptr;
};

}  // namespace cutscenestage
