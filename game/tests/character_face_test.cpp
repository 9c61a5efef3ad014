/*
 * Checks how a character's face is built up from emotes, mouth, eyes and look-at. Actors come from
 * the fixture's folder, and the usual path is a request, an Update with a chosen time step that
 * moves clocks and weights, and an Apply on a copy of the rest pose that shows which bones moved.
 * The stage's character lookup, the active scene and the developer display are global, so a test
 * that sets one has to leave it cleared for the next. Messages are checked through a trace
 * capture, which must exist before the code that writes them runs.
 */
#include "game/character_face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/character_emotes.h"
#include "game/character_look_at.h"
#include "game/character_mouth.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/tests/face_fixture.h"
#include "graphics/animation.h"

namespace character_face_test {

namespace {

using facetest::SamePose;

class FaceTest : public facetest::MaleFaceTest {
 protected:
  // The lookup is a plain global function, so one left set would give the next test a stage.
  // FollowsACharacterHoldsAndLetsGo begins by relying on there being none.
  void TearDown() override { SetStageCharacterLookup(nullptr); }
};

// ---- emotes ------------------------------------------------------------------------------------

TEST_F(FaceTest, EmotesFileAsGiven) {
  // Four of the five elements have all three attributes and become layers 0 to 3 in file order:
  // smile, the Other element, fallback, lost. The element's name does not matter, only its
  // attributes, and the loose text is passed over. An empty subset counts as given, a subset left
  // out does not.
  testutil::WriteText("characters/test_emotes.xml",
                      "<E>text<Emote label='smile' animation='emote_smile' subset='facials'/>"
                      "<Emote label='nosubset' animation='emote_shrug'/>"
                      "<Other label='smile' animation='emote_shrug' subset=''/>"
                      "<Emote label='fallback' animation='juggle' subset='mouth'/>"
                      "<Emote label='lost' animation='emote_smile' subset='tail'/></E>");
  // Started before the emotes are made, since the warnings checked below are written by the
  // constructor.
  testutil::TraceCapture trace;
  CharacterEmotes emotes(male, "characters/test_emotes.xml");
  ASSERT_EQ(emotes.GetLayers().size(), 4u) << "a child lacking an attribute is skipped";
  EXPECT_EQ(emotes.Find("smile"), emotes.GetLayers()[0].get()) << "a repeated label keeps the first";
  EXPECT_EQ(emotes.GetLayers()[1]->subset, nullptr) << "empty subset: the whole skeleton";
  EXPECT_TRUE(trace.Contains("anim : WARNING: Replaced Animation juggle with idle"));
  EXPECT_TRUE(trace.Contains("WARNING: Replaced Animation emote_smile with emote_smile"));
  // The layer stays in the list although the actor has no subset "tail"; the flag sets it apart
  // from layer 1, whose subset is null because the whole skeleton is meant.
  EXPECT_TRUE(emotes.GetLayers()[3]->subsetMissing);
  EXPECT_TRUE(trace.Contains("ERROR: subset tail not found for actor male."));

  // The pose is the clip at 0.99 of its length.
  base::Pose expected = rest;
  const base::Animation* smile = male->GetAnimation("emote_smile");
  base::AnimationSample(expected, smile, smile->length * 0.99f);
  EXPECT_TRUE(SamePose(emotes.Find("smile")->pose, expected));
}

TEST_F(FaceTest, EmotesOfBadFilesAndMissingClips) {
  // The first text holds one complete Emote before it breaks off. It must still give no layer: a
  // file that does not parse to its end counts as empty, not as far as it was read.
  const char* files[] = {"<Emotes><Emote label='a' animation='emote_smile' subset='facials'>",  // cut short
                         "", "not xml at all", "<Emotes/>"};
  for (const char* text : files) {
    testutil::WriteText("characters/bad.xml", text);
    CharacterEmotes emotes(male, "characters/bad.xml");
    EXPECT_TRUE(emotes.GetLayers().empty()) << text;
  }
  CharacterEmotes none(male, "characters/missing.xml");
  EXPECT_TRUE(none.GetLayers().empty());

  // Without even an idle to fall back on, the emote is skipped and the game goes on.
  cl_Actor* lonely = folder.Actor("lonely");
  ASSERT_NE(lonely, nullptr);
  testutil::TraceCapture trace;
  // Without a path the emotes come from the default list, which names emote_smile. This actor has
  // neither that clip nor an idle.
  CharacterEmotes emotes(lonely);
  EXPECT_TRUE(emotes.GetLayers().empty());
  EXPECT_TRUE(trace.Contains("ERROR: Cannot replace Animation emote_smile with idle"));
}

// One Update of the fade test: the time passed and the weight expected right after it.
struct EmoteStep {
  float dt;
  float weight;  // of "smile" after the step
};

TEST_F(FaceTest, EmoteRequestsFadeAfterTheirDelay) {
  CharacterEmotes emotes(male);
  EmoteLayer* smile = emotes.Find("smile");
  EmoteLayer* shrug = emotes.Find("shrug");
  ASSERT_NE(smile, nullptr);
  ASSERT_NE(shrug, nullptr);

  // Delay 1.0, fade 0.5: nothing for a second, then 0 to 1 in half a second.
  emotes.Request("smile", 1.0f, 0.5f, 1.0f);
  // The delay runs out in the third step, at 0.5 + 0.49 + 0.01 = 1.0 s, and that step already
  // fades by its whole length: 0.01 / 0.5 = 0.02. Then 0.24 / 0.5 adds 0.48 to reach 0.5, and 0.25
  // adds the other half. The last step shows that the weight stays at its target.
  const EmoteStep steps[] = {{0.5f, 0.0f}, {0.49f, 0.0f}, {0.01f, 0.02f}, {0.24f, 0.5f}, {0.25f, 1.0f}, {1.0f, 1.0f}};
  for (const EmoteStep& s : steps) {
    emotes.Update(s.dt);
    EXPECT_NEAR(smile->weight, s.weight, 1e-4f);
  }
  EXPECT_EQ(emotes.PendingRequests(), 0u);

  // Fade 0 jumps when due; "all" to 0 fades each over its own last fade time.
  emotes.Request("shrug", 0.8f, 0.0f, 0.0f);
  // A request with no delay still waits for an Update, but a step of 0 is enough to make it due.
  emotes.Update(0.0f);
  EXPECT_FLOAT_EQ(shrug->weight, 0.8f);
  // The jump must not store its fade of 0: the layer keeps the 0.5 it had.
  EXPECT_FLOAT_EQ(shrug->fadeTime, 0.5f);
  emotes.Request("shrug", 0.3f, 0.0f, 0.0f);
  emotes.Request("shrug", 0.6f, 0.0f, 0.0f);
  emotes.Update(0.0f);
  EXPECT_FLOAT_EQ(shrug->weight, 0.6f) << "the later request of the frame wins";
  emotes.Request("all", 0.0f, 2.0f, 0.0f);
  emotes.Update(0.5f);
  // The fade time is for the full range from 0 to 1, so after 0.5 of 2 s each weight has lost
  // 0.25, whatever it started from: 1.0 gives 0.75 and 0.6 gives 0.35. A fade over the remaining
  // distance would leave shrug at 0.45.
  EXPECT_NEAR(smile->weight, 0.75f, 1e-5f) << "every emote fades, over 2 s";
  EXPECT_NEAR(shrug->weight, 0.35f, 1e-5f);

  // A label no layer has is dropped when due.
  emotes.Request("frown", 1.0f, 0.0f, 0.0f);
  emotes.Update(0.0f);
  EXPECT_EQ(emotes.PendingRequests(), 0u);
}

TEST_F(FaceTest, EmotesShowAboveOneHundredthOnTheirSubset) {
  CharacterEmotes emotes(male);
  const int32_t corner = skeleton->FindBoneIndex("Lip_Corner_L");
  const int32_t shoulder = skeleton->FindBoneIndex("L_Shoulder");
  // A bone that is not found has a negative index, which the size_t casts below would turn into a
  // huge one.
  ASSERT_GE(corner, 0);
  ASSERT_GE(shoulder, 0);
  emotes.Request("smile", 0.01f, 0.0f, 0.0f);
  emotes.Update(0.0f);
  base::Pose pose = rest;
  emotes.Apply(pose);
  EXPECT_TRUE(SamePose(pose, rest)) << "0.01 is not shown";

  emotes.Request("smile", 0.011f, 0.0f, 0.0f);
  emotes.Update(0.0f);
  // The pose can be used again without a reset, as the Apply at 0.01 left it at rest.
  emotes.Apply(pose);
  EXPECT_GT(pose[size_t(corner)].translation.y, 0.0f) << "0.011 is";
  EXPECT_TRUE(pose[size_t(shoulder)].translation == rest[size_t(shoulder)].translation) << "only the face";
}

// ---- face --------------------------------------------------------------------------------------

TEST_F(FaceTest, CharactersWithoutFacialsGetNoFace) {
  for (const char* label : {"plain", "lonely"}) {
    cl_Actor* actor = folder.Actor(label);
    ASSERT_NE(actor, nullptr);
    auto c = chartest::MakeCharacter(actor, nullptr, "extra");
    EXPECT_EQ(c->GetFace(), nullptr) << label;
    // Nothing is expected of the results here. Update, EndSpeech and ComputePose each have to get
    // by with a null face.
    c->Update(0.1f);
    c->EndSpeech();
    base::Pose pose;
    c->ComputePose(pose);
  }
  auto hero = chartest::MakeCharacter(male, nullptr, "hero");
  ASSERT_NE(hero->GetFace(), nullptr);
  auto keeper = chartest::MakeCharacter(folder.Actor("female"), nullptr, "keeper");
  ASSERT_NE(keeper->GetFace(), nullptr) << "her subsets come with her skeleton";
  EXPECT_NE(keeper->GetFace()->GetLookAt(), nullptr);
}

TEST_F(FaceTest, ViewerFaceHasNoLookAt) {
  // Made from an actor alone, with no character behind it. The look calls below must then do
  // nothing, and DumpInfo must leave the text empty, while mouth and emotes work as usual.
  CharacterFace face(male);
  EXPECT_EQ(face.GetLookAt(), nullptr);
  EXPECT_EQ(face.GetLookTarget(), nullptr);
  face.LookAtPoint(Vector3(100, 0, 0), 1.0f, 0.0f);
  face.SetLookWeights(1.0f, 0.0f);
  face.LookAtObject("hero", 1.0f, 0.0f);
  ASSERT_NE(face.GetMouth(), nullptr);
  ASSERT_NE(face.GetEmotes(), nullptr);
  base::String text;
  face.DumpInfo(text, "hero");
  EXPECT_TRUE(text.IsEmpty());

  // Speaking moves the jaw; stopping ends it.
  const std::string line = "phn 0 1000 100 AA";
  face.StartLipSyncFromBuffer(line.data(), int32_t(line.size()));
  // Half a second in is the middle of the one-second AA line, well away from the blend at its
  // start.
  face.Update(0.5f);
  base::Pose pose = rest;
  face.ApplyToPose(pose);
  const int32_t jaw = skeleton->FindBoneIndex("Jaw");
  EXPECT_GT(std::fabs(pose[size_t(jaw)].rotation.x), 0.05f);
  face.StopLipSync();
  EXPECT_FALSE(face.GetMouth()->IsPlaying());
}

TEST_F(FaceTest, EyeClockFallsBackOneLengthPerFrame) {
  CharacterFace face(male);
  ASSERT_NE(face.GetEyeAnimation(), nullptr);
  const float length = face.GetEyeAnimation()->length;
  // The figures below hold for a clip of 4 seconds only.
  ASSERT_FLOAT_EQ(length, 4.0f);
  face.Update(1.0f);
  // The eye clock runs at 1.6 times the frame time.
  EXPECT_FLOAT_EQ(face.GetEyeClock(), 1.6f);
  face.Update(10.0f);  // 17.6: one length back
  EXPECT_NEAR(face.GetEyeClock(), 13.6f, 1e-4f);
  face.Update(0.0f);
  // Updates of 0 add no time, so only the step back shows: 13.6, 9.6, 5.6, 1.6, one length each.
  // At 1.6 the clock is inside the clip and stays put. A modulo would have reached 1.6 at once.
  EXPECT_NEAR(face.GetEyeClock(), 9.6f, 1e-4f);
  face.Update(0.0f);
  face.Update(0.0f);
  EXPECT_NEAR(face.GetEyeClock(), 1.6f, 1e-4f);
  face.Update(0.0f);
  EXPECT_NEAR(face.GetEyeClock(), 1.6f, 1e-4f);

  // The eyes move, only the eyes.
  base::Pose pose = rest;
  face.ApplyToPose(pose);
  const int32_t eye = skeleton->FindBoneIndex("L_Eye");
  EXPECT_GT(std::fabs(pose[size_t(eye)].rotation.y), 0.01f);
  EXPECT_TRUE(pose[size_t(skeleton->FindBoneIndex("Head"))].rotation == rest[0].rotation);
}

TEST_F(FaceTest, CharacterSpeaksAndEndSpeechStopsTheMouth) {
  auto hero = chartest::MakeCharacter(male, nullptr, "hero");
  CharacterFace* face = hero->GetFace();
  ASSERT_NE(face, nullptr);
  const std::string line = "phn 0 2000 100 AA";
  face->StartLipSyncFromBuffer(line.data(), int32_t(line.size()));
  hero->Update(0.5f);
  EXPECT_FLOAT_EQ(face->GetMouth()->GetClock(), 0.5f);
  base::Pose speaking;
  hero->ComputePose(speaking);
  face->StopLipSync();
  // Speech is started again so that EndSpeech has a playing mouth to stop; StopLipSync has already
  // ended the first one.
  face->StartLipSyncFromBuffer(line.data(), int32_t(line.size()));
  hero->EndSpeech();
  EXPECT_FALSE(face->GetMouth()->IsPlaying());
  base::Pose silent;
  // No Update lies between the two ComputePose calls, so body and eyes stand at the same time in
  // both and the difference at the jaw is the mouth's.
  hero->ComputePose(silent);
  const size_t jaw = size_t(skeleton->FindBoneIndex("Jaw"));
  EXPECT_GT(std::fabs(speaking[jaw].rotation.x - silent[jaw].rotation.x), 0.05f);
}

// ---- look-at -----------------------------------------------------------------------------------

cl_Character* g_other = nullptr;
// Stands in for the stage. It knows one character, held in a global because a plain function has
// nowhere else to keep it, and gives null for other labels or when none is set.
cl_Character* FindOther(const char* label) {
  return g_other && g_other->label == label ? g_other : nullptr;
}

// Look-at tests on the hero's own look-at object, which belongs to his face and is valid as long
// as hero lives.
class LookAtTest : public FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    hero = chartest::MakeCharacter(male, nullptr, "hero");
    lookAt = hero->GetFace()->GetLookAt();
    ASSERT_NE(lookAt, nullptr);
  }
  void TearDown() override {
    // The characters tests put here are locals and already gone by now, so the pointer must not
    // outlast the test.
    g_other = nullptr;
    FaceTest::TearDown();
  }
  // Yaw and pitch of the right eye's gaze after the look-at turned the rest pose.
  void Gaze(float& yaw, float& pitch) {
    // Starts from the rest pose, so only the look-at turns the eye. Two points one unit apart
    // along the bind pose's +z go through the eye's matrix; their difference is the gaze, with the
    // bone's position cancelled out. Yaw 0 is straight ahead along +z and +x is 90 degrees; a
    // negative pitch looks down. The character's heading is not part of it.
    base::Pose pose = rest;
    lookAt->Apply(pose);
    const int32_t eye = skeleton->FindBoneIndex("R_Eye");
    skeleton->ComputeBoneMatrixRecursive(eye, pose);
    const base::Bone& bone = *skeleton->bones[size_t(eye)];
    Vector3 p, q;
    bone.matrix.TransformPoint(p, bone.bindPosition);
    bone.matrix.TransformPoint(q, bone.bindPosition + Vector3(0, 0, 1));
    const Vector3 f = (q - p).Normalized();
    yaw = f.GetYaw();
    pitch = std::asin(f.y);
  }

