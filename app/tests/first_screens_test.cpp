// The demo's first screens end to end, in-process on the real platform (SDL's offscreen
// window, OpenGL on llvmpipe) in a copy of data/ with a temporary user folder: black
// while loading with no state, the splash fading in, a click to the main menu, a hovered
// and a pressed "Credits" button bringing the credits, G opening the gallery state
// over the menu, Escape back, and "Quit" ending the program with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "gui/gui_module.h"
#include "gui/gui_widget.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/tests/platform_fixture.h"
#include "script/run/named.h"

namespace first_screens_test {

namespace fs = std::filesystem;

namespace {

// The window: 640 x 360, so the 1280 x 720 layouts are drawn at half size without bars.
constexpr int kWidth = 640, kHeight = 360;
// The "Credits" and "Quit" buttons' centres in window pixels (menu at 480..800 wide,
// rows 340, 420, 500 and 56 high, halved).
constexpr int kButtonX = 320, kCreditsY = 244, kQuitY = 274;

using demotest::HasWidget;
using demotest::ScreenName;

struct Seen {
  std::vector<std::string> screens;  // each new top screen, in order ("" for none)
  int loadingFrames = 0;
  bool stateDuringLoading = false;
  bool blackWhileLoading = true;
  bool creditsPanel = false;
  int maxStack = 0;
  uint32_t buttonIdle = 0, buttonHover = 0, buttonPressed = 0;
};
Seen g_seen;

// The stepped frame that also records what each frame shows.
class DrivenFrame : public demotest::SteppedFrame {
 public:
  void Update(float timeFactor, float dt) override {
    // Loading is seen as a frame begins: on a quick machine one update runs every
    // loading task and chooses the first screen.
    if (HasLoadingTasks()) {
      ++g_seen.loadingFrames;
      if (GetStateCount() != 0) g_seen.stateDuringLoading = true;
      NoteScreen();
    }
    demotest::SteppedFrame::Update(timeFactor, dt);
  }
  void Observe() override {
    NoteScreen();
    g_seen.maxStack = std::max(g_seen.maxStack, GetStateCount());
    if (GetTopState() && HasWidget(GetTopState(), "credits_panel")) g_seen.creditsPanel = true;
  }
  void Render() override {
    cl_GameFrame::Render();
    if (HasLoadingTasks() && GetStateCount() == 0 && demotest::ReadPixel(kWidth / 2, kHeight / 2) != 0)
      g_seen.blackWhileLoading = false;
    if (m_read) m_read();
    m_read = nullptr;
  }
  void NoteScreen() {
    const std::string top = Top();
    if (g_seen.screens.empty() || g_seen.screens.back() != top) g_seen.screens.push_back(top);
  }

  std::function<void()> m_read;
  base::cl_State* m_menu = nullptr;  // compared only
};

DrivenFrame& Driven(demotest::SteppedFrame& f) { return static_cast<DrivenFrame&>(f); }

base::cl_Module* CreateDriven() {
  auto* frame = new DrivenFrame;
  const auto click = &demotest::Click;
  using F = demotest::SteppedFrame;
  frame->m_steps = {
      // The splash, faded in: a click leads on.
      {[](F& f) { return f.Settled("splash"); }, [click](F&) { click(kWidth / 2, kHeight / 2); }},
      // The main menu: the "Credits" button read idle, hovered, held down; released on
      // it, the menu comes again with the credits.
      {[](F& f) { return f.Settled("mainmenu"); },
       [](F& f) {
         Driven(f).m_read = [] { g_seen.buttonIdle = demotest::ReadPixel(kButtonX - 60, kCreditsY); };
         platformtest::PushMotion(kButtonX, kCreditsY, 2, 2);
       }},
      {[](F&) { return true; },
       [](F& f) {
         Driven(f).m_read = [] { g_seen.buttonHover = demotest::ReadPixel(kButtonX - 60, kCreditsY); };
         platformtest::PushButton(SDL_BUTTON_LEFT, true, kButtonX, kCreditsY);
       }},
      {[](F&) { return true; },
       [](F& f) {
         Driven(f).m_read = [] { g_seen.buttonPressed = demotest::ReadPixel(kButtonX - 60, kCreditsY); };
         Driven(f).m_menu = f.GetTopState();
         platformtest::PushButton(SDL_BUTTON_LEFT, false, kButtonX, kCreditsY);
       }},
      // G: the gallery state on top; Escape goes back.
      {[](F& f) { return f.Top() == "mainmenu" && f.GetTopState() != Driven(f).m_menu; },
       [](F&) {
         platformtest::PushMotion(20, 20, -1, -1);
         platformtest::PushKey(SDL_SCANCODE_G, true);
         platformtest::PushKey(SDL_SCANCODE_G, false);
       }},
      {[](F& f) { return f.Top() == "demo"; },
       [](F&) {
         platformtest::PushKey(SDL_SCANCODE_ESCAPE, true);
         platformtest::PushKey(SDL_SCANCODE_ESCAPE, false);
       }},
      // "Quit" ends the program.
      {[](F& f) { return f.Top() == "mainmenu"; }, [click](F&) { click(kButtonX, kQuitY); }},
  };
  return frame;
}

TEST(FirstScreens, SplashMainMenuCreditsGalleryAndQuit) {
  demotest::DemoCopy demo;
  demo.WriteConfig(kWidth, kHeight);
  const fs::path user = demo.user();
  // Script messages and errors in the trace, so that the test can see there are none.
  std::ofstream(user / "dev_config.xml") << "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\"/>";
  fs::current_path(demo.work());

  g_seen = Seen();
  testutil::TraceCapture trace;
  const demotest::FrameClock clock;
  EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateDriven)), app::EXIT_NORMAL);
  EXPECT_FALSE(trace.Contains("@GUI #Error")) << trace.All();
  EXPECT_FALSE(trace.Contains(".cis(")) << trace.All();  // no script error anywhere

  EXPECT_FALSE(demotest::g_lastStalled) << "the screens did not follow the input";
  EXPECT_GT(g_seen.loadingFrames, 0);
  EXPECT_FALSE(g_seen.stateDuringLoading);
  EXPECT_TRUE(g_seen.blackWhileLoading);
  const std::vector<std::string> expected = {"", "splash", "mainmenu", "demo", "mainmenu"};
  std::vector<std::string> collapsed;
  for (const std::string& s : g_seen.screens)
    if (collapsed.empty() || collapsed.back() != s) collapsed.push_back(s);
  EXPECT_EQ(collapsed, expected);
  EXPECT_EQ(g_seen.maxStack, 2) << "the gallery goes over the menu";
  EXPECT_TRUE(g_seen.creditsPanel);
  EXPECT_NE(g_seen.buttonIdle, 0u) << "the button is drawn";
  EXPECT_NE(g_seen.buttonHover, g_seen.buttonIdle) << "a hovered button lights up";
  EXPECT_NE(g_seen.buttonPressed, g_seen.buttonHover) << "a pressed button shows it";

  ResetGameOptions();
}

}  // namespace

}  // namespace first_screens_test
