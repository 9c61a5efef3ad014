/*
 * Drives a cl_ViewerCharacter through plays and updates without showing anything, then checks its
 * mode, current clip, clip time, position and remaining fades. The fixture writes a small skeleton
 * into a demo folder and loads the actor from it, so clip lengths and poses are known exactly.
 * Plays choose the clip, Update moves time and fades forward, and ComputePose turns that state
 * into bone poses. Other tests cover a viewer with no actor, actors with and without a face, and
 * recovery after the actor manager unloads.
 */
#include "editor/viewer_character.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character_face.h"
#include "game/tests/character_fixture.h"
#include "game/tests/face_fixture.h"
#include "graphics/animation.h"

namespace viewer_character_test {

namespace {

// Two bones; "idle" (1 s), "walk" (2 s, the root travelling (0, 0, -1) in the file),
// "wave" (0.5 s) and "still" (no length). No subsets, so no face. Import turns the
// actor about the vertical axis, so the walk travels (0, 0, 1) once read.
const char* const kEntry =
    "  <Character label=\"viewtest\" type=\"misc\">\n"
    "    <Skeleton file=\"characters/viewtest_skeleton.xml\"><UseReposition label=\"walk\"/></Skeleton>\n"
    "  </Character>\n";

// One clip with a single Root track and two keys, at 0 and at length. The start is at the origin
// with angle 0; only z and the turn about y change. With length 0 both keys fall on time 0, which
// is how "still" is made.
std::string Clip(const char* name, float length, float endZ, float endAngle) {
  auto key = [](float t, float z, float angle) {
    return "<keyframe time=\"" + std::to_string(t) + "\"><translate x=\"0\" y=\"0\" z=\"" + std::to_string(z) +
           "\"/><rotate angle=\"" + std::to_string(angle) + "\"><axis x=\"0\" y=\"1\" z=\"0\"/></rotate></keyframe>";
  };
  return "<animation name=\"" + std::string(name) + "\" length=\"" + std::to_string(length) +
         "\"><tracks><track bone=\"Root\"><keyframes>" + key(0.0f, 0.0f, 0.0f) + key(length, endZ, endAngle) +
         "</keyframes></track></tracks></animation>";
}

// Neck is a child of Root and no clip has a track for it, yet it counts as a bone, so a computed
// pose has two entries.
std::string Skeleton() {
  return "<skeleton><bones>"
         "<bone id=\"0\" name=\"Root\"><position x=\"0\" y=\"0\" z=\"0\"/><rotation angle=\"0\"><axis x=\"0\" "
         "y=\"1\" z=\"0\"/></rotation></bone>"
         "<bone id=\"1\" name=\"Neck\"><position x=\"0\" y=\"150\" z=\"0\"/><rotation angle=\"0\"><axis x=\"0\" "
         "y=\"1\" z=\"0\"/></rotation></bone>"
         "</bones><bonehierarchy><boneparent bone=\"Neck\" parent=\"Root\"/></bonehierarchy><animations>" +
         Clip("idle", 1.0f, 0.0f, 0.5f) + Clip("walk", 2.0f, -1.0f, 0.0f) + Clip("wave", 0.5f, 0.0f, 1.0f) +
         Clip("still", 0.0f, 0.0f, 0.0f) + "</animations></skeleton>";
}

// Members are built in declaration order: folder first, then the skeleton file through the
// initialiser of written, and only afterwards does SetUp ask for the actor that reads it. The
// comma expression makes written true whatever WriteText returns; it is there for the call.
class ViewerCharacterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests use actor without
    // checking it.
    actor = folder.Actor("viewtest");
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->GetSkeleton(), nullptr);
  }
  chartest::DemoFolder folder{kEntry};
  const bool written = (testutil::WriteText("characters/viewtest_skeleton.xml", Skeleton()), true);
  cl_Actor* actor = nullptr;
};

// Only 'o' and 'l' read clip, and only 'u' and 'b' read value: seconds for an update, the new
// blendTime for 'b'.
struct Step {
  char op;  // i idle (no fade), I idle, w walk, o once, l loop, u update, W walking on, b blend time
  const char* clip;
  float value;
};

// Expected state after the last step. Mode and clip are separate because they can disagree: an
// unknown clip keeps LOOP while idle plays.
struct PlayCase {
  const char* name;
  std::vector<Step> steps;
  int mode;
  const char* clip;
  float time;
  size_t fades;
  float z;
};