  std::unique_ptr<cl_Character> hero;
  CharacterLookAt* lookAt = nullptr;
};

TEST_F(LookAtTest, BlendsFromWhereItLooksAndWeightsFade) {
  const Vector3 a(0, 160, 500), b(400, 160, 500), c(-400, 160, 500);
  lookAt->LookAtPoint(a, 2.0f, 0.0f);
  EXPECT_TRUE(lookAt->GetLookPoint() == a) << "the first target starts at itself";
  lookAt->LookAtPoint(b, 2.0f, 0.0f);
  lookAt->Update(1.0f);
  const Vector3 middle = (a + b) * 0.5f;
  EXPECT_TRUE(lookAt->GetLookPoint().EqualsWithin(middle, 1e-3f));
  // Set half-way through the blend to b, at (200, 160, 500). One of two seconds later the point is
  // half-way from there to c, at (-100, 160, 500), so the look never jumps when the target
  // changes.
  lookAt->LookAtPoint(c, 2.0f, 0.0f);
  EXPECT_TRUE(lookAt->GetLookPoint().EqualsWithin(middle, 1e-3f)) << "a new target starts where the head is";
  lookAt->Update(1.0f);
  EXPECT_TRUE(lookAt->GetLookPoint().EqualsWithin((middle + c) * 0.5f, 1e-3f));

  lookAt->SetWeights(1.0f, 0.0f);
  EXPECT_FLOAT_EQ(lookAt->GetWeightH(), 1.0f);
  lookAt->SetWeights(0.0f, 2.0f);
  lookAt->Update(1.0f);
  EXPECT_FLOAT_EQ(lookAt->GetWeightH(), 0.5f);
  EXPECT_FLOAT_EQ(lookAt->GetWeightV(), 0.5f);
}

