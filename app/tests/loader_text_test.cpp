// The game frame's loading screen on the demo content, drawn for real on the headless
// device: the "system" font loads, becomes current, and with no first screen the
// progress and the centred greeting appear.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "game/game_frame.h"
#include "game/virtual_screen.h"
#include "graphics/freetype_font.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"
#include "testing/device_fixture.h"

namespace loader_text_test {

namespace {

class LoaderText : public testdevice::WindowTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
    ASSERT_NO_FATAL_FAILURE(StartWindow(640, 480, false));
  }
  void TearDown() override {
    base::tResourceType<gfx::cl_FreetypeFont>::GetCache().clear();
    WindowTest::TearDown();
    std::filesystem::current_path(oldCwd);
  }
  std::filesystem::path oldCwd;
};

TEST_F(LoaderText, ShowsProgressAndACentredGreetingInTheSystemFont) {
  cl_GameFrame::Config config;
  config.ticks = [] { return 0u; };
  ahead::tRefPtr<cl_GameFrame> frame(new cl_GameFrame(config));
  gpu::Device* device = grGetD3DDevice();
  ASSERT_NE(device, nullptr);
  const int w = int(Graphics()->GetWidth()), h = int(Graphics()->GetHeight());
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 20 && frame->HasLoadingTasks(); ++i) frame->Update(1.0f, 0.016f);
  ASSERT_FALSE(frame->HasLoadingTasks());
  // No first screen and no fade: what shows when the menus cannot be built.
  frame->PopAllStates();
  frame->SetFade(false, 0.0f);

  ASSERT_TRUE(Graphics()->BeginFrame());
  grSet2DMode();
  device->Clear(0, nullptr, gpu::kClearTarget, 0xFF000000, 1.0f, 0);
  frame->Render();
  ASSERT_TRUE(testdevice::ReadBgra(pixels, w, h));
  Graphics()->EndFrame();

  gfx::cl_FreetypeFont* font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system");
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->HasFace());
  EXPECT_EQ(font->GetSize(), 14);
  EXPECT_EQ(gfx::cl_Font::GetCurrent(), font);

  // Ink rows and columns: the progress line at the top left, the greeting in the
  // middle, centred.
  auto ink = [&](int x, int y) {
    const uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return p[0] > 60 || p[1] > 60 || p[2] > 60;
  };
  int progress = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 120; ++x) progress += ink(x, y);
  EXPECT_GT(progress, 50);
  int x0 = w, x1 = -1, rows = 0;
  for (int y = h / 4; y < h * 3 / 4; ++y) {
    bool any = false;
    for (int x = 0; x < w; ++x)
      if (ink(x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        any = true;
      }
    rows += any;
  }
  EXPECT_GT(rows, 3 * 10);  // several wrapped lines
  ASSERT_GE(x1, x0);
  EXPECT_NEAR((x0 + x1) / 2, w / 2, 8);
}

// The fade's black overlay over the whole screen, with alpha = value x 255; and the
// virtual screen sized from the render target rather than the system's numbers.
TEST_F(LoaderText, FadeDarkensByItsValueAndTheScreenIsTheRenderTarget) {
  cl_GameFrame::Config config;
  config.ticks = [] { return 0u; };
  ahead::tRefPtr<cl_GameFrame> frame(new cl_GameFrame(config));
  for (int i = 0; i < 20 && frame->HasLoadingTasks(); ++i) frame->Update(1.0f, 0.016f);
  ASSERT_FALSE(frame->HasLoadingTasks());
  frame->PopAllStates();
  gpu::Device* device = grGetD3DDevice();
  const int w = int(Graphics()->GetWidth()), h = int(Graphics()->GetHeight());

  const ScreenSize screen = GetScreenSize();
  EXPECT_FLOAT_EQ(screen.width, float(w));
  EXPECT_FLOAT_EQ(screen.height, float(h));
  base::cl_System::SetScreenSize(w / 2, 0);  // the target wins while it has a size
  EXPECT_FLOAT_EQ(GetScreenSize().width, float(w));
  base::cl_System::SetScreenSize(w, h);

  auto centre = [&](float fade) {
    frame->GetFade().state = fade > 0.0f ? ScreenFade::DARKENING : ScreenFade::CLEAR;
    frame->GetFade().value = fade;
    EXPECT_TRUE(Graphics()->BeginFrame());
    grSet2DMode();
    device->Clear(0, nullptr, gpu::kClearTarget, 0xFFFFFFFF, 1.0f, 0);
    frame->Render();
    const uint32_t px = testdevice::ReadPixel(w / 2, h * 7 / 8).value_or(0);
    Graphics()->EndFrame();
    return px;
  };
  const uint32_t clear = centre(0.0f), half = centre(0.5f), black = centre(1.0f);
  const uint32_t alpha = uint32_t(0.5f * 255.0f);
  for (int shift : {0, 8, 16}) {
    const int c = int((clear >> shift) & 0xFF), faded = int((half >> shift) & 0xFF);
    EXPECT_NEAR(faded, c * int(255 - alpha) / 255, 3) << "channel at bit " << shift;
    EXPECT_EQ((black >> shift) & 0xFF, 0u);
  }
  EXPECT_NE(clear & 0xFFFFFF, 0u);
}

}  // namespace

}  // namespace loader_text_test
