// Characters: what set-up gives each kind of actor, the named properties (and texts
// that are no numbers), default animation categories, the pose with the big-head
// option, placing in the locator's frame, ground contact, the world transform, the
// action hooks, bone-following particles and footsteps on the demo's step mask.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/tests/trace_capture.h"
#include "game/scene_layer.h"
#include "game/step_sounds.h"
#include "game/tests/character_fixture.h"
#include "game/tests/nav_fixtures.h"
#include "graphics/animation.h"
#include "graphics/mesh_import.h"
#include "graphics/particle_system.h"
#include "platform/draw.h"
#include "platform/tests/sound_fixture.h"

namespace character_test {

namespace {

using chartest::CountingEvent;
using chartest::EventLog;

// One frame at 30 per second. Tests step by frames, so a count turns into time: 40 updates are
// about 1.33 seconds.
constexpr float kDt = 1.0f / 30.0f;
// A quarter turn in radians. About the y axis it takes +z to +x, which the expected positions
// below build on.
constexpr float kHalfPi = 1.5707964f;

// An actor of the kind without any files: no skeleton, no clips.
std::unique_ptr<cl_Actor> BareActor(const char* type) {
  // The caller owns the actor and must keep it while a character set up with it is in use, since
  // Setup is handed only the bare pointer.
  auto actor = std::make_unique<cl_Actor>();
  actor->label = "bare";
  actor->type = type;
  return actor;
}

TEST(CharacterKindTest, SetUpByTheActorsType) {
  struct Case {
    const char* type;
    bool moves;
    bool avoidance;
    bool occluder;
    bool handheld;
    bool animal;
  };
  // "misc" and the empty type share one outcome: no movement parts, but avoidance stays on.
  // "occluder", "handheld" and "skeletton" lose avoidance as well, so a kind that stands still is
  // not by that alone out of avoidance.
  for (const Case& c :
       {Case{"character", true, true, false, false, false}, Case{"animal", true, true, false, false, true},
        Case{"occluder", false, false, true, false, false},
        Case{"handheld", false, false, false, true, false},
        Case{"skeletton", false, false, false, false, false}, Case{"misc", false, true, false, false, false},
        Case{"", false, true, false, false, false}}) {
    auto actor = BareActor(c.type);
    cl_Character character;
    base::cl_Mesh empty;
    // The mesh goes to kinds that cannot move too, so a null GetSceneWalkMesh for them shows that
    // set-up did not keep it, not that none was offered.
    character.Setup(actor.get(), &empty);
    EXPECT_EQ(character.GetMovementCtrl() != nullptr, c.moves) << c.type;
    EXPECT_EQ(character.GetHeading() != nullptr, c.moves) << c.type;
    EXPECT_EQ(character.GetOwnWalkMesh() != nullptr, c.moves) << c.type;
    EXPECT_EQ(character.GetSceneWalkMesh() != nullptr, c.moves) << c.type;
    EXPECT_EQ(character.HasAvoidance(), c.avoidance) << c.type;
    EXPECT_EQ(character.IsOccluder(), c.occluder) << c.type;
    EXPECT_EQ(character.IsHandheld(), c.handheld) << c.type;
    EXPECT_EQ(character.animal, c.animal) << c.type;
    EXPECT_EQ(character.GetLayer(cl_Character::IDLE).GetWeight(), 1.0f) << c.type;
    // Without skeleton and clips every frame is harmless.
    character.SetPosition(base::cl_Locator(), 1, Vector3(1, 2, 3));
    for (int i = 0; i < 3; ++i) character.Update(kDt);
    // Starts with four entries, so that an empty result proves ComputePose cleared the pose for an
    // actor without a skeleton instead of leaving it untouched.
    base::Pose pose(4);
    character.ComputePose(pose);
    EXPECT_TRUE(pose.empty()) << c.type;
    EXPECT_TRUE(chartest::FiniteVector(character.locator.position)) << c.type;
    // With no clip of that name on the actor the call reports false, so callers can tell that no
    // gesture will run.
    EXPECT_FALSE(character.PlayActionAnimation("wave", 1.0f, 0.1f, 0.1f)) << c.type;
  }
  // No actor at all: a trace, and a character that does nothing.
  testutil::TraceCapture trace;
  cl_Character nobody;
  // A null actor is accepted: it is traced, and the following Update must cope with having neither
  // actor nor controller.
  nobody.Setup(nullptr, nullptr);
  EXPECT_TRUE(trace.Contains("no actor"));
  nobody.Update(kDt);
  EXPECT_EQ(nobody.GetMovementCtrl(), nullptr);
}

TEST(CharacterPropertyTest, DefaultsAndSwitches) {
  cl_Character c;
  EXPECT_FALSE(c.IsIgnored());
  EXPECT_TRUE(c.HasAvoidance());
  EXPECT_TRUE(c.HasShadow());
  // The default stands in the element as a real attribute, not just in the getter, so code that
  // reads the element directly sees it too.
  EXPECT_STREQ(c.GetProperties()->Attribute("has_shadow"), "1");
  EXPECT_EQ(c.GetBlockedZonesMask(), 0u);
  EXPECT_STREQ(c.GetProperties()->Value(), "Properties");
  c.SetIgnored(true);
  c.SetAvoidance(false);
  c.SetShadow(false);
  EXPECT_TRUE(c.IsIgnored());
  EXPECT_FALSE(c.HasAvoidance());
  EXPECT_FALSE(c.HasShadow());
  // The switch is stored under the plain name "ignore". An "@" in front is not part of the
  // attribute's name.
  EXPECT_EQ(c.GetProperties()->Attribute("@ignore"), nullptr);
  EXPECT_STREQ(c.GetProperties()->Attribute("ignore"), "1");

  float f = -1.0f;
  EXPECT_FALSE(c.GetFloatProperty("height", f));
  c.SetFloatProperty("height", 1.5f);
  EXPECT_TRUE(c.GetFloatProperty("height", f));
  EXPECT_EQ(f, 1.5f);
  // Null and empty names are ignored on writing and report false on reading, so neither can create
  // a nameless attribute.
  c.SetFloatProperty(nullptr, 2.0f);
  c.SetFloatProperty("", 2.0f);
  EXPECT_FALSE(c.GetFloatProperty(nullptr, f));
  EXPECT_FALSE(c.GetFloatProperty("", f));
}

TEST(CharacterPropertyTest, TextsThatAreNoNumbers) {
  struct Case {
    const char* text;
    uint32_t mask;
    bool on;  // read as a switch
  };
  // The mask must fit 32 bits and the text must be a number to its end. "-1" wraps to all bits set
  // and "0x10" reads as 16, while 4294967296, one past the largest value, and "12abc" give 0.
  // Spaces around the digits are accepted. A switch is on only for the value 1, so "2" and "6"
  // read as off.
  for (const Case& c :
       {Case{"0", 0u, false}, Case{"1", 1u, true}, Case{"2", 2u, false}, Case{"6", 6u, false},
        Case{"-1", 0xffffffffu, false}, Case{"0x10", 16u, false}, Case{"4294967295", 0xffffffffu, false},
        Case{"4294967296", 0u, false}, Case{"99999999999999999999999", 0u, false},
        Case{"-2147483649", 0u, false}, Case{"abc", 0u, false}, Case{"12abc", 0u, false}, Case{"", 0u, false},
        Case{" 3 ", 3u, false}, Case{"1.0", 0u, false}, Case{"%s%s%n", 0u, false}}) {
    cl_Character ch;
    ch.GetProperties()->SetAttribute("BlockedZonesMask", c.text);
    EXPECT_EQ(ch.GetBlockedZonesMask(), c.mask) << '"' << c.text << '"';
    ch.GetProperties()->SetAttribute("ignore", c.text);
    EXPECT_EQ(ch.IsIgnored(), c.on) << '"' << c.text << '"';
    // A switch that is no number keeps its default.
    ch.GetProperties()->SetAttribute("avoidance", c.text);
    // A mask of 0 can mean the number zero or a refused text, so "0" is told apart by its
    // spelling. "2" is a number other than 1 and turns avoidance off; "abc" is no number and
    // leaves it at its default, on.
    const bool number = c.mask != 0 || std::string(c.text) == "0";
    EXPECT_EQ(ch.HasAvoidance(), number ? c.on : true) << '"' << c.text << '"';
  }
  cl_Character ch;
  // A refused text must leave the caller's value alone, hence the 7 set beforehand. "nan" and
  // "inf" are refused although common parsers take them, and "1e99" because it is beyond the range
  // of a float.
  for (const char* text : {"heavy", "nan", "inf", "-inf", "1e99", ""}) {
    float f = 7.0f;
    ch.GetProperties()->SetAttribute("weight", text);
    EXPECT_FALSE(ch.GetFloatProperty("weight", f)) << text;
    EXPECT_EQ(f, 7.0f);
  }
  // Names that would break the element when it is written out are refused.
  testutil::TraceCapture trace;
  // Spaces, angle brackets, quotes, and a leading digit, hyphen or colon are refused. The
  // attribute must then be absent, not stored under a repaired name.
  for (const char* name : {"a b", "<x>", "1st", "x=\"1\"", "-a", ":a"}) {
    ch.SetFloatProperty(name, 1.0f);
    EXPECT_EQ(ch.GetProperties()->Attribute(name), nullptr) << name;
  }
  EXPECT_TRUE(trace.Contains("not an XML name"));
  // Digits, hyphens, dots and colons are fine after the first character, and bytes beyond ASCII
  // are accepted even at the start.
  for (const char* name : {"height", "_x", "ns:y", "a-b.c2", "\xc3\xa4"}) {
    ch.SetFloatProperty(name, 2.5f);
    float f = 0.0f;
    EXPECT_TRUE(ch.GetFloatProperty(name, f)) << name;
    EXPECT_EQ(f, 2.5f) << name;
  }
}

// Records what is printed; every text is two units high per line.
struct RecordingFont : win32dx9::i_Font {
  // Keeps the height and the text of a print and drops the rest. The test counts entries, so
  // prints that differ only sideways or in colour still count singly.
  void Print(float, float y, const char* text, uint32_t, float) override { prints.push_back({y, text}); }
  void PrintUnicode(float, float, const char16_t*, uint32_t, float) override {}
  int32_t GetTextWidth(const char* text, float size) override { return int32_t(std::strlen(text) * size); }
  int32_t GetTextHeight(const char*, float size) override { return int32_t(size * 2); }
  std::vector<std::pair<float, std::string>> prints;
};

TEST(CharacterDebugTest, TextOfTheCharacterAndItsAttachmentsEvenInARing) {
  RecordingFont font;
  // The font is set globally while the object lives on this test's stack, so it must be taken back
  // with a null before the test returns.
  grSetFont(&font);
  auto actor = BareActor("character");
  cl_Character c;
  c.label = "hero";
  c.Setup(actor.get(), nullptr);
  c.locator.position = Vector3(1.5f, 0, -2);
  // The attachment points to its own owner, so a walk through attachments that had no depth limit
  // would never end.
  c.attachedObjects.push_back({"self", 0, 1.0f, &c});  // hung on itself by mistake
  float y = 10.0f;
  // y is passed by reference and comes back below the text printed, which is how nested figures
  // follow one another down the screen.
  c.DrawDebugInfo(5.0f, y);
  grSetFont(nullptr);
  int labels = 0, headings = 0;
  for (const auto& [at, text] : font.prints) {
    // rfind with position 0 can match only at the start, so this is a prefix test. It adds 1 when
    // the text begins with the figure's details, whatever follows them.
    labels += text.rfind(
                  "CharacterLabel: hero\nPos: x: 1.500000, y: 0.000000, z: -2.000000\nScale: 1.000000\n"
                  "HasAvoidance: 1, HasShadow: 1\n",
                  0) == 0;
    headings += text == "AttachedObjects:\n";
  }
  // Outlined: five prints a text. The ring stops a few levels down.
  EXPECT_GE(labels, 5 * 2);
  // With five prints per text, 10 to 25 labels mean that the figure was shown on two to five
  // levels.
  EXPECT_LE(labels, 5 * 5);
  // The deepest level prints its heading as well, even though it goes no further down, so the two
  // counts agree.
  EXPECT_EQ(headings, labels);
  EXPECT_GT(y, 10.0f + 3 * 15.0f);
}

class CharacterTest : public chartest::HeroTest {
 protected:
  // Runs the name through the capitalising step before the lookup, so that tests may write
  // "Game_Wrist_l". An unknown bone gives a negative index, which callers must rule out before
  // using it on a pose.
  int Bone(const char* name) {
    base::String imported(name);
    base::CapitalizeAfterUnderscores(imported);
    return male->GetSkeleton()->FindBoneIndex(imported.CStr());
  }
};

// The walk, run and sidestep names sit in the movement controller, while idle, talk and walk are
// also clips on layers. The turn prefix stays empty until someone sets it.
TEST_F(CharacterTest, DefaultAnimationCategories) {
  cl_MovementCtrl& m = *hero->GetMovementCtrl();
  EXPECT_EQ(m.walkAnimation, "walk");
  EXPECT_EQ(m.runAnimation, "run");
  EXPECT_EQ(m.sidestepRightAnimation, "sidestep_r");
  EXPECT_EQ(m.sidestepLeftAnimation, "sidestep_l");
  EXPECT_EQ(m.turnPrefix, "");
  EXPECT_EQ(hero->GetLayer(cl_Character::IDLE).GetAnimationName(), "idle");
  EXPECT_EQ(hero->GetLayer(cl_Character::TALK).GetAnimationName(), "talk_idle");
  EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetAnimationName(), "walk");

