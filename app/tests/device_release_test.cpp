// The "resources outlive the device" line means a leak: a picture held past the end on
// purpose is reported (a normal run reports none, see the pointer tests).
#include <gtest/gtest.h>

#include <string>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "gui/gui_main.h"
#include "gui/gui_texture.h"

namespace device_release_test {

namespace {

using demotest::SteppedFrame;

ahead::tRefPtr<ahead::GuiTexture> g_kept;

base::cl_Module* CreateKeeper() {
  auto* frame = new SteppedFrame;
  using F = SteppedFrame;
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); },
       [](F&) {
         g_kept = ahead::GuiMain::Get().GetTexture("menu/button.tga");
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  return frame;
}

TEST(DeviceRelease, APictureKeptPastTheEndIsReported) {
  demotest::DemoCopy demo;
  demo.WriteConfig(320, 180);
  std::filesystem::current_path(demo.work());
  std::string errors;
  {
    demotest::StderrCapture capture(demo.root / "stderr.txt");
    const demotest::FrameClock clock;
    EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateKeeper)), app::EXIT_NORMAL);
    errors = capture.Stop();
  }
  ASSERT_NE(g_kept.Get(), nullptr);
  g_kept = nullptr;
  EXPECT_NE(errors.find("gpu: 1 resources outlive the device"), std::string::npos) << errors;
  ResetGameOptions();
}

}  // namespace

}  // namespace device_release_test
