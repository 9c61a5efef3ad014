// The zone editor over the running demo, end to end in-process (SDL's offscreen window,
// OpenGL on llvmpipe, a copy of data/), all input pushed as the window system sends it:
// "Edit" on the walk mesh opens the editor over the hidden scene editor; 5 chooses a
// zone, which the palette marks, a drag paints it onto a face, which the picture shows;
// Ctrl+S writes "nav_zoneinfo.scene"; Escape goes back; "Edit" again shows the zone;
// after "Compile" the game loads the scene from its compiled file with the zone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "editor/editor_state.h"
#include "editor/nav_mesh_editor.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/geometry.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/zone_info.h"
#include "graphics/mesh.h"
#include "platform/tests/platform_fixture.h"

namespace zone_editor_session_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1024, kHeight = 576;
constexpr int kZone = 5;
using F = demotest::SteppedFrame;

struct Seen {
  std::string missed;
  cl_Session* gameSession = nullptr;
  bool toolOpen = false, panelHidden = false;
  Vector2 point;  // the painted face's centre, in mesh x/z
  Vector2 view;   // where the tool draws it
  int zoneBefore = -1;
  uint32_t faceBefore = 0, faceAfter = 0, ringBefore = 0, ringAfter = 0;
  bool zoneChosen = false;
  int paintedInTool = -1;
  bool savedShown = false;
  int zoneInFile = -1;
  bool panelShownAgain = false;
  int zoneReopened = -1;
  bool compiledLoaded = false;
  int zoneInGame = -1;
};
Seen g_seen;
fs::path g_work;
testutil::TraceCapture* g_trace = nullptr;

cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }
base::cl_Window* Top(const char* label) { return cl_Editor::GetGUI()->FindChildByLabel(label); }
base::cl_Window* Panel() { return Top("Scene Editor"); }
cl_NavMeshEditor* Tool() { return dynamic_cast<cl_NavMeshEditor*>(Top("NavMeshEditor")); }
bool Always(F&) { return true; }

void ClickLabelled(base::cl_Window* window, const char* label) {
  if (!window || !editordrive::ClickButton(window, label, kWidth, kHeight)) g_seen.missed += std::string(label) + " ";
}

base::cl_Window* TreeEntry(const char* label) {
  base::cl_Window* w = Panel() ? editordrive::FindLabelled(Panel(), label) : nullptr;
  if (auto* node = dynamic_cast<base::cl_TreeCtrl*>(w)) w = node->m_entry;
  return w && w->m_right > w->m_left ? w : nullptr;
}

// The zone of the first face whose outline holds the point, or -1.
int ZoneAt(const base::cl_Mesh& mesh, Vector2 p) {
  base::Polygon2D outline;
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    outline.Clear();
    for (int i = 0; i < f->vertices.Count(); ++i) outline.Add({f->vertices[i]->position.x, f->vertices[i]->position.z});
    if (outline.Contains(p)) return int(f->zone);
  }
  return -1;
}

void PushCharacterKey(SDL_Scancode key, const char* text) {
  platformtest::PushKey(key, true);
  platformtest::PushText(text);
  platformtest::PushKey(key, false);
}

// Reads the face's pixel and the fifth palette entry's ring after the next frame.
void ReadAfterNextFrame(F& f, uint32_t& face, uint32_t& ring) {
  editordrive::ReadingFrame::Of(f).m_read = [&face, &ring] {
    face = demotest::ReadPixel(int(g_seen.view.x), int(g_seen.view.y));
    ring = demotest::ReadPixel(6, 8 + 16 * kZone);
  };
}

