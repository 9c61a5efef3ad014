// The developer settings and tuning values: reading rules per type, what a missing
// developer node or key leaves, and values that are not usable numbers.
#include "game/game_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/tests/trace_capture.h"
#include "foundation/variant.h"

namespace game_options_test {

namespace {

// A parse failure is only recorded, not fatal: the caller still gets the variant back, and its own
// expectations then run on whatever was loaded.
base::Variant Node(const std::string& xml) {
  base::Variant v;
  EXPECT_TRUE(base::Variant::LoadXmlText(v, xml.c_str()));
  return v;
}

// The options are globals, so they are reset on both sides of each test. Without the second reset,
// values set here would leak into other suites in the same process.
class GameOptions : public ::testing::Test {
 protected:
  void SetUp() override { ResetGameOptions(); }
  void TearDown() override { ResetGameOptions(); }
};

// The attributes are raw XML text, quotes included, pasted into a Dev element. The name becomes
// the test's suffix, so it must be unique and made of letters, digits and underscores.
struct FlagCase {
  const char* name;
  const char* attributes;
  bool keys, noSplash, particles, layerDrag;
};

class GameOptionFlags : public GameOptions, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(GameOptionFlags, FlagIsOnlyOneAndBoolIsNonZero) {
  const FlagCase& c = GetParam();
  base::Variant developer = Node(std::string("<Dev ") + c.attributes + "/>");
  RegisterGameOptions(nullptr, &developer);
  // Only this option demands exactly 1. With "2" it stays off, while NoSplash with "2" and the
  // particle option with "-3" are on.
  EXPECT_EQ(g_Debug_KeysEnabled, c.keys);
  EXPECT_EQ(g_NoSplash, c.noSplash);
  EXPECT_EQ(g_PARTICLESYSTEM_EditorMode, c.particles);
  // The one default here that is true, so it takes an explicit "0" to see it change.
  EXPECT_EQ(g_Editor_UseLayerDrag, c.layerDrag);
  // The lookup by name has to agree with the global after the same registration.
  EXPECT_EQ(IsGameDeveloperFlagOn("Debug_KeysEnabled"), c.keys);
  EXPECT_EQ(IsGameDeveloperFlagOn("NoSplash"), c.noSplash);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameOptionFlags,
    ::testing::Values(
        FlagCase{"one_is_on", "Debug_KeysEnabled=\"1\" NoSplash=\"1\" PARTICLESYSTEM_EditorMode=\"1\"", true,
                 true, true, true},
        FlagCase{"two_is_off_for_a_flag_on_for_a_bool",
                 "Debug_KeysEnabled=\"2\" NoSplash=\"2\" PARTICLESYSTEM_EditorMode=\"-3\"", false, true, true,
                 true},
        FlagCase{"true_is_not_a_number", "Debug_KeysEnabled=\"true\" NoSplash=\"true\"", false, false, false,
                 true},
        FlagCase{"zero_switches_a_default_off", "Editor_UseLayerDrag=\"0\"", false, false, false, false},
        FlagCase{"absent_keys_keep_defaults", "Other=\"1\"", false, false, false, true}),
    [](const ::testing::TestParamInfo<FlagCase>& i) { return std::string(i.param.name); });

TEST_F(GameOptions, AnglesAreDegreesInTheFileAndRadiansInUse) {
  base::Variant tweakables = Node("<Tweakables Movement_MaxRunAng=\"45\" Movement_MinRunDist=\"300.5\"/>");
  RegisterGameOptions(&tweakables, nullptr);
  // 45 degrees becomes about 0.785398. The tolerance absorbs float rounding of pi, while the
  // distance below is taken over unscaled.
  EXPECT_NEAR(g_Movement_MaxRunAng, float(M_PI / 4), 1e-6);
  EXPECT_FLOAT_EQ(g_Movement_MinRunDist, 300.5f);
  // Absent: the built-in values, already in radians.
  EXPECT_NEAR(g_Movement_SidestepMaxAng, float(M_PI / 8), 1e-6);
  EXPECT_FLOAT_EQ(g_Movement_PathCurveFactor, 1.5f);
}

TEST_F(GameOptions, DeveloperKeysNeedTheDeveloperNode) {
  // Both keys belong to the developer node, so finding them among the tweakables must have no
  // effect.
  base::Variant tweakables = Node("<Tweakables Debug_KeysEnabled=\"1\" QuickLaunch=\"Editor\"/>");
  RegisterGameOptions(&tweakables, nullptr);
  EXPECT_FALSE(g_Debug_KeysEnabled);
  EXPECT_TRUE(g_QuickLaunch.empty());

  base::Variant developer = Node(
      "<Dev QuickLaunch=\"MainMenu\" Debug_FPS_LogTime=\"30\" Debug_LocatorDisplayScale=\"2.5\" "
      "Debug_ScriptWarningLevel=\"1\"/>");
  // Registers again without a reset, passing the same tweakables, so "MainMenu" has to come from
  // the developer node and not "Editor".
  RegisterGameOptions(&tweakables, &developer);
  EXPECT_EQ(g_QuickLaunch, "MainMenu");
  EXPECT_EQ(g_Debug_FPS_LogTime, 30);
  EXPECT_EQ(g_Debug_ScriptWarningLevel, 1);
  EXPECT_FLOAT_EQ(g_Debug_LocatorDisplayScale, 2.5f);
  EXPECT_FALSE(g_Debug_KeysEnabled) << "the tweakables node is not the developer node";
  EXPECT_FALSE(IsGameDeveloperFlagOn("QuickLaunch")) << "strings are not flags";
  EXPECT_FALSE(IsGameDeveloperFlagOn(nullptr));
}

TEST_F(GameOptions, UnusableNumbersKeepTheBuiltInValueAndAreTraced) {
  struct Case {
    const char* key;
    const char* text;
  };
  // 1e40 is a valid double but exceeds the float maximum of about 3.4e38, and 99999999999 does not
  // fit in 32 bits. "12x" checks that a numeric prefix is not enough.
  const Case cases[] = {
      {"Movement_MinRunDist", "far"},       {"Movement_MinRunDist", "nan"}, {"Movement_MinRunDist", "inf"},
      {"Movement_MinRunDist", "1e40"},      {"Movement_MinRunDist", "12x"}, {"Movement_MaxRunAng", "-1e300"},
      {"Debug_FPS_LogTime", "99999999999"}, {"Debug_FPS_LogTime", "ten"},   {"Debug_FPS_LogTime", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    // The loop runs inside a single SetUp, so each case has to restore the defaults itself.
    ResetGameOptions();
    testutil::TraceCapture trace;
    base::Variant node = Node(std::string("<N ") + c.key + "=\"" + c.text + "\"/>");
    // One node plays both roles, which lets a single table mix tweakable and developer keys.
    RegisterGameOptions(&node, &node);
    EXPECT_FLOAT_EQ(g_Movement_MinRunDist, 250.0f);
    EXPECT_NEAR(g_Movement_MaxRunAng, float(M_PI / 2), 1e-6);
    EXPECT_EQ(g_Debug_FPS_LogTime, 10);
    EXPECT_TRUE(trace.Contains(c.key));
  }
}

TEST_F(GameOptions, NothingIsWrittenBackIntoTheNodes) {
  const char* xml = "<Tweakables Movement_MaxRunAng=\"45\" Junk=\"x\"/>";
  base::Variant tweakables = Node(xml);
  RegisterGameOptions(&tweakables, nullptr);
  base::String a;
  // Reads the raw text back: the conversion to radians must not replace "45", nor may the default
  // of an absent key be added.
  ASSERT_TRUE(tweakables.GetAttributeString("Movement_MaxRunAng", a));
  EXPECT_STREQ(a.CStr(), "45");
  EXPECT_FALSE(tweakables.FindAttribute("Movement_MinRunDist"));
}

}  // namespace

}  // namespace game_options_test
