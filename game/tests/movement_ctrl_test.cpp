// The movement controller on the demo's "male": walk starts with and without a walk
// mesh, slowing down and arriving, the arrival turn and the turn clips, running that
// walks again before the end, sidesteps, walks over locators with their approach
// sectors, completion events by every cause, and bad targets.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/movement_path.h"
#include "game/scene_records.h"
#include "game/tests/character_fixture.h"
#include "game/tests/nav_fixtures.h"

namespace movement_ctrl_test {

namespace {

using chartest::CountingEvent;
using chartest::EventLog;

constexpr float kDt = 1.0f / 30.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Headings are angles about the y axis: 0 looks along +z, pi/2 along +x and -pi/2 along -x. The
// turn tests below rely on this.
constexpr float kHalfPi = 1.5707964f;

// `yaw` is the locator's facing as a heading. `angle` is the sector's reach to each side of that
// facing, so 0.6 opens 1.2 radians in total.
SceneLocator MakeLocator(const Vector3& at, float yaw, float radius = 0.0f, float angle = 0.6f) {
  SceneLocator l;
  l.label = "spot";
  l.locator.position = at;
  l.locator.rotation = base::Quaternion::AxisAngle(Vector3(0, 1, 0), yaw);
  l.radius = radius;
  l.angle = angle;
  return l;
}

// Only z is taken, which is enough for walks that start at the origin and go straight along +z.
std::vector<float> PathZ(const cl_MovementCtrl& m) {
  std::vector<float> z;
  for (const WayPoint& w : m.GetPath().points) z.push_back(w.position.z);
  return z;
}

class MovementTest : public chartest::HeroTest {
 protected:
  void SetUp() override {
    HeroTest::SetUp();
    // The turn tests expect clips such as "turn_cw_90" on the walk layer. The setting belongs to
    // this character, so a fixture that makes a new hero has to repeat it if it needs turn clips.
    hero->SetDefaultAnimationCategory("turn", "turn", false);
  }
  cl_MovementCtrl& Ctrl() { return *hero->GetMovementCtrl(); }
  float WalkWeight() const { return hero->GetLayer(cl_Character::WALK).GetWeight(); }

  // Frames until the controller stands with nothing left to do (or the limit); the
  // number of frames run. Every position on the way is a number.
  int RunUntilStanding(EventLog& log, int limit = 2000, const std::function<void()>& each = nullptr) {
    // Both conditions are needed to tell that the walk is over. A newly planned walk still reports
    // Standing until the first update, but has points. A turn in progress has no points left, but
    // reports Turning. Since the check follows the update, at least one frame is run.
    int frames = 0;
    for (; frames < limit; ++frames) {
      // Frames count from 1, so an event fired in the last frame carries the same number that this
      // function returns.
      log.frame = frames + 1;
      hero->Update(kDt);
      EXPECT_TRUE(chartest::FiniteVector(hero->locator.position)) << "frame " << frames;
      if (each) each();
      if (Ctrl().GetMotionState() == MotionState::Standing && Ctrl().GetPath().points.empty())
        return frames + 1;
    }
    return frames;
  }

  // A walk long enough to run: it runs, walks again 150 units before the end through
  // the footstep-synchronised cross-fade, arrives and fires once.
  void RunsThenWalksInStep(const Vector3& target) {
    EventLog log;
    Ctrl().WalkToPoint(target, new CountingEvent(log), true, false);
    bool ran = false, switched = false;
    RunUntilStanding(log, 1000, [&] {
      const MotionState s = Ctrl().GetMotionState();
      if (s == MotionState::Running) ran = true;
      // Looks only at the first walking frame after running. Walking before the run started, and
      // the frames after the switch, are passed over.
      if (!ran || switched || s != MotionState::Walking) return;
      switched = true;
      const float remaining = Ctrl().GetPath().LengthFrom(hero->locator.position);
      // The switch is due at 150 units. The lower bound allows for the distance covered in the
      // frame that crosses the mark, but not for a late switch.
      EXPECT_LE(remaining, 150.0f);
      EXPECT_GT(remaining, 130.0f);
      const CharacterAnimLayer& walk = hero->GetLayer(cl_Character::WALK);
      EXPECT_EQ(walk.GetAnimationName(), "walk");
      // Inside the lambda a failed ASSERT leaves only the lambda, and the walk goes on. It
      // protects the next lines, which dereference the clip that is fading out.
      ASSERT_TRUE(walk.IsCrossFading());
      EXPECT_EQ(walk.GetFadingAnimation()->name, "run");
      // Both clips put their footsteps at the same share of their cycle: in step, the
      // shares of the two times agree.
      const float walkShare = walk.GetTime() / walk.GetAnimation()->length;
      const float runShare = walk.GetFadingTime() / walk.GetFadingAnimation()->length;
      const float apart = std::fabs(walkShare - runShare);
      // Shares lie on a circle, so the shorter way round counts: 0.995 and 0.005 differ by 0.99 as
      // numbers but are only 0.01 of a cycle apart.
      EXPECT_LT(std::min(apart, 1.0f - apart), 0.02f);
    });
    // The checks in the lambda are skipped if the hero never runs or never walks again, so both
    // flags have to be confirmed here.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(switched);
    EXPECT_NEAR(hero->locator.position.x, target.x, 0.5f);
    EXPECT_NEAR(hero->locator.position.z, target.z, 0.5f);
    EXPECT_EQ(log.fired, 1);
  }
};

TEST_F(MovementTest, WithoutAWalkMeshTheWalkIsStraightWithControlPoints) {
  struct Case {
    float distance;
    std::vector<float> points;
  };
  // A long way has control points 50 units from both ends: 200 gives 50 and 150, then the target.
  // At 120 these would be only 20 apart, and a single one in the middle at 60 takes their place.
  for (const Case& c : {Case{120.0f, {60.0f, 120.0f}}, Case{200.0f, {50.0f, 150.0f, 200.0f}}}) {
    // Puts the hero back at the origin, so that the second distance is measured from the same
    // start.
    hero->SetPosition(base::cl_Locator(), 1, Vector3());
    EventLog log;
    Ctrl().WalkToPoint({0, 0, c.distance}, new CountingEvent(log), true, false);
    EXPECT_EQ(PathZ(Ctrl()), c.points) << c.distance;
    for (const WayPoint& w : Ctrl().GetPath().points) EXPECT_EQ(w.position.x, 0.0f);
    // Planning must not fire the event. HardStop then ends the pending walk and fires it, although
    // no frame was run.
    EXPECT_EQ(log.fired, 0);
    Ctrl().HardStop();
    EXPECT_EQ(log.fired, 1);
  }
}

TEST_F(MovementTest, TheFirstFrameFromStandingMovesNothing) {
  EventLog log;
  Ctrl().WalkToPoint({0, 0, 120}, new CountingEvent(log), true, false);
  hero->Update(kDt);
  // The state and the clip change in the first update, but the walk layer has no weight yet. Exact
  // equality is meant: not even a small step is allowed.
  EXPECT_EQ(hero->locator.position, Vector3(0, 0, 0));
  EXPECT_EQ(Ctrl().GetMotionState(), MotionState::Walking);
  EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetAnimationName(), "walk");
  // The walk layer fades in from there and the character starts moving.
  for (int i = 0; i < 5; ++i) hero->Update(kDt);
  EXPECT_GT(hero->locator.position.z, 0.0f);
  EXPECT_TRUE(chartest::FiniteVector(hero->locator.position));
  Ctrl().HardStop();
  EXPECT_EQ(log.fired, 1);
}

TEST_F(MovementTest, AWalkSlowsInsideTheStopDistanceAndArrivesOnce) {
  EventLog log;
  Ctrl().WalkToPoint({0, 0, 120}, new CountingEvent(log), true, false);
  // -1 means that no frame inside the stop distance was seen yet, which works because a weight is
  // never negative.
  float firstInside = -1.0f, lastWeight = -1.0f;
  const int frames = RunUntilStanding(log, 600, [&] {
    const float remaining = Ctrl().GetPath().LengthFrom(hero->locator.position);
    // On arrival the path is empty and has no length to measure, so that frame is left out along
    // with those more than 25 units away.
    if (Ctrl().GetPath().points.empty() || remaining > 25.0f) return;
    // The weight falls in a straight line with the remaining way: 1.15 at 25 units, 0.35 at 5, and
    // 0.15 right at the end. The constant part keeps the walk moving, where a weight of zero would
    // stall it short of the target.
    EXPECT_NEAR(WalkWeight(), remaining / 25.0f + 0.15f, 1e-4f);
    if (firstInside < 0.0f) firstInside = WalkWeight();
    lastWeight = WalkWeight();
  });
  EXPECT_LT(frames, 600);
  EXPECT_LE(firstInside, 1.15f + 1e-4f);
  // By the formula, 0.9 belongs to 18.75 units and 0.4 to 6.25. The two bounds show that the
  // slowing was sampled near its start and again close to the target.
  EXPECT_GT(firstInside, 0.9f);
  EXPECT_LT(lastWeight, 0.4f);
  EXPECT_GE(lastWeight, 0.15f);
  EXPECT_NEAR(hero->locator.position.z, 120.0f, 0.01f);
  EXPECT_NEAR(hero->locator.position.x, 0.0f, 0.01f);
  EXPECT_EQ(log.fired, 1);
  EXPECT_EQ(log.deleted, 1);
  // The event belongs to the very frame in which the controller comes to stand, neither before it
  // nor one later.
  EXPECT_EQ(log.firedAtFrame, frames);
  EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetWeightTarget(), 0.0f);
}

