// A savegame whose scene does not load is refused whole: in the game nothing of the
// running game changes (stage, characters, state, sounds, queued tasks) and a good
// savegame loads afterwards; at start it is refused like any other unloadable one,
// never leaving an empty stage behind, and one that passes plays the stage its check
// loaded.
#include <tinyxml.h>

#include <filesystem>
#include <memory>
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
#include "game/tests/scene_failure_fixture.h"

namespace savegame_scene_failure_test {

namespace {

namespace fs = std::filesystem;

using sessiontest::BadScene;
using sessiontest::kBadScenes;

std::string Print(const TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

std::vector<std::string> g_listed;

class SavegameSceneFailureTest : public sessiontest::SceneFailureTest {
 protected:
  void SetUp() override {
    SceneFailureTest::SetUp();
    WriteSeaScene("bay", "function OnAlphaHack() { }\n");
    WriteSeaScene("cove", "function OnAlphaHack() { }\n");

    // A good savegame in "cove" with the hero far off; the game then plays "bay".
    ASSERT_TRUE(session->ChangeScene("cove"));
    AddHero(-300.0f);
    ASSERT_EQ(session->Save("good", "Good"), cl_Session::SAVE_WRITTEN);
    ASSERT_TRUE(session->ChangeScene("bay"));
    AddHero(kHeroX);
    g_listed.clear();
    SetSavegameLister([] { return g_listed; });
  }
  void TearDown() override {
    SetSavegameLister(nullptr);
    SceneFailureTest::TearDown();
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

// A start's check loads the savegame's scene beside whatever plays; the session begun
// from it then plays that very stage instead of loading the scene a second time.
class SavegamePreloadTest : public SavegameSceneFailureTest {
 protected:
  void TearDown() override {
    GetSessionGlobals().loadedFromSavegame = false;  // the program's, not the session's
    SavegameSceneFailureTest::TearDown();
  }
  // A session begun from the preloaded savegame, activated and its load run: the stage
  // it ends on, which must be the preloaded one.
  void ExpectBeginsOnItsStage(std::unique_ptr<cl_Session::LoadedSavegame> loaded) {
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->stage, nullptr);
    EXPECT_EQ(loaded->name, "good");
    const cl_Stage* const preloaded = loaded->stage.get();
    ahead::tRefPtr<cl_Session> fresh(new cl_Session());
    fresh->BeginWithSavegame(std::move(loaded));
    fresh->Activate();
    RunTasks();
    EXPECT_EQ(fresh->stage, preloaded);
    EXPECT_TRUE(fresh->GetScene() && fresh->GetScene()->label == "cove");
    EXPECT_TRUE(GetSessionGlobals().loadedFromSavegame);
    fresh->Shutdown();
    cl_Session::SetCurrent(session.Get());
  }
};

TEST_F(SavegamePreloadTest, TheStartPlaysTheStageItsCheckLoaded) {
  const cl_Stage* const before = session->stage;
  std::unique_ptr<cl_Session::LoadedSavegame> loaded = cl_Session::PreloadSavegame("good");
  ExpectInBay(before);  // the check leaves whatever plays alone
  EXPECT_EQ(GetCurrentStage(), before);
  ExpectBeginsOnItsStage(std::move(loaded));
}

TEST_F(SavegamePreloadTest, ContinuePreloadsTheNewestThatPassesAndRefusesTheRest) {
  WriteBroken("broken", "gone");
  g_listed = {"broken"};
  {
    testutil::TraceCapture trace;
    EXPECT_EQ(cl_Session::PreloadNewestSavegame(), nullptr);
    EXPECT_TRUE(trace.Contains("broken.xml")) << trace.All();
  }
  g_listed = {"broken", "good"};
  ExpectBeginsOnItsStage(cl_Session::PreloadNewestSavegame());
}

}  // namespace

}  // namespace savegame_scene_failure_test