struct GazeCase {
  const char* name;
  Vector3 target;
  float heading;
  float yawDegrees;  // expected gaze in the character's frame
  bool below;
};

TEST_F(LookAtTest, TurnsTheHeadTowardsTheTarget) {
  const float eyeHeight = 170.0f;
  const GazeCase cases[] = {
      {"ahead", Vector3(0, eyeHeight, 500), 0.0f, 0.0f, false},
      {"right", Vector3(500, eyeHeight, 0), 0.0f, 90.0f, false},
      {"left", Vector3(-500, eyeHeight, 500), 0.0f, -45.0f, false},
      {"behind_at_most_135", Vector3(1, eyeHeight, -500), 0.0f, 135.0f, false},
      {"turned_character", Vector3(500, eyeHeight, 0), 1.5707964f, 0.0f, false},
      {"down", Vector3(0, 0, 100), 0.0f, 0.0f, true},
  };
  for (const GazeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set directly, so the character is turned at once. At a quarter turn he faces +x, and a
    // target on +x is then straight ahead, which is why yaw 0 is expected there.
    hero->GetHeading()->current = c.heading;
    lookAt->LookAtPoint(c.target, 0.0f, 0.0f);
    lookAt->SetWeights(1.0f, 0.0f);
    // Apply shows nothing before a first Update; a step of 0 will do, since blend and fade are 0
    // as well.
    lookAt->Update(0.0f);
    float yaw = 0, pitch = 0;
    Gaze(yaw, pitch);
    EXPECT_NEAR(yaw * 57.29578f, c.yawDegrees, 2.0f);
    if (c.below)
      EXPECT_LT(pitch, -0.3f);
    else
      EXPECT_NEAR(pitch, 0.0f, 0.1f);
  }
}