TEST_F(MovementTest, ALongFrameStepConsumesEverySegmentExactly) {
  EventLog log;
  Ctrl().WalkToPoint({0, 0, 200}, new CountingEvent(log), true, false);
  // Gives the walk layer time to gain weight, since a long step without weight would move nothing.
  // The two ASSERT lines make sure that the first control point at 50 is still ahead, so the long
  // step has all three segments to use up.
  for (int i = 0; i < 10; ++i) hero->Update(kDt);
  ASSERT_EQ(Ctrl().GetPath().points.size(), 3u);
  ASSERT_LT(hero->locator.position.z, 50.0f);
  // Four seconds of walking in one frame: past 50, 150 and 200 in one go.
  hero->Update(4.0f);
  EXPECT_TRUE(Ctrl().GetPath().points.empty());
  // The step is long enough to pass the target, so the surplus has to be dropped at the end of the
  // path.
  EXPECT_NEAR(hero->locator.position.z, 200.0f, 1e-3f);
  EXPECT_NEAR(hero->locator.position.x, 0.0f, 1e-3f);
  EXPECT_EQ(log.fired, 1);
}

TEST_F(MovementTest, TurnsBelowTheThresholdFireAtOnce) {
  struct Case {
    float heading;
    bool turns;
  };
  for (const Case& c :
       {Case{0.005f, false}, Case{-0.009f, false}, Case{0.0f, false}, Case{0.02f, true}, Case{-1.0f, true}}) {
    EventLog log;
    // No update runs inside this loop, so the heading stays 0 and each case measures its turn from
    // there. The threshold lies between 0.009, which fires at once, and 0.02, which does not.
    Ctrl().TurnTo(DirectionFromHeading(c.heading), new CountingEvent(log));
    EXPECT_EQ(log.fired, c.turns ? 0 : 1) << c.heading;
    // Until the next update a real turn waits in the path as one single point marked FLAG_TURN.
    ASSERT_EQ(Ctrl().GetPath().points.size(), c.turns ? 1u : 0u) << c.heading;
    if (c.turns) {
      EXPECT_EQ(Ctrl().GetPath().points.front().flags, WayPoint::FLAG_TURN);
    }
    // Ends the turns that are still waiting, which fires their event. For the small ones it must
    // not fire a second time, so the count is 1 in both kinds of case.
    Ctrl().HardStop();
    EXPECT_EQ(log.fired, 1);
    EXPECT_EQ(log.deleted, 1);
  }
  // Either side of the half turn is no turn at all.
  hero->GetHeading()->current = hero->GetHeading()->target = 3.1415f;
  {
    // As plain numbers the headings differ by 6.283, but the way across the half turn is only
    // about 0.0002. The difference has to be wrapped before it is compared with the threshold.
    EventLog log;
    Ctrl().TurnTo(DirectionFromHeading(-3.1415f), new CountingEvent(log));
    EXPECT_EQ(log.fired, 1);
  }
  // A direction without a heading turns nowhere.
  for (const Vector3& d : {Vector3(0, 1, 0), Vector3(), Vector3(kNaN, 0, 1), Vector3(kInf, 0, 0)}) {
    // Straight up and the zero vector have no horizontal part, and the other two are not finite. A
    // caller waiting for the event must get it in these cases too.
    EventLog log;
    Ctrl().TurnTo(d, new CountingEvent(log));
    EXPECT_EQ(log.fired, 1);
    EXPECT_TRUE(Ctrl().GetPath().points.empty());
  }
}

