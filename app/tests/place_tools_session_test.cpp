// The light and locator placing tools over the running demo, end to end in-process
// (SDL's offscreen window, OpenGL on llvmpipe, a copy of data/), all input pushed as the
// window system sends it. The scene editor panel's "Add" opens "Place Light": typing "w"
// in its name names the light and leaves the camera where it was, a drag on the scene
// moves the light, a drag on the dialog does not, dragging the red slider recolours the
// light's mark and the swatch in the same frame, the dialog draws on after a device
// reset, and OK adds the light. "Add" on "Locators" opens "Place Locator": a click places
// it, a name is typed, R gives it a sector, Enter adds it. "Edit" on the light shows that
// it cannot be renamed, and Cancel gives its colour back. After "Reload" the scene holds
// both as they were placed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "backend/dialog.h"
#include "backend/gpu.h"
#include "editor/editor_state.h"
#include "editor/place_light_tool.h"
#include "editor/place_locator_tool.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace place_tools_session_test {

namespace fs = std::filesystem;

namespace {

// Tall enough for the dialogs' 313 units.
constexpr int kWidth = 1024, kHeight = 576;
using F = demotest::SteppedFrame;

struct Seen {
  std::string missed, diag;
  bool lightToolOpen = false;
  std::string typedName;
  bool cameraStayed = false;
  bool lightMoved = false;
  Vector3 lightAt;
  bool dialogDragKeptLight = false;
  uint32_t swatchAfterRed = 0, markAfterRed = 0;
  uint32_t swatchAfterReset = 0;
  bool resetDone = false;
  bool lightAdded = false;
  bool locatorToolOpen = false;
  bool preview = false;
  Vector3 locatorAt;
  std::string locatorName;
  bool locatorAdded = false;
  std::string editText;
  bool editRestored = false;
  bool reloaded = false;
  uint32_t reloadedColour = 0;
  Vector3 reloadedLight, reloadedLocator;
  float reloadedRadius = 0;
  bool damagedLight = false, damagedLocator = false;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;
Vector2 g_scenePoint;  // a point of the scene right of the dialog that the pointer's ray hits
base::cl_Camera g_cameraBefore;
cl_Scene* g_sceneBefore = nullptr;

cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }
base::cl_Window* Panel() { return cl_Editor::GetGUI()->FindChildByLabel("Scene Editor"); }
bool Always(F&) { return true; }

void ClickLabelled(base::cl_Window* window, const char* label) {
  if (!window || !editordrive::ClickButton(window, label, kWidth, kHeight)) g_seen.missed += std::string(label) + " ";
}

void OpenTreeCategory(const char* category, bool rebuild) {
  editordrive::OpenTreeCategory(Panel(), category, rebuild);
}
bool TreeEntryShown(const char* label) { return editordrive::TreeEntry(Panel(), label) != nullptr; }
void ClickTreeEntry(const char* label) {
  if (!editordrive::ClickTreeEntry(Panel(), label)) g_seen.missed += std::string(label) + " ";
}

// The centre of a dialog control on the window.
Vector2 Control(dialog::Dialog* d, int id, float share = 0.5f, float down = 0.5f) {
  int x = 0, y = 0, w = 0, h = 0;
  dialog::GetItemRect(d, id, &x, &y, &w, &h);
  return {float(x) + float(w) * share, float(y) + float(h) * down};
}
// A pixel of the colour swatch away from its caption.
Vector2 Swatch() { return Control(cl_PlaceLightTool::GetCurrent()->GetDialog(), 1022, 0.5f, 0.15f); }
void ClickAt(Vector2 p) { demotest::Click(int(p.x), int(p.y)); }
void Press(Vector2 p) {
  platformtest::PushMotion(int(p.x), int(p.y), 1, 1);
  platformtest::PushButton(SDL_BUTTON_LEFT, true, int(p.x), int(p.y));
}
void MoveHeld(Vector2 p, int dx) { platformtest::PushMotion(int(p.x), int(p.y), dx, 1); }
void Release(Vector2 p) { platformtest::PushButton(SDL_BUTTON_LEFT, false, int(p.x), int(p.y)); }
uint32_t PixelAt(Vector2 p) { return demotest::ReadPixel(int(p.x), int(p.y)); }

// Where the light's mark is drawn: beside its place on the screen.
Vector2 Mark(F& f) {
  SceneLight* l = cl_PlaceLightTool::GetCurrent()->GetLight();
  float x = 0, y = 0, depth = 0;
  Editor(f)->GetScene()->camera.WorldToScreen(x, y, depth, l->position);
  return {x + 14, y - 6};
}

// Steps that drag a trackbar's thumb from its right end to its left end; the last one
// reads what was drawn after the move.
std::vector<F::Step> SliderToZero(int id, std::function<void(F&)> read) {
  auto dlg = [] { return cl_PlaceLightTool::GetCurrent()->GetDialog(); };
  return {
      {Always, [dlg, id](F&) { Press(Control(dlg(), id, 0.97f)); }},
      {Always, [dlg, id](F&) { MoveHeld(Control(dlg(), id, 0.0f), -200); }},
      {Always, [dlg, id, read](F& f) {
         read(f);
         Release(Control(dlg(), id, 0.0f));
       }},
  };
}

std::vector<F::Step> Steps() {
  std::vector<F::Step> steps = {
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && f.GetFade().state == ScreenFade::CLEAR && !f.HasLoadingTasks();
       },
       [](F&) {
         platformtest::PushKey(SDL_SCANCODE_F1, true);
         platformtest::PushKey(SDL_SCANCODE_F1, false);
       }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F& f) {
         Editor(f)->OpenScene("demo");
         Editor(f)->OpenMainPanel("Scene Editor");
       }},
      {[](F& f) { return Editor(f)->GetScene() && Panel(); },
       [](F&) {
         // Opened as the tree's toggle would, so that the new light shows in it.
         OpenTreeCategory("Lights", false);
         ClickTreeEntry("Lights");
       }},
      {Always,
       [](F& f) {
         base::cl_Window* add = Panel()->FindByName("Add");
         g_seen.diag = std::string("selected ") + Editor(f)->GetSelectedCategory().CStr() + ", Add " +
                       (add && !add->HasFlag(base::cl_Window::DISABLED) ? "enabled" : "disabled");
         ClickLabelled(Panel(), "Add");
       }},
      {[](F&) { return cl_PlaceLightTool::GetCurrent() != nullptr; },
       [](F& f) {
         g_seen.lightToolOpen = true;
         // A scene point right of the dialog that the pointer's ray meets.
         cl_Scene* scene = Editor(f)->GetScene();
         grSetCamera(&scene->camera);
         for (int y = kHeight - 60; y > 200 && g_scenePoint.x == 0; y -= 20)
           for (int x = kWidth - 60; x > 560 && g_scenePoint.x == 0; x -= 20) {
             Vector3 hit;
             if (scene->RayIntersect({float(x), float(y)}, hit, true, false)) g_scenePoint = {float(x), float(y)};
           }
         ClickAt(Control(cl_PlaceLightTool::GetCurrent()->GetDialog(), 1001));
       }},
      // "w" held down over a frame: the name takes it, the camera keys do not.
      {Always,
       [](F& f) {
         g_cameraBefore = Editor(f)->GetScene()->camera;
         platformtest::PushKey(SDL_SCANCODE_W, true);
         platformtest::PushText("w");
       }},
      {Always,
       [](F& f) {
         g_seen.typedName = cl_PlaceLightTool::GetCurrent()->GetLabel().CStr();
         const base::cl_Camera& now = Editor(f)->GetScene()->camera;
         g_seen.cameraStayed = now.position.x == g_cameraBefore.position.x &&
                               now.position.z == g_cameraBefore.position.z;
         platformtest::PushKey(SDL_SCANCODE_W, false);
         platformtest::PushText("ick");
       }},
      // A drag on the scene moves the light to the ground under the pointer.
      {Always, [](F&) { Press(g_scenePoint); }},
      {Always, [](F&) { MoveHeld(g_scenePoint, 1); }},
      {Always,
       [](F&) {
         Release(g_scenePoint);
         g_seen.lightAt = cl_PlaceLightTool::GetCurrent()->GetLight()->position;
         g_seen.lightMoved = g_seen.lightAt.x != 0.0f || g_seen.lightAt.z != 0.0f;
       }},
      // A drag on an empty part of the dialog, over scene ground, moves nothing.
      {Always, [](F&) { Press({100, 470}); }},
      {Always, [](F&) { MoveHeld({300, 470}, 200); }},
      {Always,
       [](F&) {
         Release({300, 470});
         const Vector3 p = cl_PlaceLightTool::GetCurrent()->GetLight()->position;
         g_seen.dialogDragKeptLight = p.x == g_seen.lightAt.x && p.z == g_seen.lightAt.z;
       }},
  };
  for (F::Step& s : SliderToZero(1003, [](F& f) {
         g_seen.swatchAfterRed = PixelAt(Swatch());
         g_seen.markAfterRed = PixelAt(Mark(f));
       }))
    steps.push_back(s);
  // A lost device comes back through a reset, and the dialog with it.
  steps.push_back({Always, [](F&) { grGetD3DDevice()->SimulateDeviceLoss(); }});
  steps.push_back({[](F&) { return grGetD3DDevice()->TestCooperativeLevel() == gpu::Result::Ok; },
                   [](F&) { g_seen.resetDone = true; }});
  for (F::Step& s : SliderToZero(1005, [](F&) {
         g_seen.swatchAfterReset = PixelAt(Swatch());
       }))
    steps.push_back(s);
  steps.push_back({Always, [](F&) { ClickAt(Control(cl_PlaceLightTool::GetCurrent()->GetDialog(), 1)); }});
  steps.push_back({[](F&) { return cl_PlaceLightTool::GetCurrent() == nullptr && dialog::OpenDialogCount() == 0; },
                   [](F& f) {
                     g_seen.lightAdded = Editor(f)->GetScene()->FindLight("wick") != nullptr;
                     ClickTreeEntry("Locators");
                   }});
  // The locator: a click places it, a name, a click on the scene (the name field lets
  // go of the keys), R, Enter.
  steps.push_back({Always, [](F&) { ClickLabelled(Panel(), "Add"); }});
  steps.push_back({[](F&) { return cl_PlaceLocatorTool::GetCurrent() != nullptr; },
                   [](F&) {
                     g_seen.locatorToolOpen = true;
                     ClickAt(g_scenePoint);
                   }});
  // The first character of the list, posed at the locator, halfway through its clip.
  steps.push_back({Always, [](F&) {
                     int x = 0, y = 0, w = 0, h = 0;
                     dialog::GetItemRect(cl_PlaceLocatorTool::GetCurrent()->GetDialog(), 1001, &x, &y, &w, &h);
                     ClickAt({float(x + 20), float(y + 6)});
                   }});
  steps.push_back({Always, [](F&) { ClickAt(Control(cl_PlaceLocatorTool::GetCurrent()->GetDialog(), 1004)); }});
  steps.push_back({Always, [](F&) {
                     cl_PlaceLocatorTool* tool = cl_PlaceLocatorTool::GetCurrent();
                     char text[32];
                     dialog::GetItemText(tool->GetDialog(), 1005, text, sizeof text);
                     char want[32];
                     std::snprintf(want, sizeof want, "%.2f", double(tool->GetAnimationTime()));
                     g_seen.preview = tool->IsShowingCharacter() &&
                                      dialog::IsButtonChecked(tool->GetDialog(), 1003) &&
                                      !tool->GetCharacterName().IsEmpty() && !tool->GetAnimationName().IsEmpty() &&
                                      tool->GetAnimationTime() > 0.0f && std::string(text) == want;
                     g_seen.diag = std::string(tool->GetCharacterName().CStr()) + " " +
                                   tool->GetAnimationName().CStr() + " " + text;
                   }});
  steps.push_back({Always, [](F&) { ClickAt(Control(cl_PlaceLocatorTool::GetCurrent()->GetDialog(), 1006)); }});
  steps.push_back({Always, [](F&) { platformtest::PushText("mark"); }});
  steps.push_back({Always, [](F&) { ClickAt(g_scenePoint); }});
  steps.push_back({Always, [](F&) {
                     platformtest::PushKey(SDL_SCANCODE_R, true);
                     platformtest::PushKey(SDL_SCANCODE_R, false);
                   }});
  steps.push_back({Always, [](F&) {
                     SceneLocator* r = cl_PlaceLocatorTool::GetCurrent()->GetRecord();
                     if (r) g_seen.locatorAt = r->locator.position;
                     g_seen.locatorName = cl_PlaceLocatorTool::GetCurrent()->GetLabel().CStr();
                     platformtest::PushKey(SDL_SCANCODE_RETURN, true);
                   }});
  steps.push_back({[](F&) { return cl_PlaceLocatorTool::GetCurrent() == nullptr; },
                   [](F& f) {
                     platformtest::PushKey(SDL_SCANCODE_RETURN, false);
                     g_seen.locatorAdded = Editor(f)->GetScene()->FindLocator("mark") != nullptr;
                     OpenTreeCategory("Lights", true);
                   }});
  // "Edit" on the light: it keeps its name, and Cancel its colour.
  steps.push_back({[](F&) { return TreeEntryShown("wick"); },
                   [](F&) { ClickTreeEntry("wick"); }});
  steps.push_back({Always, [](F&) { ClickLabelled(Panel(), "Edit"); }});
  steps.push_back({[](F&) { return cl_PlaceLightTool::GetCurrent() != nullptr; },
                   [](F&) {
                     char text[64];
                     dialog::GetItemText(cl_PlaceLightTool::GetCurrent()->GetDialog(), 1001, text, sizeof text);
                     g_seen.editText = text;
                   }});
  for (F::Step& s : SliderToZero(1007, [](F&) {}))  // blue to 0 as well
    steps.push_back(s);
  steps.push_back({Always, [](F&) { ClickAt(Control(cl_PlaceLightTool::GetCurrent()->GetDialog(), 2)); }});
  steps.push_back({[](F&) { return cl_PlaceLightTool::GetCurrent() == nullptr; },
                   [](F& f) {
                     SceneLight* l = Editor(f)->GetScene()->FindLight("wick");
                     g_seen.editRestored = l && (l->colour & 0xFFFFFFu) == 0x0000FFu;
                     g_sceneBefore = Editor(f)->GetScene();
                     ClickLabelled(Panel(), "Reload");
                   }});
  steps.push_back({[](F& f) { return Editor(f)->GetScene() && Editor(f)->GetScene() != g_sceneBefore && Panel(); },
                   [](F& f) {
                     cl_Scene* scene = Editor(f)->GetScene();
                     g_seen.reloaded = true;
                     if (SceneLight* l = scene->FindLight("wick")) {
                       g_seen.reloadedColour = l->colour;
                       g_seen.reloadedLight = l->position;
                     }
                     if (SceneLocator* r = scene->FindLocator("mark")) {
                       g_seen.reloadedLocator = r->locator.position;
                       g_seen.reloadedRadius = r->radius;
                     }
                     // Damaged records: each tool opens on one, draws it for real and
                     // sends numbers the scene can read.
                     if (SceneLight* l = scene->FindLight("wick")) {
                       l->type = 99;
                       l->range = 1e9f;
                       l->position = {NAN, NAN, NAN};
                     }
                     if (SceneLocator* r = scene->FindLocator("mark")) {
                       r->locator.position = {NAN, NAN, NAN};
                       for (int i = 0; i < 10000; ++i)
                         r->area.Add({std::cos(float(i) * 0.000628f) * 50.0f, std::sin(float(i) * 0.000628f) * 50.0f});
                     }
                     OpenTreeCategory("Lights", true);
                   }});
  steps.push_back({[](F&) { return TreeEntryShown("wick"); }, [](F&) { ClickTreeEntry("wick"); }});
  steps.push_back({Always, [](F&) { ClickLabelled(Panel(), "Edit"); }});
  steps.push_back({[](F&) { return cl_PlaceLightTool::GetCurrent() != nullptr; },
                   [](F&) { ClickAt(Control(cl_PlaceLightTool::GetCurrent()->GetDialog(), 1)); }});
  steps.push_back({[](F&) { return cl_PlaceLightTool::GetCurrent() == nullptr; },
                   [](F& f) {
                     if (base::Variant* d = Editor(f)->FindElementDesc("Lights", "wick")) {
                       float x = NAN;
                       base::String type;
                       d->GetAttributeFloat("x", x);
                       d->GetAttributeString("type", type);
                       g_seen.damagedLight = std::isfinite(x) && type == "ambient" && !d->FindAttribute("range");
                     }
                     OpenTreeCategory("Locators", true);
                   }});
  steps.push_back({[](F&) { return TreeEntryShown("mark"); }, [](F&) { ClickTreeEntry("mark"); }});
  steps.push_back({Always, [](F&) { ClickLabelled(Panel(), "Edit"); }});
  steps.push_back({[](F&) { return cl_PlaceLocatorTool::GetCurrent() != nullptr; },
                   [](F&) { platformtest::PushKey(SDL_SCANCODE_RETURN, true); }});
  steps.push_back({[](F&) { return cl_PlaceLocatorTool::GetCurrent() == nullptr; },
                   [](F& f) {
                     platformtest::PushKey(SDL_SCANCODE_RETURN, false);
                     if (base::Variant* d = Editor(f)->FindElementDesc("Locators", "mark")) {
                       float x = NAN;
                       d->GetAttributeFloat("x", x);
                       g_seen.damagedLocator = std::isfinite(x) && d->Count() == 10000;
                     }
                     base::cl_System::Get()->SetQuit(true);
                   }});
  return steps;
}

