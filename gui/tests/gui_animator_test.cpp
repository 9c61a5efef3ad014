// The animator kinds driven by explicit time steps: positions, alphas and scales on
// each step, delays, finishing and cancelling, and the factory's names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui/gui_animators.h"
#include "gui/gui_main.h"
#include "gui/gui_widget.h"

namespace gui_animator_test {

namespace {

using ahead::GuiAnimator;
using ahead::GuiMain;
using ahead::GuiWidget;
using ahead::tRefPtr;

// The widget hangs under a root so that its removal can be seen. The fixture's own reference keeps
// it alive after it has left the tree, which lets a test inspect it or attach it again.
class Animators : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateAnimator() finds the kinds by name, so they must be registered before Make() is used.
    ahead::RegisterTextAndAnimatorTypes();
    root = new GuiWidget;
    widget = new GuiWidget;
    widget->SetParent(root.Get(), false);
  }
  // An animator of `type` on the widget with the pairs, or null when it cannot start.
  tRefPtr<GuiAnimator> Make(const char* type, std::vector<std::pair<const char*, float>> params) {
    // Null can mean an unknown name or an Init() that refused the widget or the values. The tests
    // step the returned animator by hand.
    tRefPtr<GuiAnimator> a = GuiMain::Get().CreateAnimator(type);
    if (!a) return nullptr;
    tRefPtr<CSS::t_Named> props(new CSS::t_Named);
    for (auto& [name, value] : params) props->GetOrCreateMember(name)->SetFloat(value);
    if (!a->Init(widget.Get(), props.Get())) return nullptr;
    return a;
  }
  // The default lies outside the values used here, so a missing property cannot pass for a zero.
  float Get(const char* name) { return widget->GetFloatValue(name, -99.0f); }

  tRefPtr<GuiWidget> root, widget;
};

// Two seconds in steps of 0.5 make four quarters: 25, 50, 75, then 100. Update() returns true
// while there is more to do and false on the step that lands.
TEST_F(Animators, MoverStepsAndLandsOnTheFourthStep) {
  tRefPtr<GuiAnimator> mover = Make("Mover", {{"xpos", 100}, {"ypos", 50}, {"time", 2}});
  ASSERT_TRUE(mover);
  const float expect[3][2] = {{25, 12.5f}, {50, 25}, {75, 37.5f}};
  for (const auto& e : expect) {
    EXPECT_TRUE(mover->Update(1.0f, 0.5f));
    EXPECT_FLOAT_EQ(Get("xpos"), e[0]);
    EXPECT_FLOAT_EQ(Get("ypos"), e[1]);
  }
  EXPECT_FALSE(mover->Update(1.0f, 0.5f));
  // Exact equality: the last step must put the widget on the target itself, not on a rounded sum
  // of steps.
  EXPECT_EQ(Get("xpos"), 100.0f);
  EXPECT_EQ(Get("ypos"), 50.0f);
  EXPECT_FALSE(mover->Update(1.0f, 0.5f)) << "finished stays finished";
}

// The delay uses up the whole first step; the 0.25 seconds left over do not start the movement.
// With no distance to cover, the next step ends it long before a move would normally finish.
TEST_F(Animators, MoverAtItsTargetEndsOnTheFirstMovingStep) {
  widget->SetPosition(10, 20);
  tRefPtr<GuiAnimator> mover = Make("Mover", {{"xpos", 10}, {"ypos", 20}, {"delay", 0.25f}});
  ASSERT_TRUE(mover);
  EXPECT_TRUE(mover->Update(1.0f, 0.5f)) << "the delay step";
  EXPECT_FALSE(mover->Update(1.0f, 0.1f));
}

// One of two seconds has passed, so the widget is halfway at (50, 25). Finish(true) leaves it
// there, and Finish(false) jumps to the target.
TEST_F(Animators, MoverCancelStaysFinishLands) {
  for (bool cancel : {true, false}) {
    widget->SetPosition(0, 0);
    tRefPtr<GuiAnimator> mover = Make("Mover", {{"xpos", 100}, {"ypos", 50}, {"time", 2}});
    ASSERT_TRUE(mover);
    mover->Update(1.0f, 1.0f);
    mover->Finish(cancel);
    EXPECT_FLOAT_EQ(Get("xpos"), cancel ? 50.0f : 100.0f) << cancel;
    EXPECT_FLOAT_EQ(Get("ypos"), cancel ? 25.0f : 50.0f) << cancel;
  }
}

