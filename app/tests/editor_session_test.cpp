// The editor over the running demo, end to end in-process on the real platform (SDL's
// offscreen window, OpenGL on llvmpipe) in a copy of data/ with a temporary user folder
// whose developer settings switch the keys on: F1 pushes the editor, a right click opens
// its menu at the pointer, the manager lists the demo's scenes and opens "demo" in the
// scene editor, the toggle keys flip the status line and the drawing, a Ctrl-drag moves
// the crate and writes only its placement, "Compile" writes "Data/demo.dat" and "Exit"
// returns to the game.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/editor_hooks.h"
#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "editor/editor_menu.h"
#include "editor/editor_state.h"
#include "editor/scene_manager_panel.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/session.h"
#include "platform/graphics_device.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct Seen {
  bool editorOnTop = false;
  bool menuAtPointer = false;
  int listedScenes = 0;
  bool treeShown = false;
  std::string statusBefore, statusAfter;
  uint64_t pixelsBefore = 0, pixelsAfter = 0;
  bool crateMoved = false;
  bool backInGame = false;
  cl_Session* gameSession = nullptr;
  bool sameSession = false;
  bool sameCurrent = false;
};
Seen g_seen;

// A sum over a grid of the back buffer's pixels.
uint64_t PixelSum() {
  if (!grGetD3DDevice()) return 0;
  uint64_t sum = 0;
  for (int y = 4; y < kHeight; y += 8)
    for (int x = 4; x < kWidth; x += 8) sum = sum * 31 + testdevice::ReadPixel(x, y).value_or(0);
  return sum;
}

void PushKey(SDL_Scancode key) {
  platformtest::PushKey(key, true);
  platformtest::PushKey(key, false);
}

cl_Editor* Editor(demotest::SteppedFrame& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }

void Press(base::cl_Window* window, const char* label) {
  base::Variant e;
  e.SetElement("ButtonPressed");
  e.Attribute("ctrl_label")->SetString(label);
  window->OnEvent(e);
}

class EditorFrame : public demotest::SteppedFrame {
 public:
  void Render() override {
    cl_GameFrame::Render();
    if (m_read) m_read();
    m_read = nullptr;
  }
  std::function<void()> m_read;
};

testutil::TraceCapture* g_trace = nullptr;
Vector2 g_centre;
fs::path g_work;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

