// The layer property panels over the running demo, end to end in-process (SDL's
// offscreen window, OpenGL on llvmpipe, a copy of data/), all input pushed as the window
// system sends it. In the scene editor, "Edit" on each layer kind opens its panel:
// the net's "Use background pixels" repaints it from the backdrop, the sea's "Scroll"
// off stills the water, the flag's "Stop" rewinds and stills it, the brazier's "Once"
// changes its play mode; each "Ok" shows on screen and lands in the project file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "editor/editor_state.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_layer_kinds.h"
#include "game/session.h"
#include "game/video_layer.h"
#include "graphics/texture_strip.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace layer_panels_session_test {

namespace {

constexpr int kWidth = 1024, kHeight = 576;
using F = demotest::SteppedFrame;
using Frame = editordrive::ReadingFrame;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Seen {
  std::string missed, diag;
  std::vector<uint32_t> shots[8];
  Box net, sea, flag;
  bool layerPanel = false, heavenPanel = false, stripPanel = false, videoPanel = false;
  bool sceneEditorShown = true;
  float flagBefore = -1.0f, flagAfter = -1.0f;
  bool flagMoved = false;
  bool flagPlaying = true;
  int flagMode = -1;
  bool seaScrolls = true;
  uint32_t braziermode = 99;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;

cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }
base::cl_Window* Top(const char* label) {
  return cl_Editor::GetGUI() ? cl_Editor::GetGUI()->FindChildByLabel(label) : nullptr;
}
base::cl_Window* Panel() { return Top("Scene Editor"); }
bool Always(F&) { return true; }
// Long enough for the water and the flag to move on screen.
bool Waited(F& f) { return f.m_waited > 30; }

void ClickLabelled(base::cl_Window* window, const char* label) {
  if (!window || !editordrive::ClickButton(window, label, kWidth, kHeight))
    g_seen.missed += std::string(label) + " ";
}

void OpenTreeCategory(const char* category) { editordrive::OpenTreeCategory(Panel(), category, true); }
base::cl_Window* TreeEntry(const char* label) { return editordrive::TreeEntry(Panel(), label); }
void ClickTreeEntry(const char* label) {
  if (!editordrive::ClickTreeEntry(Panel(), label)) g_seen.missed += std::string(label) + " ";
}

// The layer's rectangle on the screen, cut to the given part of it.
Box OnScreen(F& f, const char* category, const char* label, int minX = 0, int maxX = kWidth, int minY = 0,
             int maxY = kHeight) {
  cl_Scene* scene = Editor(f)->GetScene();
  cl_Layer* layer = scene->FindElementInCategory(category, label);
  if (!layer) return {};
  const base::Vector2 a = scene->SceneToScreen({layer->bounds[0], layer->bounds[1]});
  const base::Vector2 b = scene->SceneToScreen({layer->bounds[2], layer->bounds[3]});
  Box box{int(std::ceil(a.x)), int(std::ceil(a.y)), int(b.x), int(b.y)};
  box.left = std::clamp(box.left, minX, maxX), box.right = std::clamp(box.right, minX, maxX);
  box.top = std::clamp(box.top, minY, maxY), box.bottom = std::clamp(box.bottom, minY, maxY);
  return box;
}

// The back buffer right after the next frame is drawn.
void Shoot(F& f, int n) {
  Frame::Of(f).m_read = [n] { testdevice::ReadRgb(g_seen.shots[n], kWidth, kHeight); };
}

// How many pixels of the box differ between two shots.
int Changed(int a, int b, const Box& box) {
  const std::vector<uint32_t>&x = g_seen.shots[a], &y = g_seen.shots[b];
  if (x.size() != size_t(kWidth * kHeight) || y.size() != x.size()) return -1;
  int n = 0;
  for (int j = box.top; j < box.bottom; ++j)
    for (int i = box.left; i < box.right; ++i) n += x[size_t(j * kWidth + i)] != y[size_t(j * kWidth + i)];
  return n;
}
int Area(const Box& b) { return std::max(0, b.right - b.left) * std::max(0, b.bottom - b.top); }

cl_TextureStripLayer* Flag(F& f) {
  return static_cast<cl_TextureStripLayer*>(
      Editor(f)->GetScene()->FindElementInCategory("StageElements", "flag"));
}

// "Edit" on the tree entry, a click on the control of the panel that opens, its "Ok".
void EditSteps(std::vector<F::Step>& steps, const char* entry, const char* panel, const char* control,
               bool* opened) {
  steps.push_back(
      {[entry](F&) { return TreeEntry(entry) != nullptr; }, [entry](F&) { ClickTreeEntry(entry); }});
  steps.push_back({Always, [](F&) { ClickLabelled(Panel(), "Edit"); }});
  steps.push_back({[panel](F&) { return Top(panel) != nullptr; },
                   [panel, control, opened](F&) {
                     *opened = true;
                     g_seen.sceneEditorShown =
                         g_seen.sceneEditorShown && !Panel()->HasFlag(base::cl_Window::HIDDEN);
                     ClickLabelled(Top(panel), control);
                   }});
  steps.push_back({Always, [panel](F&) { ClickLabelled(Top(panel), "Ok"); }});
}

std::vector<F::Step> Steps() {
  std::vector<F::Step> steps = {
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && !f.HasLoadingTasks() && g_trace->Contains("demo scene entered");
       },
       [](F&) {
         // The pointer moved to the window's left edge: the editor scrolls the view to
         // the scene's left end, where the net is.
         platformtest::PushMotion(0, kHeight / 2, -1, 0);
         demotest::PushKey(SDL_SCANCODE_F1);
       }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F& f) {
         if (Editor(f)->OpenScene("demo")) Editor(f)->OpenMainPanel("Scene Editor");
       }},
      // The boxes and the first shot once the view has come to rest there.
      {[](F& f) { return Editor(f)->GetScene() && Panel() && Editor(f)->GetScene()->viewX == 0.0f; },
       [](F& f) {
         OpenTreeCategory("StageElements");
         OpenTreeCategory("ForegroundElements");
         // The water right of the net and left of the panels; the net below the scene
         // editor and above the water.
         g_seen.sea = OnScreen(f, "StageElements", "sea", 300, 640);
         base::cl_Window::Rect r;
         Panel()->GetBounds(r);
         g_seen.net = OnScreen(f, "ForegroundElements", "net", 0, kWidth, int(r.bottom) + 1, g_seen.sea.top);
         g_seen.diag = "net " + std::to_string(g_seen.net.left) + "," + std::to_string(g_seen.net.top) + " " +
                       std::to_string(g_seen.net.right) + "," + std::to_string(g_seen.net.bottom);
         g_seen.flagBefore = Flag(f)->strip ? Flag(f)->strip->GetPosition() : -1.0f;
         Shoot(f, 0);
       }},
      {Waited,
       [](F& f) {
         g_seen.flagMoved = Flag(f)->strip && Flag(f)->strip->GetPosition() != g_seen.flagBefore;
         Shoot(f, 1);
       }},
  };
  // The net: "Use background pixels" on.
  EditSteps(steps, "net", "LayerEditor", "UseBackgroundPixel", &g_seen.layerPanel);
  steps.push_back({[](F& f) {
                     const base::Variant* d = Editor(f)->FindElementDesc("ForegroundElements", "net");
                     int v = 0;
                     return d && d->GetAttributeInt("use_background_pixels", v) && v == 1;
                   },
                   [](F& f) {
                     Top("LayerEditor")->Close();
                     Shoot(f, 2);
                   }});
  // The sea: scrolling off.
  EditSteps(steps, "sea", "HeavenEditor", "Scroll", &g_seen.heavenPanel);
  steps.push_back({[](F& f) {
                     auto* sea = dynamic_cast<cl_ScrollingLayer*>(
                         Editor(f)->GetScene()->FindElementInCategory("StageElements", "sea"));
                     return sea && !sea->scroll;
                   },
                   [](F& f) {
                     g_seen.seaScrolls = false;
                     Top("HeavenEditor")->Close();
                     Shoot(f, 3);
                   }});
  steps.push_back({Waited, [](F& f) { Shoot(f, 4); }});
  // The flag: stopped.
  EditSteps(steps, "flag", "TextureStripEditor", "stop", &g_seen.stripPanel);
  steps.push_back(
      {[](F& f) { return Flag(f)->strip && Flag(f)->strip->GetPlayMode() == gfx::cl_TextureStrip::STOPPED; },
       [](F& f) {
         g_seen.flag = OnScreen(f, "StageElements", "flag");
         Shoot(f, 5);
       }});
  steps.push_back({Waited, [](F& f) {
                     const gfx::cl_TextureStrip* strip = Flag(f)->strip;
                     g_seen.flagAfter = strip->GetPosition();
                     g_seen.flagPlaying = strip->IsPlaying();
                     g_seen.flagMode = strip->GetPlayMode();
                     Top("TextureStripEditor")->Close();
                     Shoot(f, 6);
                   }});
  // The brazier: once.
  EditSteps(steps, "brazier", "VideoEditor", "singleshot", &g_seen.videoPanel);
  steps.push_back({Always, [](F& f) {
                     auto* brazier = dynamic_cast<cl_VideoLayer*>(
                         Editor(f)->GetScene()->FindElementInCategory("StageElements", "brazier"));
                     if (brazier) g_seen.braziermode = brazier->GetPlayMode();
                     base::cl_System::Get()->SetQuit(true);
                   }});
  return steps;
}

