// A start from a savegame checks it and loads its scene before any state is made; the
// session that begins from it then plays that very stage instead of loading the scene
// a second time. "Continue" preloads the newest savegame that passes the same way.
#include <tinyxml.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/savegame.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/scene_failure_fixture.h"

namespace {

std::vector<std::string> g_listed;

class SavegamePreloadTest : public sessiontest::SceneFailureTest {
 protected:
  void SetUp() override {
    SceneFailureTest::SetUp();
    WriteSeaScene("bay", "function OnAlphaHack() { }\n");
    WriteSeaScene("cove", "function OnAlphaHack() { }\n");
    ASSERT_TRUE(session->ChangeScene("cove"));
    ASSERT_EQ(session->Save("good", "Good"), cl_Session::SAVE_WRITTEN);
    ASSERT_TRUE(session->ChangeScene("bay"));
    g_listed.clear();
    SetSavegameLister([] { return g_listed; });
  }
  void TearDown() override {
    GetSessionGlobals().loadedFromSavegame = false;  // the program's, not the session's
    SetSavegameLister(nullptr);
    SceneFailureTest::TearDown();
  }
  // A session begun from the preloaded savegame, activated and its load run; the
  // stage it ends on.
  const cl_Stage* BeginFrom(std::unique_ptr<cl_Session::LoadedSavegame> loaded) {
    ahead::tRefPtr<cl_Session> fresh(new cl_Session());
    fresh->BeginWithSavegame(std::move(loaded));
    fresh->Activate();
    RunTasks();
    const cl_Stage* stage = fresh->stage;
    EXPECT_TRUE(fresh->GetScene() && fresh->GetScene()->label == "cove");
    EXPECT_TRUE(GetSessionGlobals().loadedFromSavegame);
    fresh->Shutdown();
    cl_Session::SetCurrent(session.Get());
    return stage;
  }
};

TEST_F(SavegamePreloadTest, TheStartPlaysTheStageItsCheckLoaded) {
  const cl_Stage* const before = session->stage;
  std::unique_ptr<cl_Session::LoadedSavegame> loaded = cl_Session::PreloadSavegame("good");
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->stage, nullptr);
  EXPECT_EQ(loaded->name, "good");
  EXPECT_EQ(session->stage, before) << "the check leaves whatever plays alone";
  EXPECT_EQ(GetCurrentStage(), before);
  const cl_Stage* const preloaded = loaded->stage.get();
  EXPECT_EQ(BeginFrom(std::move(loaded)), preloaded);
}

TEST_F(SavegamePreloadTest, ContinuePreloadsTheNewestThatPassesAndRefusesTheRest) {
  // A savegame naming a scene that is not there is refused, traced, and passed over.
  {
    const std::filesystem::path folder = dir.path() / "user" / "Savegames";
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile((folder / "good.xml").c_str()));
    base::XmlSetPathString(document, "Missions/CurrentScene", "gone");
    base::XmlSetPathString(document, "Missions/CurrentSceneFile", "gone");
    ASSERT_TRUE(document.SaveFile((folder / "broken.xml").c_str()));
  }
  g_listed = {"broken"};
  {
    testutil::TraceCapture trace;
    EXPECT_EQ(cl_Session::PreloadNewestSavegame(), nullptr);
    EXPECT_TRUE(trace.Contains("broken.xml")) << trace.All();
  }
  g_listed = {"broken", "good"};
  std::unique_ptr<cl_Session::LoadedSavegame> newest = cl_Session::PreloadNewestSavegame();
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->name, "good");
  const cl_Stage* const preloaded = newest->stage.get();
  EXPECT_EQ(BeginFrom(std::move(newest)), preloaded);
}

}  // namespace
