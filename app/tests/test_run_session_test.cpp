// The scene editor's "Test" over the running demo, end to end in-process (SDL's
// offscreen window, OpenGL on llvmpipe, a copy of data/), all input pushed as the
// window system sends it: the panel hides, "male" stands at the walk-mesh origin and
// walks to a click, a right click stops him, E with Up brightens the picture, Tab opens
// the menu at the pointer, "Fog" and Ctrl with upward moves raise the fog, and Escape
// writes a project file that reads back with the tuned value and shows the panel again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/editor_hooks.h"
#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "editor/editor_state.h"
#include "editor/test_run.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/session.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace test_run_session_test {

namespace fs = std::filesystem;

namespace {

// The window size is also the size of the picture read back, so a pixel's index is y * kWidth + x.
constexpr int kWidth = 640, kHeight = 360;
using F = demotest::SteppedFrame;

// Filled by the steps while the program runs and checked after it has ended. A step that finds
// something wrong notes it here and lets the run go on.
struct Seen {
  bool panelHidden = false, sceneHandedOver = false;
  bool figure = false, atOrigin = false;
  Vector3 start;
  bool walked = false, stopped = false;
  bool walkClip = false;  // the figure walked with the test run's "male_walk"
  // This, the rectangle and the position below are kept to explain a failed check; none is checked
  // itself.
  int state = 0;
  StageRect rect;
  Vector3 at;
  double brightBefore = 0, brightAfter = 0;
  bool menuAtPointer = false;
  int mode = 0;
  float fogBefore = 0, fogAfter = 0;
  bool panelBack = false, runGone = false, sceneBack = false;
  // Labels of buttons that couldn't be clicked; empty when all were found.
  std::string missed;
};
Seen g_seen;
// Points at the test's local capture, so it is set just for the length of the run; the first step
// uses it without a null check.
testutil::TraceCapture* g_trace = nullptr;
fs::path g_work;

// A tap. Keys that must stay down call platformtest::PushKey directly and are released in a later
// step.
void PushKey(SDL_Scancode key) {
  platformtest::PushKey(key, true);
  platformtest::PushKey(key, false);
}
// Null while another state is on top, so it also serves as the condition for having reached the
// editor.
cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }
// Goes through the editor's GUI, so it is used after the step that waits for the editor.
base::cl_Window* Top(const char* label) { return cl_Editor::GetGUI()->FindChildByLabel(label); }
// Null before "Test" has opened the run and again after Escape has ended it; steps wait on the
// first and check the second.
cl_TestRun* Run() { return dynamic_cast<cl_TestRun*>(Top("TestRun")); }

void ClickButton(base::cl_Window* window, const char* label) {
  if (!editordrive::ClickButton(window, label, kWidth, kHeight)) g_seen.missed += std::string(label) + " ";
}
// The motion comes first so that the pointer is already at the place when the button goes down.
void Press(uint8_t button, int x, int y) {
  platformtest::PushMotion(x, y, 1, 1);
  platformtest::PushButton(button, true, x, y);
  platformtest::PushButton(button, false, x, y);
}
// The mean brightness of the test figure's screen rectangle (exposure lights figures).
double FigureBrightness() {
  // Cuts the figure's rectangle to the window and averages the sum of the three colour channels, 0
  // to 765: a pixel of 0x404040 counts 3 x 64 = 192. Without a run, a figure, a readable picture
  // or a visible part of the rectangle it returns 0.
  std::vector<uint32_t> pixels;
  cl_TestRun* run = Run();
  if (!run || !run->GetCharacter() || !testdevice::ReadRgb(pixels, kWidth, kHeight)) return 0;
  const StageRect r = run->GetStage().GetCharacterScreenRect(run->GetCharacter());
  g_seen.rect = r;
  double sum = 0;
  int n = 0;
  for (int y = std::max(0, int(r.top)); y < std::min(kHeight, int(r.bottom)); ++y)
    for (int x = std::max(0, int(r.left)); x < std::min(kWidth, int(r.right)); ++x, ++n) {
      const uint32_t p = pixels[size_t(y) * kWidth + x];
      sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    }
  return n ? sum / n : 0;
}
// For steps that have nothing to wait for but must still come after the one before.
bool Always(F&) { return true; }

using RunFrame = editordrive::ReadingFrame;
RunFrame& Of(F& f) { return RunFrame::Of(f); }