// Times follow from the clip lengths: 0.2 + 0.4 in the 0.5 s "wave" wraps to 0.1, and 5.3 wraps to
// 0.3. In the two-fade case the last update leaves the fades 0.35 s and 0.25 s old, and only the
// younger survives, so the default blend time has to lie between those ages.
TEST_F(ViewerCharacterTest, Playback) {
  const PlayCase cases[] = {
      {"a loop wraps by the remainder", {{'l', "wave", 0}, {'u', "", 0.2f}, {'u', "", 0.4f}},
       cl_ViewerCharacter::LOOP, "wave", 0.1f, 0, 0.0f},
      {"a step longer than the clip stays inside it", {{'l', "wave", 0}, {'u', "", 5.3f}},
       cl_ViewerCharacter::LOOP, "wave", 0.3f, 0, 0.0f},
      {"a clip without length stays at 0", {{'l', "still", 0}, {'u', "", 0.7f}, {'u', "", 0.1f}},
       cl_ViewerCharacter::LOOP, "still", 0.0f, 0, 0.0f},
      {"play once turns to idle at its end, without a fade", {{'o', "wave", 0}, {'u', "", 0.3f}, {'u', "", 0.3f}},
       cl_ViewerCharacter::IDLE, "idle", 0.0f, 0, 0.0f},
      {"play once far past its end", {{'o', "wave", 0}, {'u', "", 7.0f}}, cl_ViewerCharacter::IDLE, "idle", 0.0f, 0,
       0.0f},
      {"play once of a clip without length", {{'o', "still", 0}, {'u', "", 0.1f}}, cl_ViewerCharacter::IDLE, "idle",
       0.0f, 0, 0.0f},
      {"two quick plays leave two fades",
       {{'i', "", 0}, {'l', "wave", 0}, {'u', "", 0.1f}, {'w', "", 0}},
       cl_ViewerCharacter::WALK, "walk", 0.0f, 2, 0.0f},
      {"each fade goes when its own time is up",
       {{'i', "", 0}, {'l', "wave", 0}, {'u', "", 0.1f}, {'w', "", 0}, {'u', "", 0.25f}},
       cl_ViewerCharacter::WALK, "walk", 0.25f, 1, 0.0f},
      {"a blend time below 0.01 switches at once", {{'b', "", 0.005f}, {'i', "", 0}, {'l', "wave", 0}, {'I', "", 0}},
       cl_ViewerCharacter::IDLE, "idle", 0.0f, 0, 0.0f},
      {"walking in place moves against the clip", {{'W', "", 0}, {'w', "", 0}, {'u', "", 0.5f}, {'u', "", 0.5f}},
       cl_ViewerCharacter::WALK, "walk", 1.0f, 0, -2.0f},
      {"an unknown clip falls back to idle", {{'l', "juggle", 0}, {'u', "", 1.5f}}, cl_ViewerCharacter::LOOP, "idle",
       0.5f, 0, 0.0f},
  };
  for (const PlayCase& c : cases) {
    // A new viewer per case, so blendTime, walking and fades never carry over to the next row.
    cl_ViewerCharacter v;
    v.SetActor(actor, 0.0f, 0.0f, 0.0f);
    for (const Step& s : c.steps) {
      switch (s.op) {
        case 'i': v.PlayIdle(false); break;
        case 'I': v.PlayIdle(true); break;
        case 'w': v.PlayWalk(); break;
        case 'o': v.PlayOnce(s.clip); break;
        case 'l': v.PlayLoop(s.clip); break;
        case 'u': v.Update(s.value); break;
        case 'W': v.walking = true; break;
        case 'b': v.blendTime = s.value; break;
      }
    }
    EXPECT_EQ(v.mode, c.mode) << c.name;
    // Comes before the comparison because two null pointers would count as equal there.
    ASSERT_NE(v.GetAnimation(), nullptr) << c.name;
    EXPECT_EQ(v.GetAnimation(), actor->GetAnimation(c.clip)) << c.name;
    EXPECT_NEAR(v.time, c.time, 1e-4f) << c.name;
    EXPECT_EQ(v.GetFades().size(), c.fades) << c.name;
    EXPECT_NEAR(v.position.z, c.z, 1e-4f) << c.name;
    // A fade keeps its own clip and time, which must stay inside that clip. The small margin
    // admits time 0 in a clip of length 0.
    for (const cl_ViewerCharacter::Fade& f : v.GetFades())
      EXPECT_TRUE(f.time >= 0.0f && f.time < f.animation->length + 1e-6f) << c.name;
  }
}

