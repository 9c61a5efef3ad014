/*
 * Takes the graphics device through start, loss, reset, frames and the settings dialog, and checks
 * the functions that build present parameters and judge shader profiles. The loop tests start the
 * platform in a window and let system->Run call back with the frame number, where the test
 * provokes a loss, looks at the state and ends the loop. TextureHolder counts the loss and reset
 * calls it receives, and HookLog writes one letter per device hook, so that the number and the
 * order of the calls can be compared afterwards.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "backend/settings_dialog.h"
#include "backend/window.h"
#include "platform/display_modes.h"
#include "platform/sound.h"
#include "platform/tests/platform_fixture.h"

namespace graphics_device_test {

namespace {

using namespace platformtest;
using win32dx9::cl_DX9GraphicsDevice;

TEST(PresentParams, MultisamplingRefreshRateAndWindowMode) {
  struct Case {
    bool windowed;
    float multisampling, refresh;
    int32_t levels;
    uint32_t quality, samples, rate;
  };
  // The quality is the truncated option, held below the number of levels: 8 with 4 levels gives
  // quality 3 and 16 samples, 1.9 with 2 levels gives quality 1 and 4 samples. A refresh rate
  // passes through only in full screen and only when it is not -1, as the 75 of the last row does.
  const Case cases[] = {
      {true, 0, 60, 4, 0, 0, 0},   // 0: none, even when the adapter has levels
      {true, 8, 60, 4, 3, 16, 0},  // clamped to the levels there are; windowed: desktop rate
      {true, 1, 60, 2, 1, 4, 0},   {true, 1.9f, 60, 2, 1, 4, 0},  // truncated
      {true, 2, 60, 0, 0, 0, 0},                                  // not supported
      {true, -1, 60, 2, 0, 0, 0},  {false, 0, -1, 2, 0, 0, 0},    // full screen: -1 asks for the default rate
      {false, 0, 75, 2, 0, 0, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multisampling);
    // No row expects 99, so a call that leaves the output unwritten fails even where the quality
    // should be 0.
    uint32_t quality = 99;
    const gpu::PresentParams p =
        win32dx9::BuildPresentParams(640, 480, c.windowed, c.multisampling, c.refresh, c.levels, &quality);
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 480u);
    EXPECT_EQ(p.windowed, c.windowed);
    EXPECT_TRUE(p.vsync);
    EXPECT_EQ(quality, c.quality);
    EXPECT_EQ(p.multisampleCount, c.samples);
    EXPECT_EQ(p.refreshRate, c.rate);
  }
}

TEST(PixelShaderProfile, FirstGenerationShadersAreRefused) {
  struct Case {
    const char* profile;
    bool ok;
    const char* error;
  };
  // The refusal quotes the profile as given, "ps_1" as well as "ps_1_4". An empty name and a null
  // one both count as having no pixel shaders, so the check must cope with null.
  const Case cases[] = {
      {"ps_3_0", true, ""},
      {"ps_2_0", true, ""},
      {"ps_2_a", true, ""},
      {"ps_", true, ""},  // too short to be a first-generation profile name
      {"ps_1", false, "Graphics adapter only supports pixel shader ps_1, but ps_2_X or higher is required."},
      {"ps_1_4", false,
       "Graphics adapter only supports pixel shader ps_1_4, but ps_2_X or higher is required."},
      {"", false, "Graphics adapter does not support pixel shaders."},
      {nullptr, false, "Graphics adapter does not support pixel shaders."},
  };
  for (const Case& c : cases) {
    base::String error;
    EXPECT_EQ(win32dx9::CheckPixelShaderProfile(c.profile, error), c.ok) << (c.profile ? c.profile : "null");
    EXPECT_STREQ(error.CStr(), c.error);
  }
}

// A holder of a Default-pool texture, as fonts and render targets are.
struct TextureHolder : win32dx9::i_ResetCriticalResource {
  // The texture is made at once, so a holder may be declared only after Start has brought up the
  // device.
  TextureHolder() { Create(); }
  ~TextureHolder() override {
    if (texture) texture->Release();
  }
  // Kept apart from the constructor because a fatal gtest assertion returns from its function and
  // cannot be used in a constructor. The reset handler needs the same step again.
  void Create() {
    ASSERT_EQ(grGetD3DDevice()->CreateTexture(8, 8, 1, gpu::kUsageRenderTarget, gpu::Format::A8R8G8B8,
                                              gpu::Pool::Default, &texture),
              gpu::Result::Ok);
  }
  void OnLostDevice() override {
    ++lost;
    // Direct3D 9 refuses a reset while Default-pool resources exist, so the texture has to go
    // here. Clearing the pointer keeps the destructor from releasing it a second time if no reset
    // follows.
    if (texture) texture->Release();
    texture = nullptr;
  }
  void OnResetDevice() override {
    ++reset;
    Create();
  }
  gpu::Texture* texture = nullptr;
  int lost = 0, reset = 0;
};

struct HookLog {
  // Static, so the hooks can append to it without capturing anything. It outlives a single test,
  // which is why Install empties it first.
  static inline std::string log;
  static void Install() {
    log.clear();
    win32dx9::DeviceHooks hooks;
    hooks.createBatches = [] { log += "C"; };
    hooks.releaseBatches = [] { log += "R"; };
    hooks.releaseMovieResources = [] { log += "M"; };
    hooks.cancelGuiDrag = [] { log += "G"; };
    win32dx9::SetDeviceHooks(hooks);
  }
};

using GraphicsDeviceTest = PlatformTest;

TEST_F(GraphicsDeviceTest, DeviceLossReleasesEveryResourceMutesAndRestoresAfterTheReset) {
  // The hooks have to be in place before Start, since starting the device already creates the
  // batches and logs the first "C".
  HookLog::Install();
  ASSERT_TRUE(Start(kWindowed640));
  EXPECT_EQ(HookLog::log, "C");
  HookLog::log.clear();
  ASSERT_EQ(Graphics()->GetState(), cl_DX9GraphicsDevice::READY);
  TextureHolder first, second;
  FakeClock::Install(0, 10);
  app->onUpdate = [this](int n) {
    // The loss is only simulated here; no hook runs during this update, and frame 2 is still
    // rendered. The release and the reset come with frame 3.
    if (n == 2) grGetD3DDevice()->SimulateDeviceLoss();
    if (n == 2) {
      EXPECT_EQ(HookLog::log, "");
    }
    if (n == 3) {
      EXPECT_FALSE(sfx::GetSoundSystem()->IsAudible());  // silent from the lost present on
    }
    if (n >= 5) system->SetQuit();
  };
  system->Run();
  // Frame 3 brought the device back and drew nothing.
  EXPECT_EQ(app->renderedFrames, (std::vector<int>{1, 2, 4, 5}));
  // Batches, movie resources and the GUI drag are let go in this order before the batches are
  // created again. A "C" any earlier would mean batches made on a device not yet reset.
  EXPECT_EQ(HookLog::log, "RMGC");
  EXPECT_TRUE(sfx::GetSoundSystem()->IsAudible());
  for (const TextureHolder* holder : {&first, &second}) {
    EXPECT_EQ(holder->lost, 1);
    EXPECT_EQ(holder->reset, 1);
    EXPECT_NE(holder->texture, nullptr);
  }
  EXPECT_EQ(Graphics()->GetState(), cl_DX9GraphicsDevice::READY);
  EXPECT_NE(Graphics()->GetBackBufferSurface(), nullptr);
  EXPECT_NE(Graphics()->GetDepthStencilSurface(), nullptr);
}

TEST_F(GraphicsDeviceTest, FailedResetIsRetriedWithoutReleasingAnythingTwice) {
  ASSERT_TRUE(Start(kWindowed640));
  TextureHolder holder;
  // A Default-pool texture nobody gives up: the reset is refused until it goes.
  gpu::Texture* blocker = nullptr;
  ASSERT_EQ(grGetD3DDevice()->CreateTexture(4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Default, &blocker),
            gpu::Result::Ok);
  FakeClock::Install(0, 10);
  // Updates go on while the device is lost, which is what lets frame 5 remove the blocker. The
  // update runs before that frame's reset attempt, so the state still reads LOST here.
  app->onUpdate = [&](int n) {
    if (n == 1) grGetD3DDevice()->SimulateDeviceLoss();
    if (n == 5) {
      EXPECT_EQ(Graphics()->GetState(), cl_DX9GraphicsDevice::LOST);
      blocker->Release();
      blocker = nullptr;
    }
    if (n >= 7) system->SetQuit();
  };
  system->Run();
  // Frames 2 to 4 failed to reset; frame 5 (the blocker gone) reset and drew nothing.
  EXPECT_EQ(app->renderedFrames, (std::vector<int>{1, 6, 7}));
  // Three resets failed and the fourth worked, yet the holder hears of one loss and one reset. A
  // repeated loss call for every attempt would show here as 4.
  EXPECT_EQ(holder.lost, 1);
  EXPECT_EQ(holder.reset, 1);
  EXPECT_EQ(Graphics()->GetState(), cl_DX9GraphicsDevice::READY);
}

TEST_F(GraphicsDeviceTest, FramesClearTheWindowAndDrawUnderTheRenderLock) {
  ASSERT_TRUE(Start(kWindowed640));
  FakeClock::Install(0, 10);
  QuitAfter(2);
  system->Run();
  uint32_t w = 0, h = 0;
  // The call without a buffer only asks for the size, which the pixel vector needs before the
  // second call can fill it.
  ASSERT_EQ(grGetD3DDevice()->ReadWindowPixels(nullptr, 0, &w, &h), gpu::Result::Ok);
  ASSERT_EQ(w, 160u);
  ASSERT_EQ(h, 120u);
  // The fill pattern is not black, so pixels the read leaves untouched fail the check below. The
  // mask there drops the alpha byte, which does not matter for the picture.
  std::vector<uint32_t> pixels(size_t(w) * h, 0x12345678u);
  ASSERT_EQ(grGetD3DDevice()->ReadWindowPixels(pixels.data(), int32_t(w * 4), &w, &h), gpu::Result::Ok);
  for (uint32_t p : pixels) ASSERT_EQ(p & 0x00FFFFFFu, 0u);  // cleared to black
  EXPECT_EQ(grGetD3DDevice()->GetRenderState(gpu::RenderState::ZEnable), 0u);
  EXPECT_EQ(grGetD3DDevice()->GetRenderState(gpu::RenderState::CullMode), uint32_t(gpu::Cull::None));
  EXPECT_EQ(grGetD3DDevice()->GetPresentParams().multisampleCount, 0u);
  EXPECT_TRUE(grGetD3DDevice()->GetPresentParams().vsync);
}

TEST_F(GraphicsDeviceTest, SettingsDialogAnswersWriteTheOptionsForTheNextStart) {
  struct Case {
    dialog::SettingsResult press;
    bool fullscreen;
    float autoConfig, fullscreenOption, width;
    bool saved;
  };
  ASSERT_TRUE(Start(std::string(kWindowed640)));
  // Adding two modes makes sure there is something to select whatever the machine's display
  // offers. Its own modes may sort before these, so the expected width is taken from the first
  // entry of the map.
  win32dx9::cl_DXSysInfoProvider::AddDisplayMode(1280, 720, 60);
  win32dx9::cl_DXSysInfoProvider::AddDisplayMode(1024, 768, 60);
  const auto& modes = base::GetGraphicsSettings().displayModes;
  const float firstWidth = float(modes.begin()->second.width);
  // The order of the rows matters, because the options carry over from one to the next. Exit comes
  // first, as it expects the starting width of 160 and no saved file. Autodetect stores the same
  // choice as Apply but also sets AutoConfig to 1, so that the next start picks a mode itself.
  const Case cases[] = {
      {dialog::SettingsResult::Exit, false, 0.0f, 0.0f, 160.0f, false},
      {dialog::SettingsResult::Apply, true, 0.0f, 1.0f, firstWidth, true},
      {dialog::SettingsResult::Autodetect, true, 1.0f, 1.0f, firstWidth, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.press));
    // A file left by the row before would hide a row that saves nothing.
    std::filesystem::remove(SavedConfig());
    dialog::SettingsScript script;
    script.frames = 2;
    script.press = c.press;
    script.fullscreen = c.fullscreen;
    script.select = 0;
    win32dx9::SetSettingsDialogScript(&script);
    {
      // A second device on a window that has one is an invalid call: the mode
      // cannot be had, and the player is asked for another.
      cl_DX9GraphicsDevice second;
      EXPECT_FALSE(second.Init());
      EXPECT_EQ(second.GetDevice(), nullptr);
    }
    // The scripted dialog must have been shown for exactly the two frames asked for.
    EXPECT_EQ(dialog::LastSettingsDialogFrames(), 2);
    EXPECT_EQ(base::cl_System::GetOption("AutoConfig"), c.autoConfig);
    EXPECT_EQ(base::cl_System::GetOption("Gfx/Fullscreen/"), c.fullscreenOption);
    EXPECT_EQ(base::cl_System::GetOption("Gfx/Width/"), c.width);
    EXPECT_EQ(std::filesystem::exists(SavedConfig()), c.saved);
  }
}

// Without an OpenGL 3.3 context the player is told the hardware will not do, in the
// error box, and the system is shut down. Runs in a fresh process whose OpenGL stops
// at 3.0.
TEST(GraphicsDeviceDeathTest, NoOpenGL33ContextShowsTheErrorBoxAndShutsDown) {
  // The threadsafe style runs the test program again for the child, so no OpenGL state from
  // earlier tests is carried into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child process, so its findings come back only through the exit code and
  // stderr. Code 7 means that Init failed, the platform is gone and no main window is left; the
  // printed text shows which message the box held.
  EXPECT_EXIT(
      {
        setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
        static std::string box;
        base::SetMessageBoxHook([](const char* caption, const char* text, bool) { box = text; });
        base::SetExitHook([](int) {});
        ahead::tRefPtr<base::cl_System> system(new base::cl_System());
        base::Variant::LoadXmlText(system->GetSettings(), Options(kWindowed640).c_str());
        system->SetPlatform(win32dx9::CreatePlatform());
        base::Variant settings;
        const bool ok = system->Init(settings);
        // The error box shut the system down: platform and devices are gone.
        const bool clean = !ok && system->GetPlatform() == nullptr && !gpu::HasMainWindow();
        std::fprintf(stderr, "box: %s\n", box.c_str());
        std::exit(clean ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "box: ErrorMsg_Incompatible_Hardware");
}

}  // namespace

}  // namespace graphics_device_test