// Pairs of a condition and an action. Most conditions wait for the effect of the action before
// them, so the order is fixed and a lost effect shows as a stall at that step.
std::vector<F::Step> Steps() {
  std::vector<F::Step> steps = {
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && !f.HasLoadingTasks() && g_trace->Contains("demo scene entered");
       },
       [](F&) { PushKey(SDL_SCANCODE_F1); }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F& f) {
         // The panel opens just when the scene did; otherwise the next condition never holds and
         // the run stalls there.
         if (Editor(f)->OpenScene("demo")) Editor(f)->OpenMainPanel("Scene Editor");
       }},
      {[](F&) { return Top("Scene Editor") != nullptr; },
       [](F&) { ClickButton(Top("Scene Editor"), "Test"); }},
      {[](F&) { return Run() != nullptr; },
       [](F& f) {
         cl_TestRun* run = Run();
         g_seen.panelHidden = Top("Scene Editor")->HasFlag(base::cl_Window::HIDDEN);
         // The editor must have stopped running the scene while the run's stage holds that same
         // scene object, not a second one.
         g_seen.sceneHandedOver = !Editor(f)->sceneRunning && run->GetStage().scene == Editor(f)->GetScene();
         cl_Character* c = run->GetCharacter();
         g_seen.figure = c != nullptr;
         // No click is sent without a figure. The following steps accept a null figure, so the run
         // still reaches its end, where the check on the figure reports it.
         if (!c) return;
         g_seen.start = c->locator.position;
         const Vector3 origin = run->GetStage().GetWalkMeshOrigin();
         // Height is left out; x and z alone say where the figure stands on the ground.
         g_seen.atOrigin = std::fabs(origin.x - c->locator.position.x) < 0.01f &&
                           std::fabs(origin.z - c->locator.position.z) < 0.01f;
         // The window point (440, 300), right of the middle and near the lower edge.
         Press(SDL_BUTTON_LEFT, kWidth / 2 + 120, kHeight - 60);
       }},
      {[](F&) {
         cl_Character* c = Run() ? Run()->GetCharacter() : nullptr;
         // Walking alone isn't enough: the figure must also have left its start, or the stop could
         // come before any movement.
         return !c || (c->GetMovementCtrl()->GetMotionState() == MotionState::Walking &&
                       (c->locator.position.x != g_seen.start.x || c->locator.position.z != g_seen.start.z));
       },
       [](F&) {
         cl_Character* c = Run()->GetCharacter();
         g_seen.walked = c != nullptr;
         // The clip may play on any of the layers, so one match is enough.
         for (int i = 0; c && i < cl_Character::LAYER_COUNT; ++i)
           g_seen.walkClip = g_seen.walkClip || c->GetLayer(i).GetAnimationName() == "male_walk";
         Press(SDL_BUTTON_RIGHT, kWidth / 2, kHeight / 2);
       }},
      {Always,
       [](F& f) {
         cl_Character* c = Run()->GetCharacter();
         g_seen.state = c ? int(c->GetMovementCtrl()->GetMotionState()) : -1;
         g_seen.at = c ? c->locator.position : Vector3();
         g_seen.stopped = c && c->GetMovementCtrl()->GetMotionState() != MotionState::Walking;
         // The walk-mesh origin lies left of the view: the figure is set down in sight.
         Vector3 hit;
         // The ray goes through the window point (320, 320). If it hits nothing the figure stays
         // where it is, and off the window its brightness would read 0.
         if (c && f.GetTopState() &&
             Run()->GetStage().scene->RayIntersect({kWidth / 2.0f, kHeight - 40.0f}, hit, true, true))
           c->locator.position = hit;
         // The first reading is asked for before E and Up go down, so it serves as the base for
         // the later one.
         Of(f).m_read = [] { g_seen.brightBefore = FigureBrightness(); };
         platformtest::PushKey(SDL_SCANCODE_E, true);
         platformtest::PushKey(SDL_SCANCODE_UP, true);
       }},
  };
  // Empty steps that keep both keys down for a while, so that the exposure has time to climb.
  for (int i = 0; i < 40; ++i) steps.push_back({Always, [](F&) {}});
  steps.push_back({Always, [](F&) {
                     platformtest::PushKey(SDL_SCANCODE_E, false);
                     platformtest::PushKey(SDL_SCANCODE_UP, false);
                   }});
  steps.push_back({Always, [](F& f) { Of(f).m_read = [] { g_seen.brightAfter = FigureBrightness(); }; }});
  steps.push_back({Always, [](F&) {
                     // The pointer is moved before Tab, since the menu opens where the pointer is.
                     platformtest::PushMotion(200, 100, 1, 1);
                     PushKey(SDL_SCANCODE_TAB);
                   }});
  // The menu is the run's one child window; GetChild(0) below relies on this wait.
  steps.push_back({[](F&) { return Run()->GetChildCount() == 1; },
                   [](F&) {
                     base::cl_Window* menu = Run()->GetChild(0);
                     // Compared with the position the system reports rather than the pushed 200
                     // and 100, so the check is on what the program itself saw.
                     g_seen.menuAtPointer = menu->m_x == float(base::cl_System::GetMouseX()) &&
                                            menu->m_y == float(base::cl_System::GetMouseY());
                     ClickButton(menu, "Fog");
                   }});
  steps.push_back({Always, [](F&) {
                     g_seen.mode = Run()->GetMode();
                     float w = 0;
                     // The first value is the fog's height, the one tuned here; the second is
                     // needed by the call but not used.
                     grGetGroundFog(g_seen.fogBefore, w);
                     platformtest::PushKey(SDL_SCANCODE_LCTRL, true);
                   }});
  // Five moves of 10 upward, from y 250 to 210, 50 in all, made while Ctrl is down.
  for (int i = 0; i < 5; ++i)
    steps.push_back({Always, [i](F&) { platformtest::PushMotion(300, 250 - 10 * i, 0, -10); }});
  steps.push_back({Always, [](F&) {
                     platformtest::PushKey(SDL_SCANCODE_LCTRL, false);
                     float w = 0;
                     // Read after Ctrl is up and before Escape, so it is the final value that the
                     // project file must hold.
                     grGetGroundFog(g_seen.fogAfter, w);
                     PushKey(SDL_SCANCODE_ESCAPE);
                   }});
  steps.push_back(
      {Always, [](F& f) { g_seen.panelBack = !Top("Scene Editor")->HasFlag(base::cl_Window::HIDDEN); }});
  steps.push_back({Always, [](F& f) {
                     // Both must hold before quitting: the run's window is gone and the editor
                     // runs its scene again.
                     g_seen.runGone = Run() == nullptr;
                     g_seen.sceneBack = Editor(f)->sceneRunning && Editor(f)->GetScene();
                     base::cl_System::Get()->SetQuit(true);
                   }});
  return steps;
}

