/*
 * Checks how display modes are scored, gathered and chosen, and how a first start writes the
 * chosen mode into the options. The plain tests call the scoring and collecting code directly;
 * those that fill the shared settings record of base::GetGraphicsSettings assign a fresh one
 * before and after, so that no modes leak from one test into the next. The fixture tests start the
 * platform from an option text and read back the live options, the device size and the saved
 * configuration.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/window.h"
#include "platform/display_modes.h"
#include "platform/tests/platform_fixture.h"

namespace display_modes_test {

namespace {

using namespace platformtest;
using win32dx9::cl_DXSysInfoProvider;

TEST(DisplayModes, ScoresFavourTheDesktopThen1280ThenWideModes) {
  struct Case {
    int32_t desktopW, desktopH, w, h, score;
  };
  // On a 1920 x 1080 desktop the exact size gives 1000, the same width with another height 800,
  // and 1280 x 720 gives 600. The desktop's width outranks the 1280 rule: 1280 x 960 on a 1280 x
  // 1024 desktop gives 800. 1366 x 768 is not exactly 16:9 but scores 300 like 1600 x 900. The
  // last row has no desktop and a height of zero and must simply give 0.
  const Case cases[] = {
      {1920, 1080, 1920, 1080, 1000}, {1920, 1080, 1920, 1200, 800}, {1920, 1080, 1280, 720, 600},
      {1920, 1080, 1600, 900, 300},   {1920, 1080, 1366, 768, 300},  {1920, 1080, 1440, 900, 200},
      {1920, 1080, 1024, 768, 0},     {1920, 1080, 1024, 576, 100},  {1280, 1024, 1280, 1024, 1000},
      {1280, 1024, 1280, 960, 800},   {1280, 1024, 1600, 900, 100},  {0, 0, 640, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win32dx9::ScoreDisplayMode(c.w, c.h, c.desktopW, c.desktopH), c.score)
        << c.w << "x" << c.h << " on " << c.desktopW << "x" << c.desktopH;
}

TEST(DisplayModes, OneEntryPerSizeGathersRefreshRatesAndTheBestIsTheFirstOfEquals) {
  base::GraphicsSettings& settings = base::GetGraphicsSettings();
  settings = base::GraphicsSettings();
  // With no modes gathered there is no best one, and callers have to expect null.
  EXPECT_EQ(win32dx9::BestDisplayMode(settings), nullptr);
  settings.desktopWidth = 1920;
  settings.desktopHeight = 1080;
  // The repeated 60 must neither add a second entry for the size nor a second rate.
  for (int32_t rate : {60, 75, 60}) cl_DXSysInfoProvider::AddDisplayMode(1280, 720, rate);
  cl_DXSysInfoProvider::AddDisplayMode(1600, 900, 60);  // 300
  cl_DXSysInfoProvider::AddDisplayMode(1366, 768, 60);  // 300, earlier in key order
  cl_DXSysInfoProvider::AddDisplayMode(1024, 768, 60);  // 0
  ASSERT_EQ(settings.displayModes.size(), 4u);
  const auto& hd = settings.displayModes.at({1280, 720});
  // Besides the two rates added, the entry holds -1, the value that asks for the default rate.
  EXPECT_EQ(hd.refreshRates, (std::set<int32_t>{-1, 60, 75}));
  EXPECT_EQ(hd.score, 600);
  const auto* best = win32dx9::BestDisplayMode(settings);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->width, 1280);
  // With the 600 entry gone, two modes of 300 are left. 1366 x 768 was added after 1600 x 900 but
  // comes first in the map, so the result must follow key order and not the order of adding.
  settings.displayModes.erase({1280, 720});
  best = win32dx9::BestDisplayMode(settings);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->width, 1366);
  settings = base::GraphicsSettings();
}

TEST(DisplayModes, CollectReadsTheDesktopAndEveryModeOfTheDisplay) {
  base::GraphicsSettings& settings = base::GetGraphicsSettings();
  settings = base::GraphicsSettings();
  cl_DXSysInfoProvider().Collect();
  int w = 0, h = 0, rate = 0;
  ASSERT_TRUE(gpu::GetDesktopMode(&w, &h, &rate));
  EXPECT_EQ(settings.desktopWidth, w);
  EXPECT_EQ(settings.desktopHeight, h);
  // A display can list one size several times with different rates, which still makes a single
  // entry. A mode with a zero width or height must not be entered at all.
  for (const gpu::DisplayMode& m : gpu::EnumDisplayModes())
    EXPECT_EQ(settings.displayModes.count({m.width, m.height}), m.width > 0 && m.height > 0 ? 1u : 0u);
  EXPECT_EQ(settings.multisampleQualityLevels, win32dx9::kMultisampleQualityLevels);
  settings = base::GraphicsSettings();
}

using AutoConfigTest = PlatformTest;

TEST_F(AutoConfigTest, FirstStartPicksTheBestModeAndSavesTheOptions) {
  // Each value checked below starts out different from what the automatic choice writes, so an
  // option that was left alone shows up as a failure: the refresh rate goes from 60 to -1, the
  // quality from 0 to 2 and AutoConfig from 1 to 0.
  ASSERT_TRUE(
      Start("<AutoConfig Value=\"1\"/><Gfx><Window Value=\"1\"/><Width Value=\"160\"/>"
            "<Height Value=\"120\"/><RefreshRate Value=\"60\"/><GfxQuality Value=\"0\"/>"
            "<Multisampling Value=\"0\"/></Gfx>"));
  const base::GraphicsSettings& settings = base::GetGraphicsSettings();
  // Where the display offers no mode to choose from, the desktop's own size is expected instead.
  int32_t w = settings.desktopWidth, h = settings.desktopHeight;
  if (const auto* best = win32dx9::BestDisplayMode(settings)) {
    w = best->width;
    h = best->height;
  }
  EXPECT_EQ(base::cl_System::GetOption("Gfx/Width/"), float(w));
  EXPECT_EQ(base::cl_System::GetOption("Gfx/Height/"), float(h));
  EXPECT_EQ(base::cl_System::GetOption("Gfx/RefreshRate/"), -1.0f);
  EXPECT_EQ(base::cl_System::GetOption("Gfx/GfxQuality/"), 2.0f);
  EXPECT_EQ(base::cl_System::GetOption("AutoConfig"), 0.0f);
  EXPECT_EQ(Graphics()->GetWidth(), w);
  EXPECT_EQ(Graphics()->GetHeight(), h);
  // The captioned window of the desktop's size is fitted into the desktop with room for
  // its frame, keeping its shape; the picture is drawn at the mode's size and scaled.
  int cw = 0, ch = 0;
  gpu::GetClientSize(&cw, &ch);
  EXPECT_LT(cw, w);
  EXPECT_LT(ch, h);
  EXPECT_NEAR(double(cw) / ch, double(w) / h, 0.01);

  base::Variant saved;
  // The file is read back from disk, since the live options checked above would look right even if
  // nothing had been saved.
  ASSERT_TRUE(base::Variant::LoadXml(saved, SavedConfig().c_str()));
  float value = -1;
  ASSERT_TRUE(base::Variant::Path(&saved, "Options/AutoConfig", false)->GetAttributeFloat("Value", value));
  EXPECT_EQ(value, 0.0f);
  ASSERT_TRUE(base::Variant::Path(&saved, "Options/Gfx/Width", false)->GetAttributeFloat("Value", value));
  EXPECT_EQ(value, float(w));
}

TEST_F(AutoConfigTest, WithAutoConfigOffNothingChangesOrIsSaved) {
  ASSERT_TRUE(
      Start("<AutoConfig Value=\"0\"/><Gfx><Window Value=\"1\"/><Width Value=\"160\"/>"
            "<Height Value=\"120\"/><RefreshRate Value=\"60\"/><GfxQuality Value=\"0\"/></Gfx>"));
  // The trailing checks cover both sides: options and device keep the given values, and no
  // configuration file appears.
  EXPECT_EQ(base::cl_System::GetOption("Gfx/Width/"), 160.0f);
  EXPECT_EQ(base::cl_System::GetOption("Gfx/RefreshRate/"), 60.0f);
  EXPECT_EQ(base::cl_System::GetOption("Gfx/GfxQuality/"), 0.0f);
  EXPECT_EQ(Graphics()->GetWidth(), 160);
  EXPECT_FALSE(std::filesystem::exists(SavedConfig()));
}

}  // namespace

}  // namespace display_modes_test
