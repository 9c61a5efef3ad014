// The virtual screen: the uniform scale and the centred rectangle of the reference
// screen, and the screen size taken from the system without a render target.
#include "game/virtual_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/system.h"

namespace virtual_screen_test {

namespace {

// One row of the table. The rectangle is in pixels of the given screen, not in units of the 1280 x
// 720 reference.
struct Case {
  const char* name;
  ScreenSize screen;
  float scale;
  ScreenRect rect;
};

class VirtualScreenTable : public ::testing::TestWithParam<Case> {};

// The screen size is passed in, so this test needs neither a graphics device nor a system object.
TEST_P(VirtualScreenTable, ScaleAndRectangle) {
  const Case& c = GetParam();
  EXPECT_FLOAT_EQ(GetVirtualScreenScale(c.screen), c.scale);
  const ScreenRect r = GetScreenToVirtualScale(c.screen);
  EXPECT_FLOAT_EQ(r.left, c.rect.left);
  EXPECT_FLOAT_EQ(r.top, c.rect.top);
  EXPECT_FLOAT_EQ(r.right, c.rect.right);
  EXPECT_FLOAT_EQ(r.bottom, c.rect.bottom);
}

// The smaller of width / 1280 and height / 720 is the scale. For five_by_four that is min(1.0,
// 1.42) = 1.0, which leaves 1024 - 720 = 304 rows, 152 above and 152 below. For
// small_four_by_three it is min(0.5, 0.67) = 0.5, a 640 x 360 picture with 60 rows above and
// below.
INSTANTIATE_TEST_SUITE_P(Table, VirtualScreenTable,
                         ::testing::Values(Case{"full_hd", {1920, 1080}, 1.5f, {0, 0, 1920, 1080}},
                                           Case{"five_by_four", {1280, 1024}, 1.0f, {0, 152, 1280, 872}},
                                           Case{"wide", {1680, 720}, 1.0f, {200, 0, 1480, 720}},
                                           Case{"reference", {1280, 720}, 1.0f, {0, 0, 1280, 720}},
                                           Case{"small_four_by_three", {640, 480}, 0.5f, {0, 60, 640, 420}}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(VirtualScreen, ReferenceValuesAndAspect) {
  EXPECT_FLOAT_EQ(GetReferenceResolution().width, 1280.0f);
  EXPECT_FLOAT_EQ(GetReferenceResolution().height, 720.0f);
  EXPECT_FLOAT_EQ(GetReferenceAspect(), 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(GetScreenAspectRatio(ScreenSize{1024, 768}), 4.0f / 3.0f);
  // A screen without height has the reference aspect, not a division by zero.
  EXPECT_FLOAT_EQ(GetScreenAspectRatio(ScreenSize{1024, 0}), GetReferenceAspect());
}

TEST(VirtualScreen, WithoutARenderTargetTheSystemsScreenSizeCounts) {
  // Held until the test ends, so a system object exists while the static screen size is set and
  // read.
  ahead::tRefPtr<base::cl_System> system(new base::cl_System());
  base::cl_System::SetScreenSize(1600, 900);
  const ScreenSize size = GetScreenSize();
  EXPECT_FLOAT_EQ(size.width, 1600.0f);
  EXPECT_FLOAT_EQ(size.height, 900.0f);
  // 1600 / 1280 and 900 / 720 are both 1.25, so there are no bars at this size.
  EXPECT_FLOAT_EQ(GetVirtualScreenScale(), 1.25f);
  EXPECT_FLOAT_EQ(GetScreenAspectRatio(), 16.0f / 9.0f);
  // The system's size is handed on even with a zero side, so the height of 0 reaches the aspect
  // function and its special case.
  base::cl_System::SetScreenSize(800, 0);
  EXPECT_FLOAT_EQ(GetScreenAspectRatio(), GetReferenceAspect());
}

}  // namespace

}  // namespace virtual_screen_test
