// Animation layers on the demo actor's real clips: cross-fades, walk and run kept in
// step, a clip played once fading out, events by half-open steps, clips chosen by a
// script function (compiled for real), root motion under weights and cross-fades, and
// a clip without length.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "foundation/trace.h"
#include "game/character_anim_layer.h"
#include "game/script_functions.h"
#include "game/tests/actor_fixture.h"
#include "graphics/animation.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"

namespace character_anim_layer_test {

namespace {

// Drives an animation layer through its public calls and reads back clips, times, weights and
// speeds. The fixture gives the layer an owner whose actor supplies the clips and whose label is
// the script name used when a function picks the clip. A test typically starts a clip, sets a
// weight, steps time with Update and then compares against values worked out from clip lengths.
// The script context is global, so it is reset after each test, ahead of the base fixture's own
// teardown.
class AnimLayerTest : public actortest::ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    DemoList();
    owner.label = "keeper";
    owner.actor = manager->FindActor("female");  // her clips are his
    // Clip() dereferences this pointer. A fatal failure in SetUp keeps the test body from running,
    // so no test gets there with null.
    ASSERT_NE(owner.actor, nullptr);
    // Applies to the shared layer only. Layers that tests build themselves start without this
    // call.
    layer.SetCrossFade(true);
  }
  void TearDown() override {
    CSS::GetContext().Reset(true, true);
    ActorTest::TearDown();
  }
  const base::Animation* Clip(const char* name) { return owner.actor->GetAnimation(name); }
  void Run(float seconds, float dt, std::vector<const base::AnimationEvent*>* events = nullptr) {
    // Rounds the step count because a float quotient can land just below a whole number, and
    // truncating it would lose a step: 0.37 s at 0.01 s must give 37 updates.
    for (int i = 0, n = int(std::lround(seconds / dt)); i < n; ++i) layer.Update(events, dt);
  }

  // Must stay declared before the layer, which takes its address: members are built in this order
  // and destroyed in reverse. SetUp fills the owner in after the layer has been built.
  cl_AnimLayerOwner owner;
  CharacterAnimLayer layer{&owner};
};

TEST_F(AnimLayerTest, NoCrossFadeBeforeTheFirstUpdate) {
  EXPECT_TRUE(layer.Play("idle", 0.0f, true));
  // No Update has run since idle was started, so walk replaces it outright despite the 0.5 s asked
  // for.
  EXPECT_TRUE(layer.Play("walk", 0.5f, false));
  EXPECT_FALSE(layer.IsCrossFading());
  EXPECT_EQ(layer.GetAnimation(), Clip("walk"));
  layer.Update(nullptr, 0.1f);
  EXPECT_TRUE(layer.Play("run", 0.5f, false));
  EXPECT_TRUE(layer.IsCrossFading());
  EXPECT_EQ(layer.GetFadingAnimation(), Clip("walk"));

  // Without the switch the cross-fade state is left as it is; with no fade time it ends.
  CharacterAnimLayer plain(&owner);
  plain.Play("idle", 0.0f, true);
  plain.Update(nullptr, 0.1f);
  plain.Play("walk", 0.5f, false);
  EXPECT_FALSE(plain.IsCrossFading());
  // The fade from walk to run is still going here, so this shows a zero fade time cutting a
  // running fade short.
  layer.Play("idle", 0.0f, false);
  EXPECT_FALSE(layer.IsCrossFading());
  EXPECT_EQ(layer.GetCrossFadeWeight(), 0.0f);
}

TEST_F(AnimLayerTest, AHalfSecondCrossFadeFallsTwoPerSecond) {
  layer.Play("walk", 0.0f, true);
  layer.Update(nullptr, 0.1f);
  layer.Play("idle", 0.5f, false);
  EXPECT_FLOAT_EQ(layer.GetCrossFadeWeight(), 1.0f);
  // The weight belongs to the outgoing clip and drops by dt / fade time, 0.1 / 0.5 = 0.2 per
  // update. The fifth update has to land on exactly 0 and end the fade.
  const float expected[] = {0.8f, 0.6f, 0.4f, 0.2f};
  for (float w : expected) {
    layer.Update(nullptr, 0.1f);
    EXPECT_NEAR(layer.GetCrossFadeWeight(), w, 1e-5f);
    EXPECT_TRUE(layer.IsCrossFading());
  }
  layer.Update(nullptr, 0.1f);
  EXPECT_FALSE(layer.IsCrossFading());
  EXPECT_EQ(layer.GetCrossFadeWeight(), 0.0f);
}