  {
    testutil::TraceCapture trace;
    hero->SetDefaultAnimationCategory("jump", "wave", false);
    EXPECT_TRUE(
        trace.Contains("default animation category jump does not exist: try either 'idle' or 'walk'"));
    // An unknown category must not fall through to some layer, so each one is checked for the clip
    // that was refused.
    for (int i = 0; i < cl_Character::LAYER_COUNT; ++i)
      EXPECT_NE(hero->GetLayer(i).GetAnimationName(), "wave") << i;
  }
  // "turn" and "run" end up in the controller, "neutral" on a layer. One call serves both places,
  // depending on the category.
  hero->SetDefaultAnimationCategory("turn", "turn", false);
  hero->SetDefaultAnimationCategory("run", "wave", false);
  hero->SetDefaultAnimationCategory("neutral", "wave", false);
  EXPECT_EQ(m.turnPrefix, "turn");
  EXPECT_EQ(m.runAnimation, "wave");
  EXPECT_EQ(hero->GetLayer(cl_Character::NEUTRAL).GetAnimationName(), "wave");

  // Controller categories on a figure without a controller are unknown to it.
  auto rock = BareActor("occluder");
  cl_Character stone;
  stone.Setup(rock.get(), nullptr);
  testutil::TraceCapture trace;
  // "run" needs a controller to receive it. An occluder has none, so a category that is valid for
  // the hero takes the same path as a misspelt one.
  stone.SetDefaultAnimationCategory("run", "run", false);
  EXPECT_TRUE(trace.Contains("default animation category run does not exist"));
}

TEST_F(CharacterTest, ASecondSetUpLeavesNoClipOfTheFirstActor) {
  ASSERT_TRUE(hero->PlayActionAnimation("wave", 1.0f, 0.0f, 0.0f));
  // Together with the gesture above, this leaves two layers holding clips of the first actor,
  // neither of which the second one has.
  hero->SetDefaultAnimationCategory("neutral", "wave", false);
  auto rock = BareActor("occluder");
  // Setup must empty the layers, because their clips belong to the former actor. A layer left
  // filled would go on playing a clip that the present actor does not own.
  hero->Setup(rock.get(), nullptr);
  for (int i = 0; i < cl_Character::LAYER_COUNT; ++i)
    EXPECT_EQ(hero->GetLayer(i).GetAnimation(), nullptr) << i;
  EXPECT_EQ(hero->GetMovementCtrl(), nullptr);
  hero->Update(kDt);
  // Going back to the first actor restores the default idle, but not the gesture that was playing
  // before.
  hero->Setup(male, nullptr);
  EXPECT_EQ(hero->GetLayer(cl_Character::IDLE).GetAnimationName(), "idle");
  EXPECT_NE(hero->GetLayer(cl_Character::IDLE).GetAnimation(), nullptr);
  EXPECT_EQ(hero->GetLayer(cl_Character::ACTION).GetAnimation(), nullptr);
}

TEST_F(CharacterTest, BigHeadMode) {
  const int head = Bone("Game_Head"), left = Bone("Game_Wrist_l"), right = Bone("Game_Wrist_r");
  ASSERT_GE(head, 0);
  ASSERT_GE(left, 0);
  ASSERT_GE(right, 0);
  struct Case {
    float mode;
    float head;
    float wrist;
  };
  // The head takes the mode as its scale and the wrists go half as far from 1: mode 2 gives 1 + (2
  // - 1) / 2 = 1.5, and mode 0.5 gives 0.75.
  for (const Case& c : {Case{1.0f, 1.0f, 1.0f}, Case{2.0f, 2.0f, 1.5f}, Case{0.5f, 0.5f, 0.75f}}) {
    g_FunStuff_BigHeadMode = c.mode;
    base::Pose pose;
    hero->ComputePose(pose);
    ASSERT_EQ(pose.size(), male->GetSkeleton()->bones.size());
    for (const base::BonePose& b : pose) EXPECT_EQ(b.weight, 1.0f);
    EXPECT_EQ(pose[size_t(head)].scale, Vector3(c.head, c.head, c.head)) << c.mode;
    EXPECT_EQ(pose[size_t(left)].scale, Vector3(c.wrist, c.wrist, c.wrist)) << c.mode;
    EXPECT_EQ(pose[size_t(right)].scale, Vector3(c.wrist, c.wrist, c.wrist)) << c.mode;
  }
  // The mode is a global, so it goes back to 1 here. Otherwise later tests in the same run would
  // compute enlarged heads and wrists.
  g_FunStuff_BigHeadMode = 1.0f;
}

TEST_F(CharacterTest, APoseOfTheIdleWithTheOtherLayersByWeight) {
  base::Pose idle(male->GetSkeleton()->bones.size());
  // The reference is sampled at the idle layer's own time, so that both poses show the same moment
  // of the clip.
  base::AnimationSample(idle, male->GetAnimation("idle"), hero->GetLayer(cl_Character::IDLE).GetTime());
  base::Pose pose;
  hero->ComputePose(pose);
  ASSERT_EQ(pose.size(), idle.size());
  // Compared exactly, not nearly: layers without weight must add nothing at all, not even
  // rounding.
  for (size_t i = 0; i < pose.size(); ++i) {
    EXPECT_EQ(pose[i].rotation, idle[i].rotation) << i;
    EXPECT_EQ(pose[i].translation, idle[i].translation) << i;
  }
  // The wave over it by half: the pose moves away from the idle.
  ASSERT_TRUE(hero->PlayActionAnimation("wave", 1.0f, 0.0f, 0.0f));
  // No Update runs between this and ComputePose, so the weight has to take effect at once. The
  // zero as second argument asks for no blend time.
  hero->GetLayer(cl_Character::ACTION).SetWeight(0.5f, 0.0f);
  hero->GetLayer(cl_Character::ACTION).SetTime(1.0f);
  hero->ComputePose(pose);
  bool moved = false;
  // One bone that differs from the idle is enough, since a wave need not move the whole skeleton.
  for (size_t i = 0; i < pose.size(); ++i) moved |= !(pose[i].rotation == idle[i].rotation);
  EXPECT_TRUE(moved);
  for (const base::BonePose& b : pose) EXPECT_EQ(b.weight, 1.0f);
}

TEST_F(CharacterTest, PlacingInTheLocatorsFrame) {
  base::cl_Locator at;
  at.position = Vector3(100, 0, 50);
  at.rotation = base::Quaternion::AxisAngle(Vector3(0, 1, 0), kHalfPi);  // facing +x
  struct Case {
    int direction;
    Vector3 offset;
    float heading;
    Vector3 position;
  };
  // Both headings start at an odd value so that direction 0 can be seen to leave them alone. That
  // case must therefore run first, as the others overwrite them.
  hero->GetHeading()->current = hero->GetHeading()->target = 0.25f;
  // Direction 1 faces along the locator, -1 against it, and 0 keeps the heading. The offset turns
  // with the locator: 10 along its x axis becomes -10 in z, so 50 ends at 40.
  for (const Case& c :
       {Case{0, {}, 0.25f, {100, 0, 50}}, Case{1, {}, kHalfPi, {100, 0, 50}},
        Case{-1, {}, -kHalfPi, {100, 0, 50}},
        // The locator's x axis is -z here, its z axis +x.
        Case{1, {10, 0, 0}, kHalfPi, {100, 0, 40}}, Case{1, {0, 0, 20}, kHalfPi, {120, 0, 50}},
        Case{1, {0, 5, 0}, kHalfPi, {100, 5, 50}}}) {
    hero->SetPosition(at, c.direction, c.offset);
    EXPECT_NEAR(hero->GetHeading()->current, c.heading, 1e-5f) << c.direction;
    // The target is set along with the current heading; if it were not, the figure would start
    // turning back after being placed.
    EXPECT_NEAR(hero->GetHeading()->target, c.heading, 1e-5f) << c.direction;
    EXPECT_NEAR(hero->locator.position.x, c.position.x, 1e-4f);
    EXPECT_NEAR(hero->locator.position.y, c.position.y, 1e-4f);
    EXPECT_NEAR(hero->locator.position.z, c.position.z, 1e-4f);
  }
  // A place that is no number is refused.
  base::cl_Locator bad;
  bad.position = Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0);
  // The whole placement is refused, so the figure keeps the finite position of the last good case.
  hero->SetPosition(bad, 1, Vector3());
  EXPECT_TRUE(chartest::FiniteVector(hero->locator.position));
}

