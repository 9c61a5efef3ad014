// The game frame with the editor's hooks installed: its start-up makes the skinned
// root the default root, and its end deletes the root with every window still in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/editor_hooks.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/system.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "script/run/context.h"

namespace editor_root_test {

namespace {

TEST(EditorRoot, LivesAsLongAsTheGameFrame) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
  const GameFrameHooks saved = GetGameFrameHooks();
  ahead::tRefPtr<base::cl_System> system(new base::cl_System());
  app::InstallEditorHooks();
  cl_GameFrame::Config config;
  config.resourceList = nullptr;
  config.ticks = [] { return 0u; };
  ahead::tRefPtr<cl_GameFrame> frame(new cl_GameFrame(config));

  cl_SystemGUI* root = app::GetSystemGui();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(base::cl_GUI::GetDefault(), root);
  // A panel from the shipped layout, a modal dialog and a window queued for closing:
  // all go with the frame (LeakSanitizer watches).
  auto* panel = new base::cl_Panel();
  root->AddChild(panel);
  ASSERT_TRUE(panel->LoadChildren("editor/GUI.xml", "Gallery"));
  auto* dialog = new base::cl_Panel();
  root->AddModal(dialog);
  panel->FindByName("Ok")->Close();
  base::cl_WindowRef ref(panel->FindByName("Name"));
  root->Reposition(0.0f, 0.0f);

  frame = nullptr;
  EXPECT_FALSE(ref);
  EXPECT_EQ(app::GetSystemGui(), nullptr);
  EXPECT_EQ(base::cl_GUI::GetDefault(), nullptr);

  CSS::Context& context = CSS::GetContext();
  context.Reset(true, true);
  context.SetDebugger(nullptr);
  context.SetOutputs(nullptr, nullptr);
  SetGameFrameHooks(saved);
  ResetGameOptions();
  system = nullptr;
  std::filesystem::current_path(old);
}

}  // namespace

}  // namespace editor_root_test