TEST_F(LookAtTest, NothingBeforeTheFirstUpdateOrWithoutWeight) {
  lookAt->LookAtPoint(Vector3(500, 170, 0), 0.0f, 0.0f);
  lookAt->SetWeights(1.0f, 0.0f);
  // The weight is already 1 here, so it is only the Update that is lacking. The second half has
  // the Update and lacks the weight.
  base::Pose pose = rest;
  lookAt->Apply(pose);
  EXPECT_TRUE(SamePose(pose, rest));
  lookAt->SetWeights(0.0f, 0.0f);
  lookAt->Update(0.1f);
  lookAt->Apply(pose);
  EXPECT_TRUE(SamePose(pose, rest));
}

TEST_F(LookAtTest, FollowsACharacterHoldsAndLetsGo) {
  auto keeper = chartest::MakeCharacter(folder.Actor("female"), nullptr, "keeper");
  keeper->locator.position = Vector3(300, 0, 300);
  g_other = keeper.get();

  lookAt->LookAtObject("keeper", 2.0f, 0.0f);
  EXPECT_TRUE(lookAt->GetTargetLabel().IsEmpty()) << "without a stage nothing is followed";
  SetStageCharacterLookup(FindOther);
  lookAt->LookAtObject("nobody", 2.0f, 0.0f);
  EXPECT_TRUE(lookAt->GetTargetLabel().IsEmpty());

  lookAt->LookAtObject("keeper", 2.0f, 3.0f);
  lookAt->SetWeights(1.0f, 2.0f);
  EXPECT_EQ(std::string(lookAt->GetTargetLabel().CStr()), "keeper");
  // The point looked at is 160 above the character's position, not the position itself.
  EXPECT_TRUE(lookAt->GetLookPoint() == Vector3(300, 160, 300));
  keeper->locator.position = Vector3(-300, 0, 300);  // she walks on
  // Ten steps of 0.2 make the 2 s of both the blend and the weight fade. The blend's end moves
  // with her, so it arrives where she is now, not where she stood when the look began.
  for (int i = 0; i < 10; ++i) lookAt->Update(0.2f);
  EXPECT_TRUE(lookAt->GetLookPoint().EqualsWithin(Vector3(-300, 160, 300), 1e-3f)) << "the blend ends on her";
  EXPECT_FLOAT_EQ(lookAt->GetWeightH(), 1.0f);

  // Hold 3.0: after 3 s both weights fall to 0 within a second, the label is gone.
  for (int i = 0; i < 4; ++i) lookAt->Update(0.2f);
  EXPECT_EQ(std::string(lookAt->GetTargetLabel().CStr()), "keeper");
  // The fifteenth step reaches 3.0 s. It lets go and already fades by its own 0.2, hence 0.8 and
  // not 1.0.
  lookAt->Update(0.2f);
  EXPECT_TRUE(lookAt->GetTargetLabel().IsEmpty());
  EXPECT_NEAR(lookAt->GetWeightH(), 0.8f, 1e-4f) << "fading at 1 per second from the release";
  lookAt->Update(0.5f);
  EXPECT_NEAR(lookAt->GetWeightH(), 0.3f, 1e-4f);
  lookAt->Update(0.5f);
  EXPECT_FLOAT_EQ(lookAt->GetWeightH(), 0.0f);
  EXPECT_FLOAT_EQ(lookAt->GetWeightV(), 0.0f);
  // A look-at that follows nothing gives an empty label, while a face without a look-at gives
  // null.
  EXPECT_FLOAT_EQ(hero->GetFace()->GetLookTarget()->CStr()[0], '\0');
}

