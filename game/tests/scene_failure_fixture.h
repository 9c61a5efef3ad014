#pragma once
// Scene changes that fail: a session with a user folder, plain game-state files and
// three scenes that do not load, each the way its files break.

#include <filesystem>
#include <string>

#include "foundation/system.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"

namespace sessiontest {

struct BadScene {
  const char* name;
  void (*make)();
};

inline const BadScene kBadScenes[] = {
    {"nowhere", [] {}},
    {"wreck",
     [] {
       std::filesystem::create_directories("Scenes/wreck");
       testutil::WriteText("Scenes/wreck/ProjectFile.xml", "<Project name=\"wreck\" w=\"2560\"><Layer");
     }},
    {"hulk",
     [] {
       std::filesystem::create_directories("Data");
       testutil::WriteText("Data/hulk.dat", "not a compiled scene at all");
     }},
};

class SceneFailureTest : public SceneChangeTest {
 protected:
  void SetUp() override {
    SceneChangeTest::SetUp();
    base::cl_System::SetUserFolder((dir.path() / "user").c_str());
    std::filesystem::create_directories(dir.path() / "user");
    WriteContent("<GameState><Missions CurrentScene=\"\" GameTime=\"~f_0\"/></GameState>", "<Tokens/>",
                 "<SceneObjects/>");
    session->LoadInitialGameState();
    for (const BadScene& bad : kBadScenes) bad.make();
  }
  // Where the hero of the scene that plays stands.
  static constexpr float kHeroX = 120.0f;
  void AddHero(float x) {
    cl_Character* hero = session->stage->AddCharacter("walker", "hero", true);
    ASSERT_NE(hero, nullptr);
    hero->locator.position = Vector3(x, 0.0f, -40.0f);
  }
  std::string Recorded(const char* attribute) {
    const char* text =
        base::XmlGetPathString(session->GetGameState(), (std::string("Missions/") + attribute).c_str());
    return text ? text : "(none)";
  }
  // The game stands in "bay" on `stage`, with the hero at kHeroX and "bay" recorded.
  void ExpectInBay(const cl_Stage* stage) {
    ASSERT_EQ(session->stage, stage);
    EXPECT_EQ(GetCurrentStage(), stage);
    ASSERT_NE(session->GetScene(), nullptr);
    EXPECT_EQ(GetActiveScene(), session->GetScene());
    EXPECT_STREQ(session->GetScene()->label.CStr(), "bay");
    EXPECT_NE(session->GetScene()->FindElement("sea"), nullptr);
    const cl_Character* hero = session->stage->FindCharacter("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->locator.position.x, kHeroX, 1e-3f);
    EXPECT_EQ(Recorded("CurrentScene"), "bay");
    EXPECT_EQ(Recorded("CurrentSceneFile"), "bay");
  }
  // A scene of one layer, "sea", with the script given.
  static void WriteSeaScene(const char* name, const char* script) {
    stagetest::WriteScene(name,
                          "<BackgroundElements><Layer file=\"pic.tga\" label=\"sea\" w=\"8\" h=\"8\"/>"
                          "</BackgroundElements>");
    stagetest::WriteScript(name, script);
  }
};

}  // namespace sessiontest