TEST_F(CharacterTest, TheWorldTransformScalesTurnsAndMoves) {
  hero->scale = 2.0f;
  hero->GetHeading()->current = kHalfPi;
  hero->locator.position = Vector3(10, 20, 30);
  base::Matrix4 m;
  hero->GetWorldTransform(m);
  Vector3 p;
  // Scale comes first, then the turn, then the move: (0, 0, 1) grows to (0, 0, 2), turns to (2, 0,
  // 0) and lands at (12, 20, 30). Moving before scaling would double the position as well.
  m.TransformPoint(p, Vector3(0, 0, 1));
  EXPECT_NEAR(p.x, 12.0f, 1e-4f);
  EXPECT_NEAR(p.y, 20.0f, 1e-4f);
  EXPECT_NEAR(p.z, 30.0f, 1e-4f);
}

TEST_F(CharacterTest, OnlyAMoveOfMoreThanAHundredthMeetsTheGround) {
  navtest::GridLayout g;
  g.cols = 4, g.rows = 4, g.size = 50.0f, g.originX = -100.0f, g.originZ = -100.0f;
  auto floor = navtest::MakeGrid(g);
  hero = chartest::MakeCharacter(male, floor.get());
  const base::Animation* walk = male->GetAnimation("walk");
  // Root motion over clip length is the ground speed at playback speed 1. Dividing the wanted move
  // by the travel of one frame gives the playback speed that covers it in a single Update.
  const float travel = walk->rootMotion.Length() / walk->length;  // per second at speed 1
  ASSERT_GT(travel, 0.0f);
  struct Case {
    float move;
    float height;
  };
  // The two small moves lie on either side of 0.01. At 0.0099 the figure keeps its height of 5,
  // and at 0.0105 it drops to the floor at 0.
  for (const Case& c : {Case{0.0099f, 5.0f}, Case{0.0105f, 0.0f}, Case{2.0f, 0.0f}}) {
    base::cl_Locator raised;
    raised.position = Vector3(0, 5, 0);
    hero->SetPosition(raised, 1, Vector3());
    EXPECT_EQ(hero->locator.position.y, 0.0f) << "placing meets the ground";
    // Placing has just brought the figure down to the floor, so it has to be lifted again before
    // the move can show whether it meets the ground.
    hero->locator.position.y = 5.0f;
    ASSERT_TRUE(hero->PlayActionAnimation("walk", c.move / (travel * kDt), 0.0f, 0.0f));
    hero->Update(kDt);
    EXPECT_NEAR(hero->locator.position.z, c.move, 1e-4f);
    EXPECT_EQ(hero->locator.position.y, c.height) << c.move;
  }
}

