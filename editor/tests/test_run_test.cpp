// The scene editor's test run: start and end with the edited scene kept alive, the
// keys of the run, its tuning menu, and every tuning mode's step and overlay.

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "editor/test_run.h"
#include "editor/test_run_menu.h"
#include "editor/tests/editor_fixture.h"
#include "game/scene_layer_kinds.h"
#include "graphics/dynamic_light.h"
#include "platform/render_state.h"

namespace test_run_test {

namespace {

using base::InputEvent;
using editortest::EditorTest;

// The key probe is a plain function pointer and cannot carry a fixture with it, so the held keys
// live in a static set. SetUp and TearDown both empty it, or one test's keys would be held in the
// next.
std::set<int32_t>& Held() {
  static std::set<int32_t> held;
  return held;
}
bool HeldProbe(int32_t key) { return Held().count(key) != 0; }

// The pointer's place is the same each time; the tuning steps are driven by dx and dy.
InputEvent MoveBy(int dx, int dy) {
  InputEvent e = toolkittest::Move(400, 300);
  e.dx = int16_t(dx);
  e.dy = int16_t(dy);
  return e;
}

class TestRunTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Held().clear();
    cl_TestRun::SetKeyProbe(&HeldProbe);
    // The light settings, the stage display, the fog and the clamp size are shared by the whole
    // process. They are put to known values here so that the order of the tests does not matter.
    gfx::GetDynamicLightSettings() = gfx::DynamicLightSettings();
    GetStageDisplay().debugOverlay = false;
    panel = OpenSceneEditor();
    ASSERT_NE(panel, nullptr);
    scene = editor->GetScene();
    // The tuning table starts from these numbers: a fog height of 175 and weight of 1, and on the
    // next line a clamp height of 0 and width of 10000. Changing them changes the expected texts.
    grSetGroundFog(175.0f, 1.0f);
    grSetClampLightSize(0.0f, 10000.0f);
  }
  void TearDown() override {
    // Takes the test's probe out again, so that later tests do not read their keys from the set
    // above.
    cl_TestRun::SetKeyProbe(nullptr);
    Held().clear();
    // A fault that was injected but not used up would otherwise strike the next test that saves.
    sys::ClearAtomicFaults();
    EditorTest::TearDown();
  }
  // What the scene editor's "Test" does.
  cl_TestRun* Start() {
    // The panel is hidden, not closed, because the run returns to it and shows it again on Escape.
    panel->Show(false);
    cl_TestRun* run = CreateTestRun(panel);
    root->AddModal(run);
    return run;
  }
  // Events go in at the root, as real input does, and reach the run because it is the modal
  // window.
  bool Send(const InputEvent& e) { return root->HandleEvent(e); }
  // The description's element at a path ("" the root), null when missing.
  base::Variant* At(const char* path) {
    return *path ? base::Variant::Path(&scene->description, path, false) : &scene->description;
  }
  // An attribute's text ("-" when absent).
  std::string Text(const char* path, const char* name) {
    base::Variant* e = At(path);
    base::String s;
    return e && e->GetAttributeString(name, s) ? std::string(s.CStr()) : "-";
  }
  // Removes every child of the same name before appending, so that a lookup by path cannot find an
  // older one. A failed ASSERT in here leaves this helper but not the test that called it.
  void Replace(const char* xml) {
    base::Variant child;
    ASSERT_TRUE(base::Variant::LoadXmlText(child, xml));
    scene->description.RemoveChildrenNamed(child.GetName());
    scene->description.Append(child);
  }

  cl_SceneEditorPanel* panel = nullptr;
  cl_Scene* scene = nullptr;
};

