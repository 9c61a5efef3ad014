// Adding layers from files over the running demo, end to end in-process (SDL's
// offscreen window, OpenGL on llvmpipe, a copy of data/), all input pushed as the
// window system sends it. "Add" on "StageElements" lists the harbour's pictures, a
// bitmap first; a click previews the scene-sized barrel picture with its size and
// proposes its name; "Ok" hides the panel and opens the crop tool; Shift and Ctrl steps
// size the rectangle, a drag puts it round the barrel (red over what it covers), P and
// Enter place the layer, which the scene then draws there, and the project file holds
// it with its y-sort. "Add" on "SpecialFX" with the
// flag's strip and with the brazier's movie adds a strip and a video layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "editor/crop_tool.h"
#include "editor/editor_state.h"
#include "editor/load_image_dialog.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/scene.h"
#include "game/session.h"
#include "platform/tests/platform_fixture.h"

namespace image_dialog_session_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1024, kHeight = 576;
using F = demotest::SteppedFrame;
using R = editordrive::ReadingFrame;

struct Seen {
  std::string missed;
  std::vector<std::string> files;
  std::string width, height, label;
  bool panelHidden = false;
  uint32_t before = 0, under = 0, placed = 0;
  int startW = 0, startH = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool useBackground = true;
  bool panelBack = false;
  std::string project;
  bool strip = false, video = false;
  base::cl_Window::Rect movieRect;
  uint32_t coals = 0;
};
Seen g_seen;
fs::path g_work;
Vector2 g_probe;  // the screen point read after the next frame
// Where scene_maker paints the barrel (64 x 96) in its scene-sized picture.
constexpr float kBarrelX = 560.0f, kBarrelY = 470.0f;

cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }
base::cl_Window* Panel() { return cl_Editor::GetGUI()->FindChildByLabel("Scene Editor"); }
bool Always(F&) { return true; }

template <class T>
T* Top() {
  for (base::cl_Window* w : cl_Editor::GetGUI()->Children())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}
cl_LoadImageDialog* Dialog() { return Top<cl_LoadImageDialog>(); }
cl_CropTool* Crop() { return Top<cl_CropTool>(); }

void ClickLabelled(base::cl_Window* window, const char* label) {
  if (!window || !editordrive::ClickButton(window, label, kWidth, kHeight))
    g_seen.missed += std::string(label) + " ";
}

// Selects a category of the scene tree with a click on its entry.
void ClickCategory(const char* category) {
  base::cl_Window* w = editordrive::FindLabelled(Panel(), category);
  if (auto* node = dynamic_cast<base::cl_TreeCtrl*>(w)) w = node->m_entry;
  if (!w || w->m_right <= w->m_left) {
    g_seen.missed += std::string(category) + " ";
    return;
  }
  demotest::Click(int((w->m_left + w->m_right) / 2), int((w->m_top + w->m_bottom) / 2));
}

std::string Value(base::cl_Window* w, const char* control) {
  base::String v;
  if (base::cl_Window* c = w ? w->FindByName(control) : nullptr) c->m_value.ToString(v);
  return v.CStr();
}

void Hold(SDL_Scancode key, bool down) { platformtest::PushKey(key, down); }
void Tap(SDL_Scancode key) { demotest::PushKey(key); }

// Whether the list shows the file's entry; if not, the wheel turns it down a little.
bool ScrolledTo(const char* file) {
  base::cl_Window* list = Dialog()->FindByName("FileNames");
  base::cl_Window* entry = editordrive::FindLabelled(Dialog(), file);
  if (!list || !entry) return false;
  if (entry->m_top >= list->m_top && entry->m_bottom <= list->m_bottom && entry->m_right > entry->m_left)
    return true;
  const int x = int((list->m_left + list->m_right) / 2), y = int((list->m_top + list->m_bottom) / 2);
  platformtest::PushMotion(x, y, 1, 1);
  platformtest::PushWheel(-2);
  return false;
}