TEST_F(CharacterTest, ActionHooks) {
  CharacterAnimLayer& talk = hero->GetLayer(cl_Character::TALK);
  cl_GameAction thinks;
  thinks.name = "speak";
  // The fourth argument marks the line as thought instead of spoken, so the talk layer's weight
  // stays aimed at 0, though the action still becomes the current one.
  thinks.args[3] = "thinks";
  hero->SetCurrentAction(&thinks);
  EXPECT_EQ(talk.GetWeightTarget(), 0.0f);
  EXPECT_EQ(hero->GetCurrentAction(), &thinks);

  cl_GameAction speak;
  speak.name = "speak";
  // A time other than 0, so that the check below proves the talk clip restarts with a new line.
  talk.SetTime(1.3f);
  hero->SetCurrentAction(&speak);
  EXPECT_EQ(talk.GetWeightTarget(), 1.0f);
  EXPECT_EQ(talk.GetTime(), 0.0f);
  // The target weight is approached over several frames; 40 of them, about 1.3 seconds, are enough
  // to reach full weight exactly.
  for (int i = 0; i < 40; ++i) hero->Update(kDt);
  EXPECT_EQ(talk.GetWeight(), 1.0f);
  // Clearing lets go of the action and fades the talking out, but it does not finish the action.
  // Whoever owns the action still decides that.
  hero->ClearAction();
  EXPECT_EQ(hero->GetCurrentAction(), nullptr);
  EXPECT_EQ(talk.GetWeightTarget(), 0.0f);
  EXPECT_FALSE(speak.IsFinished());

  // A gesture plays to its end and finishes its action.
  cl_GameAction gesture;
  gesture.name = "play_animation";
  hero->SetCurrentAction(&gesture);
  ASSERT_TRUE(hero->PlayActionAnimation("wave", 1.0f, 0.2f, 0.2f));
  int frames = 0;
  // The limit of 200 frames, under 7 seconds, makes a gesture that never ends fail the test
  // instead of hanging it.
  while (!gesture.IsFinished() && frames < 200) {
    hero->Update(kDt);
    ++frames;
  }
  EXPECT_TRUE(gesture.IsFinished());
  // 1.8 seconds are 54 frames, and the tolerance allows two frames either way.
  EXPECT_NEAR(frames * kDt, 1.8f, 2 * kDt);
  EXPECT_EQ(hero->GetCurrentAction(), nullptr);

  // A walk that sets in ends it early.
  cl_GameAction cut;
  cut.name = "play_animation";
  hero->SetCurrentAction(&cut);
  ASSERT_TRUE(hero->PlayActionAnimation("wave", 1.0f, 0.0f, 0.0f));
  hero->Update(kDt);
  EXPECT_FALSE(cut.IsFinished());
  // Movement takes precedence over a gesture. Within two updates the walk finishes the waiting
  // action and empties the action layer, so a script waiting on the gesture is not held up.
  hero->GetMovementCtrl()->WalkToPoint({0, 0, 200}, nullptr, true, false);
  hero->Update(kDt);
  hero->Update(kDt);
  EXPECT_TRUE(cut.IsFinished());
  EXPECT_EQ(hero->GetLayer(cl_Character::ACTION).GetAnimation(), nullptr);
  hero->GetMovementCtrl()->HardStop();
}