TEST_F(ViewerCharacterTest, FadesBlendFromTheOldClipToTheNew) {
  base::Pose idle, wave, pose;
  base::ResetPose(idle, 2);
  base::ResetPose(wave, 2);
  base::AnimationSample(idle, actor->GetAnimation("idle"), 0.25f);
  base::AnimationSample(wave, actor->GetAnimation("wave"), 0.0f);

  cl_ViewerCharacter v;
  v.SetActor(actor, 0.0f, 0.0f, 0.0f);
  v.PlayIdle(false);
  // Idle and "wave" both start at angle 0, so a fade begun at time 0 could not tell old from new.
  // A quarter second in, idle has turned and the poses differ.
  v.Update(0.25f);
  v.PlayLoop("wave");
  v.ComputePose(pose);
  EXPECT_TRUE(facetest::SamePose(pose, idle)) << "at the start of the fade: the old clip";
  v.Update(0.0f);
  // The fade is ended by hand rather than by waiting, which keeps "wave" at time 0, where the
  // reference pose was sampled.
  v.time = 0.0f;
  v.ClearFades();
  v.ComputePose(pose);
  EXPECT_TRUE(facetest::SamePose(pose, wave)) << "once it is over: the new clip";
  // Blending must leave full weight on each bone.
  for (const base::BonePose& b : pose) EXPECT_FLOAT_EQ(b.weight, 1.0f);
}

// PlayLoop still records the mode, but there is no clip to find, so time stays 0 and the pose
// stays empty. The draw and lip sync calls only have to return.
TEST_F(ViewerCharacterTest, WithoutAnActorNothingMoves) {
  cl_ViewerCharacter v;
  v.PlayLoop("wave");
  v.walking = true;
  v.Update(1.0f);
  base::Pose pose;
  v.ComputePose(pose);
  base::cl_Camera camera;
  v.Draw(camera, true);
  v.DrawSkeleton(camera);
  v.StartLipSync("sfx/editor/editortest.lipsync");
  EXPECT_EQ(v.mode, cl_ViewerCharacter::LOOP);
  EXPECT_EQ(v.GetAnimation(), nullptr);
  EXPECT_FLOAT_EQ(v.time, 0.0f) << "no update without an actor";
  EXPECT_TRUE(pose.empty());
}

TEST_F(ViewerCharacterTest, FacesOnlyForActorsWithFacials) {
  struct Case {
    const char* actor;
    bool face;
  } cases[] = {{"male", true}, {"viewtest", false}};
  for (const Case& c : cases) {
    // Capturing starts before SetActor, since that call reports the missing facials.
    testutil::TraceCapture trace;
    cl_ViewerCharacter v;
    v.SetActor(folder.Actor(c.actor), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(v.GetFace() != nullptr, c.face) << c.actor;
    if (!c.face) {
      EXPECT_TRUE(trace.Contains("ERROR: subset facials not found for actor viewtest.")) << c.actor;
    }
    // Made both with and without a face; nothing is checked afterwards, the call just has to
    // return.
    v.StartLipSync("sfx/editor/missing.lipsync");
  }
}

TEST_F(ViewerCharacterTest, AnUnloadLeavesNothingOfTheOldSkeleton) {
  cl_ViewerCharacter v;
  v.SetActor(actor, 0.0f, 0.0f, 0.0f);
  v.PlayLoop("wave");
  v.PlayOnce("walk");
  v.Update(0.1f);
  // Ensures there is a fade from "wave" to lose; otherwise the empty check after Refresh would
  // prove nothing.
  ASSERT_EQ(v.GetFades().size(), 1u);
  cl_ActorManager::GetInstance()->UnloadActors();
  // The current clip and the fades point into the skeleton just unloaded, so Refresh has to run
  // before ComputePose or Update touches them. It drops the fades and finds "walk" again by name.
  v.Refresh();
  EXPECT_TRUE(v.GetFades().empty());
  EXPECT_EQ(v.GetAnimation(), actor->GetAnimation("walk")) << "looked up again in the skeleton made anew";
  base::Pose pose;
  v.ComputePose(pose);
  v.Update(0.1f);
  EXPECT_EQ(pose.size(), 2u);
}

}  // namespace

}  // namespace viewer_character_test