TEST_F(LookAtTest, FollowsAMovingLocator) {
  cl_Scene scene;
  scene.description.SetElement("Scene");
  scene.description.AppendElement("Locators");
  base::Variant node;
  node.SetElement("Locator");
  node.Attribute("label")->SetString("lantern");
  node.Attribute("x")->SetFloat(200.0f);
  node.Attribute("y")->SetFloat(100.0f);
  node.Attribute("z")->SetFloat(300.0f);
  scene.AddElement("Locators", node, true);
  ASSERT_NE(scene.FindLocator("lantern"), nullptr);
  SetActiveScene(&scene);
  // g_other is null here, so no character answers to "lantern" and the label can only be the
  // locator's.
  SetStageCharacterLookup(FindOther);
  lookAt->LookAtObject("lantern", 0.0f, 0.0f);
  EXPECT_EQ(std::string(lookAt->GetTargetLabel().CStr()), "lantern");
  // A locator is looked at exactly where it is, without the height added for characters.
  EXPECT_TRUE(lookAt->GetLookPoint() == Vector3(200, 100, 300));
  scene.FindLocator("lantern")->locator.position = Vector3(-50, 100, 300);
  // A hold of 0 sets no time limit: the locator is still followed, and with a blend of 0 its move
  // shows at once.
  lookAt->Update(0.1f);
  EXPECT_TRUE(lookAt->GetLookPoint() == Vector3(-50, 100, 300));
  // Also needed because scene is a local and must not stay active after the test.
  SetActiveScene(nullptr);
  lookAt->Update(0.1f);
  EXPECT_TRUE(lookAt->GetTargetLabel().IsEmpty()) << "the locator is gone with its scene";
  EXPECT_TRUE(lookAt->GetLookPoint() == Vector3(-50, 100, 300));
}