TEST(TestRunSession, TheDemoPlaysInTheEditorWalksOnClicksAndSavesTunedFog) {
  demotest::DemoCopy demo;
  g_work = demo.work();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  EXPECT_EQ(editordrive::RunEditorDemo(demo, kWidth, kHeight, &editordrive::MakeSteppedFrame<RunFrame, Steps>), app::EXIT_NORMAL);
  g_trace = nullptr;
  // Stops here after a stall, since the later fields would still hold their defaults and fail
  // without saying why.
  ASSERT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << trace.All();
  EXPECT_EQ(g_seen.missed, "");
  EXPECT_TRUE(g_seen.panelHidden);
  EXPECT_TRUE(g_seen.sceneHandedOver);
  ASSERT_TRUE(g_seen.figure) << trace.All();
  EXPECT_TRUE(g_seen.atOrigin);
  EXPECT_TRUE(g_seen.walked);
  EXPECT_TRUE(g_seen.walkClip);
  EXPECT_TRUE(g_seen.stopped) << g_seen.state << " " << g_seen.start.x << "," << g_seen.start.z << " -> "
                              << g_seen.at.x << "," << g_seen.at.z;
  EXPECT_GT(g_seen.brightAfter, g_seen.brightBefore)
      << g_seen.rect.left << " " << g_seen.rect.top << " " << g_seen.rect.right << " " << g_seen.rect.bottom;
  EXPECT_TRUE(g_seen.menuAtPointer);
  EXPECT_EQ(g_seen.mode, 1);
  EXPECT_GT(g_seen.fogAfter, g_seen.fogBefore);
  EXPECT_TRUE(g_seen.panelBack);
  EXPECT_TRUE(g_seen.runGone);
  EXPECT_TRUE(g_seen.sceneBack);
  base::Variant project;
  // Read from the demo's copy, so the file written by Escape never touches the source data.
  ASSERT_TRUE(base::Variant::LoadXml(project, (g_work / "Scenes/demo/ProjectFile.xml").c_str()));
  float fog = 0;
  EXPECT_TRUE(project.GetAttributeFloat("GroundFogHeight", fog));
  // The height went through text in the XML, so a small rounding difference is allowed.
  EXPECT_FLOAT_EQ(fog, g_seen.fogAfter);
  float exposure = 0;
  // Must hold before the next line, which uses the node without a check.
  ASSERT_NE(project.FindChild("Lights"), nullptr);
  EXPECT_TRUE(project.FindChild("Lights")->GetAttributeFloat("exposure", exposure));
  EXPECT_GT(exposure, 1.0f);
}

}  // namespace

}  // namespace test_run_session_test