TEST_F(MovementTest, ATurnInPlacePlaysItsClipAndFiresWhenTheHeadingArrives) {
  EventLog log;
  Ctrl().TurnTo({1, 0, 0}, new CountingEvent(log));
  // The first update is run by hand, so its number is set here. RunUntilStanding then counts from
  // 1 again, and firedAtFrame above 1 rules out an event in either first frame.
  log.frame = 1;
  hero->Update(kDt);
  EXPECT_EQ(Ctrl().GetMotionState(), MotionState::Turning);
  EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetAnimationName(), "turn_cw_90");
  // The point is used up as the turn starts. From then on only the Turning state shows that the
  // controller is busy.
  EXPECT_TRUE(Ctrl().GetPath().points.empty());
  const int frames = RunUntilStanding(log, 300);
  EXPECT_LT(frames, 300);
  EXPECT_NEAR(hero->GetHeading()->current, kHalfPi, 1e-3f);
  EXPECT_EQ(hero->locator.position, Vector3(0, 0, 0));
  EXPECT_EQ(log.fired, 1);
  EXPECT_GT(log.firedAtFrame, 1);
}

TEST_F(MovementTest, StopDuringATurnStandsAtOnceAndTheHeadingTurnsOn) {
  // The locator faces +x, and the last argument of TurnToLocator asks for the opposite side, so
  // the heading has to go from 0 to -pi/2.
  const SceneLocator west = MakeLocator({}, kHalfPi);
  EventLog log;
  Ctrl().TurnToLocator(west, new CountingEvent(log), true);  // against its facing: -x
  for (int i = 0; i < 4; ++i) hero->Update(kDt);
  ASSERT_EQ(Ctrl().GetMotionState(), MotionState::Turning);
  // Read in mid-turn, to show that Stop comes before the heading has arrived.
  const float during = hero->GetHeading()->current;
  EXPECT_LT(during, 0.0f);
  EXPECT_GT(during, -kHalfPi);
  // Stop ends the state and fires the event, but leaves the heading's target in place. The heading
  // therefore still arrives at -pi/2 in the frames below, and that arrival must not fire again.
  Ctrl().Stop();
  EXPECT_EQ(Ctrl().GetMotionState(), MotionState::Standing);
  EXPECT_EQ(log.fired, 1);
  for (int i = 0; i < 60; ++i) hero->Update(kDt);
  EXPECT_NEAR(hero->GetHeading()->current, -kHalfPi, 1e-3f);
  EXPECT_EQ(log.fired, 1);
  EXPECT_EQ(log.deleted, 1);
}

TEST_F(MovementTest, ATurnAskedForAsTheLastOneEndsFiresAfterItsOwnTurn) {
  EventLog first, second;
  Ctrl().TurnTo({1, 0, 0}, new CountingEvent(first));
  HeadingInterpolator& h = *hero->GetHeading();
  // Steps until the first turn has less than 0.09 radians to go but is still in progress. The new
  // turn then begins in the Turning state with a heading that has almost reached its old target,
  // where a stale arrival check could fire the second event too early.
  for (int i = 0;
       i < 200 && !(Ctrl().GetMotionState() == MotionState::Turning && h.target - h.current < 0.09f); ++i)
    hero->Update(kDt);
  ASSERT_EQ(Ctrl().GetMotionState(), MotionState::Turning);
  Ctrl().TurnTo({-1, 0, 0}, new CountingEvent(second));
  // The replaced turn's event is fired by the new request itself, before any further frame.
  EXPECT_EQ(first.fired, 1);
  for (int i = 0; i < 200 && second.fired == 0; ++i) {
    hero->Update(kDt);
    // Looks only at the frame in which the second event fires. The sign is left open here because
    // only the size of the turn matters, and it is checked after the loop.
    if (second.fired == 0) continue;
    EXPECT_NEAR(std::fabs(h.current), kHalfPi, 1e-3f) << "fired before its own turn was made";
  }
  EXPECT_EQ(second.fired, 1);
  EXPECT_NEAR(h.current, -kHalfPi, 1e-3f);
}

TEST_F(MovementTest, AnUnplannableWalkStopsAWalkingCharacter) {
  // One failing target given in two ways, as a point and as a locator, since these enter the
  // controller by different calls.
  struct Case {
    const char* name;
    std::function<void(cl_MovementCtrl&, i_Event*)> start;
  };
  const SceneLocator nowhere = MakeLocator({kNaN, 0, 0}, 0.0f);
  for (const Case& c : {Case{"point",
                             [](cl_MovementCtrl&m, i_Event*e) {
                               m.WalkToPoint({kNaN, 0, 0}, e, true, false);
                             }},
                        Case{"locators", [&](cl_MovementCtrl&m, i_Event*e) {
                               m.WalkTo({{&nowhere, 0}}, e, true, 0, false);
                             }}}) {
    // The cases share one hero, so he is put back to the origin before the second one.
    hero->SetPosition(base::cl_Locator(), 1, Vector3());
    EventLog walk, refused;
    Ctrl().WalkToPoint({0, 0, 200}, new CountingEvent(walk), true, false);
    for (int i = 0; i < 10; ++i) hero->Update(kDt);
    ASSERT_EQ(Ctrl().GetMotionState(), MotionState::Walking) << c.name;
    c.start(Ctrl(), new CountingEvent(refused));
    // Both events fire within the refused call: the old one because its walk is replaced, the new
    // one because there is nothing to wait for.
    EXPECT_EQ(walk.fired, 1) << c.name;
    EXPECT_EQ(refused.fired, 1) << c.name;
    EXPECT_EQ(Ctrl().GetMotionState(), MotionState::Standing) << c.name;
    EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetWeightTarget(), 0.0f) << c.name;
    for (int i = 0; i < 30; ++i) hero->Update(kDt);
    // A target of 0 alone does not prove that the clip fades out, so the weight itself is read
    // again after one second.
    EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetWeight(), 0.0f) << c.name << ": no treading on the spot";
  }
}

