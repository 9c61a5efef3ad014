// End to end: the demo's gallery menu script builds its widgets from the demo's GUI
// archive through the real interpreter; clicks and keys pushed as SDL events drive it,
// and the frames read back match references drawn from the same pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/trace.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "gui/gui_picture_widgets.h"
#include "gui/gui_texture.h"
#include "gui/gui_texture_set.h"
#include "gui/gui_widget.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"
#include "script/compiler.h"
#include "script/context.h"
#include "script/stdlib.h"

namespace {

using ahead::GuiWidget;
using ahead::tRefPtr;

constexpr int kW = 640, kH = 360;  // the 1280 x 720 design at half size

std::string& Log() {
  static std::string log;
  return log;
}

std::string TakeLog() {
  std::string out;
  out.swap(Log());
  return out;
}

class Gallery : public platformtest::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_TRUE(
        Start("<AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"0\"/><Window Value=\"1\"/>"
              "<Width Value=\"640\"/><Height Value=\"360\"/><Multisampling Value=\"0\"/></Gfx>"));
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
    ahead::GuiMain& gui = ahead::GuiMain::Get();
    ASSERT_TRUE(gui.OpenArchive((folder / "gui.dat2").c_str(), "resources/gui"));
    ahead::RegisterPictureWidgets(gui);
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    TakeLog();
    context.Init(
        new CSS::Compiler, [](const char* text) { Log() += std::string(Log().empty() ? "" : "\n") + text; },
        nullptr);
    gui.RegisterScriptInterface(context);
    module = new ahead::GuiModule;
    ASSERT_NE(module->Create("GuiGallery", kW, kH, 1280, 720), nullptr);
    ASSERT_EQ(TakeLog(), "") << "the script builds without a word";
  }
  void TearDown() override {
    if (module) module->Shutdown();
    module.Reset();
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetOutputs(nullptr, nullptr);
    context.SetCompiler(nullptr);
    std::filesystem::current_path(m_cwd);
    PlatformTest::TearDown();
  }

  // Two platform frames carry the pushed events along the input path to the screen.
  void Deliver() {
    app->events.clear();
    system->SetQuit(false);
    const int until = app->updates + 2;
    app->onUpdate = [this, until](int n) {
      if (n >= until) system->SetQuit();
    };
    system->Run();
    for (const base::InputEvent& e : app->events) module->HandleEvent(e);
  }
  void Click(int x, int y) {
    platformtest::PushMotion(x, y, 1, 0);
    Deliver();
    platformtest::PushButton(SDL_BUTTON_LEFT, true, x, y);
    Deliver();
    platformtest::PushButton(SDL_BUTTON_LEFT, false, x, y);
    Deliver();
  }

  // Draws one frame with `draw` and reads it back.
  template <class F>
  std::vector<uint8_t> Frame(F draw) {
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 0);
    gpu::Device* device = grGetD3DDevice();
    EXPECT_TRUE(Graphics()->BeginFrame());
    grSet2DMode();
    device->Clear(0, nullptr, gpu::kClearTarget, 0xFF000000, 1.0f, 0);
    ahead::GuiMain::Get().SetGuiRenderStates();
    draw();
    gpu::Surface* s = nullptr;
    device->GetRenderTarget(0, &s);
    EXPECT_EQ(device->ReadPixels(s, nullptr, pixels.data(), kW * 4), gpu::Result::Ok);
    s->Release();
    Graphics()->EndFrame();
    return pixels;
  }
  std::vector<uint8_t> Screen() {
    return Frame([this] { module->Render(); });
  }
  // The reference: the backdrop, the panel and then the piece, all at half size.
  template <class F>
  std::vector<uint8_t> Reference(F piece) {
    return Frame([&] {
      ahead::GuiTextureSet backdrop, panel;
      backdrop.SetColour(0xFF182028);
      backdrop.Draw(0, 0, 1280, 720, 0.5f, 1.0f);
      EXPECT_TRUE(panel.Load("gallery/frame0.tga"));
      panel.Draw(30, 30, 560, 600, 0.5f, 1.0f);
      piece();
    });
  }
  // The largest channel difference inside a screen rectangle.
  static int Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0, int w,
                        int h) {
    int worst = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        for (int c = 0; c < 3; ++c) {
          const size_t i = (size_t(y) * kW + size_t(x)) * 4 + size_t(c);
          worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
    return worst;
  }
  static uint32_t Rgb(const std::vector<uint8_t>& p, int x, int y) {
    const uint8_t* q = &p[(size_t(y) * kW + size_t(x)) * 4];
    return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
  }
  GuiWidget* Named(const char* name) {
    tRefPtr<CSS::t_Named> query(new CSS::t_Named);
    query->GetOrCreateMember("name")->SetString(name);
    return module->GetFrame()->FindFirst(query.Get());
  }
  // A texture set drawn where the gallery puts it (design units).
  static void DrawSet(const char* name, float x, float y, float w, float h, float frame = 0.0f) {
    ahead::GuiTextureSet set;
    EXPECT_TRUE(set.Load(name)) << name;
    set.SetFrame(frame);
    set.Draw(x * 0.5f, y * 0.5f, w, h, 0.5f, 1.0f);
  }

  tRefPtr<ahead::GuiModule> module;
  std::filesystem::path m_cwd;
};

constexpr int kTolerance = 2;