TEST_F(LookAtTest, ATargetThatDisappearsLeavesTheLastPoint) {
  auto keeper = chartest::MakeCharacter(folder.Actor("female"), nullptr, "keeper");
  keeper->locator.position = Vector3(100, 0, 400);
  g_other = keeper.get();
  SetStageCharacterLookup(FindOther);
  lookAt->LookAtObject("keeper", 0.0f, 0.0f);
  lookAt->Update(0.1f);
  // The keeper herself still exists; only the lookup stops finding her. The look-at must therefore
  // ask for its label again in Update rather than keep a pointer, and hold the last point when it
  // gets no answer.
  g_other = nullptr;
  lookAt->Update(0.1f);
  EXPECT_TRUE(lookAt->GetTargetLabel().IsEmpty());
  EXPECT_TRUE(lookAt->GetLookPoint() == Vector3(100, 160, 400));
}

TEST_F(LookAtTest, HeadWithoutLookSubsetsIsToldOnceAndNeverTurned) {
  cl_Actor* plain = folder.Actor("plain");
  auto extra = chartest::MakeCharacter(plain, nullptr, "extra");
  // Made after the character, so only the messages of the look-at built by hand are caught.
  testutil::TraceCapture trace;
  CharacterLookAt look(extra.get());
  EXPECT_TRUE(trace.Contains("ERROR: subset look_h not found for actor plain."));
  EXPECT_TRUE(trace.Contains("ERROR: subset look_v not found for actor plain."));
  trace.Clear();
  look.LookAtPoint(Vector3(500, 170, 0), 0.0f, 0.0f);
  look.SetWeights(1.0f, 0.0f);
  base::Pose start(plain->GetSkeleton()->bones.size(), base::BonePose{});
  base::Pose pose = start;
  // Switched on so that the debug display's path runs too and must also stay silent. It is global,
  // hence switched off again after the loop.
  GetCharacterDeveloperDisplay().movementDebug = true;
  for (int i = 0; i < 5; ++i) {
    look.Update(0.1f);
    look.Apply(pose);
  }
  GetCharacterDeveloperDisplay().movementDebug = false;
  EXPECT_TRUE(SamePose(pose, start));
  EXPECT_EQ(trace.Count(), 0u);
}

}  // namespace

}  // namespace character_face_test