TEST_F(MovementTest, TurnClipsBySizeAndSide) {
  struct Case {
    float turn;
    const char* clip;
  };
  // The clip with the nearest size is chosen, and small turns take the 45 degree one. 2.0 radians
  // are 114.6 degrees, closer to 135 than to 90. 2.7488935 is seven eighths of pi, halfway between
  // 135 and 180 degrees, and already counts as 180. A turn of exactly 0 goes to the clockwise
  // side.
  for (const Case& c : {Case{-3.0f, "turn_ccw_180"}, Case{-2.0f, "turn_ccw_135"}, Case{-1.5f, "turn_ccw_90"},
                        Case{-0.5f, "turn_ccw_45"}, Case{0.0f, "turn_cw_45"}, Case{0.5f, "turn_cw_45"},
                        Case{1.5f, "turn_cw_90"}, Case{2.0f, "turn_cw_135"}, Case{2.7488935f, "turn_cw_180"},
                        Case{3.1f, "turn_cw_180"}}) {
    HeadingInterpolator* h = hero->GetHeading();
    // Starting at 0.3 makes the wrap matter. With a turn of 3.1 the target 3.4 becomes -2.883, and
    // the plain difference of -3.183 has to be wrapped back to 3.1 before size and side are
    // chosen.
    h->current = 0.3f;
    h->target = base::WrapAngle(0.3f + c.turn);
    EXPECT_EQ(Ctrl().TurnAnimationName(), c.clip) << c.turn;
  }
  // A clip the actor lacks changes the state and leaves the walk layer as it was.
  hero->GetHeading()->target = base::WrapAngle(0.3f + 2.0f);
  // Changes the state directly, without a path or an update, so only the choice of the clip is at
  // work.
  Ctrl().SetMotionState(MotionState::Turning, false);
  EXPECT_EQ(Ctrl().GetMotionState(), MotionState::Turning);
  EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetAnimationName(), "walk");
}

TEST_F(MovementTest, ModeBitsChooseTheState) {
  struct Case {
    uint32_t bits;
    MotionState state;
  };
  // Exactly one of the five low bits has to be set. Higher bits are ignored, so 0x48 still walks
  // and 0x30 still runs. 0x18 asks for walking and running at once and gives Standing, as does
  // 0x40, which has no low bit.
  for (const Case& c : {Case{0x01, MotionState::Turning}, Case{0x02, MotionState::SidestepRight},
                        Case{0x04, MotionState::SidestepLeft}, Case{0x08, MotionState::Walking},
                        Case{0x10, MotionState::Running}, Case{0x48, MotionState::Walking},
                        Case{0x30, MotionState::Running}, Case{0x00, MotionState::Standing},
                        Case{0x18, MotionState::Standing}, Case{0x40, MotionState::Standing}}) {
    // Goes back to Standing first, so a state left over from the previous case cannot pass for the
    // right answer.
    Ctrl().SetMotionState(MotionState::Standing, false);
    Ctrl().SetMotionStateFromMode(c.bits, false);
    EXPECT_EQ(Ctrl().GetMotionState(), c.state) << c.bits;
  }
}

// 1000 units leave plenty of way to run before the last 150. Without a walk mesh this path is one
// straight line.
TEST_F(MovementTest, ALongWalkRunsAndWalksAgainInStepBeforeTheEnd) { RunsThenWalksInStep({0, 0, 1000}); }

TEST_F(MovementTest, AShortSquareMoveSidesteps) {
  struct Case {
    float x;
    MotionState state;
  };
  // The hero looks along +z, so both targets lie exactly at his side, +x to the right and -x to
  // the left.
  for (const Case& c : {Case{60.0f, MotionState::SidestepRight}, Case{-60.0f, MotionState::SidestepLeft}}) {
    hero->SetPosition(base::cl_Locator(), 1, Vector3());
    EventLog log;
    Ctrl().WalkToPoint({c.x, 0, 0}, new CountingEvent(log), true, false);
    // The state is chosen in the first update, not when the walk is planned.
    hero->Update(kDt);
    EXPECT_EQ(Ctrl().GetMotionState(), c.state) << c.x;
    const char* clip = c.x > 0 ? "sidestep_r" : "sidestep_l";
    EXPECT_EQ(hero->GetLayer(cl_Character::WALK).GetAnimationName(), clip);
    // The heading is compared exactly in each frame, since a hero who turned even a little would
    // be walking in a curve.
    RunUntilStanding(log, 600,
                     [&] { EXPECT_EQ(hero->GetHeading()->current, 0.0f) << "a sidestep never turns"; });
    EXPECT_NEAR(hero->locator.position.x, c.x, 0.5f) << c.x;
    EXPECT_NEAR(hero->locator.position.z, 0.0f, 0.5f) << c.x;
    EXPECT_EQ(log.fired, 1);
  }
}

// ---- completion events ---------------------------------------------------------------------

struct EventCase {
  const char* name;
  // Starts the wait with the event, then ends it; `test` steps frames as needed.
  std::function<void(MovementTest&, cl_Character&, i_Event*)> run;
  // How often the event must have fired by the end: 1 for any cause that ends the wait, 0 where
  // the event was discarded.
  int fired;
};

// MovementTest already brings in the testing::Test base, so only the parameter interface is added.
// TestWithParam would bring that base in a second time.
class CompletionEventTest : public MovementTest, public ::testing::WithParamInterface<EventCase> {
 public:
  void Step(int n) {
    // A case may delete the hero, and the frames that follow must then do nothing. The pointer is
    // checked before each update.
    for (int i = 0; i < n && hero; ++i) hero->Update(kDt);
  }
  // Gives out the owning pointer itself, so that a case can delete the character in the middle of
  // a walk.
  std::unique_ptr<cl_Character>& Hero() { return hero; }
};

// The cast is valid only because the case functions are called from CompletionEventTest alone.
// Calling this with any other MovementTest would be undefined behaviour.
void Frames(MovementTest& t, int n) { static_cast<CompletionEventTest&>(t).Step(n); }

TEST_P(CompletionEventTest, FiresExactlyOnceOrNever) {
  EventLog log;
  GetParam().run(*this, *hero, new CountingEvent(log));
  // Whatever comes later fires nothing more.
  Frames(*this, 60);
  // In the case that deletes the character there is no controller left to stop.
  if (hero) {
    hero->GetMovementCtrl()->Stop();
    hero->GetMovementCtrl()->HardStop();
  }
  // The character is deleted before the counts are read, so an event fired or released by its
  // destruction is included. The deletion count must be 1 even where the event never fired, or it
  // would have leaked.
  hero.reset();
  EXPECT_EQ(log.fired, GetParam().fired);
  EXPECT_EQ(log.deleted, 1);
}