std::vector<F::Step> Steps() {
  return {
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && f.GetFade().state == ScreenFade::CLEAR && !f.HasLoadingTasks();
       },
       [](F& f) {
         g_seen.gameSession = dynamic_cast<cl_Session*>(f.GetTopState());
         demotest::PushKey(SDL_SCANCODE_F1);
       }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F& f) {
         Editor(f)->OpenScene("demo");
         Editor(f)->OpenMainPanel("Scene Editor");
       }},
      {[](F& f) { return Editor(f)->GetScene() && Panel(); },
       [](F&) {
         base::cl_Window* list = Panel()->FindByName("ResourceList");
         if (base::Variant* node = list ? list->m_value.FindChildWhere("label", "NavMeshes") : nullptr) {
           node->Attribute("_open")->SetInt(1);
           list->SetFlag(base::cl_Window::REBUILD, true);
         }
       }},
      {[](F&) { return TreeEntry("walk") != nullptr; },
       [](F&) {
         base::cl_Window* e = TreeEntry("walk");
         demotest::Click(int((e->m_left + e->m_right) / 2), int((e->m_top + e->m_bottom) / 2));
       }},
      {Always, [](F&) { ClickLabelled(Panel(), "Edit"); }},
      {[](F&) { return Tool() != nullptr; },
       [](F& f) {
         cl_NavMeshEditor* tool = Tool();
         g_seen.toolOpen = tool->HasMesh();
         g_seen.panelHidden = Panel()->HasFlag(base::cl_Window::HIDDEN);
         // A face drawn in the middle of the window, clear of the palette.
         for (const base::cl_Mesh::Face* face : tool->GetMesh().faces) {
           Vector2 v;
           tool->GetView().WorldToView(v, face->center.x, face->center.z);
           if (v.x > 300 && v.x < 900 && v.y > 150 && v.y < 450 && int(face->zone) != kZone) {
             g_seen.point = {face->center.x, face->center.z};
             g_seen.view = v;
             g_seen.zoneBefore = int(face->zone);
             break;
           }
         }
         ReadAfterNextFrame(f, g_seen.faceBefore, g_seen.ringBefore);
       }},
      {Always, [](F&) { PushCharacterKey(SDL_SCANCODE_5, "5"); }},
      {Always,
       [](F&) {
         g_seen.zoneChosen = Tool()->GetCurrentZone() == kZone;
         platformtest::PushMotion(int(g_seen.view.x), int(g_seen.view.y), 1, 1);
         platformtest::PushButton(SDL_BUTTON_LEFT, true, int(g_seen.view.x), int(g_seen.view.y));
       }},
      {Always, [](F&) { platformtest::PushMotion(int(g_seen.view.x) + 1, int(g_seen.view.y), 1, 0); }},
      {Always,
       [](F& f) {
         platformtest::PushButton(SDL_BUTTON_LEFT, false, int(g_seen.view.x) + 1, int(g_seen.view.y));
         ReadAfterNextFrame(f, g_seen.faceAfter, g_seen.ringAfter);
       }},
      {Always,
       [](F&) {
         g_seen.paintedInTool = ZoneAt(Tool()->GetMesh(), g_seen.point);
         platformtest::PushKey(SDL_SCANCODE_LCTRL, true);
         platformtest::PushKey(SDL_SCANCODE_S, true);
         platformtest::PushKey(SDL_SCANCODE_S, false);
         platformtest::PushKey(SDL_SCANCODE_LCTRL, false);
       }},
      {Always,
       [](F&) {
         g_seen.savedShown = Tool()->GetMessageTime() > 0.0f && !Tool()->LastSaveFailed();
         base::cl_Mesh mesh;
         if (base::cl_Mesh::Import("Scenes/demo/nav.scene", nullptr, &mesh) &&
             ZoneInfo::Read(mesh, "Scenes/demo/nav_zoneinfo.scene"))
           g_seen.zoneInFile = ZoneAt(mesh, g_seen.point);
         demotest::PushKey(SDL_SCANCODE_ESCAPE);
       }},
      {[](F&) { return Tool() == nullptr; },
       [](F&) {
         g_seen.panelShownAgain = !Panel()->HasFlag(base::cl_Window::HIDDEN);
         ClickLabelled(Panel(), "Edit");
       }},
      {[](F&) { return Tool() != nullptr; },
       [](F&) {
         g_seen.zoneReopened = ZoneAt(Tool()->GetMesh(), g_seen.point);
         demotest::PushKey(SDL_SCANCODE_ESCAPE);
       }},
      {[](F&) { return Tool() == nullptr && Panel() && !Panel()->HasFlag(base::cl_Window::HIDDEN); },
       [](F&) { ClickLabelled(Panel(), "Compile"); }},
      {Always,
       [](F&) {
         platformtest::PushMotion(200, 100, 1, 1);
         platformtest::PushButton(SDL_BUTTON_RIGHT, true, 200, 100);
         platformtest::PushButton(SDL_BUTTON_RIGHT, false, 200, 100);
       }},
      {[](F&) { return Top("TestMenu") != nullptr; }, [](F&) { ClickLabelled(Top("TestMenu"), "Exit"); }},
      {[](F& f) { return f.GetTopState() == g_seen.gameSession; },
       [](F&) {
         // Without its XML the scene can only come from the compiled file.
         fs::rename(g_work / "Scenes/demo/ProjectFile.xml", g_work / "ProjectFile.xml.aside");
         g_seen.gameSession->Transit("demo", nullptr);
       }},
      {[](F& f) {
         return dynamic_cast<cl_Session*>(f.GetTopState()) && !f.HasLoadingTasks() &&
                f.GetFade().state == ScreenFade::CLEAR &&
                demotest::CountOf(g_trace->All(), "demo scene entered") == 2;
       },
       [](F&) {
         cl_Scene* scene = g_seen.gameSession->stage->scene;
         g_seen.compiledLoaded = scene && scene->label == "demo";
         if (scene && scene->walkMesh) g_seen.zoneInGame = ZoneAt(*scene->walkMesh, g_seen.point);
         base::cl_System::Get()->SetQuit(true);
       }},
  };
}

TEST(ZoneEditorSession, ZonesPaintedInTheEditorReachTheFileAndTheCompiledScene) {
  demotest::DemoCopy demo;
  g_work = demo.work();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  EXPECT_EQ(editordrive::RunEditorDemo(demo, kWidth, kHeight,
                                       &editordrive::MakeSteppedFrame<editordrive::ReadingFrame, Steps>),
            app::EXIT_NORMAL);
  g_trace = nullptr;
  ASSERT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << trace.All();
  EXPECT_EQ(g_seen.missed, "");
  EXPECT_TRUE(g_seen.toolOpen);
  EXPECT_TRUE(g_seen.panelHidden);
  ASSERT_GE(g_seen.zoneBefore, 0) << "no face in the middle of the window";
  EXPECT_TRUE(g_seen.zoneChosen);
  EXPECT_NE(g_seen.ringAfter, g_seen.ringBefore) << "the palette marks zone 5";
  EXPECT_NE(g_seen.faceAfter, g_seen.faceBefore) << "the face shows its new colour";
  EXPECT_EQ(g_seen.paintedInTool, kZone);
  EXPECT_TRUE(g_seen.savedShown);
  EXPECT_EQ(g_seen.zoneInFile, kZone);
  EXPECT_TRUE(g_seen.panelShownAgain);
  EXPECT_EQ(g_seen.zoneReopened, kZone);
  EXPECT_TRUE(g_seen.compiledLoaded) << trace.All();
  EXPECT_EQ(g_seen.zoneInGame, kZone);
}

}  // namespace

}  // namespace zone_editor_session_test