TEST_F(TestRunTest, ARunBorrowsTheSceneGoesOnWithoutAFigureAndEscapeWithoutChangesWritesNothing) {
  const std::string before = Project();
  cl_TestRun* run = Start();
  EXPECT_FALSE(editor->sceneRunning);
  // The stage works on the very scene being edited, not on a copy. Ending the run must therefore
  // not delete it, which the checks after Escape confirm.
  EXPECT_EQ(run->GetStage().scene, scene);
  // The fixture has no actors: one line from the stage names the actor, one from us.
  EXPECT_NE(Traces().find("Actor 'male' not found"), std::string::npos);
  EXPECT_EQ(run->GetCharacter(), nullptr);
  // Both mouse buttons, an update and a frame are tried without a character, since the run has to
  // cope with the null returned above.
  Send(toolkittest::Down(400, 300));
  Send(toolkittest::Mouse(InputEvent::BUTTON_DOWN, 400, 300, 1));
  run->Update(0.02f);
  Frame();
  EXPECT_TRUE(Send(toolkittest::Key(editor::kKeyEscape)));
  // The panel is visible as soon as Escape is handled, while the run itself goes with the next
  // frame.
  EXPECT_TRUE(panel->HasFlag(base::cl_Window::HIDDEN) == false);
  Frame();  // the root deletes the run
  EXPECT_EQ(root->FindChildByLabel("TestRun"), nullptr);
  EXPECT_TRUE(editor->sceneRunning);
  ASSERT_EQ(editor->GetScene(), scene);  // alive under AddressSanitizer
  EXPECT_EQ(scene->label.CStr(), std::string("s"));
  EXPECT_EQ(Project(), before);
}

TEST_F(TestRunTest, ExposureKeysWriteLightsCreatingItAndEscapeSavesThroughTheAtomicWriter) {
  // With the element gone, the exposure step has to create it before it can write.
  scene->description.RemoveChildrenNamed("Lights");
  cl_TestRun* run = Start();
  Held() = {editor::kKeyE};
  run->Update(0.0f);  // E alone: rewritten, unchanged, counted as a change
  EXPECT_TRUE(run->IsSceneChanged());
  EXPECT_EQ(Text("Lights", "exposure"), "1");
  Held() = {editor::kKeyE, editor::kKeyUp};
  run->Update(0.0f);
  // Up divides the exposure by 0.99, so 1 becomes about 1.0101. The update is given no time at
  // all, which shows that the step is taken per update and not scaled by elapsed time.
  EXPECT_FLOAT_EQ(scene->exposure, 1.0f / 0.99f);
  Held() = {editor::kKeyE, editor::kKeyDown};
  for (int i = 0; i < 3; ++i) run->Update(0.0f);
  Held().clear();
  const float tuned = scene->exposure;

  // A failed save is said, keeps the old file and the tuned value in the scene.
  const std::string before = Project();
  // The atomic writer puts the new contents in place by a rename as its last step. With the rename
  // failing, the old file must be left exactly as it was.
  sys::InjectAtomicFault(sys::AtomicStep::Rename, 1, 0, true);
  Send(toolkittest::Key(editor::kKeyEscape));
  EXPECT_EQ(Project(), before);
  EXPECT_FALSE(editor->GetSaveError().empty());
  // The tuned value is not rolled back with the failed save. It is the only copy left, and the
  // next run relies on it.
  EXPECT_FLOAT_EQ(scene->exposure, tuned);
  sys::ClearAtomicFaults();
  Frame();

  // The next run's Escape writes what the failed one could not.
  run = Start();
  Held() = {editor::kKeyE};
  // Tuning has to count as a change in this run too, or Escape would write nothing. E alone does
  // that without altering the value.
  run->Update(0.0f);
  Held().clear();
  Send(toolkittest::Key(editor::kKeyEscape));
  base::Variant saved = ReadTree("Scenes/s/ProjectFile.xml");
  float exposure = 0.0f;
  ASSERT_NE(saved.FindChild("Lights"), nullptr);
  EXPECT_TRUE(saved.FindChild("Lights")->GetAttributeFloat("exposure", exposure));
  // The number read back is the one tuned in the first run, so it survived both the failed save
  // and the end of that run.
  EXPECT_FLOAT_EQ(exposure, tuned);
  EXPECT_TRUE(editor->GetSaveError().empty());
}

