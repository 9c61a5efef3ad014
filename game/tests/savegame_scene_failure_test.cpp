// A savegame whose scene does not load is refused whole: in the game nothing of the
// running game changes (stage, characters, state, sounds, queued tasks) and a good
// savegame loads afterwards; at start it is refused like any other unloadable one,
// never leaving an empty stage behind.
#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/savegame.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"

namespace {

namespace fs = std::filesystem;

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

std::string Print(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

std::vector<std::string> g_listed;

class SavegameSceneFailureTest : public sessiontest::SceneChangeTest {
 protected:
  void SetUp() override {
    SceneChangeTest::SetUp();
    base::cl_System::SetUserFolder((dir.path() / "user").c_str());
    fs::create_directories(dir.path() / "user");
    WriteContent("<GameState><Missions CurrentScene=\"\" GameTime=\"~f_0\"/></GameState>", "<Tokens/>",
                 "<SceneObjects/>");
    session->LoadInitialGameState();
    for (const char* scene : {"bay", "cove"}) {
      stagetest::WriteScene(scene,
                            "<BackgroundElements><Layer file=\"pic.tga\" label=\"sea\" w=\"8\" h=\"8\"/>"
                            "</BackgroundElements>");
      stagetest::WriteScript(scene, "function OnAlphaHack() { }\n");
    }
    for (const BadScene& bad : kBadScenes) bad.make();

    // A good savegame in "cove" with the hero far off; the game then plays "bay".
    ASSERT_TRUE(session->ChangeScene("cove"));
    AddHero(-300.0f);
    ASSERT_EQ(session->Save("good", "Good"), cl_Session::SAVE_WRITTEN);
    ASSERT_TRUE(session->ChangeScene("bay"));
    AddHero(120.0f);
    g_listed.clear();
    SetSavegameLister([] { return g_listed; });
  }
  void TearDown() override {
    SetSavegameLister(nullptr);
    SceneChangeTest::TearDown();
  }
  void AddHero(float x) {
    cl_Character* hero = session->stage->AddCharacter("walker", "hero", true);
    ASSERT_NE(hero, nullptr);
    hero->locator.position = Vector3(x, 0.0f, -40.0f);
  }
  // The good savegame, its scene replaced by `scene`, under `slot`.
  void WriteBroken(const char* slot, const char* scene) {
    const fs::path folder = dir.path() / "user" / "Savegames";
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile((folder / "good.xml").c_str()));
    base::XmlSetPathString(document, "Missions/CurrentScene", scene);
    base::XmlSetPathString(document, "Missions/CurrentSceneFile", scene);
    ASSERT_TRUE(document.SaveFile((folder / (std::string(slot) + ".xml")).c_str()));
  }
  // The game plays "bay" on `stage`, the hero where the set-up put it.
  void ExpectInBay(const cl_Stage* stage) {
    ASSERT_EQ(session->stage, stage);
    EXPECT_EQ(GetCurrentStage(), stage);
    ASSERT_NE(session->GetScene(), nullptr);
    EXPECT_EQ(GetActiveScene(), session->GetScene());
    EXPECT_STREQ(session->GetScene()->label.CStr(), "bay");
    const cl_Character* hero = session->stage->FindCharacter("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->locator.position.x, 120.0f, 1e-3f);
  }
  // The good savegame loads: "cove", its hero far off.
  void ExpectGoodLoads() {
    ASSERT_TRUE(session->LoadSavegame("good"));
    RunTasks();
    ASSERT_NE(session->GetScene(), nullptr);
    EXPECT_STREQ(session->GetScene()->label.CStr(), "cove");
    EXPECT_EQ(GetActiveScene(), session->GetScene());
    const cl_Character* hero = session->stage->FindCharacter("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->locator.position.x, -300.0f, 1e-3f);
    EXPECT_STREQ(base::XmlGetPathString(session->GetGameState(), "Missions/CurrentScene"), "cove");
  }
};

TEST_F(SavegameSceneFailureTest, InTheGameTheLoadIsRefusedAndNothingChanges) {
  for (const char* slot : {"broken", "quicksave"}) {
    for (const BadScene& bad : kBadScenes) {
      SCOPED_TRACE(std::string(slot) + " naming " + bad.name);
      WriteBroken(slot, bad.name);
      const cl_Stage* before = session->stage;
      const std::string state = Print(session->GetGameState());
      session->gameProperties["busy"] = 1;
      testutil::TraceCapture trace;
      const bool loaded = std::string(slot) == "quicksave" ? session->Quickload() : session->LoadSavegame(slot);
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(trace.Contains(std::string("savegame ")) && trace.Contains(std::string(slot) + ".xml") &&
                  trace.Contains(bad.name))
          << trace.All();
      EXPECT_FALSE(session->IsChangeQueued()) << "no scene change or restore waits";
      EXPECT_FALSE(GetSessionGlobals().loadedFromSavegame);
      EXPECT_EQ(Print(session->GetGameState()), state);
      EXPECT_EQ(session->gameProperties.count("busy"), 1u);
      ExpectInBay(before);
      session->gameProperties.erase("busy");
    }
  }
  ExpectGoodLoads();
}

TEST_F(SavegameSceneFailureTest, AtStartABrokenSavegameIsRefusedLikeAnyUnloadableOne) {
  for (const BadScene& bad : kBadScenes) {
    SCOPED_TRACE(bad.name);
    WriteBroken("broken", bad.name);
    // The start-up's check refuses it, and "Continue" passes over it to the next.
    const cl_Stage* before = session->stage;
    EXPECT_FALSE(cl_Session::CheckSavegameLoads("broken"));
    g_listed = {"broken", "good"};
    EXPECT_EQ(NewestLoadableSavegame(), "good");
    g_listed = {"broken"};
    EXPECT_EQ(NewestLoadableSavegame(), "");
    ExpectInBay(before);  // the checks leave whatever plays alone

    // A session begun from it goes back to the main menu without a stage or a queued load.
    ahead::tRefPtr<cl_Session> fresh(new cl_Session());
    fresh->Activate();
    EXPECT_FALSE(fresh->BeginFromSavegame("broken"));
    EXPECT_EQ(fresh->stage, nullptr);
    EXPECT_FALSE(fresh->IsChangeQueued());
    EXPECT_STREQ(fresh->nextState.CStr(), "MainMenu");
    fresh->Shutdown();
    cl_Session::SetCurrent(session.Get());
  }
  EXPECT_TRUE(cl_Session::CheckSavegameLoads("good"));
  ExpectGoodLoads();
}

}  // namespace
