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
  EXPECT_NE(Traces().find("cl_Session::Transit: the scene change to \"t\" refused"), std::string::npos) << Traces();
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

}  // namespace