base::cl_Module* CreateEditorFrame() {
  auto* frame = new EditorFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 6000;
  frame->m_steps = {
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && f.GetFade().state == ScreenFade::CLEAR && !f.HasLoadingTasks() &&
                g_trace->Contains("demo scene entered");
       },
       [](F& f) {
         g_seen.gameSession = dynamic_cast<cl_Session*>(f.GetTopState());
         PushKey(SDL_SCANCODE_F1);
       }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F&) {
         g_seen.editorOnTop = true;
         platformtest::PushMotion(200, 120, 1, 1);
         platformtest::PushButton(SDL_BUTTON_RIGHT, true, 200, 120);
         platformtest::PushButton(SDL_BUTTON_RIGHT, false, 200, 120);
       }},
      {[](F&) { return cl_Editor::GetGUI()->FindChildByLabel("TestMenu") != nullptr; },
       [](F& f) {
         base::cl_Window* menu = cl_Editor::GetGUI()->FindChildByLabel("TestMenu");
         g_seen.menuAtPointer = menu->m_x == float(base::cl_System::GetMouseX()) &&
                                menu->m_y == float(base::cl_System::GetMouseY());
         Press(menu, "Manager");
       }},
      {[](F&) { return cl_Editor::GetGUI()->FindChildByLabel("Scene Manager") != nullptr; },
       [](F&) {
         base::cl_Window* manager = cl_Editor::GetGUI()->FindChildByLabel("Scene Manager");
         base::cl_Window* list = manager->FindByName("SceneList");
         g_seen.listedScenes = list ? list->m_value.Count() : 0;
         list->SelectByLabel("demo", true);
         Press(manager, "Edit");
       }},
      {[](F& f) { return Editor(f)->GetScene() && cl_Editor::GetGUI()->FindChildByLabel("Scene Editor"); },
       [](F& f) {
         base::cl_Window* panel = cl_Editor::GetGUI()->FindChildByLabel("Scene Editor");
         g_seen.treeShown = panel->FindByName("ResourceList")->m_value.Count() == 14;
         g_seen.statusBefore = Editor(f)->GetStatusText();
         static_cast<EditorFrame&>(f).m_read = [] { g_seen.pixelsBefore = PixelSum(); };
         for (SDL_Scancode k : {SDL_SCANCODE_H, SDL_SCANCODE_N, SDL_SCANCODE_L, SDL_SCANCODE_B, SDL_SCANCODE_S,
                                SDL_SCANCODE_O})
           PushKey(k);
       }},
      {[](F&) { return GetSceneDeveloperDisplay().layerOutlines; },
       [](F& f) {
         g_seen.statusAfter = Editor(f)->GetStatusText();
         static_cast<EditorFrame&>(f).m_read = [] { g_seen.pixelsAfter = PixelSum(); };
         // The panel moved aside, Ctrl-drag the crate's bottom-right corner 20 pixels out.
         cl_Editor::GetGUI()->FindChildByLabel("Scene Editor")->Show(false);
         Editor(f)->SetSelection("StageElements", "crate");
         cl_Scene* scene = Editor(f)->GetScene();
         cl_Layer* crate = scene->FindElementInCategory("StageElements", "crate");
         const Vector2 c = scene->SceneToScreen({(crate->bounds[0] + crate->bounds[2]) / 2,
                                                 (crate->bounds[1] + crate->bounds[3]) / 2});
         g_centre = c;
         // Keys and pointer are read apart: Ctrl is down a frame before the press. H off
         // again, so that the crate's hotspot is not picked first.
         PushKey(SDL_SCANCODE_H);
         platformtest::PushKey(SDL_SCANCODE_LCTRL, true);
       }},
      {[](F&) { return true; },
       [](F& f) {
         const Vector2 c = g_centre;
         platformtest::PushMotion(int(c.x), int(c.y), 1, 1);
         platformtest::PushButton(SDL_BUTTON_LEFT, true, int(c.x), int(c.y));
       }},
      // The pointer is read once a frame: the move and the release come a frame later.
      {[](F&) { return true; },
       [](F&) {
         const Vector2 c = g_centre;
         platformtest::PushMotion(int(c.x) + 20, int(c.y) + 10, 20, 10);
         platformtest::PushButton(SDL_BUTTON_LEFT, false, int(c.x) + 20, int(c.y) + 10);
         platformtest::PushKey(SDL_SCANCODE_LCTRL, false);
       }},
      {[](F&) { return true; },
       [](F& f) {
         base::cl_Window* panel = cl_Editor::GetGUI()->FindChildByLabel("Scene Editor");
         Press(panel, "Compile");
         // "Exit" as the menu sends it: the editor leaves at its next update.
         cl_EditorMenu menu;
         Press(&menu, "Exit");
       }},
      {[](F& f) { return dynamic_cast<cl_Session*>(f.GetTopState()) != nullptr; },
       [](F& f) {
         g_seen.backInGame = true;
         g_seen.sameSession = f.GetTopState() == g_seen.gameSession;
         g_seen.sameCurrent = cl_Session::GetCurrent() == g_seen.gameSession;
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  return frame;
}

TEST(EditorSession, F1OpensTheEditorOverTheDemoWhereTheSceneIsEditedCompiledAndLeft) {
  demotest::DemoCopy demo;
  demo.WriteConfig(kWidth, kHeight);
  std::ofstream(demo.user() / "dev_config.xml")
      << "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\" Debug_KeysEnabled=\"1\" QuickLaunch=\"Transit\""
         " StartScene=\"demo\"/>";
  fs::current_path(demo.work());
  g_work = demo.work();
  const std::string projectBefore = ReadFile(demo.work() / "Scenes/demo/ProjectFile.xml");
  const GameFrameHooks saved = GetGameFrameHooks();
  const SceneHooks savedScene = GetSceneHooks();
  app::InstallEditorHooks();
  app::InstallSessionHooks();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateEditorFrame)), app::EXIT_NORMAL);
  g_trace = nullptr;
  SetGameFrameHooks(saved);
  SetSceneHooks(savedScene);
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << trace.All();
  EXPECT_TRUE(g_seen.editorOnTop);
  EXPECT_TRUE(g_seen.menuAtPointer);
  EXPECT_EQ(g_seen.listedScenes, 2);
  EXPECT_TRUE(g_seen.treeShown);
  EXPECT_EQ(g_seen.statusBefore,
            "Show HotSpots=0 Show NavMesh=0 Show Locators=0 Show Boundaries=0 Show Stepmask=0");
  EXPECT_EQ(g_seen.statusAfter,
            "Show HotSpots=1 Show NavMesh=1 Show Locators=1 Show Boundaries=1 Show Stepmask=1");
  EXPECT_NE(g_seen.pixelsBefore, g_seen.pixelsAfter) << "the overlays are drawn";
  // "Data" is the data folder's "data" (names resolve in any case).
  EXPECT_TRUE(fs::exists(demo.work() / "data/demo.dat"));
  EXPECT_TRUE(g_seen.backInGame);
  EXPECT_TRUE(g_seen.sameSession);
  EXPECT_TRUE(g_seen.sameCurrent);

  // Only the crate's placement changed in the project file.
  base::Variant before, after;
  ASSERT_TRUE(base::Variant::LoadXmlText(before, projectBefore.c_str()));
  ASSERT_TRUE(base::Variant::LoadXml(after, (demo.work() / "Scenes/demo/ProjectFile.xml").c_str()));
  base::Variant* crate = after.FindChild("StageElements")->FindChildWhere("label", "crate");
  base::Variant* was = before.FindChild("StageElements")->FindChildWhere("label", "crate");
  ASSERT_TRUE(crate && was);
  ASSERT_NE(crate->FindAttribute("xoffset"), nullptr);
  float w = 0;
  crate->GetAttributeFloat("w", w);
  EXPECT_NEAR(w, 246.0f, 1.5f) << "the corner followed the pointer";
  for (const char* name : {"xoffset", "yoffset", "w", "h"}) *was->Attribute(name) = *crate->FindAttribute(name);
  base::Text a, b;
  base::Variant::WriteXmlNode(a, before, 0);
  base::Variant::WriteXmlNode(b, after, 0);
  EXPECT_STREQ(b.CStr(), a.CStr());
  ResetGameOptions();
  GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
}

}  // namespace