base::cl_Module* CreateToolsFrame() {
  auto* frame = new F;
  frame->m_maxFrames = 3000;
  frame->m_maxWait = 300;
  frame->m_steps = Steps();
  return frame;
}

TEST(PlaceToolsSession, LightAndLocatorArePlacedThroughTheirDialogsAndKept) {
  demotest::DemoCopy demo;
  g_seen = Seen();
  g_scenePoint = {};
  testutil::TraceCapture trace;
  g_trace = &trace;
  EXPECT_EQ(editordrive::RunEditorDemo(demo, kWidth, kHeight, &CreateToolsFrame), app::EXIT_NORMAL);
  g_trace = nullptr;
  ASSERT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << " (" << g_seen.diag << ", missed "
                                       << g_seen.missed << ")\n" << trace.All();
  EXPECT_EQ(g_seen.missed, "");
  EXPECT_TRUE(g_seen.lightToolOpen);
  ASSERT_NE(g_scenePoint.x, 0.0f) << "no scene ground right of the dialog";

  EXPECT_EQ(g_seen.typedName, "w");
  EXPECT_TRUE(g_seen.cameraStayed) << "W went to the name, not the camera";
  EXPECT_TRUE(g_seen.lightMoved);
  EXPECT_TRUE(g_seen.dialogDragKeptLight);
  EXPECT_EQ(g_seen.swatchAfterRed, 0x00FFFFu) << "the swatch in the frame of the drag";
  EXPECT_EQ(g_seen.markAfterRed, 0x00FFFFu) << "the light's mark in the same frame";
  EXPECT_TRUE(g_seen.resetDone);
  EXPECT_EQ(g_seen.swatchAfterReset, 0x0000FFu);
  EXPECT_TRUE(g_seen.lightAdded);

  EXPECT_TRUE(g_seen.locatorToolOpen);
  EXPECT_EQ(g_seen.locatorName, "mark");
  EXPECT_TRUE(g_seen.preview) << g_seen.diag;
  EXPECT_TRUE(g_seen.locatorAdded);
  EXPECT_EQ(g_seen.editText, "Sorry, can't rename for now");
  EXPECT_TRUE(g_seen.editRestored);

  ASSERT_TRUE(g_seen.reloaded);
  EXPECT_EQ(g_seen.reloadedColour, 0xFF0000FFu);
  EXPECT_NEAR(g_seen.reloadedLight.x, g_seen.lightAt.x, 1e-3f);
  EXPECT_NEAR(g_seen.reloadedLight.z, g_seen.lightAt.z, 1e-3f);
  EXPECT_NEAR(g_seen.reloadedLocator.x, g_seen.locatorAt.x, 1e-3f);
  EXPECT_NEAR(g_seen.reloadedLocator.z, g_seen.locatorAt.z, 1e-3f);
  EXPECT_EQ(g_seen.reloadedRadius, 100.0f);
  EXPECT_TRUE(g_seen.damagedLight);
  EXPECT_TRUE(g_seen.damagedLocator);
}

}  // namespace

}  // namespace place_tools_session_test