void WalkUntilStanding(MovementTest& t, cl_Character& c) {
  // Checks before it steps, unlike RunUntilStanding, so it runs no frame for a character that has
  // already finished. The limit keeps a walk that never ends from hanging the test.
  for (int i = 0; i < 1000 && !(c.GetMovementCtrl()->GetMotionState() == MotionState::Standing &&
                                c.GetMovementCtrl()->GetPath().points.empty());
       ++i)
    Frames(t, 1);
}

const EventCase kEventCases[] = {
    {"Arrival",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 80}, e, true, false);
       Frames(t, 1);
       WalkUntilStanding(t, c);
     },
     1},
    {"ArrivalTurn",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       // The walk goes along +z and must end facing +x, so a quarter turn follows the arrival and
       // still belongs to the same wait.
       c.GetMovementCtrl()->WalkToPointFacing({0, 0, 80}, {1, 0, 0}, e, true, false);
       Frames(t, 1);
       WalkUntilStanding(t, c);
     },
     1},
    {"Unplannable",
     [](MovementTest&, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({kNaN, 0, 0}, e, true, false);
     },
     1},
    {"SmallTurn",
     [](MovementTest&, cl_Character& c, i_Event* e) {
       // The hero already looks along +z, so there is nothing to turn and the event fires within
       // the call.
       c.GetMovementCtrl()->TurnTo({0, 0, 1}, e);
     },
     1},
    {"StopWhileWalking",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       Frames(t, 10);
       c.GetMovementCtrl()->Stop();
     },
     1},
    {"StopBeforeTheFirstFrame",
     [](MovementTest&, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       // The state is still Standing here, since no update has run. Stop has to notice the planned
       // path and the event, not just the state.
       c.GetMovementCtrl()->Stop();
     },
     1},
    {"HardStop",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       Frames(t, 10);
       c.GetMovementCtrl()->HardStop();
     },
     1},
    {"Placed",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->TurnTo({-1, 0, 0}, e);
       // Three frames are not enough to finish this quarter turn, so placing the character
       // interrupts a turn that is really under way.
       Frames(t, 3);
       c.SetPosition(base::cl_Locator(), 0, Vector3());
     },
     1},
    {"ReplacedByAWalk",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       Frames(t, 5);
       // The second walk brings no event of its own, so the single count can only come from the
       // one that was replaced.
       c.GetMovementCtrl()->WalkToPoint({0, 0, -300}, nullptr, true, false);
     },
     1},
    {"ReplacedByATurn",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       Frames(t, 5);
       c.GetMovementCtrl()->TurnTo({1, 0, 0}, nullptr);
     },
     1},
    {"CharacterDeleted",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       Frames(t, 5);
       // `c` refers to a deleted character after this line, so nothing may use it any more.
       static_cast<CompletionEventTest&>(t).Hero().reset();
     },
     1},
    {"SetUpAgain",
     [](MovementTest&, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       // Setting up the same character again ends its walk. The event of the old walk has to fire
       // then, not vanish.
       c.Setup(c.actor, nullptr);
     },
     1},
    {"Discarded",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->WalkToPoint({0, 0, 300}, e, true, false);
       Frames(t, 5);
       // Lets go of the event without firing it. The Stop behind it still ends the walk but finds
       // nothing to fire.
       c.GetMovementCtrl()->DiscardCompletionEvent();
       c.GetMovementCtrl()->Stop();
     },
     0},
    {"DiscardedWhileTurning",
     [](MovementTest& t, cl_Character& c, i_Event* e) {
       c.GetMovementCtrl()->TurnTo({0, 0, -1}, e);
       Frames(t, 2);
       // Nothing stops the turn here. The frames the test runs afterwards carry it on, and its end
       // must not fire the discarded event.
       c.GetMovementCtrl()->DiscardCompletionEvent();
     },
     0},
};

