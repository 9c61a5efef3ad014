// The pointer hits what is drawn in every window and full-screen mode: the back buffer
// the game draws at is shown over the whole window, whose size may differ (a full-screen
// mode the display lacks, a window fitted to the desktop). Pushed presses at the drawn
// centres of the main menu's buttons press those buttons. Quitting then leaves nothing
// on the graphics device.
#include <gtest/gtest.h>

#include <string>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "backend/window.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/session.h"

namespace pointer_modes_test {

namespace {

using demotest::SteppedFrame;

// The buttons' centres in the 1280 x 720 layout (320 x 56 at x 480, rows 340, 420, 500).
constexpr float kButtonX = 640, kStartY = 368, kCreditsY = 488, kQuitY = 548;

struct Mode {
  const char* name;
  int width, height;  // 0: the desktop's size; -1: a quarter larger than the desktop
  bool fullscreen;
  bool scaled;       // the window shows the back buffer at another size
  bool desktopSize;  // the window system keeps the desktop's mode: the window gets its size
};
Mode g_mode;

struct Seen {
  bool credits = false, started = false, quitPressed = false;
  int clientW = 0, clientH = 0, screenW = 0, screenH = 0;
};
Seen g_seen;

base::cl_Module* CreateMenuPresser() {
  auto* frame = new SteppedFrame;
  using F = SteppedFrame;
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); },
       [](F&) {
         // What a display that cannot switch modes does with a full-screen window.
         if (g_mode.desktopSize)
           SDL_SetWindowFullscreen(SDL_GL_GetCurrentWindow(), SDL_WINDOW_FULLSCREEN_DESKTOP);
         gpu::GetClientSize(&g_seen.clientW, &g_seen.clientH);
         g_seen.screenW = base::cl_System::GetScreenWidth();
         g_seen.screenH = base::cl_System::GetScreenHeight();
         demotest::ClickLayout(640, 360);
       }},
      // "Start" darkens and leaves the menu for the game, which this build lacks: the
      // test brings the menu back.
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { demotest::ClickLayout(kButtonX, kStartY); }},
      {[](F& f) { return f.GetStateCount() == 0 && f.GetFade().state == ScreenFade::DARK; },
       [](F& f) {
         g_seen.started = true;
         f.SetFade(false, 0.0f);
         f.PushModule("MainMenu");
       }},
      // "Credits" builds the menu again with the credits panel (which leaves "Quit" free).
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { demotest::ClickLayout(kButtonX, kCreditsY); }},
      {[](F& f) { return f.Settled("mainmenu") && demotest::HasWidget(f.GetTopState(), "credits_panel"); },
       [](F&) {
         g_seen.credits = true;
         g_seen.quitPressed = true;
         demotest::ClickLayout(kButtonX, kQuitY);
       }},
  };
  frame->m_maxWait = 600;
  return frame;
}

class PointerModes : public ::testing::TestWithParam<Mode> {};

TEST_P(PointerModes, PressesAtTheDrawnButtonsPressThem) {
  const Mode& mode = GetParam();
  demotest::DemoCopy demo;
  int width = mode.width, height = mode.height;
  if (width <= 0) {
    int w = 0, h = 0;
    ASSERT_TRUE(gpu::GetDesktopMode(&w, &h, nullptr));
    width = width == 0 ? w : w * 5 / 4;
    height = height == 0 ? h : h * 5 / 4;
  }
  g_mode = mode;
  demo.WriteConfig(width, height, mode.fullscreen);
  std::filesystem::current_path(demo.work());
  g_seen = Seen();
  // The menu's fade comes with the game's natives (start-up binds them); the session
  // itself does not come.
  const GameFrameHooks saved = GetGameFrameHooks();
  testutil::TraceCapture trace;
  demotest::StderrCapture errors(demo.root / "stderr.txt");
  const demotest::FrameClock clock;
  EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateMenuPresser)), app::EXIT_NORMAL);
  const std::string stderrText = errors.Stop();
  SetGameFrameHooks(saved);
  // A normal quit, the game started, leaves nothing on the graphics device.
  EXPECT_EQ(stderrText.find("outlive the device"), std::string::npos) << stderrText;
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped after step " << demotest::g_lastSteps << " of 5";
  EXPECT_TRUE(g_seen.credits) << "Credits shows the credits";
  EXPECT_TRUE(g_seen.started) << "Start darkens and leaves the menu (" << g_seen.clientW << " x " << g_seen.clientH
                              << " window, " << g_seen.screenW << " x " << g_seen.screenH << " picture)";
  EXPECT_TRUE(g_seen.quitPressed);
  EXPECT_EQ(g_seen.screenW, width);
  EXPECT_EQ(g_seen.clientW != g_seen.screenW || g_seen.clientH != g_seen.screenH, mode.scaled)
      << g_seen.clientW << " x " << g_seen.clientH;
  ResetGameOptions();
}

INSTANTIATE_TEST_SUITE_P(, PointerModes,
                         ::testing::Values(Mode{"Window", 640, 360, false, false, false},
                                           Mode{"WindowLargerThanTheDesktop", -1, -1, false, true, false},
                                           Mode{"FullScreenAtTheDesktopSize", 0, 0, true, false, false},
                                           Mode{"FullScreen800x600", 800, 600, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace pointer_modes_test