TEST_F(CharacterTest, ParticlesFollowTheirBone) {
  const int hand = Bone("R_Hand");
  ASSERT_GE(hand, 0);
  // The entries are read back by index below: 0 is mode 0, 1 is mode 1, and 2 is the one added
  // after this loop, whose bone does not exist.
  for (int mode : {0, 1}) {
    auto attached = std::make_unique<AttachedParticle>();
    attached->boneIndex = hand;
    attached->mode = mode;
    attached->system = new gfx::cl_ParticleSystem;
    hero->attachedParticles.push_back(std::move(attached));
  }
  auto lost = std::make_unique<AttachedParticle>();
  lost->boneIndex = 999;
  lost->system = new gfx::cl_ParticleSystem;
  hero->attachedParticles.push_back(std::move(lost));

  hero->locator.position = Vector3(100, 0, 0);
  base::Pose pose;
  hero->ComputePose(pose);
  hero->Update(kDt);
  // A copy, not a reference, because the check at the end compares it with the position after
  // another update.
  const Vector3 follows = hero->attachedParticles[0]->system->position;
  EXPECT_GT(follows.y, 50.0f) << "at the hand's height";
  // The hand hangs at the figure's side, some 30 to 80 units out.
  EXPECT_GT(std::fabs(follows.x - 100.0f), 30.0f);
  EXPECT_LT(std::fabs(follows.x - 100.0f), 80.0f);
  EXPECT_EQ(hero->attachedParticles[1]->system->position, Vector3()) << "drawn in the bone's frame instead";
  EXPECT_EQ(hero->attachedParticles[2]->system->position, Vector3());
  EXPECT_GT(hero->attachedParticles[1]->system->time, 0.0f) << "it burns on in the bone's frame";
  EXPECT_EQ(hero->attachedParticles[2]->system->time, 0.0f) << "no bone, no update";
  // Hidden, nothing is moved.
  hero->hidden = true;
  // The figure jumps 200 units, so particles that still followed a hidden figure would clearly
  // leave the position noted before.
  hero->locator.position = Vector3(-100, 0, 0);
  hero->Update(kDt);
  EXPECT_EQ(hero->attachedParticles[0]->system->position, follows);
}