int FileInt(const base::Variant& project, const char* category, const char* label, const char* name) {
  const base::Variant* c = project.FindChild(category);
  const base::Variant* e = c ? const_cast<base::Variant*>(c)->FindChildWhere("label", label) : nullptr;
  int v = -1;
  if (e) e->GetAttributeInt(name, v);
  return v;
}

TEST(LayerPanelsSession, EditOnEachLayerKindOpensItsPanelAndOkShowsOnScreenAndInTheFile) {
  demotest::DemoCopy demo;
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  const int status =
      editordrive::RunEditorDemo(demo, kWidth, kHeight, &editordrive::MakeSteppedFrame<Frame, &Steps>);
  g_trace = nullptr;
  EXPECT_EQ(status, app::EXIT_NORMAL);
  ASSERT_FALSE(demotest::g_lastStalled)
      << "stopped at step " << demotest::g_lastSteps << " (missed " << g_seen.missed << ")\n"
      << trace.All();
  EXPECT_EQ(g_seen.missed, "");
  EXPECT_TRUE(g_seen.layerPanel && g_seen.heavenPanel && g_seen.stripPanel && g_seen.videoPanel);
  EXPECT_TRUE(g_seen.sceneEditorShown) << "a property panel opens beside the scene editor";

  // The net: still before, repainted from the backdrop after.
  ASSERT_GT(Area(g_seen.net), 1000) << g_seen.diag;
  const int netStill = Changed(0, 1, g_seen.net), netRepainted = Changed(1, 2, g_seen.net);
  EXPECT_GT(netRepainted, 4 * netStill + Area(g_seen.net) / 50) << "the net took the backdrop's colours";
  // The sea: moving before, still after.
  ASSERT_GT(Area(g_seen.sea), 1000);
  EXPECT_GT(Changed(0, 1, g_seen.sea), 0) << "the water scrolled";
  EXPECT_FALSE(g_seen.seaScrolls);
  EXPECT_EQ(Changed(3, 4, g_seen.sea), 0) << "the water stands";
  // The flag: stopped at its first frame.
  ASSERT_GT(Area(g_seen.flag), 100);
  EXPECT_TRUE(g_seen.flagMoved) << "the flag waved before";
  EXPECT_EQ(g_seen.flagMode, gfx::cl_TextureStrip::STOPPED);
  EXPECT_FALSE(g_seen.flagPlaying);
  EXPECT_EQ(g_seen.flagAfter, 0.0f);
  EXPECT_EQ(Changed(5, 6, g_seen.flag), 0) << "the flag stands";
  EXPECT_EQ(g_seen.braziermode, 0u);

  base::Variant project;
  ASSERT_TRUE(base::Variant::LoadXml(project, (demo.work() / "Scenes/demo/ProjectFile.xml").c_str()));
  EXPECT_EQ(FileInt(project, "ForegroundElements", "net", "use_background_pixels"), 1);
  EXPECT_EQ(FileInt(project, "StageElements", "sea", "scroll"), 0);
  EXPECT_EQ(FileInt(project, "StageElements", "flag", "playmode"), 3);
  EXPECT_EQ(FileInt(project, "StageElements", "brazier", "playmode"), 0);
}

}  // namespace

}  // namespace layer_panels_session_test
