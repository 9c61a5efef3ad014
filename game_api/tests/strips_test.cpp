// The running scene's texture strips driven by label: a scene of the test folder with a
// strip of four frames beside a plain layer, and the answers for labels that name no
// strip.
#include <string>

#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/session_fixture.h"
#include "game_api/strips.h"
#include "graphics/texture_strip.h"
#include "tools/picture_writer.h"

namespace strips_test {

namespace {

using gfx::cl_TextureStrip;

// Each test starts with the strip "fire" already playing and visible, because the scene is written
// to disk and loaded afresh in SetUp. A failed ASSERT there keeps the test body from running, so
// the tests use strip without a null check.
class StripsTest : public sessiontest::SessionTest {
 protected:
  // The pictures and the scene text have to be on disk before NewStage loads them.
  void SetUp() override {
    SessionTest::SetUp();
    for (int i = 0; i < 4; ++i) {
      picture_writer::Picture frame(8, 8, picture_writer::Rgb(40 * (i + 1), 0, 0));
      ASSERT_TRUE(picture_writer::WriteTga(
          "Scenes/quay/TextureStrips/fire/fire_" + std::to_string(i) + ".tga", frame));
    }
    // A label that exists in the scene but belongs to another kind of layer, for the lookups that
    // must fail.
    ASSERT_TRUE(picture_writer::WriteTga("Scenes/quay/wall.tga", picture_writer::Picture(8, 8, 0xFF808080u)));
    stagetest::WriteScene("quay",
                          "<StageElements>"
                          "<TextureStripLayer label=\"fire\" file=\"fire.tst\" playmode=\"0\" use_blur=\"0\"/>"
                          "<Layer label=\"wall\" file=\"wall.tga\" x=\"0\" y=\"0\" w=\"8\" h=\"8\"/>"
                          "</StageElements>");
    session->stage = &NewStage("quay");
    // The cast is unchecked and relies on the lookup by label returning strip layers. A null
    // result stays null through it, so the next line still catches a missing layer.
    auto* layer = static_cast<cl_TextureStripLayer*>(stage->scene->FindTextureStripLayer("fire"));
    ASSERT_NE(layer, nullptr);
    strip = layer->strip;
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->Frames().size(), 4u);
  }
  // Frames of 0.05 s until the strip stops (10 s at most).
  void RunOut() {
    // A strip asked to stop on a later frame keeps playing until it gets there, so both conditions
    // have to clear. 200 steps of 0.05 s make the 10 s; running out of them is not reported here,
    // so callers check the state themselves.
    for (int i = 0; i < 200 && (strip->IsPlaying() || strip->GetStopFrame() != -1); ++i) strip->Advance(0.05f);
  }