TEST_F(CharacterTest, ParticlesFollowThePoseTheEditorHoldsWhileItPreviewsOne) {
  const int hand = Bone("R_Hand");
  ASSERT_GE(hand, 0);
  auto attached = std::make_unique<AttachedParticle>();
  attached->boneIndex = hand;
  attached->system = new gfx::cl_ParticleSystem;
  hero->attachedParticles.push_back(std::move(attached));
  // The editor's pose: the whole figure lifted 300 units.
  base::cl_Skeleton& skeleton = *hero->actor->GetSkeleton();
  auto lift = [&] {
    for (base::Bone* b : skeleton.bones) b->matrix.SetTranslation(Vector3(0, 300, 0));
  };
  lift();
  // While the preview is active, Update must take the bone matrices as they stand in the skeleton
  // instead of computing the character's own pose over them. The flag is global, so it is cleared
  // straight after the one update that needs it.
  SetAnimationPreviewActive(true);
  hero->Update(kDt);
  SetAnimationPreviewActive(false);
  const Vector3 held = hero->attachedParticles[0]->system->position;
  EXPECT_GT(held.y, 300.0f) << "the hand as the editor holds it";
  // Lifted once more so that the next update has something to overwrite: the particles come down
  // by over 200 units only if the character writes its own pose again.
  lift();
  hero->Update(kDt);
  EXPECT_LT(hero->attachedParticles[0]->system->position.y, held.y - 200.0f)
      << "the character's own pose again";
}