TEST_F(Animators, AlphaWaitsItsDelayThenStartsFromTheWidget) {
  tRefPtr<GuiAnimator> alpha = Make("Alpha", {{"alpha", 0}, {"time", 1}, {"delay", 1}});
  ASSERT_TRUE(alpha);
  EXPECT_TRUE(alpha->Update(1.0f, 0.5f));
  widget->SetFloatValue("alpha", 0.8f);  // changed during the delay: read when it starts
  EXPECT_TRUE(alpha->Update(1.0f, 0.5f));
  EXPECT_FLOAT_EQ(Get("alpha"), 0.8f) << "untouched for one second";
  EXPECT_TRUE(alpha->Update(1.0f, 0.5f));
  // Start value 0.8, target 0, half of one second gone: 0.8 * 0.5 = 0.4. Had the start been read
  // in Init(), the change made during the delay would be lost.
  EXPECT_NEAR(Get("alpha"), 0.4f, 1e-6f);
  EXPECT_FALSE(alpha->Update(1.0f, 0.5f));
  EXPECT_EQ(Get("alpha"), 0.0f);
}

TEST_F(Animators, ZoomerToTheSameScaleIsRefused) {
  widget->SetFloatValue("scale", 2.0f);
  // The scale is already 2, so Init() returns false and Make() returns null.
  EXPECT_FALSE(Make("Zoomer", {{"scale", 2}}));
  EXPECT_FALSE(GuiMain::Get().CreateAnimator("Wobbler"));
  tRefPtr<GuiAnimator> zoom = Make("Zoomer", {{"scale", 1}, {"time", 0}});  // time 0 means 1 s
  ASSERT_TRUE(zoom);
  EXPECT_TRUE(zoom->Update(1.0f, 0.25f));
  // From 2 to 1 in one second: after a quarter of a second the scale is 2 - 0.25 = 1.75.
  EXPECT_FLOAT_EQ(Get("scale"), 1.75f);
  zoom->Finish(false);
  EXPECT_EQ(Get("scale"), 1.0f);
  EXPECT_FALSE(zoom->Update(1.0f, 0.25f));
}

TEST_F(Animators, RemoverClosesWhenItsTimeHasPassed) {
  tRefPtr<GuiAnimator> remover = Make("Remover", {{"time", 0.3f}});
  ASSERT_TRUE(remover);
  EXPECT_TRUE(remover->Update(1.0f, 0.2f));
  EXPECT_EQ(widget->GetParent(), root.Get());
  // The small extra keeps float rounding of 0.2 + 0.1 from falling just short of 0.3.
  EXPECT_FALSE(remover->Update(1.0f, 0.1f + 1e-6f));
  EXPECT_EQ(widget->GetParent(), nullptr);
  // Once it has closed the widget, the animator drops its pointer to it.
  EXPECT_EQ(remover->GetWidget(), nullptr);

  widget->SetParent(root.Get(), false);
  tRefPtr<GuiAnimator> cancelled = Make("Remover", {{"time", 5}});
  cancelled->Finish(true);
  EXPECT_EQ(widget->GetParent(), root.Get()) << "a cancel keeps the widget";
  // A cancel does not use the animator up: a later Finish(false) still closes the widget.
  cancelled->Finish(false);
  EXPECT_EQ(widget->GetParent(), nullptr);
}

// Without a time the timer has nothing to wait for, yet it ends in Update(), not in Init(). A
// cancelled one reports its end even for a step of zero seconds.
TEST_F(Animators, TimerOfZeroEndsOnTheFirstStep) {
  tRefPtr<GuiAnimator> timer = Make("Timer", {});
  ASSERT_TRUE(timer);
  EXPECT_FALSE(timer->Update(1.0f, 0.01f));
  tRefPtr<GuiAnimator> later = Make("Timer", {{"time", 1}});
  EXPECT_TRUE(later->Update(1.0f, 0.5f));
  later->Finish(true);
  EXPECT_FALSE(later->Update(1.0f, 0.0f));
}

TEST_F(Animators, DeadWidgetsAndHostileStepsEndQuietly) {
  tRefPtr<GuiAnimator> mover = Make("Mover", {{"xpos", 10}});
  tRefPtr<GuiAnimator> alpha = Make("Alpha", {{"alpha", 1}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(mover->Update(1.0f, nan)) << "a step that is no number moves nothing";
  EXPECT_EQ(Get("xpos"), 0.0f);
  // Close() takes the widget out of the tree and Reset() drops the fixture's reference. The
  // animators outlive it here, and their next Update() must return false without touching it.
  GuiWidget::Close(widget.Get());
  widget.Reset();
  EXPECT_FALSE(mover->Update(1.0f, 0.1f));
  EXPECT_FALSE(alpha->Update(1.0f, 0.1f));
  tRefPtr<GuiAnimator> none = GuiMain::Get().CreateAnimator("Timer");
  EXPECT_FALSE(none->Init(nullptr, nullptr)) << "no target widget";
}

TEST_F(Animators, WidgetRemovesTheEndedAnimator) {
  // This call attaches the animator to the widget, so updating the root reaches it through the
  // tree. The timer ends on that first step, and the widget then takes it off its list.
  ASSERT_TRUE(ahead::CreateGuiAnimator("Timer", nullptr, widget.Get()));
  EXPECT_EQ(widget->AnimatorCount(), 1u);
  root->Update(1.0f, 0.1f);
  EXPECT_EQ(widget->AnimatorCount(), 0u);
}

}  // namespace

}  // namespace gui_animator_test
