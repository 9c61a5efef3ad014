// The cutscene preview plays on the editor's own scene: a cutscene that ends in a scene
// change (or a savegame load) must leave that stage and scene alone, while a game frame
// is there to run the change.
#include <gtest/gtest.h>

#include <string>

#include "editor/cutscene_editor_panel.h"
#include "editor/tests/editor_fixture.h"
#include "game/game_frame.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/stage_fixture.h"
#include "game_api/game_natives.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace cutscene_preview_test {

namespace {

class CutscenePreviewTest : public editortest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Write("Scenes/scenes.xml", "<Scenes><Scene label=\"s\"/><Scene label=\"t\"/></Scenes>");
    Write("Scenes/t/ProjectFile.xml", editortest::kProject);
    editor = nullptr;
    editor = new cl_Editor();  // reads the list above
    stagetest::StartScripts();
    RegisterGameScriptFunctions(CSS::GetContext());
    cl_GameFrame::Config config;
    config.startup = false;
    config.resourceList = nullptr;
    config.characterList = nullptr;
    config.ticks = [] { return 0u; };
    frame = new cl_GameFrame(config);
  }
  void TearDown() override {
    editor = nullptr;
    root.reset();  // the panel ends its preview
    if (cl_Session::GetCurrent()) cl_Session::SetCurrent(nullptr);
    frame = nullptr;
    stagetest::StopScripts();
    EditorTest::TearDown();
  }
  // Whatever the frame has queued, run as the frame would.
  void RunQueued() {
    for (int i = 0; i < 10 && frame->HasLoadingTasks(); ++i) frame->GetScheduler().Run(1.0f, 0.0f);
  }

  ahead::tRefPtr<cl_GameFrame> frame;
};

TEST_F(CutscenePreviewTest, ACutsceneThatChangesTheSceneLeavesThePreviewStageAndTheEditorsScene) {
  ASSERT_TRUE(Open());
  Write(std::string(CSS::Context::kScriptFolder) + cl_CutsceneEditorPanel::kScriptFile,
        "function leave()\n{\n\tTransit(\"t\");\n}\n");
  auto* panel = dynamic_cast<cl_CutsceneEditorPanel*>(editor->OpenMainPanel("Cutscene Editor"));
  ASSERT_NE(panel, nullptr);
  cl_Stage* const stage = panel->GetStage();
  cl_Scene* const scene = editor->GetScene();
  ASSERT_TRUE(stage && scene);

  base::Variant play;
  play.SetElement("ScriptPlay");
  play.Attribute("ScriptFile")->SetString(cl_CutsceneEditorPanel::kScriptFile);
  play.Attribute("ScriptFunction")->SetString("leave");
  panel->OnEvent(play);
  for (int i = 0; i < 5; ++i) {
    Frame(0.05f);
    RunQueued();
  }
  EXPECT_NE(Traces().find("cl_Session::Transit: the scene change to \"t\" refused"), std::string::npos)
      << Traces();
  EXPECT_FALSE(frame->HasLoadingTasks());
  EXPECT_EQ(panel->GetSession()->stage, stage);
  EXPECT_EQ(stage->scene, scene);
  EXPECT_EQ(editor->GetScene(), scene);
  EXPECT_EQ(scene->label, "s");

  // A change or load asked of the session directly is refused the same way.
  Traces().clear();
  EXPECT_FALSE(panel->GetSession()->ChangeScene("t"));
  EXPECT_FALSE(panel->GetSession()->LoadSavegame("quicksave"));
  EXPECT_NE(Traces().find("savegame load of \"quicksave\" refused"), std::string::npos) << Traces();
  EXPECT_EQ(panel->GetSession()->stage, stage);
  EXPECT_EQ(stage->scene, scene);
}