// ---- footsteps on the demo's step mask -----------------------------------------------------

class CharacterFootstepTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Start();
    demo = std::make_unique<chartest::DemoFolder>();
    scene = &demo->Scene(true);
    SetActiveScene(scene);
    male = demo->Actor("male");
    ASSERT_NE(male, nullptr);
    // The sounds play from the sound fixture's folder.
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    // The hero goes first, because its actor and walk mesh come from the demo folder object that
    // is released next.
    hero.reset();
    demo.reset();
    SoundTest::TearDown();
  }

  // A point on the floor whose mask colour has the slot, with room to walk 80 units
  // along +x on the same colour.
  bool FindGround(int slot, Vector3& out) {
    // Every entry gets its own index as the name of its left sound, so looking up a point tells
    // which slot its colour selects: the name "4" means slot 4.
    StepSoundTable probe;
    for (int i = 0; i < StepSoundTable::kEntryCount; ++i)
      probe.SetEntry(i, std::to_string(i).c_str(), 0, 1, "", 0, 1);
    auto slotAt = [&](const Vector3& p) { return std::stoi(probe.EntryAt(scene, p).leftSound); };
    for (float z = 125.0f; z < 480.0f; z += 10.0f)
      for (float x = -580.0f; x < 480.0f; x += 10.0f) {
        bool all = true;
        // Checks eleven points from 0 to 100 units, which leaves 20 to spare beyond the walk of
        // 80, so a last step that reaches a little further still falls on the same colour.
        for (float dx = 0.0f; dx <= 100.0f && all; dx += 10.0f) all = slotAt({x + dx, 0, z}) == slot;
        if (all && scene->walkMesh) {
          out = Vector3(x, 0, z);
          return true;
        }
      }
    return false;
  }

  std::unique_ptr<chartest::DemoFolder> demo;
  cl_Scene* scene = nullptr;
  cl_Actor* male = nullptr;
  std::unique_ptr<cl_Character> hero;
};