TEST_F(TestRunTest, F2FlipsOnReleaseToggleKeysGoToTheEditorAndTabOpensOneMenuAtThePointer) {
  cl_TestRun* run = Start();
  Send(toolkittest::Key(editor::kKeyF2, 0, true));
  // The press alone must do nothing; the flip belongs to the release.
  EXPECT_FALSE(GetStageDisplay().debugOverlay);
  Send(toolkittest::Key(editor::kKeyF2, 0, false));
  EXPECT_TRUE(GetStageDisplay().debugOverlay);
  Frame();  // the overlay draws
  Send(toolkittest::Key(editor::kKeyF2, 0, true));
  Send(toolkittest::Key(editor::kKeyF2, 0, false));
  EXPECT_FALSE(GetStageDisplay().debugOverlay);

  // A display toggle is the editor's and reaches no tuning step.
  run->SetMode(15);
  EXPECT_TRUE(Send(toolkittest::Key(0x23)));
  // In mode 15 any event that reaches the tuning step sets viewMode to 1, as the technique test
  // below shows. The 0 here proves that the key stopped at the editor.
  EXPECT_EQ(gfx::GetDynamicLightSettings().viewMode, 0);
  run->SetMode(0);

  InputEvent tab = toolkittest::Key(editor::kKeyTab);
  tab.x = 300, tab.y = 200;
  Send(tab);
  ASSERT_EQ(run->GetChildCount(), 1);
  base::cl_Window* menu = run->GetChild(0);
  EXPECT_EQ(menu->m_x, 300.0f);
  EXPECT_EQ(menu->m_y, 200.0f);
  Send(toolkittest::Key(editor::kKeyTab, 0, false));
  Send(tab);
  // The second Tab finds a menu already open and must not stack another on top of it.
  EXPECT_EQ(run->GetChildCount(), 1);
  // A key leaves it open; a press outside closes it.
  Send(toolkittest::Key(0x10));
  Frame();
  EXPECT_EQ(run->GetChildCount(), 1);
  Send(toolkittest::Down(1200, 700));
  Frame();
  // The count is read after a frame, because a closed menu is a child of the run until then.
  EXPECT_EQ(run->GetChildCount(), 0);
  tab.x = 50;
  Send(tab);
  ASSERT_EQ(run->GetChildCount(), 1);
  // The new menu opens at the new pointer place, so the position is not remembered from the first
  // one.
  EXPECT_EQ(run->GetChild(0)->m_x, 50.0f);
}

TEST_F(TestRunTest, TheMenuHoldsTheEighteenModesAndItsButtonsChooseByExactLabel) {
  cl_TestRun* run = Start();
  // The menu is built directly instead of through Tab, so its loading and its buttons can be
  // checked without any pointer events.
  auto* menu = new cl_TestRunMenu(run);
  run->AddChild(menu);
  ASSERT_TRUE(menu->ReadAttributes(base::PackedTree::Node()));
  for (int mode = 1; mode <= editor::kTuningModes; ++mode)
    EXPECT_NE(menu->FindByName(editor::TuningModeLabel(mode)), nullptr) << editor::TuningModeLabel(mode);
  // One past the last mode gives null, so callers can ask for a label without checking the number
  // first.
  EXPECT_EQ(editor::TuningModeLabel(19), nullptr);

  EXPECT_TRUE(Button(menu, "fog"));
  // "fog" differs from the label "Fog" by case alone. The event is still taken, but no mode is
  // chosen.
  EXPECT_EQ(run->GetMode(), 0);
  EXPECT_TRUE(Button(menu, "Clamped Light"));
  EXPECT_EQ(run->GetMode(), 2);
  base::Variant other;
  other.SetElement("SelectionChanged");
  other.Attribute("ctrl_label")->SetString("Fog");
  EXPECT_TRUE(menu->OnEvent(other));
  // An event of another kind is swallowed, and a valid label inside it changes nothing.
  EXPECT_EQ(run->GetMode(), 2);
  float* d = gfx::GetDynamicLightSettings().debugDirection;
  for (int i = 0; i < 2; ++i) {
    // The direction is spoiled before each choice, so the checks show that choosing this mode
    // resets it every time, even when the mode was already active.
    d[0] = 0.0f, d[1] = -1.0f;
    Button(menu, "DynLghtShaderLghtNrml");
    EXPECT_EQ(run->GetMode(), 17);
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_EQ(d[1], 0.0f);
  }
}

// ---- tuning steps ----------------------------------------------------------------------