  // Borrowed from the layer and valid only while the fixture's stage lives.
  cl_TextureStrip* strip = nullptr;
};

TEST_F(StripsTest, LabelsThatNameNoStripChangeNothing) {
  // The cast gives the list one element type; a bare nullptr would not deduce to const char*.
  for (const char* label : {"wall", "nothing", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(label ? label : "null");
    EXPECT_FALSE(SetStripLoop(label, false, 2));
    EXPECT_FALSE(ShowStrip(label, false, true));
    EXPECT_FALSE(SetStripMode(label, 3));
    EXPECT_FALSE(SetStripOffset(label, 10, 20));
  }
  // The refused calls asked for a stop, a fade-out and another mode, so a wrong match would show
  // here.
  EXPECT_TRUE(strip->IsPlaying());
  EXPECT_TRUE(strip->IsVisible());
  EXPECT_EQ(strip->GetStopFrame(), -1);

  // Only the session's pointer is cleared. The fixture still owns the stage, which keeps strip
  // valid and lets the pointer be put back below.
  session->stage = nullptr;  // no stage: no scene to look in
  EXPECT_FALSE(SetStripLoop("fire", true, 0));
  EXPECT_FALSE(ShowStrip("fire", true, false));
  EXPECT_TRUE(SendVideoLayerCommand("fire", "play").IsNil());
  session->stage = stage.get();
  EXPECT_TRUE(SendVideoLayerCommand("fire", "play").IsNil()) << "a strip is no video layer";
  EXPECT_TRUE(SendVideoLayerCommand(nullptr, nullptr).IsNil());
}

TEST_F(StripsTest, LoopRunsOnToTheFrameAskedForWithinTheStrip) {
  ASSERT_TRUE(SetStripMode("fire", cl_TextureStrip::LOOP));
  struct Case {
    const char* name;
    // Out-of-range frames are clamped to 0..3: 99 stops on 3 and -5 on 0. Only -1 has a meaning of
    // its own, tested after the loop.
    int frame;
    int stopsOn;
  } cases[] = {{"a frame of the strip", 2, 2}, {"beyond the last", 99, 3}, {"below the first", -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the strip that the previous case left stopped.
    ASSERT_TRUE(SetStripLoop("fire", true, 0));
    EXPECT_TRUE(strip->IsPlaying());
    strip->Advance(0.05f);
    ASSERT_TRUE(SetStripLoop("fire", false, c.frame));
    RunOut();
    EXPECT_FALSE(strip->IsPlaying());
    EXPECT_EQ(strip->GetStopFrame(), -1) << "reached";
    // The position is fractional; dropping the fraction gives the frame shown.
    EXPECT_EQ(int(strip->GetPosition()), c.stopsOn);
  }
  // -1: stop where it stands.
  ASSERT_TRUE(SetStripLoop("fire", true, 0));
  strip->Advance(0.3f);
  const float at = strip->GetPosition();
  ASSERT_TRUE(SetStripLoop("fire", false, -1));
  EXPECT_FALSE(strip->IsPlaying());
  strip->Advance(0.3f);
  EXPECT_EQ(strip->GetPosition(), at);
}

TEST_F(StripsTest, ShowAndHideFadeOrSwitchAndHidingStopsOnTheFirstFrame) {
  ASSERT_TRUE(SetStripMode("fire", cl_TextureStrip::LOOP));
  strip->Advance(0.25f);
  ASSERT_TRUE(ShowStrip("fire", false, true));
  EXPECT_FALSE(strip->IsVisible());
  EXPECT_EQ(strip->GetFadeState(), cl_TextureStrip::FADING_OUT);
  // The call only starts the fade; alpha moves with Advance.
  EXPECT_EQ(strip->GetAlpha(), 255.0f);
  EXPECT_EQ(strip->GetStopFrame(), 0);
  RunOut();
  EXPECT_EQ(int(strip->GetPosition()), 0);
  // 24 steps make 1.2 s, enough for the whole fade. The strip already stands on frame 0, so this
  // also shows that a stopped strip goes on fading.
  for (int i = 0; i < 24; ++i) strip->Advance(0.05f);  // the fade takes a second
  EXPECT_EQ(int(strip->GetPosition()), 0);
  EXPECT_EQ(strip->GetAlpha(), 0.0f);

  ASSERT_TRUE(ShowStrip("fire", true, false));
  EXPECT_TRUE(strip->IsVisible());
  EXPECT_TRUE(strip->IsPlaying());
  EXPECT_EQ(strip->GetStopFrame(), -1);
  EXPECT_EQ(strip->GetFadeState(), cl_TextureStrip::STEADY);
  EXPECT_EQ(strip->GetAlpha(), 255.0f);
  // The strip is fully visible at this point, yet a fade-in starts again from alpha 0.
  ASSERT_TRUE(ShowStrip("fire", true, true));
  EXPECT_EQ(strip->GetFadeState(), cl_TextureStrip::FADING_IN);
  EXPECT_EQ(strip->GetAlpha(), 0.0f);
}

TEST_F(StripsTest, ModesRestartStopOrWaitForTheRandomPause) {
  struct Case {
    int mode;
    bool accepted;
    int wantMode;
    bool playing;
  } cases[] = {{cl_TextureStrip::ONCE, true, cl_TextureStrip::ONCE, true},
               {cl_TextureStrip::LOOP, true, cl_TextureStrip::LOOP, true},
               {cl_TextureStrip::RANDOM, true, cl_TextureStrip::RANDOM, false},
               {cl_TextureStrip::STOPPED, true, cl_TextureStrip::STOPPED, false},
               {4, false, cl_TextureStrip::LOOP, true},
               {-1, false, cl_TextureStrip::LOOP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(SetStripMode("fire", cl_TextureStrip::LOOP));
    strip->Advance(0.3f);
    // The strip is still playing after this, with frame 3 pending. A refused mode such as 4 must
    // therefore leave LOOP, playing and stop frame 3 as they were.
    strip->SetPlaying(false, 3, false);  // a stop frame the restart forgets
    EXPECT_EQ(SetStripMode("fire", c.mode), c.accepted);
    EXPECT_EQ(strip->GetPlayMode(), c.wantMode);
    EXPECT_EQ(strip->IsPlaying(), c.playing);
    // STOPPED rewinds to the start as well. For RANDOM, position and stop frame are left
    // unchecked.
    if (c.accepted && c.mode != cl_TextureStrip::RANDOM) {
      EXPECT_EQ(strip->GetPosition(), 0.0f);
      EXPECT_EQ(strip->GetStopFrame(), -1);
    }
    if (!c.accepted) {
      EXPECT_EQ(strip->GetStopFrame(), 3) << "nothing changed";
    }
  }
}

TEST_F(StripsTest, TheOffsetPlacesTheCornerInTheScaledScene) {
  stage->scene->zoom = 2.0f;
  const float scale = stage->scene->GetViewScale();
  // With a scale of 0 both products below would be 0 whatever offset was asked for.
  ASSERT_NE(scale, 0.0f);
  ASSERT_TRUE(SetStripOffset("fire", 100, 40));
  // The origin is subtracted before scaling: with an origin of 4 and a scale of 2, 100 would give
  // 192.
  EXPECT_FLOAT_EQ(strip->GetOffsetX(), (100.0f - strip->GetOriginX()) * scale);
  EXPECT_FLOAT_EQ(strip->GetOffsetY(), (40.0f - strip->GetOriginY()) * scale);
}

}  // namespace

}  // namespace strips_test
