// The Blinker animator and the game's registration: the pulse at its quarter points,
// a target that dies, stopping with and without cancelling; every screen type made by
// name from a script, "Blinker" an animator and no widget, and the diary's typed native
// taking a string for a float without a word.
#include <cmath>
#include <string>

#include "foundation/tests/trace_capture.h"
#include "game_api/blinker.h"
#include "game_api/diary.h"
#include "game_api/native_tables.h"
#include "game_api/tests/screens_fixture.h"
#include "game_api/tests/script_runner.h"

namespace blinker_test {

namespace {

class BlinkerTest : public screentest::ScreenTest {
 protected:
  // The widget hangs under the fixture's root, and the returned reference lets a test read its
  // scale after the run.
  ahead::tRefPtr<ahead::GuiWidget> Target() {
    gamescreens::Props props;
    props.Float("xsize", 64.0f).Float("ysize", 64.0f);
    return ahead::CreateGuiElementFromObject("Frame", props.Get(), root.Get());
  }
  // Answers whether the animator was made, so that a test can stop before it reads a scale nothing
  // has moved.
  static bool Pulse(ahead::GuiWidget* target, float amplitude) {
    gamescreens::Props props;
    props.Float("amplitude", amplitude);
    return ahead::CreateGuiAnimator("Blinker", props.Get(), target);
  }
};

// The scale is the one expected once the pulse has run for that many seconds.
struct PulseCase {
  float amplitude, seconds, scale;
};

TEST_F(BlinkerTest, TheScaleFollowsTheSineOnceASecond) {
  // The values follow 1 + amplitude * sin(2 * pi * seconds): 0.5 at 0.75 seconds gives 1 - 0.5 =
  // 0.5. A negative amplitude shrinks first, and 1.25 seconds checks that the second round repeats
  // the first.
  const PulseCase cases[] = {{0.5f, 0.25f, 1.5f}, {0.5f, 0.5f, 1.0f},   {0.5f, 0.75f, 0.5f},
                             {0.5f, 1.0f, 1.0f},  {-0.5f, 0.25f, 0.5f}, {0.2f, 1.25f, 1.2f}};
  for (const PulseCase& c : cases) {
    // Each case needs a new widget, since its pulse has to start at phase zero.
    ahead::tRefPtr<ahead::GuiWidget> target = Target();
    ASSERT_TRUE(Pulse(target.Get(), c.amplitude));
    Run(c.seconds, 0.05f);
    EXPECT_NEAR(target->GetFloatValue("scale", 0), c.scale, 1e-4f) << c.amplitude << " after " << c.seconds;
    ahead::GuiWidget::Close(target.Get());
  }
}

TEST_F(BlinkerTest, DefaultsAndTheKeptFrequence) {
  ahead::tRefPtr<ahead::GuiWidget> target = Target();
  gamescreens::Props props;
  props.Float("frequence", 5.0f);
  ASSERT_TRUE(ahead::CreateGuiAnimator("Blinker", props.Get(), target.Get()));
  Run(0.25f, 0.05f);
  // The properties name no amplitude, so the peak of 1.5 at a quarter second comes from the
  // default of 0.5.
  EXPECT_NEAR(target->GetFloatValue("scale", 0), 1.5f, 1e-4f) << "amplitude 0.5, still once a second";
  // Made without a widget, so that Init can be called directly with a null target.
  ahead::tRefPtr<ahead::GuiAnimator> alone = ahead::GuiMain::Get().CreateAnimator("Blinker");
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->Init(nullptr, props.Get())) << "no target, no pulse";
}

TEST_F(BlinkerTest, ADeadTargetDropsItAndStoppingSetsOneUnlessCancelled) {
  // The test holds this animator itself instead of attaching it to a widget, so it can still call
  // Update and Finish after the target has gone.
  ahead::tRefPtr<Blinker> blinker(static_cast<Blinker*>(Blinker::Create()));
  {
    ahead::tRefPtr<ahead::GuiWidget> target = Target();
    // Null properties are accepted as well.
    ASSERT_TRUE(blinker->Init(target.Get(), nullptr));
    ahead::GuiWidget::Close(target.Get());
  }
  // With the target gone, Update answers false and returns before it advances the phase, which
  // therefore stays at 0.
  EXPECT_FALSE(blinker->Update(1.0f, 0.1f));
  EXPECT_EQ(blinker->GetPhase(), 0.0f) << "nothing touched";
  // Finishing without a target has nothing to set; the call only has to return.
  blinker->Finish(false);

  ahead::tRefPtr<ahead::GuiWidget> target = Target();
  ASSERT_TRUE(Pulse(target.Get(), 0.5f));
  Run(0.1f, 0.05f);
  target->StopAllAnimations(false);
  // After 0.1 seconds the scale stood near 1 + 0.5 * sin(0.2 * pi) = 1.29, so an exact 1 can only
  // come from the stop.
  EXPECT_EQ(target->GetFloatValue("scale", 0), 1.0f);
  EXPECT_EQ(target->AnimatorCount(), 0u);
  ASSERT_TRUE(Pulse(target.Get(), 0.5f));
  Run(0.1f, 0.05f);
  const float now = target->GetFloatValue("scale", 0);
  target->StopAllAnimations(true);
  EXPECT_EQ(target->GetFloatValue("scale", 0), now) << "cancelled: left as it is";
  // Had the scale been 1 already, the comparison above could not tell a cancelled stop from a
  // normal one.
  EXPECT_NE(now, 1.0f);
}

// Layouts and scripts make every game screen by its name, exactly as spelt.
TEST_F(BlinkerTest, ScriptsMakeTheScreensByNameAndTheDiaryNativeTakesAnythingForAFloat) {
  // Both files must exist before the script runs, because its GuiCreate calls name them.
  WriteText("credits.xml", "<c><pagelist/></c>");
  WriteText("logos.xml", "<l/>");
  testutil::TraceCapture trace;
  static ahead::GuiWidget* s_root = nullptr;
  // The lambda captures nothing and reaches the root through the static, which is assigned apart
  // from its initialiser because that runs only once.
  s_root = root.Get();
  CSS::GetContext().BindFunction("Root", new gameapi::ListNative([](CSS::t_Interface&, CSS::Var& result) {
                                   result.SetExtension(s_root);
                                 }));
  ahead::tRefPtr<CSS::Thread> thread =
      gameapitest::StartMain("made",
                             "widget f = Root();\n"
                             "widget c = GuiCreate(f, \"type\", \"XmlViewer\", \"xml\", \"credits.xml\");\n"
                             "widget l = GuiCreate(f, \"type\", \"Logos\", \"xml\", \"logos.xml\");\n"
                             "Debugout(c != NULL, \" \", l != NULL);\n"
                             "Debugout(GuiCreate(f, \"type\", \"logos\", \"xml\", \"logos.xml\") == NULL);\n"
                             "Debugout(GuiCreate(f, \"type\", \"Blinker\") == NULL);\n"
                             "Debugout(GuiCreateAnimator(l, \"type\", \"Blinker\", \"amplitude\", 0.3));\n"
                             "Debugout(GuiCreateAnimator(l, \"type\", \"Logos\", \"time\", 1));\n"
                             "DiaryDefineLayout(\"odd\", \"diary/p_x\", 1, \"wide\", 2.0, 3.0, 4.0);\n");
  // In order: both screens were made, "logos" in lower case makes nothing, "Blinker" is no widget,
  // "Blinker" is an animator, and "Logos" is none.
  EXPECT_EQ(stagetest::Said(), (std::vector<std::string>{"1 1", "1", "1", "1", "0"}));
  const gameapi::DiaryLayout* layout = gameapi::GuiDiary::Get().FindLayout("odd");
  ASSERT_NE(layout, nullptr);
  // The string "wide" arrives as 0 in its own place, and the 2.0 after it still lands in the outer
  // margin.
  EXPECT_EQ(layout->innerMargin, 0.0f);
  EXPECT_EQ(layout->outerMargin, 2.0f);
  EXPECT_FALSE(trace.Contains("DiaryDefineLayout")) << trace.All();
  // The diary is shared through Get, so the layout would otherwise still be there for later tests.
  gameapi::GuiDiary::Get().ClearLayouts();
}

}  // namespace

}  // namespace blinker_test
