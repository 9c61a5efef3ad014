// The demo's first picture: started in a copy of data/ on the real platform, the
// game frame, with no first screen, draws the title picture and its spark strip; a
// second start reads the resource pack the first one wrote and converts nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/startup.h"
#include "foundation/system.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "graphics/dxt_convert.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "testing/device_fixture.h"
#include "testing/data_copy.h"

namespace demo_title_test {

namespace fs = std::filesystem;

namespace {

struct Seen {
  int frames = 0;
  int coloured = 0;  // sampled pixels (across the middle, clear of any bars) not black
  int samples = 0;
};
Seen g_seen;

// The frame with no first screen (the quick-launch name below builds none): the title
// picture stays, and the fade is cleared at once so the test need not wait for it.
class WatchedFrame : public cl_GameFrame {
 public:
  void Render() override {
    if (IsStarted()) SetFade(false, 0.0f);
    cl_GameFrame::Render();
    if (HasLoadingTasks() || ++g_seen.frames < 3) return;
    gpu::Device* device = grGetD3DDevice();
    gpu::Surface* target = nullptr;
    device->GetRenderTarget(0, &target);
    const uint32_t w = target->Width(), h = target->Height();
    g_seen.coloured = g_seen.samples = 0;
    for (uint32_t y = h * 3 / 8; y <= h * 5 / 8; y += h / 8)
      for (uint32_t x = w / 8; x < w; x += w / 8) {
        ++g_seen.samples;
        if (testdevice::ReadPixel(int(x), int(y), target).value_or(0) != 0) ++g_seen.coloured;
      }
    target->Release();
    base::cl_System::Get()->SetQuit(true);
  }
  static base::cl_Module* Create() { return new WatchedFrame(); }
};

app::StartupHooks Hooks() {
  app::StartupHooks h;
  h.createPlatform = &win32dx9::CreatePlatform;
  h.createApplication = &WatchedFrame::Create;
  h.registerGameOptions = &RegisterGameOptions;
  h.isDeveloperFlagOn = &IsGameDeveloperFlagOn;
  return h;
}

TEST(DemoTitle, FirstStartShowsThePictureAndTheSecondReadsThePack) {
  std::random_device rd;
  const fs::path root = fs::temp_directory_path() / ("quarvel_demo_" + std::to_string(rd()));
  fs::create_directories(root / "home");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::copy(std::string(QUARVEL_SOURCE_DIR) + "/data", root / "work", fs::copy_options::recursive);
  datacopy::DropCaches(root / "work");
  fs::remove(root / "work/packs/title.pak");
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  const fs::path old = fs::current_path();
  fs::current_path(root / "work");
  fs::create_directories(root / "home/Documents/Quarvel");
  std::ofstream(root / "home/Documents/Quarvel/dev_config.xml")
      << "<Dev Version=\"2\" Debug_KeysEnabled=\"1\" QuickLaunch=\"Nothing\"/>";

  g_seen = Seen();
  EXPECT_EQ(app::RunProgram(Hooks()), app::EXIT_NORMAL);
  EXPECT_GE(g_seen.frames, 3);
  ASSERT_GT(g_seen.samples, 0);
  EXPECT_EQ(g_seen.coloured, g_seen.samples);  // a picture, not a cleared window
  EXPECT_TRUE(fs::exists("packs/title.pak"));

  const unsigned conversions = gfx::GetConversionCount();
  g_seen = Seen();
  EXPECT_EQ(app::RunProgram(Hooks()), app::EXIT_NORMAL);
  EXPECT_EQ(gfx::GetConversionCount(), conversions);
  EXPECT_EQ(g_seen.coloured, g_seen.samples);

  fs::current_path(old);
  ResetGameOptions();
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace

}  // namespace demo_title_test