TEST_F(CharacterFootstepTest, StepsOnRedAndBluePlayTheirEntries) {
  struct Case {
    int slot;
    const char* left;
    float leftVolume;
    const char* right;
    float rightVolume;
  };
  for (const Case& c :
       {Case{2, "tone.wav", 0.8f, "short.wav", 0.6f}, Case{4, "entry1.wav", 0.5f, "entry2.wav", 0.4f}}) {
    Vector3 at;
    ASSERT_TRUE(FindGround(c.slot, at)) << "no ground of slot " << c.slot;
    hero = chartest::MakeCharacter(male, scene->walkMesh);
    StepSoundTable& steps = hero->GetMovementCtrl()->stepSounds;
    steps.SetEntry(c.slot, c.left, 0.0f, c.leftVolume, c.right, 0.0f, c.rightVolume);
    // Slot 0 gets a different sound, so a step looked up there shows in the file name instead of
    // passing unnoticed.
    steps.SetEntry(0, "click.wav", 0.0f, 1.0f, "click.wav", 0.0f, 1.0f);
    base::cl_Locator place;
    place.position = at;
    // Facing the way it will walk, the figure need not turn first, and its steps stay on the strip
    // that was checked.
    place.rotation = base::Quaternion::AxisAngle(Vector3(0, 1, 0), kHalfPi);  // along the walk
    hero->SetPosition(place, 1, Vector3());
    hero->GetMovementCtrl()->WalkToPoint(at + Vector3(80, 0, 0), nullptr, true, false);

    // -1 means that no step has been heard yet. Left steps play as "walk1" and right ones as
    // "walk2".
    float leftWeight = -1.0f, rightWeight = -1.0f;
    for (int i = 0; i < 150 && (leftWeight < 0.0f || rightWeight < 0.0f); ++i) {
      const sfx::SoundInstance* l0 = system->FindSound("walk1");
      const sfx::SoundInstance* r0 = system->FindSound("walk2");
      // The ids are copied before the update, because a step shows itself only by a changed id
      // under the same name. 0 stands for no sound so far.
      const uint32_t l0id = l0 ? l0->id : 0, r0id = r0 ? r0->id : 0;
      hero->Update(kDt);
      const float weight = hero->GetLayer(cl_Character::WALK).GetWeight();
      const sfx::SoundInstance* l = system->FindSound("walk1");
      const sfx::SoundInstance* r = system->FindSound("walk2");
      if (l && l->id != l0id && leftWeight < 0.0f) {
        leftWeight = weight;
        EXPECT_EQ(l->file, c.left);
        // The step is as loud as its entry times the walk layer's weight, held to 1. With an entry
        // of 0.8 and a weight of 0.5 the volume is 0.4.
        EXPECT_NEAR(l->volume, c.leftVolume * std::min(weight, 1.0f), 1e-5f);
      }
      if (r && r->id != r0id && rightWeight < 0.0f) {
        // Near the end the controller sets the weight anew after the step.
        rightWeight = weight;
        EXPECT_EQ(r->file, c.right);
        EXPECT_GT(r->volume, 0.0f);
        EXPECT_LE(r->volume, c.rightVolume);
      }
    }
    // Still -1 if no step of that foot came within the 150 frames, 5 seconds, so a silent walk
    // fails here.
    EXPECT_GT(leftWeight, 0.0f) << c.slot;
    EXPECT_GT(rightWeight, 0.0f) << c.slot;
    Run(0.05);
  }
}

}  // namespace

}  // namespace character_test