// "Add" on a category, then the file clicked in the dialog's list, `look` run while it
// is previewed, and "Ok".
std::vector<F::Step> AddFile(const char* category, const char* file, std::function<void(F&)> look = nullptr) {
  return {
      {[](F&) { return Panel() && !Panel()->HasFlag(base::cl_Window::HIDDEN) && !Dialog(); },
       [category](F&) { ClickCategory(category); }},
      {Always, [](F&) { ClickLabelled(Panel(), "Add"); }},
      {[file](F&) { return Dialog() && ScrolledTo(file); }, [file](F&) { ClickLabelled(Dialog(), file); }},
      {[file](F&) { return Dialog() && Dialog()->GetChosen() == file; },
       [look](F& f) {
         if (look) look(f);
       }},
      {Always, [](F&) { ClickLabelled(Dialog(), "Ok"); }},
  };
}

// The movie preview's pixel at a point of the movie (48 x 64, drawn unscaled from
// (256, 32) of the dialog's sheet): the brazier's glowing coals.
void ReadCoals(F& f) {
  base::cl_Window* sheet = Dialog()->FindChildByLabel("ImageLoad");
  if (!sheet) return;
  g_probe = {sheet->m_left + 256.0f + 24.0f, sheet->m_top + 32.0f + 42.0f};
  g_seen.movieRect = Dialog()->GetPreviewRect();
  R::Of(f).m_read = [] { g_seen.coals = demotest::ReadPixel(int(g_probe.x), int(g_probe.y)); };
}