TEST_F(AnimLayerTest, WalkToRunKeepsTheFootstepsInStep) {
  layer.Play("walk", 0.0f, true);
  layer.SetWeight(1.0f, 0.0f);
  // Leaves the walk at 0.37 s, so the run has to be started in mid-cycle to match it.
  Run(0.37f, 0.01f);
  ASSERT_TRUE(layer.PlaySynchronized("run", 0.5f, {"FootStepRight", "FootStepLeft"}));
  ASSERT_TRUE(layer.IsCrossFading());
  // The run starts at 0.8 and ends at 1.0, the walk goes from 1.0 to 1.25.
  layer.Update(nullptr, 0.0f);
  // At 0.8 speed the 0.8 s run takes 1 s per cycle, like the walk at 1.0. At the end the walk at
  // 1.25 takes 1 / 1.25 = 0.8 s, like the run at 1.0.
  EXPECT_NEAR(layer.GetSpeed(), 0.8f, 1e-5f);
  EXPECT_NEAR(layer.GetFadingSpeed(), 1.0f, 1e-5f);
  // Phase by phase the two cycles agree, so each clip's footsteps fall together.
  for (int i = 0; i < 49; ++i) {
    layer.Update(nullptr, 0.01f);
    ASSERT_TRUE(layer.IsCrossFading());
    // Dividing by the clip lengths, 0.8 s and 1 s, turns both times into a phase from 0 to 1.
    const float run = layer.GetTime() / 0.8f, walk = layer.GetFadingTime() / 1.0f;
    const float apart = std::fabs(run - walk);
    // Phase wraps, so the distance is taken the short way round: 0.99995 and 0.00005 differ by
    // 0.9999 but are only 0.0001 apart.
    EXPECT_LT(std::min(apart, 1.0f - apart), 2e-4f) << i;
  }
  // After 49 of 50 steps the fade is not quite complete, hence the wider tolerance. The next step
  // ends it and the run returns to its own speed.
  EXPECT_NEAR(layer.GetFadingSpeed(), 1.25f, 0.01f);
  layer.Update(nullptr, 0.01f);
  EXPECT_FALSE(layer.IsCrossFading());
  EXPECT_NEAR(layer.GetSpeed(), 1.0f, 1e-5f);

  // Each clip carries both footsteps; the run's left step comes where the walk's did.
  for (const char* clip : {"walk", "run"})
    for (const char* step : {"FootStepLeft", "FootStepRight"})
      EXPECT_NE(base::FindAnimationEntry(Clip(clip), step), nullptr) << clip << " " << step;
}

TEST_F(AnimLayerTest, EventsByHalfOpenStepsAcrossTheLoop) {
  layer.Play("walk", 0.0f, true);
  std::vector<const base::AnimationEvent*> events;
  events.reserve(16);
  // Forty steps cover two cycles of the 1 s walk. An event lying on a step boundary must be
  // reported once, neither twice nor skipped.
  Run(2.0f, 0.05f, &events);
  std::vector<std::string> names;
  for (const auto* e : events) names.emplace_back(e->name.CStr());
  EXPECT_EQ(names,
            (std::vector<std::string>{"FootStepLeft", "FootStepRight", "FootStepLeft", "FootStepRight"}));
  // A step that crosses the end takes the next cycle's first events too.
  events.clear();
  layer.Play("walk", 0.0f, true);
  layer.SetTime(0.9f);
  // 0.9 + 0.4 = 1.3 wraps to 0.3, so the step covers the end of one cycle and the first 0.3 s of
  // the next.
  layer.Update(&events, 0.4f);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::string(events[0]->name.CStr()), "FootStepLeft");
  EXPECT_NEAR(layer.GetTime(), 0.3f, 1e-5f);
}