struct StepCase {
  const char* name;
  int mode;
  const char* element;  // replaces the root's element of that name ("" none, "-Name" removes)
  // Held from after the run has started until the move has been checked.
  std::set<int32_t> keys;
  int dx, dy;
  // Whether the scene has its water effect set up. The water modes do nothing without it, even if
  // the description has the element.
  bool water;
  // Expected texts afterwards, "-" for absent: path|attribute|text.
  std::vector<std::array<const char*, 3>> expect;
  // True when a step wrote something, even if the text came out the same. The case where a colour
  // move of 1 leaves 10 at 10 still counts as a change and is saved.
  bool changed;
};

constexpr int32_t C = editor::kKeyLeftCtrl, S = editor::kKeyRightShift;

// Each row is one mouse move. Fog height: 175 with dy -10 gives 176, as a tenth of the upward
// movement is added, and dy 5000 would give -325 and is held at 0. Fog weight: dx 100 takes a
// thousandth each, 1 to 0.9. Clamp width: a move of -10 from 10000 ends at 500, since tuning the
// width clamps it, while tuning the height leaves the 10000 alone. Ctrl picks one value and Shift
// the other, so "-" marks the partner that must stay unwritten.
const StepCase kSteps[] = {
    {"FogRisesWithAnUpwardMove",
     1,
     "",
     {C},
     5,
     -10,
     false,
     {{"", "GroundFogHeight", "176"}, {"", "GroundFogWeight", "-"}},
     true},
    {"FogNeverBelowZero", 1, "", {C}, 0, 5000, false, {{"", "GroundFogHeight", "0"}}, true},
    {"FogWeightOnShiftAndX",
     1,
     "",
     {S},
     100,
     0,
     false,
     {{"", "GroundFogWeight", "0.9"}, {"", "GroundFogHeight", "-"}},
     true},
    {"MoveWithoutCtrlOrShiftChangesNothing", 1, "", {}, 0, -10, false, {{"", "GroundFogHeight", "-"}}, false},
    {"ClampHeightKeepsAStoredWideWidth",
     2,
     "",
     {C},
     0,
     -10,
     false,
     {{"", "ClampLightHeight", "1"}, {"", "ClampLightWidth", "-"}},
     true},
    {"ClampWidthOnShiftIsClamped", 2, "", {S}, -10, 0, false, {{"", "ClampLightWidth", "500"}}, true},
    {"RainWithoutItsElementDoesNothing",
     3,
     "",
     {C, S},
     10,
     10,
     false,
     {{"Rain/RainLayer", "intensity", "-"}},
     false},
    {"RainIntensityOnCtrl",
     3,
     "<Rain><RainLayer intensity=\"100\" speed=\"99\"/></Rain>",
     {C},
     0,
     -10,
     false,
     {{"Rain/RainLayer", "intensity", "101"}, {"Rain/RainLayer", "speed", "99"}},
     true},
    {"SplashWithoutRainDoesNothing", 4, "", {C}, 0, -10, false, {}, false},
    {"SplashSpeedCreatedClamped",
     4,
     "<Rain><RainLayer/></Rain>",
     {S},
     0,
     0,
     false,
     {{"Rain/RainLayer", "splashspeed", "8"}, {"Rain/RainLayer", "splashfactor", "-"}},
     true},
    {"WaterWithoutTheEffectDoesNothing",
     5,
     "",
     {C, S},
     10,
     10,
     false,
     {{"SpecialFX/Water", "ScaleFactor1", "-"}},
     false},
    {"WaterScaleCreatesWaterOnTheHeldKey",
     5,
     "",
     {C},
     -50,
     0,
     true,
     {{"SpecialFX/Water", "ScaleFactor1", "2"}, {"SpecialFX/Water", "ScaleFactor2", "-"}},
     true},
    {"WaterNonFiniteReadsAsDefault",
     6,
     "<SpecialFX><Water ScrollX=\"nan\"/></SpecialFX>",
     {C},
     100,
     0,
     true,
     {{"SpecialFX/Water", "ScrollX", "0.3"}},
     true},
    {"WaterWithoutSpecialFxWritesNothing", 7, "-SpecialFX", {C}, 10, 0, true, {}, false},
    {"ColourNeedsALetter", 8, "", {C}, 3, 0, true, {{"SpecialFX/Water", "BckgColorRed", "-"}}, false},
    {"ColourThreeAddsOne",
     8,
     "<SpecialFX><Water BckgColorRed=\"10\" BckgColorGreen=\"10\"/></SpecialFX>",
     {C, editor::kKeyR, editor::kKeyG},
     3,
     0,
     true,
     {{"SpecialFX/Water", "BckgColorRed", "11"},
      {"SpecialFX/Water", "BckgColorGreen", "11"},
      {"SpecialFX/Water", "BckgColorBlue", "-"}},
     true},
    {"ColourMinusThreeTakesOne",
     8,
     "<SpecialFX><Water BckgColorRed=\"10\"/></SpecialFX>",
     {C, editor::kKeyR},
     -3,
     0,
     true,
     {{"SpecialFX/Water", "BckgColorRed", "9"}},
     true},
    {"ColourOneTruncatesToNothing",
     8,
     "<SpecialFX><Water BckgColorRed=\"10\"/></SpecialFX>",
     {C, editor::kKeyR},
     1,
     0,
     true,
     {{"SpecialFX/Water", "BckgColorRed", "10"}},
     true},
    {"DynamicLightWithoutLayerDoesNothing",
     9,
     "<DynamicLight/>",
     {S, editor::kKeyX},
     100,
     0,
     false,
     {{"DynamicLight", "LightSizeX", "-"}},
     false},
    {"SizeGrowsWithShiftAndX",
     9,
     "<DynamicLight><Layer/></DynamicLight>",
     {S, editor::kKeyX},
     100,
     0,
     false,
     {{"DynamicLight", "LightSizeX", "0.1"}, {"DynamicLight", "LightSizeY", "-"}},
     true},
    {"SizeWithCtrlAloneWritesNothing",
     9,
     "<DynamicLight><Layer/></DynamicLight>",
     {C},
     100,
     0,
     false,
     {{"DynamicLight", "LightSizeX", "-"}},
     false},
    {"LightColourStartsFromFullAndClamps",
     10,
     "<DynamicLight><Layer/></DynamicLight>",
     {C, editor::kKeyR},
     2,
     0,
     false,
     {{"DynamicLight", "ColorRed", "255"}},
     true},
    {"LightAmbientTwoAddsOne",
     11,
     "<DynamicLight AmbientBlue=\"7\"><Layer/></DynamicLight>",
     {C, editor::kKeyB},
     2,
     0,
     false,
     {{"DynamicLight", "AmbientBlue", "8"}},
     true},
    {"OffsetOnY",
     12,
     "<DynamicLight><Layer/></DynamicLight>",
     {C, editor::kKeyY},
     10,
     0,
     false,
     {{"DynamicLight", "LightOffsetY", "2"}},
     true},
    {"DepthOffsetFollowsDy",
     13,
     "<DynamicLight><Layer/></DynamicLight>",
     {S},
     0,
     1000,
     false,
     {{"DynamicLight", "LightPosOffZ", "2"}, {"DynamicLight", "LightPosSclZ", "-"}},
     true},
    {"PointRangeClampsItsDefault",
     18,
     "<DynamicLight><Layer/></DynamicLight>",
     {C, editor::kKeyR},
     0,
     0,
     false,
     {{"DynamicLight", "PointLightRange", "1"}, {"DynamicLight", "PointLightColor", "-"}},
     true},
    {"PointAmbientOnA",
     18,
     "<DynamicLight><Layer/></DynamicLight>",
     {C, editor::kKeyA},
     -100,
     0,
     false,
     {{"DynamicLight", "PointLightAmbient", "0.4"}},
     true},
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class TuningStepTest : public TestRunTest, public ::testing::WithParamInterface<StepCase> {};

// Colours are whole numbers and the movement's share is cut towards zero: 3 adds one, -3 takes
// one, 1 adds nothing. A value can also change without any movement. The point range defaults to
// 0.1 and its step holds it to at least 1, so holding the keys with a move of 0 writes 1.
TEST_P(TuningStepTest, WritesOnlyHeldValuesClamped) {
  const StepCase& c = GetParam();
  if (*c.element == '-')
    scene->description.RemoveChildrenNamed(c.element + 1);
  else if (*c.element)
    Replace(c.element);
  // The water must exist before the run starts, and after the description has been replaced, so
  // that it is set up from the case's own element.
  if (c.water) scene->InitWaterFx();
  cl_TestRun* run = Start();
  run->SetMode(c.mode);
  // Set after Start and SetMode, so the keys can take effect through the events below and not
  // while the run opens.
  Held() = c.keys;
  // Another event type never tunes.
  Send(toolkittest::Mouse(InputEvent::BUTTON_UP, 400, 300, 2));
  EXPECT_FALSE(run->IsSceneChanged());
  Send(MoveBy(c.dx, c.dy));
  EXPECT_EQ(run->IsSceneChanged(), c.changed);
  for (const auto& e : c.expect) {
    const std::string text = Text(e[0], e[1]);
    if (std::string(e[2]) == "-") {
      EXPECT_EQ(text, "-") << e[1];
    } else {
      // Numbers are compared as numbers, so formatting does not matter. If the attribute is
      // missing, the text is "-" and std::stof throws, which fails the case as well.
      EXPECT_NEAR(std::stof(text), std::stof(e[2]), 1e-4) << e[1];
    }
  }
  if (c.mode == 1) {
    float h = 0, w = 0;
    grGetGroundFog(h, w);
    // The value must arrive in three places: the description, the renderer and the scene's own
    // field. The description was checked above and the other two are compared here.
    EXPECT_EQ(scene->groundFogHeight, h);
  }
  if (c.mode == 2) {
    float h = 0, w = 0;
    grGetClampLightSize(h, w);
    // Reads the held keys again, which is why they are cleared only after this check. 500 is
    // expected just when Shift tuned the width; otherwise the wide 10000 stands.
    EXPECT_EQ(w, c.changed && Held().count(S) ? 500.0f : 10000.0f);
    EXPECT_EQ(scene->clampLightWidth, w);
  }
  Held().clear();
  // Escape writes exactly when something was tuned.
  const std::string before = Project();
  Send(toolkittest::Key(editor::kKeyEscape));
  // Comparing the whole file catches both a lost save and a needless one.
  EXPECT_EQ(Project() != before, c.changed);
}

INSTANTIATE_TEST_SUITE_P(Modes, TuningStepTest, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           // GoogleTest allows letters, digits and underscores in these names and
                           // requires them to differ, so a new case needs a unique name of that
                           // form.
                           return std::string(info.param.name);
                         });