std::vector<F::Step> Steps() {
  std::vector<F::Step> steps = {
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && f.GetFade().state == ScreenFade::CLEAR && !f.HasLoadingTasks();
       },
       [](F&) {
         // The pointer moved to the window's left edge: the editor scrolls the view to
         // the scene's left end, where the barrel goes.
         platformtest::PushMotion(0, kHeight / 2, -1, 0);
         Tap(SDL_SCANCODE_F1);
       }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F& f) {
         Editor(f)->OpenScene("demo");
         Editor(f)->OpenMainPanel("Scene Editor");
       }},
      {[](F& f) { return Editor(f)->GetScene() && Panel(); }, [](F&) { ClickCategory("StageElements"); }},
      {Always, [](F&) { ClickLabelled(Panel(), "Add"); }},
      {[](F&) { return Dialog() && editordrive::FindLabelled(Dialog(), "barrel.tga"); },
       [](F&) {
         base::cl_Window* files = Dialog()->FindByName("FileNames");
         for (int i = 0; files && i < files->m_value.Count(); ++i) {
           base::String l;
           files->m_value.ChildAt(i)->GetAttributeString("label", l);
           g_seen.files.push_back(l.CStr());
         }
         ClickLabelled(Dialog(), "barrel.tga");
       }},
      {[](F&) { return Dialog()->GetChosen() == "barrel.tga"; },
       [](F&) {
         g_seen.width = Value(Dialog(), "Width");
         g_seen.height = Value(Dialog(), "Height");
         g_seen.label = Value(Dialog(), "label");
         ClickLabelled(Dialog(), "Ok");
       }},
      // The tool opens with the whole picture as its rectangle: Shift steps it down to
      // 120 x 120, Ctrl adds 1, a plain step takes 10.
      {[](F&) { return Crop() && !Dialog(); },
       [](F&) {
         g_seen.panelHidden = Panel()->HasFlag(base::cl_Window::HIDDEN);
         g_seen.startW = Crop()->GetW();
         g_seen.startH = Crop()->GetH();
         Hold(SDL_SCANCODE_LSHIFT, true);
       }},
      {Always,
       [](F&) {
         for (int i = 0; i < 18; ++i) Tap(SDL_SCANCODE_LEFT);
         for (int i = 0; i < 6; ++i) Tap(SDL_SCANCODE_UP);
       }},
      {Always, [](F&) { Hold(SDL_SCANCODE_LSHIFT, false); }},
      {Always, [](F&) { Hold(SDL_SCANCODE_LCTRL, true); }},
      {Always, [](F&) { Tap(SDL_SCANCODE_DOWN); }},
      {Always, [](F&) { Hold(SDL_SCANCODE_LCTRL, false); }},
      {Always, [](F&) { Tap(SDL_SCANCODE_LEFT); }},
      // A point the rectangle will cover, clear of the barrel, read before the drag.
      {Always,
       [](F& f) {
         g_probe = Editor(f)->GetScene()->SceneToScreen({kBarrelX - 15.0f, kBarrelY - 5.0f});
         R::Of(f).m_read = [] { g_seen.before = demotest::ReadPixel(int(g_probe.x), int(g_probe.y)); };
       }},
      // Grabbed anywhere and dragged by the barrel's place less (20, 10).
      {Always,
       [](F&) {
         platformtest::PushMotion(100, 150, 1, 1);
         platformtest::PushButton(SDL_BUTTON_LEFT, true, 100, 150);
       }},
      {Always,
       [](F& f) {
         cl_Scene* scene = Editor(f)->GetScene();
         const Vector2 q = scene->SceneToScreen(scene->ScreenToScene({100.0f, 150.0f}) +
                                                Vector2(kBarrelX - 20.0f, kBarrelY - 10.0f));
         platformtest::PushMotion(int(std::lround(q.x)), int(std::lround(q.y)), 1, 1);
       }},
      {Always,
       [](F& f) {
         platformtest::PushButton(SDL_BUTTON_LEFT, false, 500, 300);
         R::Of(f).m_read = [] { g_seen.under = demotest::ReadPixel(int(g_probe.x), int(g_probe.y)); };
       }},
      {Always, [](F&) { Tap(SDL_SCANCODE_P); }},  // the barrel's own pixels, not the backdrop's
      {Always,
       [](F&) {
         cl_CropTool* crop = Crop();
         g_seen.x = crop->GetX(), g_seen.y = crop->GetY(), g_seen.w = crop->GetW(), g_seen.h = crop->GetH();
         g_seen.useBackground = crop->GetUseBackground();
         Tap(SDL_SCANCODE_RETURN);
       }},
      // The scene draws the barrel where the rectangle was: its middle under the probe.
      {[](F&) { return !Crop(); },
       [](F& f) {
         g_seen.panelBack = !Panel()->HasFlag(base::cl_Window::HIDDEN);
         cl_Scene* scene = Editor(f)->GetScene();
         g_probe = scene->SceneToScreen({kBarrelX + 32.0f, kBarrelY + 48.0f});
       }},
      {Always,
       [](F& f) {
         R::Of(f).m_read = [] { g_seen.placed = demotest::ReadPixel(int(g_probe.x), int(g_probe.y)); };
       }},
  };
  for (const F::Step& s : AddFile("SpecialFX", "flag.tst")) steps.push_back(s);
  for (const F::Step& s : AddFile("SpecialFX", "brazier.bik", &ReadCoals)) steps.push_back(s);
  steps.push_back({[](F&) { return !Dialog(); },
                   [](F& f) {
                     base::Variant* strip = Editor(f)->FindElementDesc("SpecialFX", "flag");
                     base::Variant* video = Editor(f)->FindElementDesc("SpecialFX", "brazier");
                     g_seen.strip = strip && std::string(strip->GetName()) == "TextureStripLayer";
                     g_seen.video = video && std::string(video->GetName()) == "VideoLayer";
                     base::cl_System::Get()->SetQuit(true);
                   }});
  return steps;
}

base::cl_Module* CreateFrame() {
  auto* frame = new R;
  frame->m_maxFrames = 3000;
  frame->m_maxWait = 300;
  frame->m_steps = Steps();
  return frame;
}

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