TEST_F(AnimLayerTest, PlayedOnceItFadesOutOverItsLastSeconds) {
  ASSERT_TRUE(layer.PlayOnce("wave", 1.0f, 0.0f, 0.3f));
  EXPECT_NEAR(Clip("wave")->length, 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(layer.GetWeight(), 1.0f);
  // The fade out has to finish with the clip, so it begins at 2.0 - 0.3 = 1.7 s.
  EXPECT_NEAR(layer.GetEndTime(), 1.7f, 1e-5f);
  // The moments the weight first drops and reaches 0.
  const float dt = 0.01f;
  // Negative means not seen yet, so only the first moment is recorded. If the weight never drops,
  // the -1 fails the checks below.
  float fadeStart = -1.0f, fadeEnd = -1.0f;
  for (int i = 1; i <= 250; ++i) {
    layer.Update(nullptr, dt);
    if (fadeStart < 0 && layer.GetWeight() < 1.0f) fadeStart = float(i) * dt;
    if (fadeEnd < 0 && layer.GetWeight() <= 0.0f) fadeEnd = float(i) * dt;
  }
  EXPECT_NEAR(fadeStart, 1.7f, 2.5f * dt);  // the weight moves the step after
  EXPECT_NEAR(fadeEnd, 2.0f, 2.5f * dt);
  // Fading in over 0.5 s.
  CharacterAnimLayer in(&owner);
  in.PlayOnce("wave", 1.0f, 0.5f, 0.3f);
  EXPECT_EQ(in.GetWeight(), 0.0f);
  in.Update(nullptr, 0.25f);
  EXPECT_NEAR(in.GetWeight(), 0.5f, 1e-5f);
  EXPECT_FALSE(in.PlayOnce("", 1.0f, 0.0f, 0.0f) && in.GetAnimation());
}

TEST_F(AnimLayerTest, AFunctionChoosesTheClipEveryLoop) {
  CSS::Context& context = CSS::GetContext();
  // The fixed format keeps a percent sign in script output from being read as a conversion.
  auto out = [](const char* text) { base::Trace("%s", text); };
  context.Init(new CSS::Compiler, out, out);
  auto* compiler = static_cast<CSS::Compiler*>(context.GetCompiler());
  // The script's name matches owner.label, which is how the layer's function is found. The counter
  // makes each call to talk() visible from outside.
  ASSERT_EQ(compiler->CompileText("keeper.cis",
                                  "int calls = 0;\n"
                                  "function auto talk() { calls = calls + 1; return \"talk_idle\"; }\n"
                                  "function auto Calls() { return calls; }\n"),
            0);
  // The parentheses mark a function call: its returned string names the clip, and the name is kept
  // without them. Starting the clip already makes the first call.
  ASSERT_TRUE(layer.Play("talk()", 0.0f, true));
  EXPECT_EQ(layer.GetAnimation(), Clip("talk_idle"));
  EXPECT_EQ(std::string(layer.GetFunctionName().CStr()), "talk");
  EXPECT_EQ(StartScriptFunction("keeper", "Calls").GetInt(), 1);
  Run(4.0f, 0.1f);  // two loops of the 2 s clip
  // One call at the start plus one at each of the two loop ends.
  EXPECT_EQ(StartScriptFunction("keeper", "Calls").GetInt(), 3);

  testutil::TraceCapture trace;
  EXPECT_FALSE(layer.Play("shrug()", 0.0f, true) && layer.GetAnimation() != Clip("talk_idle"));
  EXPECT_TRUE(trace.Contains("function shrug for keeper does not exist."));
  EXPECT_EQ(layer.GetAnimation(), Clip("talk_idle")) << "the clip stays";
  EXPECT_FALSE(HasScriptFunction("keeper", "shrug"));
}

TEST_F(AnimLayerTest, RootMotionUnderWeightsAndCrossFades) {
  const float walk = Clip("walk")->rootMotion.z, run = Clip("run")->rootMotion.z;
  ASSERT_GT(walk, 100.0f);
  ASSERT_GT(run, walk);
  layer.Play("walk", 0.0f, true);
  // A layer starts at weight 0 and adds no movement until a weight is set.
  EXPECT_NEAR(layer.GetRootMotion(0.1f).z, 0.0f, 1e-6f) << "weight 0";
  layer.SetWeight(0.5f, 0.0f);
  EXPECT_NEAR(layer.GetRootMotion(0.1f).z, 0.5f * 0.1f * walk, 1e-3f);
  layer.SetWeight(1.0f, 0.0f);
  layer.SetSpeed(2.0f);
  EXPECT_NEAR(layer.GetRootMotion(0.1f).z, 0.2f * walk, 1e-3f);
  layer.SetSpeed(1.0f);
  // A cross-fade needs an update after the previous Play, otherwise run would simply replace walk.
  layer.Update(nullptr, 0.1f);
  layer.Play("run", 0.5f, false);
  layer.Update(nullptr, 0.25f);  // half way
  const float w = layer.GetCrossFadeWeight();
  EXPECT_NEAR(w, 0.5f, 1e-5f);
  // Root motion is stored per cycle, so each clip's share is divided by its length: 0.1 s is 0.125
  // of the run's cycle and 0.1 of the walk's. At w = 0.5 that makes 0.0625 run + 0.05 walk.
  EXPECT_NEAR(layer.GetRootMotion(0.1f).z, (1 - w) * 0.1f / 0.8f * run + w * 0.1f * walk, 1e-3f);
  EXPECT_NEAR(layer.GetRootMotion(0.1f).x, 0.0f, 1e-3f);
}

TEST_F(AnimLayerTest, AClipWithoutLengthNeitherMovesNorLoops) {
  auto* still = new base::Animation;
  still->name = "still";
  still->length = 0.0f;
  // Non-zero on purpose, so that the 0 expected below comes from the missing length and not from a
  // clip that stands still.
  still->rootMotion = base::Vector3(0, 0, 50);
  ASSERT_TRUE(owner.actor->GetParentSkeleton()->InsertAnimation(still));
  // No such function exists, so a clip wrongly treated as looping would leave a "does not exist"
  // message in the trace.
  layer.SetFunction("nothing");  // asked again only at a loop's end
  ASSERT_TRUE(layer.Play("still", 0.0f, true));
  layer.SetWeight(1.0f, 0.0f);
  testutil::TraceCapture trace;
  Run(1.0f, 0.1f);
  EXPECT_EQ(layer.GetRootMotion(0.1f).z, 0.0f);
  EXPECT_TRUE(std::isfinite(layer.GetTime()));
  EXPECT_FALSE(trace.Contains("does not exist"));
  // Cross-fading out of it.
  layer.Play("walk", 0.5f, false);
  Run(0.2f, 0.1f);
  // Dividing by a zero length would give infinity or NaN, which would then spread into the blended
  // root motion.
  EXPECT_TRUE(std::isfinite(layer.GetFadingTime()));
  EXPECT_TRUE(std::isfinite(layer.GetRootMotion(0.1f).z));
}

TEST_F(AnimLayerTest, WeightedSamplesBlendLikeThePrimitives) {
  base::cl_Skeleton* skeleton = owner.actor->GetSkeleton();
  const size_t bones = skeleton->bones.size();
  // The variable base does not hide the namespace: lookup of a name before :: ignores variables,
  // so base::ResetPose(base, bones) compiles.
  base::Pose base, scratch, expected, a, b;
  base::ResetPose(base, bones);
  base::ResetPose(scratch, bones);
  layer.Play("walk", 0.0f, true);
  layer.SetWeight(0.75f, 0.0f);
  layer.Update(nullptr, 0.1f);
  layer.Play("run", 0.5f, false);
  layer.Update(nullptr, 0.2f);
  layer.ApplyWeighted(base, scratch);

  base::ResetPose(a, bones);
  base::ResetPose(b, bones);
  base::AnimationSample(a, Clip("run"), layer.GetTime());
  base::AnimationSample(b, Clip("walk"), layer.GetFadingTime());
  // 0.2 s into a 0.5 s fade the walk still has 0.6 and the run 0.4. With the layer at 0.75 the
  // result is 0.3 run, 0.45 walk and 0.25 of the reset pose.
  base::SetPoseWeight(a, 1.0f - layer.GetCrossFadeWeight());
  base::SetPoseWeight(b, layer.GetCrossFadeWeight());
  base::BlendPosesByWeight(a, a, b);
  // Sets the weight of the blended pair as a whole, so the two clips are mixed first and only then
  // laid over the base.
  base::SetPoseWeight(a, 0.75f);
  base::ResetPose(expected, bones);
  base::SetPoseWeight(expected, 0.25f);
  base::BlendPosesByWeight(expected, expected, a);
  for (size_t i = 0; i < bones; ++i) {
    EXPECT_NEAR(base[i].rotation.x, expected[i].rotation.x, 1e-5f) << i;
    EXPECT_NEAR(base[i].rotation.w, expected[i].rotation.w, 1e-5f) << i;
    EXPECT_NEAR(base[i].translation.y, expected[i].translation.y, 1e-3f) << i;
  }
  // A layer without weight leaves the base alone.
  CharacterAnimLayer idle(&owner);
  idle.Play("idle", 0.0f, true);
  const base::Pose before = base;
  idle.ApplyWeighted(base, scratch);
  // Compared exactly, since a layer of weight 0 must not touch the pose even by rounding.
  EXPECT_EQ(base[3].rotation.x, before[3].rotation.x);
}

}  // namespace

}  // namespace character_anim_layer_test
