// The guide's "A screen of your own" runs as the guide says: saved in place of the demo's
// main menu, its button says hello on the terminal when pressed and ends the game when
// pressed a second time.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/tests/trace_capture.h"

namespace guide_screen_test {

namespace {

// The fenced block after the section's heading.
std::string GuideScreenScript() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md");
  std::string line, script;
  bool section = false, inside = false;
  while (std::getline(in, line)) {
    if (line == "### A screen of your own") section = true;
    if (!section) continue;
    if (line.rfind("```", 0) == 0) {
      if (inside) break;
      inside = true;
      continue;
    }
    if (inside) script += line + "\n";
  }
  return script;
}

base::cl_Module* CreateHelloPresser() {
  auto* frame = new demotest::SteppedFrame;
  using F = demotest::SteppedFrame;
  auto press = [](F&) { demotest::ClickLayout(640, 368); };
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); }, [](F&) { demotest::ClickLayout(640, 360); }},
      {[](F& f) { return f.Settled("mainmenu"); }, press},
      {[](F&) { return true; }, press},
  };
  frame->m_maxWait = 600;
  return frame;
}

TEST(GuideScreen, TheGuidesMainMenuSaysHelloAndEndsTheGame) {
  const std::string script = GuideScreenScript();
  ASSERT_NE(script.find("function bool OnButton"), std::string::npos) << "the guide's example";
  demotest::DemoCopy demo;
  demo.WriteConfig(640, 360);
  demo.Write(demo.work() / "scripts/menu/guimainmenu.cis", script);
  std::filesystem::current_path(demo.work());
  testutil::TraceCapture trace;
  const demotest::FrameClock clock;
  EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateHelloPresser)), app::EXIT_NORMAL);
  EXPECT_FALSE(demotest::g_lastStalled) << "the second press ends the game\n" << trace.All();
  EXPECT_TRUE(trace.Contains("script : hello from hello, pressed 1 times")) << trace.All();
  EXPECT_FALSE(trace.Contains(".cis(")) << trace.All();
  ResetGameOptions();
}

}  // namespace

}  // namespace guide_screen_test