TEST(ImageDialogSession, APictureIsCroppedIntoTheSceneAndStripsAndMoviesAreAdded) {
  demotest::DemoCopy demo;
  g_seen = Seen();
  g_work = demo.work();
  // A bitmap beside the targas, to be listed before them.
  fs::copy_file(demo.work() / "loca/splash.bmp", demo.work() / "Scenes/demo/sketch.bmp");
  testutil::TraceCapture trace;
  EXPECT_EQ(editordrive::RunEditorDemo(demo, kWidth, kHeight, &CreateFrame, editordrive::RunClock::REAL),
            app::EXIT_NORMAL);
  ASSERT_FALSE(demotest::g_lastStalled)
      << "stopped at step " << demotest::g_lastSteps << " (missed " << g_seen.missed << ")\n"
      << trace.All();
  EXPECT_EQ(g_seen.missed, "");
  ASSERT_FALSE(g_seen.files.empty());
  EXPECT_EQ(g_seen.files.front(), "sketch.bmp") << "bitmaps first";
  EXPECT_EQ(g_seen.width, "1920");
  EXPECT_EQ(g_seen.height, "720");
  EXPECT_EQ(g_seen.startW, 1920);
  EXPECT_EQ(g_seen.startH, 720);
  EXPECT_EQ(g_seen.label, "barrel");
  EXPECT_TRUE(g_seen.panelHidden);
  // Translucent red over what was there: more red, less green and blue.
  EXPECT_GT(Channel(g_seen.under, 16), Channel(g_seen.before, 16))
      << std::hex << g_seen.before << " " << g_seen.under;
  EXPECT_LT(Channel(g_seen.under, 8), Channel(g_seen.before, 8) + 1);
  EXPECT_EQ(g_seen.w, 1920 - 1800 - 10);
  EXPECT_EQ(g_seen.h, 720 - 600 + 1);
  EXPECT_NEAR(g_seen.x, kBarrelX - 20.0f, 1.0f);
  EXPECT_NEAR(g_seen.y, kBarrelY - 10.0f, 1.0f);
  EXPECT_FALSE(g_seen.useBackground);
  EXPECT_TRUE(g_seen.panelBack);
  // The barrel's middle stave, as painted (150, 100, 55), darkened towards the sides.
  EXPECT_NEAR(Channel(g_seen.placed, 16), 150, 24) << std::hex << g_seen.placed;
  EXPECT_NEAR(Channel(g_seen.placed, 8), 100, 24) << std::hex << g_seen.placed;
  EXPECT_NEAR(Channel(g_seen.placed, 0), 55, 24) << std::hex << g_seen.placed;

  base::Variant project;
  ASSERT_TRUE(base::Variant::LoadXml(project, (g_work / "Scenes/demo/ProjectFile.xml").c_str()));
  const base::Variant* stage = project.FindChild("StageElements");
  ASSERT_NE(stage, nullptr);
  const base::Variant* barrel = const_cast<base::Variant*>(stage)->FindChildWhere("label", "barrel");
  ASSERT_NE(barrel, nullptr);
  float x = -1, y = -1, w = -1, h = -1, ysort = -1;
  barrel->GetAttributeFloat("x", x);
  barrel->GetAttributeFloat("y", y);
  barrel->GetAttributeFloat("w", w);
  barrel->GetAttributeFloat("h", h);
  barrel->GetAttributeFloat("ysort", ysort);
  EXPECT_EQ(x, float(g_seen.x));
  EXPECT_EQ(y, float(g_seen.y));
  EXPECT_EQ(w, 110.0f);
  EXPECT_EQ(h, 121.0f);
  EXPECT_FLOAT_EQ(ysort, 121.0f * 0.8f + float(g_seen.y));
  base::String file;
  barrel->GetAttributeString("file", file);
  EXPECT_STREQ(file.CStr(), "barrel.tga");
  EXPECT_TRUE(g_seen.strip);
  EXPECT_TRUE(g_seen.video);
  // The movie plays in its rectangle: the coals glow red.
  EXPECT_EQ(g_seen.movieRect.left, 256.0f);
  EXPECT_EQ(g_seen.movieRect.right, 256.0f + 48.0f);
  EXPECT_EQ(g_seen.movieRect.bottom, 32.0f + 64.0f);
  EXPECT_GT(Channel(g_seen.coals, 16), Channel(g_seen.coals, 8) + 60) << std::hex << g_seen.coals;
  EXPECT_GT(Channel(g_seen.coals, 16), Channel(g_seen.coals, 0) + 60) << std::hex << g_seen.coals;
}

}  // namespace

}  // namespace image_dialog_session_test