TEST_F(TestRunTest, SplashesAreRebuiltByTheRainLayerLabelledRainLayerOnly) {
  Replace("<Rain><RainLayer intensity=\"100\"/></Rain>");
  auto* other = new cl_RainLayer(scene);
  other->label = "rainmask";
  other->intensity = 5.0f;
  scene->rain.emplace_back(other);
  Held() = {C};
  // The step is called directly, without a run, so its return value and its effect on the live
  // rain layer can be seen apart from the window.
  EXPECT_TRUE(editor::ApplyTuningStep(3, MoveBy(0, -10), editor::ReadTuningKeys(&HeldProbe), *scene));
  EXPECT_EQ(Text("Rain/RainLayer", "intensity"), "101");
  EXPECT_EQ(other->intensity, 5.0f);  // another label: the description only

  scene->rain.clear();
  auto* live = new cl_RainLayer(scene);
  live->label = "RainLayer";
  scene->rain.emplace_back(live);
  struct Count {
    float intensity, factor;
    int splashes;
  };
  // The number of splashes is intensity times factor, cut to a whole number: 128 * 2 is 256, and 3
  // * 1.5 = 4.5 gives 4.
  for (const Count& c : {Count{128.0f, 2.0f, 256}, Count{3.0f, 1.5f, 4}}) {
    // Both are set together, because the layer's update moves the intensity towards its
    // destination.
    live->intensity = live->destination = c.intensity;
    live->splashfactor = c.factor;
    Held() = {S};
    EXPECT_TRUE(editor::ApplyTuningStep(4, MoveBy(-100, 0), editor::ReadTuningKeys(&HeldProbe), *scene));
    EXPECT_EQ(live->GetSplashCount(), c.splashes);
    EXPECT_FLOAT_EQ(live->splashspeed, 8.1f);
    // The positions hold two entries for each splash, so they must be resized whenever the count
    // changes.
    EXPECT_EQ(live->splashPositions.size(), size_t(2 * c.splashes));
    // Takes the written splash speed out again. Otherwise the second round would start from 8.1
    // and not from the default.
    Replace("<Rain><RainLayer/></Rain>");
  }
  // Intensity tuned live stays: its destination moved with it.
  Held() = {C};
  Replace("<Rain><RainLayer intensity=\"10\"/></Rain>");
  editor::ApplyTuningStep(3, MoveBy(0, -10), editor::ReadTuningKeys(&HeldProbe), *scene);
  live->Update(0.1f);
  // The layer still had intensity 3 from the last round. The result is 10 + 1, so the step reads
  // the description's value and carries it to the layer, not the other way round.
  EXPECT_FLOAT_EQ(live->intensity, 11.0f);
}