INSTANTIATE_TEST_SUITE_P(Causes, CompletionEventTest, ::testing::ValuesIn(kEventCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

// An event whose Fire starts the next walk: the new event is held, not lost.
class ChainingEvent : public i_Event {
 public:
  // Keeps references only, so the controller and both logs have to outlive the event.
  ChainingEvent(cl_MovementCtrl& ctrl, EventLog& log, EventLog& next)
      : m_ctrl(ctrl), m_log(log), m_next(next) {}
  ~ChainingEvent() override { ++m_log.deleted; }
  void Fire() override {
    ++m_log.fired;
    // This runs while the controller is still finishing the first walk. The controller must have
    // let go of the old event before it calls Fire, or the new event stored here would be
    // overwritten or deleted on the way back.
    m_ctrl.WalkToPoint({0, 0, 0}, new CountingEvent(m_next), true, false);
  }

 private:
  cl_MovementCtrl& m_ctrl;
  EventLog& m_log;
  EventLog& m_next;
};

TEST_F(MovementTest, AnEventThatStartsTheNextWalkKeepsTheNewEvent) {
  EventLog first, second;
  Ctrl().WalkToPoint({0, 0, 80}, new ChainingEvent(Ctrl(), first, second), true, false);
  for (int i = 0; i < 600 && first.fired == 0; ++i) hero->Update(kDt);
  EXPECT_EQ(first.fired, 1);
  // The old event is gone and the new one still held, which shows that the clean-up after Fire
  // touched the right one.
  EXPECT_EQ(first.deleted, 1);
  EXPECT_EQ(second.deleted, 0);
  EXPECT_TRUE(Ctrl().HasCompletionEvent());
  RunUntilStanding(second, 600);
  EXPECT_EQ(second.fired, 1);
  EXPECT_NEAR(hero->locator.position.z, 0.0f, 0.01f);
}

// ---- walks over locators -------------------------------------------------------------------

TEST_F(MovementTest, TargetsAtThePositionTurnToTheLastLocator) {
  // 0.05 units away counts as already there, so no walk is planned and only the facing is left to
  // do.
  const SceneLocator here = MakeLocator({0.05f, 0, 0}, kHalfPi);
  {
    EventLog log;
    // The number after the flag chooses the final facing: 1 takes the locator's own, -1 the
    // opposite one, and 0 asks for none. The blocks below go through them in that order.
    Ctrl().WalkTo({{&here, 0}, {&here, 0}}, new CountingEvent(log), true, 1, false);
    EXPECT_EQ(log.fired, 0);
    // The path holds just the turn, even though the same locator was given twice.
    ASSERT_EQ(Ctrl().GetPath().points.size(), 1u);
    RunUntilStanding(log, 300);
    EXPECT_EQ(log.fired, 1);
    EXPECT_GT(log.firedAtFrame, 1);
    EXPECT_NEAR(hero->GetHeading()->current, kHalfPi, 1e-3f);
  }
  {
    EventLog log;
    Ctrl().WalkTo({{&here, 0}}, new CountingEvent(log), true, -1, false);
    RunUntilStanding(log, 300);
    EXPECT_EQ(log.fired, 1);
    EXPECT_NEAR(hero->GetHeading()->current, -kHalfPi, 1e-3f);
  }
  {
    EventLog log;
    Ctrl().WalkTo({{&here, 0}}, new CountingEvent(log), true, 0, false);
    // With no facing asked for and no way to go, the event fires within the call.
    EXPECT_EQ(log.fired, 1);
  }
  {
    EventLog log;
    Ctrl().WalkTo({}, new CountingEvent(log), true, 1, false);
    EXPECT_EQ(log.fired, 1);
    // A missing locator and a missing event in one call: it only has to return without using
    // either pointer.
    Ctrl().WalkTo({{nullptr, 0}}, nullptr, true, 1, false);
  }
}

TEST_F(MovementTest, LegsKeepTheirModesAndTheWalkEndsOnTheApproachCircle) {
  // The first leg runs by the caller's choice; the second is free. The last locator
  // faces -z with a sector of 0.6 on each side and a radius of 60, and the walk comes
  // from -z into the sector.
  const SceneLocator a = MakeLocator({0, 0, 200}, 0.0f);
  const SceneLocator b = MakeLocator({0, 0, 500}, 3.1415927f, 60.0f, 0.6f);
  EventLog log;
  // The first leg's flag sets its mode, while 0 leaves the mode of the second to the controller.
  Ctrl().WalkTo({{&a, WayPoint::FLAG_RUN}, {&b, 0}}, new CountingEvent(log), false, 1, false);
  const WayPointList& points = Ctrl().GetPath().points;
  ASSERT_FALSE(points.empty());
  // FLAG_FIXED marks the mode as the caller's own choice, so it stays with the run flag on the
  // first leg.
  EXPECT_EQ(points.front().flags, WayPoint::FLAG_PINNED | WayPoint::FLAG_FIXED | WayPoint::FLAG_RUN);
  int pinned = 0;
  for (const WayPoint& w : points) pinned += (w.flags & WayPoint::FLAG_PINNED) != 0;
  // One pinned point for each of the two locators. The points in between are not pinned.
  EXPECT_EQ(pinned, 2);
  // The walk ends on the circle around the last locator, not at its centre: 500 - 60 = 440. The
  // hero arrives from -z, the side this locator faces, so he can come straight in.
  EXPECT_NEAR(points.back().position.z, 440.0f, 1e-3f);
  EXPECT_NEAR(Ctrl().GetEndDirection().z, 1.0f, 1e-5f) << "faces the locator";
  RunUntilStanding(log, 2000);
  EXPECT_NEAR(hero->locator.position.z, 440.0f, 0.01f);
  EXPECT_NEAR(hero->GetHeading()->current, 0.0f, 1e-3f);
  EXPECT_EQ(log.fired, 1);
}

TEST_F(MovementTest, OutsideTheSectorTheWalkGoesToItsNearerEdge) {
  // The locator faces +x; the walk arrives from -z, outside the sector, and is led
  // to the sector's edge on the -z side (heading pi/2 + 0.6).
  const SceneLocator door = MakeLocator({0, 0, 300}, kHalfPi, 60.0f, 0.6f);
  EventLog log;
  Ctrl().WalkTo({{&door, 0}}, new CountingEvent(log), false, 1, false);
  // The heading is pi/2 + 0.6 = 2.17, which puts the edge at about (49.5, 266.1): 60 units from
  // the locator, on the side from which the walk comes.
  const Vector3 edge = door.locator.position + DirectionFromHeading(kHalfPi + 0.6f) * 60.0f;
  const Vector3 end = Ctrl().GetPath().points.back().position;
  EXPECT_NEAR(end.x, edge.x, 1e-3f);
  EXPECT_NEAR(end.z, edge.z, 1e-3f);
  // The final facing looks from the edge towards the locator, here about (-0.83, 0.56), and not
  // against the locator's own +x.
  const Vector3 expected = (door.locator.position - edge).Normalized();
  EXPECT_NEAR(Ctrl().GetEndDirection().x, expected.x, 1e-4f);
  EXPECT_NEAR(Ctrl().GetEndDirection().z, expected.z, 1e-4f);
  // Against the facing: the same point, facing away.
  Ctrl().HardStop();
  Ctrl().WalkTo({{&door, 0}}, nullptr, false, -1, false);
  EXPECT_NEAR(Ctrl().GetEndDirection().x, -expected.x, 1e-4f);
}

// ---- walk meshes and bad input -------------------------------------------------------------

class GridWalkTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    navtest::GridLayout g;
    // Eight cells of 50 units on each axis cover -200 to 200.
    g.cols = 8, g.rows = 8, g.size = 50.0f, g.originX = -200.0f, g.originZ = -200.0f;
    // Columns 3 and 4 in row 5 are left out, a gap from x -50 to 50 and z 50 to 100. It lies right
    // across the way from the origin along +z.
    g.hole = [](int c, int r) { return c >= 3 && c < 5 && r >= 5 && r < 6; };
    g.zone = [](int c, int) { return c >= 6 ? 1u : 0u; };
    mesh = navtest::MakeGrid(g);
    // Replaces the hero made by MovementTest with one on the grid. The "turn" category set there
    // belonged to the old character and is not set again.
    hero = chartest::MakeCharacter(male, mesh.get());
  }
  std::unique_ptr<base::cl_Mesh> mesh;
};