TEST_F(Gallery, ClicksAndKeysDriveTheWidgetsAndFramesMatchTheirPieces) {
  module->Update(1.0f, 0.0f);
  std::vector<uint8_t> screen = Screen();
  // Every kind in its place: button, deactivated button, radio on, spinner, bar, arrow.
  std::vector<uint8_t> ref = Reference([] {
    DrawSet("gallery/btn.tga", 100, 100, 120, 36);
    DrawSet("gallery/btnDeactivated.tga", 100, 160, 120, 36);
    DrawSet("gallery/optOff.tga", 100, 220, 24, 24);
    DrawSet("gallery/optOn.tga", 140, 220, 24, 24);
    DrawSet("gallery/spin_S00.tga", 100, 280, 32, 32);
    DrawSet("gallery/btnDeactivated.tga", 160, 280, 120, 36);
  });
  struct Region {
    const char* label;
    int x, y, w, h;
  };
  const Region regions[] = {{"button", 50, 50, 60, 18},     {"deactivated", 50, 80, 60, 18},
                            {"radio off", 50, 110, 12, 12}, {"radio on", 70, 110, 12, 12},
                            {"spinner", 50, 140, 16, 16},   {"hover sprite", 80, 140, 60, 18}};
  for (const Region& r : regions)
    EXPECT_LE(Difference(screen, ref, r.x, r.y, r.w, r.h), kTolerance) << r.label;
  EXPECT_LE(Difference(screen, ref, 130, 50, 18, 18), kTolerance) << "the lamp is off";
  {
    // The bar a quarter full, the arrow level.
    std::vector<uint8_t> bar = Reference([] {
      tRefPtr<ahead::GuiTexture> full = ahead::GuiMain::Get().GetTexture("gallery/bar_full.tga");
      tRefPtr<ahead::GuiTexture> empty = ahead::GuiMain::Get().GetTexture("gallery/bar_empty.tga");
      ASSERT_TRUE(full && empty);
      full->DrawQuadUV(50, 240, 25, 8, 1.0f, 0, 0.25f, 0, 1);
      empty->DrawQuadUV(75, 240, 75, 8, 1.0f, 0.25f, 1, 0, 1);
      tRefPtr<ahead::GuiTexture> arrow = ahead::GuiMain::Get().GetTexture("gallery/arrow.tga");
      ASSERT_TRUE(arrow);
      arrow->DrawRotated(230, 150, 24, 8, 0.5f, 0.5f, 1.0f, 0.0f);
    });
    EXPECT_LE(Difference(screen, bar, 50, 240, 100, 8), kTolerance) << "bar";
    EXPECT_LE(Difference(screen, bar, 218, 146, 24, 8), kTolerance) << "arrow";
  }

  // The button lights the lamp; the first radio turns on (and shows its hover look).
  Click(80, 59);
  EXPECT_EQ(TakeLog(), "button button 1");
  Click(56, 116);
  EXPECT_EQ(TakeLog(), "radio radio1 1");
  module->Update(1.0f, 0.0f);
  screen = Screen();
  EXPECT_EQ(Rgb(screen, 139, 59), 0x40E040u) << "the lamp is on";
  ref = Reference([] { DrawSet("gallery/optOnHover.tga", 100, 220, 24, 24); });
  EXPECT_LE(Difference(screen, ref, 50, 110, 12, 12), kTolerance) << "radio on, hovered";
  EXPECT_EQ(static_cast<int>(Named("radio1")->GetFloatValue("radio", -1)), 1);

  // Pressing at the slider's right end fills the bar; the release reports the value.
  Click(149, 217);
  EXPECT_EQ(TakeLog(), "slider 1.000000");
  module->Update(1.0f, 0.0f);
  screen = Screen();
  ref = Reference([] { DrawSet("gallery/bar_full.tga", 100, 480, 200, 16); });
  EXPECT_LE(Difference(screen, ref, 50, 240, 100, 8), kTolerance) << "bar full";
  EXPECT_EQ(Named("slider")->GetFirstChild()->GetFloatValue("xpos", -1), 184.0f) << "knob at the end";

  // The left arrow key moves it back a quarter; the arrow turns a quarter in a second.
  platformtest::PushKey(SDL_SCANCODE_LEFT, true);
  Deliver();
  platformtest::PushKey(SDL_SCANCODE_LEFT, false);
  Deliver();
  EXPECT_EQ(TakeLog(), "key 203.000000");
  module->Update(1.0f, 1.0f);
  screen = Screen();
  EXPECT_FLOAT_EQ(Named("bar")->GetFloatValue("value", -1), 0.75f);
  ref = Reference([] {
    tRefPtr<ahead::GuiTexture> full = ahead::GuiMain::Get().GetTexture("gallery/bar_full.tga");
    tRefPtr<ahead::GuiTexture> empty = ahead::GuiMain::Get().GetTexture("gallery/bar_empty.tga");
    full->DrawQuadUV(50, 240, 75, 8, 1.0f, 0, 0.75f, 0, 1);
    empty->DrawQuadUV(125, 240, 25, 8, 1.0f, 0.75f, 1, 0, 1);
    tRefPtr<ahead::GuiTexture> arrow = ahead::GuiMain::Get().GetTexture("gallery/arrow.tga");
    arrow->DrawRotated(230, 150, 24, 8, 0.5f, 0.5f, 1.0f, 90.0f);
    DrawSet("gallery/spin_S00.tga", 100, 280, 32, 32, 2.0f);  // 10 frames a second, 4 frames
  });
  EXPECT_LE(Difference(screen, ref, 50, 240, 100, 8), kTolerance) << "bar three quarters";
  EXPECT_LE(Difference(screen, ref, 222, 138, 16, 24), kTolerance) << "arrow upright";
  EXPECT_LE(Difference(screen, ref, 50, 140, 16, 16), kTolerance) << "spinner frame 2";
}

}  // namespace
