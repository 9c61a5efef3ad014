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
#include "game/tests/session_fixture.h"
#include "script/run/context.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using sessiontest::TakeSaid;

// Scenes that fail, each the way its files break.
struct BadScene {
  const char* name;
  void (*make)();
};

const BadScene kBadScenes[] = {
    {"nowhere", [] {}},
    {"wreck",
     [] {
       fs::create_directories("Scenes/wreck");
       testutil::WriteText("Scenes/wreck/ProjectFile.xml", "<Project name=\"wreck\" w=\"2560\"><Layer");
     }},
    {"hulk",
     [] {
       fs::create_directories("Data");
       testutil::WriteText("Data/hulk.dat", "not a compiled scene at all");
     }},
};

class SceneChangeFailureTest : public sessiontest::SceneChangeTest {
 protected:
  void SetUp() override {
    SceneChangeTest::SetUp();
    base::cl_System::SetUserFolder((dir.path() / "user").c_str());
    fs::create_directories(dir.path() / "user");
    WriteContent("<GameState><Missions CurrentScene=\"\" GameTime=\"~f_0\"/></GameState>", "<Tokens/>",
                 "<SceneObjects/>");
    session->LoadInitialGameState();
    stagetest::WriteScene("bay",
                          "<BackgroundElements><Layer file=\"pic.tga\" label=\"sea\" w=\"8\" h=\"8\"/>"
                          "</BackgroundElements>");
    stagetest::WriteScript("bay",
                           "function OnEnterScene() { Debugout(\"enter bay\"); }\n"
                           "function OnAlphaHack() { }\n");
    // Each scene's module has a script, so that a failing one could replace it.
    stagetest::WriteScript("wreck", "function OnEnterScene() { Debugout(\"enter wreck\"); }\n");
    for (const BadScene& bad : kBadScenes) bad.make();

    ASSERT_TRUE(session->ChangeScene("bay"));
    cl_Character* hero = session->stage->AddCharacter("walker", "hero", true);
    ASSERT_NE(hero, nullptr);
    hero->locator.position = Vector3(120.0f, 0.0f, -40.0f);
    TakeSaid();
  }
  std::string Recorded(const char* attribute) {
    const char* text =
        base::XmlGetPathString(session->GetGameState(), (std::string("Missions/") + attribute).c_str());
    return text ? text : "(none)";
  }
  // The game stands in "bay" on `stage`, with the hero where the set-up put it.
  void ExpectInBay(const cl_Stage* stage) {
    ASSERT_EQ(session->stage, stage);
    EXPECT_EQ(GetCurrentStage(), stage);
    ASSERT_NE(session->GetScene(), nullptr);
    EXPECT_EQ(GetActiveScene(), session->GetScene());
    EXPECT_STREQ(session->GetScene()->label.CStr(), "bay");
    EXPECT_NE(session->GetScene()->FindElement("sea"), nullptr);
    const cl_Character* hero = session->stage->FindCharacter("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->locator.position.x, 120.0f, 1e-3f);
    EXPECT_EQ(Recorded("CurrentScene"), "bay");
    EXPECT_EQ(Recorded("CurrentSceneFile"), "bay");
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
  for (const BadScene& bad : kBadScenes) {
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