TEST_F(CutscenePreviewTest, AGameSessionLentToThePreviewChangesScenesAgainOnceItCloses) {
  ASSERT_TRUE(Open());
  ahead::tRefPtr<cl_Session> game(new cl_Session());
  game->LoadInitialGameState();
  cl_Session::SetCurrent(game.Get());
  auto* panel = dynamic_cast<cl_CutsceneEditorPanel*>(editor->OpenMainPanel("Cutscene Editor"));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->GetSession(), game.Get()) << "a session without a stage lends itself to the preview";
  EXPECT_TRUE(game->stageLent);
  panel->Close();
  Frame(0.0f);
  EXPECT_FALSE(game->stageLent);
  EXPECT_EQ(game->stage, nullptr);
  EXPECT_TRUE(game->ChangeScene("t"));
  ASSERT_NE(game->stage, nullptr);
  EXPECT_EQ(game->stage->scene->label, "t");
  game->DeleteStage();
  cl_Session::SetCurrent(nullptr);
}

// The game's threads stand while the preview plays: a background round and a timer,
// each part way through its wait when the preview opens, say nothing however long the
// cutscene runs, and once it closes each goes on with the wait it had left. The round
// outlives the preview's stage.
TEST_F(CutscenePreviewTest, TheGamesThreadsStandWhileThePreviewPlaysAndGoOnWhereTheyStoodOnceItCloses) {
  ASSERT_TRUE(Open());
  Write("scripts/patrol.cis",
        "function Round()\n{\n\twhile (true) {\n\t\tSleep(1.0);\n\t\tDebugout(\"round\");\n\t}\n}\n"
        "function Timer()\n{\n\tSleep(2.0);\n\tDebugout(\"timer\");\n}\n");
  // The run's game properties call these.
  Write("scripts/property.cis",
        "function SetProperty(int bit) {\n}\nfunction RemoveProperty(int bit) {\n}\n");
  Write(std::string(CSS::Context::kScriptFolder) + cl_CutsceneEditorPanel::kScriptFile,
        "function waits()\n{\n\tSleep(3.0);\n\tDebugout(\"cutscene over\");\n}\n");
  CSS::Context& scripts = CSS::GetContext();
  ASSERT_TRUE(scripts.CompileFile("patrol.cis", true));
  ASSERT_TRUE(scripts.CompileFile("property.cis", true));
  ahead::tRefPtr<cl_Session> game(new cl_Session());
  auto* gameStage = new cl_Stage();
  gameStage->moduleName = "patrol";
  game->SetStage(gameStage);
  cl_Session::SetCurrent(game.Get());
  gameStage->RunBackgroundScript("Round");
  ahead::tRefPtr<CSS::Thread> timer(new CSS::Thread);
  ASSERT_TRUE(timer->Start("patrol", "Timer"));
  scripts.UpdateThreads(0.6f);  // the round has 0.4 s left, the timer 1.4 s
  auto said = [] {
    std::string out;
    for (const std::string& line : stagetest::Said()) out += line + "|";
    stagetest::Said().clear();
    return out;
  };
  said();

  auto* panel = dynamic_cast<cl_CutsceneEditorPanel*>(editor->OpenMainPanel("Cutscene Editor"));
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetSession(), game.Get());
  base::Variant play;
  play.SetElement("ScriptPlay");
  play.Attribute("ScriptFile")->SetString(cl_CutsceneEditorPanel::kScriptFile);
  play.Attribute("ScriptFunction")->SetString("waits");
  panel->OnEvent(play);
  ASSERT_EQ(panel->GetTransportState(), cl_CutsceneEditorPanel::PLAYING);
  // The measure ran it through once; the run itself ends after its 3 s.
  for (int i = 0; i < 40; ++i) {
    scripts.UpdateThreads(0.1f);
    Frame(0.1f);
  }
  EXPECT_EQ(panel->GetTransportState(), cl_CutsceneEditorPanel::STOPPED);
  EXPECT_EQ(said(), "cutscene over|cutscene over|");

  panel->Close();
  Frame(0.0f);
  ASSERT_EQ(cl_Session::GetCurrent(), game.Get());
  EXPECT_EQ(game->stage, gameStage);
  scripts.UpdateThreads(0.3f);
  EXPECT_EQ(said(), "");
  scripts.UpdateThreads(0.2f);
  EXPECT_EQ(said(), "round|");
  scripts.UpdateThreads(0.95f);
  EXPECT_EQ(said(), "timer|");
  game->DeleteStage();
  cl_Session::SetCurrent(nullptr);
}

}  // namespace

}  // namespace cutscene_preview_test
