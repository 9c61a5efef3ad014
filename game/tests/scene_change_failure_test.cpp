// A scene that does not load leaves the game in the scene it had: same stage, scripts,
// characters and recorded scene, the screen brightened again, and savegames made
// afterwards load into that scene.
#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/scene_failure_fixture.h"
#include "script/run/context.h"

namespace scene_change_failure_test {

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using sessiontest::TakeSaid;

using sessiontest::kBadScenes;

class SceneChangeFailureTest : public sessiontest::SceneFailureTest {
 protected:
  void SetUp() override {
    SceneFailureTest::SetUp();
    WriteSeaScene("bay",
                  "function OnEnterScene() { Debugout(\"enter bay\"); }\n"
                  "function OnAlphaHack() { }\n");
    // Each scene's module has a script, so that a failing one could replace it.
    stagetest::WriteScript("wreck", "function OnEnterScene() { Debugout(\"enter wreck\"); }\n");

    ASSERT_TRUE(session->ChangeScene("bay"));
    AddHero(kHeroX);
    TakeSaid();
  }
  // A savegame made now loads, into "bay" again.
  void ExpectSavegameLoads(const char* slot) {
    ASSERT_EQ(session->Save(slot, "After"), cl_Session::SAVE_WRITTEN);
    cl_Character* hero = session->stage ? session->stage->FindCharacter("hero") : nullptr;
    ASSERT_NE(hero, nullptr);
    hero->locator.position = Vector3(-300.0f, 0.0f, 0.0f);
    ASSERT_TRUE(session->LoadSavegame(slot));
    RunTasks();
    ExpectInBay(session->stage);
  }
};

TEST_F(SceneChangeFailureTest, ATransitToASceneThatFailsKeepsTheSceneAndItsSavegamesLoad) {
  for (const sessiontest::BadScene& bad : kBadScenes) {
    SCOPED_TRACE(bad.name);
    const cl_Stage* before = session->stage;
    TakeSaid();
    testutil::TraceCapture trace;
    frame->SetFade(true, 0.0f);  // a script darkens the screen before it changes the scene
    session->Transit(bad.name, "OnEnterScene");
    RunTasks();
    EXPECT_TRUE(
        trace.Contains(std::string("the scene \"") + bad.name + "\" did not load; the game stays in \"bay\""))
        << trace.All();
    ExpectInBay(before);
    EXPECT_EQ(TakeSaid(), Lines{}) << "neither the hud's leave nor any enter script runs";
    EXPECT_EQ(frame->GetFade().state, ScreenFade::BRIGHTENING);
    EXPECT_FALSE(CSS::GetContext().HasFunction("wreck", "OnEnterScene")) << "no module of a failed scene";
    ExpectSavegameLoads("after");
  }
}

}  // namespace

}  // namespace scene_change_failure_test