TEST_F(GridWalkTest, BadTargetsAreRefusedOrWalkedWithoutANumberGoingBad) {
  testutil::TraceCapture trace;
  struct Case {
    const char* name;
    Vector3 target;
    bool refused;
  };
  for (const Case& c :
       {Case{"NaN", {kNaN, 0, 10}, true}, Case{"infinite", {0, 0, kInf}, true},
        Case{"beyond any float sum", {1e30f, 0, 1e30f}, true}, Case{"off the mesh", {5000, 0, 5000}, false},
        Case{"below", {20, -1e6f, 20}, false}}) {
    hero->SetPosition(base::cl_Locator(), 1, Vector3());
    EventLog log;
    Ctrl().WalkToPoint(c.target, new CountingEvent(log), true, false);
    if (c.refused) {
      // Checked before any frame is run, so a refusal has to come from the call itself.
      EXPECT_EQ(log.fired, 1) << c.name;
    }
    RunUntilStanding(log, 1500);
    EXPECT_TRUE(chartest::FiniteVector(hero->locator.position)) << c.name;
    EXPECT_EQ(log.fired, 1) << c.name;
    // The mesh ends at 200, so 250 leaves some slack but still catches a hero heading for x 5000.
    EXPECT_LT(std::fabs(hero->locator.position.x), 250.0f) << c.name << ": stays on the mesh";
    EXPECT_LT(std::fabs(hero->locator.position.z), 250.0f) << c.name;
  }
}

TEST_F(GridWalkTest, LocatorsThatAreNoNumbersPlanNothingBad) {
  constexpr float kBig = 1e30f;
  const SceneLocator lost = MakeLocator({kNaN, 0, 0}, 0.0f, 60.0f);
  // A finite radius whose square no longer fits in a float. Each of the other locators has a NaN
  // in one place: position, radius, sector angle or rotation.
  const SceneLocator wide = MakeLocator({0, 0, 100}, 0.0f, kBig);
  const SceneLocator oddRadius = MakeLocator({0, 0, 100}, 0.0f, kNaN);
  const SceneLocator oddAngle = MakeLocator({0, 0, 100}, 0.0f, 60.0f, kNaN);
  const SceneLocator oddTurn = MakeLocator({0, 0, 100}, kNaN, 60.0f);
  for (const SceneLocator* l : {&lost, &wide, &oddRadius, &oddAngle, &oddTurn}) {
    hero->SetPosition(base::cl_Locator(), 1, Vector3());
    EventLog log;
    // The same locator is used twice, so its bad number has to be dealt with both at a stop on the
    // way and at the final approach.
    Ctrl().WalkTo({{l, 0}, {l, WayPoint::FLAG_RUN}}, new CountingEvent(log), true, 1, false);
    for (const WayPoint& w : Ctrl().GetPath().points) EXPECT_TRUE(chartest::FiniteVector(w.position));
    // The end direction matters only if there is a path, so it is allowed to be anything when
    // nothing was planned.
    EXPECT_TRUE(chartest::FiniteVector(Ctrl().GetEndDirection()) || Ctrl().GetPath().points.empty());
    RunUntilStanding(log, 600);
    EXPECT_EQ(log.fired, 1);
    EXPECT_TRUE(std::isfinite(hero->GetHeading()->current));
  }
}

TEST_F(GridWalkTest, FarTargetsWithoutAWalkMeshAreWalkedTowardsUpToTheWorldsEdge) {
  // Takes the grid away from the hero, so no mesh edge limits the walk and only the size of the
  // numbers does.
  hero = chartest::MakeCharacter(male, nullptr);
  EventLog log;
  Ctrl().WalkToPoint({0, 0, 5e5f}, new CountingEvent(log), true, false);
  for (int i = 0; i < 60; ++i) hero->Update(kDt);
  EXPECT_TRUE(chartest::FiniteVector(hero->locator.position));
  // Two seconds of walking must bring real progress. The walk is then ended by hand, since 500000
  // units would take far too long.
  EXPECT_GT(hero->locator.position.z, 10.0f);
  Ctrl().Stop();
  EXPECT_EQ(log.fired, 1);

  // Beyond it nothing is planned: the event fires at once and nobody moves.
  const Vector3 before = hero->locator.position;
  EventLog farLog;
  Ctrl().WalkToPoint({0, 0, 1e9f}, new CountingEvent(farLog), true, false);
  EXPECT_EQ(farLog.fired, 1);
  for (int i = 0; i < 10; ++i) hero->Update(kDt);
  EXPECT_EQ(hero->locator.position, before);
}

TEST_F(GridWalkTest, AnEmptyWalkMeshPlansNothing) {
  base::cl_Mesh empty;
  hero = chartest::MakeCharacter(male, &empty);
  // The character does get a walk mesh of its own, only one without nodes. Planning must cope with
  // that and not take it for having no mesh, which would allow a straight walk.
  ASSERT_NE(hero->GetOwnWalkMesh(), nullptr);
  EventLog log;
  Ctrl().WalkToPoint({0, 0, 100}, new CountingEvent(log), true, false);
  EXPECT_EQ(log.fired, 1);
  hero->Update(kDt);
  EXPECT_EQ(hero->locator.position, Vector3());
}