TEST_F(TestRunTest, TechniqueModesSwitchOnAnyEventAndModeSeventeenTurnsOncePerPress) {
  cl_TestRun* run = Start();
  gfx::DynamicLightSettings& s = gfx::GetDynamicLightSettings();
  // Mode 14 comes last on purpose: it sets viewMode 0, which is also the starting value, so trying
  // it first would prove nothing.
  for (int mode : {15, 16, 14}) {
    run->SetMode(mode);
    // A move of nothing with no key held is enough for these modes.
    Send(MoveBy(0, 0));
    EXPECT_EQ(s.viewMode, mode - 14);
    EXPECT_EQ(editor::TuningModeTitle(mode), "");
  }
  run->SetMode(17);
  editor::ResetDebugDirection();
  // One press of a key as the run sees it: two moves with the key held and one without. The
  // direction must turn once over the first two, and the third frees the latch so that the next
  // press counts again.
  auto press = [&](int32_t key) {
    Held() = {key};
    Send(MoveBy(1, 0));
    Send(MoveBy(1, 0));  // held on: the latch keeps it
    Held().clear();
    Send(MoveBy(1, 0));
  };
  press(editor::kKeyX);
  EXPECT_EQ(s.viewMode, 3);
  EXPECT_EQ(std::vector<float>(s.debugDirection, s.debugDirection + 3), (std::vector<float>{-1, 0, 0}));
  // The vector is the way the light travels, so the title names the opposite side: (-1, 0, 0)
  // comes from +X.
  EXPECT_EQ(editor::TuningModeTitle(17), "Directional from +X");
  press(editor::kKeyX);
  EXPECT_EQ(std::vector<float>(s.debugDirection, s.debugDirection + 3), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(editor::TuningModeTitle(17), "Directional from -X");
  press(editor::kKeyY);
  // Another axis replaces the old one entirely. X is back to 0 and no diagonal is left.
  EXPECT_EQ(std::vector<float>(s.debugDirection, s.debugDirection + 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(editor::TuningModeTitle(17), "Directional from -Y");
  // With all three components 0 there is no axis to name, and the title is empty.
  s.debugDirection[1] = 0.0f;
  EXPECT_EQ(editor::TuningModeTitle(17), "");
}

TEST_F(TestRunTest, OverlaysReadDefaultsAndNeverEditTheDescription) {
  scene->description.RemoveChildrenNamed("SpecialFX");
  scene->description.RemoveChildrenNamed("DynamicLight");
  // A full copy taken before the first overlay, to compare with after every mode has been drawn.
  const base::Variant before = scene->description;
  editor::TuningKeys keys;
  keys.ctrl = true;
  keys.r = true;
  std::vector<editor::OverlayLine> lines = editor::TuningOverlay(3, keys, *scene);
  // Without a rain layer, the title is followed by a single message instead of values.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "Rainlayer not availlable");
  lines = editor::TuningOverlay(6, keys, *scene);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Water Scrolling");
  EXPECT_EQ(lines[0].colour, editor::kOverlayTitle);
  EXPECT_EQ(lines[2].text, "(Shft) Scroll Y: -0.29000");
  // Ctrl is held and Shift is not, so the first value line is highlighted and the second stays
  // white.
  EXPECT_EQ(lines[1].colour, editor::kOverlayHighlight);
  EXPECT_EQ(lines[2].colour, editor::kOverlayWhite);
  lines = editor::TuningOverlay(18, keys, *scene);
  ASSERT_EQ(lines.size(), 5u);
  // The overlay shows the default of 0.1 as it is. Holding the range to at least 1 is the tuning
  // step's work, not the overlay's.
  EXPECT_EQ(lines[1].text, "(Ctrl+R) Range: 0.100");
  EXPECT_EQ(lines[1].colour, editor::kOverlayHighlight);
  EXPECT_EQ(lines[4].y, 145.0f);
  lines = editor::TuningOverlay(10, keys, *scene);
  EXPECT_EQ(lines[1].text, "(Ctrl+R) Red: 255");
  lines = editor::TuningOverlay(13, keys, *scene);
  // Checks the start of the line alone, leaving the value after it open.
  EXPECT_EQ(lines.back().text.rfind("DynLghtZ: ", 0), 0u);
  EXPECT_EQ(editor::TuningOverlay(0, keys, *scene)[0].text, "No Edit");
  // Drawn through a whole frame in every mode, and still unchanged.
  cl_TestRun* run = Start();
  for (int mode = 0; mode <= editor::kTuningModes; ++mode) {
    run->SetMode(mode);
    Frame();
  }
  base::Text a, b;
  // The two trees are compared through their XML text, which covers every element and attribute at
  // once.
  base::Variant::WriteXmlNode(a, before, 0);
  base::Variant::WriteXmlNode(b, scene->description, 0);
  EXPECT_STREQ(a.CStr(), b.CStr());
  // Reading a default must not create the element it was looked up in, or merely showing an
  // overlay would alter the project on the next save.
  EXPECT_EQ(scene->description.FindChild("SpecialFX"), nullptr);
}

// The guide's "Trying a scene" table: its buttons are the menu's, in order, each with
// the title the overlay shows first.
TEST_F(TestRunTest, TheGuidesModeTableIsTheMenuAndItsTitles) {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::string line;
  bool inside = false;
  std::vector<std::pair<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    // Each line starting with "#" switches the flag: on for this exact heading, off for the next
    // one. Rows of other tables in the guide are thus left out.
    if (line.rfind("#", 0) == 0) inside = line == "### Trying a scene";
    if (!inside || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> quoted;
    // Collects the texts between pairs of backquotes. A row such as | `Fog` | `Title` | gives
    // "Fog" and "Title"; the search resumes behind each closing quote, and a quote without a
    // partner ends it.
    for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      quoted.push_back(line.substr(open + 1, close - open - 1));
      open = close + 1;
    }
    // A mode without a title has one quoted text in its row, and the empty string then matches
    // what TuningModeTitle returns for it. A row with no complete pair makes at(0) throw and fails
    // the test.
    rows.emplace_back(quoted.at(0), quoted.size() > 1 ? quoted[1] : "");
  }
  ASSERT_EQ(rows.size(), size_t(editor::kTuningModes));
  // The title of mode 17 depends on the shared direction, which another test may have turned.
  editor::ResetDebugDirection();
  for (int mode = 1; mode <= editor::kTuningModes; ++mode) {
    EXPECT_EQ(rows[mode - 1].first, editor::TuningModeLabel(mode));
    EXPECT_EQ(rows[mode - 1].second, editor::TuningModeTitle(mode));
  }
  // The shipped layout's buttons, in the same order.
  cl_TestRunMenu panel(nullptr);
  ASSERT_TRUE(panel.Open());
  std::vector<std::string> buttons;
  // Walks the windows level by level, taking from the front and adding children at the back, so
  // buttons on the same level keep their order in the layout.
  std::vector<base::cl_Window*> stack{&panel};
  while (!stack.empty()) {
    base::cl_Window* w = stack.front();
    stack.erase(stack.begin());
    // A button is taken to be a window with a label and no children. Containers and unlabelled
    // windows are passed over, as is the panel itself.
    if (w != &panel && w->GetChildCount() == 0 && !w->m_label.IsEmpty()) buttons.push_back(w->m_label.CStr());
    for (base::cl_Window* c : w->Children()) stack.push_back(c);
  }
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row.first);
  // Comparing the whole lists also catches a button that the guide does not mention, or one that
  // is listed twice.
  EXPECT_EQ(buttons, labels);
}

}  // namespace

}  // namespace test_run_test