TEST_F(GridWalkTest, OneCharactersWalkMeshLeavesTheOthersWalksAsTheyWere) {
  EventLog log;
  // The gap in the grid lies between the hero and this target, so the path has to bend around it
  // and has points worth comparing.
  Ctrl().WalkToPoint({0, 0, 150}, new CountingEvent(log), true, false);
  for (int i = 0; i < 5; ++i) hero->Update(kDt);
  std::vector<Vector3> before;
  // Copies the positions, because the path itself may be changed by what follows.
  for (const WayPoint& w : Ctrl().GetPath().points) before.push_back(w.position);

  // The keeper may not enter zone 1; building her walk mesh prepares the scene's mesh
  // again, edges and all.
  EventLog heroWalk, keeperWalk;
  // The logs stand before the keeper so that she is destroyed first. Her walk is still pending at
  // the end, and deleting her fires its event into keeperWalk.
  auto keeper = std::make_unique<cl_Character>();
  keeper->label = "keeper";
  // The mask has one bit per zone, so zone 1 is 1 << 1 = 2. It is set before Setup and before the
  // mesh is built.
  keeper->GetProperties()->SetAttribute("BlockedZonesMask", 2);
  keeper->Setup(male, mesh.get());
  keeper->RebuildWalkMesh();

  std::vector<Vector3> after;
  for (const WayPoint& w : Ctrl().GetPath().points) after.push_back(w.position);
  // Compared exactly: the hero's path must not move at all when another character prepares the
  // same scene mesh.
  EXPECT_EQ(before, after);
  for (const cl_Character* c : {hero.get(), keeper.get()})
    for (const NavNode& n : c->GetOwnWalkMesh()->nodes)
      ASSERT_EQ(n.edge, nullptr) << "no pointer into the scene mesh";

  RunUntilStanding(log, 1000);
  EXPECT_EQ(log.fired, 1);
  EXPECT_NEAR(hero->locator.position.z, 150.0f, 0.5f);
  // Zone 1 (x from 100) is open to the hero and closed to the keeper.
  Ctrl().WalkToPoint({160, 0, 130}, new CountingEvent(heroWalk), true, false);
  EXPECT_EQ(heroWalk.fired, 0);
  EXPECT_FALSE(Ctrl().GetPath().points.empty());
  keeper->GetMovementCtrl()->WalkToPoint({160, 0, 130}, new CountingEvent(keeperWalk), true, false);
  // The target lies at x 160 in the closed zone. Her path may come up to the border at 100 but not
  // cross it, with half a unit for rounding.
  for (const WayPoint& w : keeper->GetMovementCtrl()->GetPath().points) EXPECT_LT(w.position.x, 100.5f);
  // Only the hero is stepped here. The keeper's path was checked as planned, and she never walks
  // it.
  RunUntilStanding(heroWalk, 1000);
  EXPECT_NEAR(hero->locator.position.x, 160.0f, 0.5f);
  EXPECT_NEAR(hero->locator.position.z, 130.0f, 0.5f);
}

TEST_F(GridWalkTest, AnActorWithoutSkeletonNeverMovesAndStillStops) {
  cl_Actor bare;
  bare.label = "bare";
  bare.type = "character";
  // Without a skeleton there is no clip to move the character, but the controller still exists and
  // accepts the walk.
  hero = chartest::MakeCharacter(&bare, mesh.get());
  ASSERT_NE(hero->GetMovementCtrl(), nullptr);
  EventLog log;
  Ctrl().WalkToPoint({0, 0, 100}, new CountingEvent(log), true, false);
  for (int i = 0; i < 30; ++i) hero->Update(kDt);
  EXPECT_EQ(hero->locator.position, Vector3());
  base::Pose pose;
  hero->ComputePose(pose);
  EXPECT_TRUE(pose.empty());
  // The walk can never arrive by itself, so Stop is what ends the wait here, and it must work
  // without any clip.
  Ctrl().Stop();
  EXPECT_EQ(log.fired, 1);
  EXPECT_EQ(Ctrl().GetMotionState(), MotionState::Standing);
}

// ---- the demo ------------------------------------------------------------------------------

class DemoWalkTest : public MovementTest {
 protected:
  // The hero in the active scene "demo" over its walk mesh.
  cl_Scene& EnterDemo() {
    cl_Scene& scene = demo.Scene();
    // Makes the demo scene the active one before the hero is created on its walk mesh.
    SetActiveScene(&scene);
    EXPECT_NE(scene.walkMesh, nullptr);
    hero = chartest::MakeCharacter(male, scene.walkMesh);
    // This is a new character, so the category that SetUp gave to the old one has to be set again
    // for the arrival turns.
    hero->SetDefaultAnimationCategory("turn", "turn", false);
    return scene;
  }
};

TEST_F(DemoWalkTest, ALongWalkAlongTheQuayRunsAndWalksAgainBeforeTheEnd) {
  EnterDemo();
  base::cl_Locator west;
  west.position = Vector3(-550, 0, 160);
  // Faces +x, straight at the target. The walk of 1090 units therefore needs no turn at the start
  // and has ample way to run.
  west.rotation = base::Quaternion::AxisAngle(Vector3(0, 1, 0), kHalfPi);
  hero->SetPosition(west, 1, Vector3());
  RunsThenWalksInStep({540, 0, 160});
}

TEST_F(DemoWalkTest, FromStartPastTheHoleArrivingOnceAndTurning) {
  cl_Scene& scene = EnterDemo();
  const SceneLocator* start = scene.FindLocator("start");
  ASSERT_NE(start, nullptr);
  hero->SetPosition(start->locator, 1, Vector3());
  EXPECT_NEAR(hero->GetHeading()->current, kHalfPi, 1e-4f);

  // Beyond the hole (x -300 to -150, z 250 to 350) as seen from "start" (-300, 200).
  const Vector3 target(-220, 0, 420);
  EventLog log;
  // The hero has to end up looking along -z, which is a heading of pi or -pi.
  Ctrl().WalkToPointFacing(target, {0, 0, -1}, new CountingEvent(log), true, false);
  ASSERT_FALSE(Ctrl().GetPath().points.empty());
  bool turned = false, slowed = false;
  const int frames = RunUntilStanding(log, 2000, [&] {
    const Vector3& p = hero->locator.position;
    // The box is one unit smaller than the hole on each side, so a path that touches the hole's
    // edge or corner is still accepted.
    EXPECT_FALSE(p.x > -299.0f && p.x < -151.0f && p.z > 251.0f && p.z < 349.0f)
        << "in the hole at " << p.x << ", " << p.z;
    if (Ctrl().GetMotionState() == MotionState::Turning) turned = true;
    // By the slowing formula the weight drops below 1 at 21.25 units from the end, so at least one
    // frame inside 25 units has to show it.
    if (!Ctrl().GetPath().points.empty() && Ctrl().GetPath().LengthFrom(p) < 25.0f && WalkWeight() < 1.0f)
      slowed = true;
  });
  EXPECT_LT(frames, 2000);
  EXPECT_TRUE(slowed);
  EXPECT_TRUE(turned);
  EXPECT_NEAR(hero->locator.position.x, target.x, 1.0f);
  EXPECT_NEAR(hero->locator.position.z, target.z, 1.0f);
  // pi and -pi are the same heading, so only the size is compared.
  EXPECT_NEAR(std::fabs(hero->GetHeading()->current), 3.1415927f, 1e-3f);
  EXPECT_EQ(log.fired, 1);
  // The event waits for the arrival turn as well, and comes in the same frame in which the hero
  // finally stands.
  EXPECT_EQ(log.firedAtFrame, frames);
}

}  // namespace

}  // namespace movement_ctrl_test
