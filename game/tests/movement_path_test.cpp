// Walk paths: building them, the sidestep and the walk/run planners, and the
// heading interpolator, on straight paths laid out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/game_options.h"
#include "game/movement_path.h"

namespace movement_path_test {

namespace {

// Checks planned paths by comparing mode bits, leg lengths, turns and positions with values worked
// out by hand. The path tests share a fixture that resets the global options; its helpers turn
// short point lists into a MovementPath, run the planner with those options, and reduce the result
// to comparable vectors. Parameterised suites feed tables of cases through the sidestep and
// walk/run planners. The remaining tests cover single rules, path building, control nodes and the
// heading interpolator, with NaN and infinite input mixed in throughout.
constexpr uint32_t W = WayPoint::FLAG_WALK;
constexpr uint32_t R = WayPoint::FLAG_RUN;
constexpr uint32_t SR = WayPoint::FLAG_SIDESTEP_RIGHT;
constexpr uint32_t SL = WayPoint::FLAG_SIDESTEP_LEFT;
constexpr uint32_t FIXED = WayPoint::FLAG_FIXED;
constexpr uint32_t PIN = WayPoint::FLAG_PINNED;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Point {
  float x, z;
  uint32_t flags = 0;
};

// The options are globals, so each test starts from reset values. The running flag is cleared on
// both sides because the walk/run cases set it, and a leftover true would change how a later test
// plans.
class MovementPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameOptions();
    g_Movement_Running = false;
  }
  void TearDown() override { g_Movement_Running = false; }

  // Points are placed at height 0 and only position and flags are filled in, so the lengths and
  // turns checked after planning come from the planner.
  static MovementPath Path(const std::vector<Point>& pts) {
    MovementPath path;
    for (const Point& p : pts) {
      WayPoint w;
      w.position = Vector3(p.x, 0.0f, p.z);
      w.flags = p.flags;
      path.points.push_back(w);
    }
    return path;
  }
  // Pinned bits are masked out, so expected lists name just the mode and the fixed mark even where
  // the input point was pinned.
  static std::vector<uint32_t> Modes(const MovementPath& path) {
    std::vector<uint32_t> modes;
    for (const WayPoint& w : path.points) modes.push_back(w.flags & (WayPoint::MODE_MASK | FIXED));
    return modes;
  }
  // The default planning of a walk start: the minimum run unless already running.
  static void Plan(MovementPath& path, const Vector3& position = Vector3(),
                   const Vector3& facing = {0, 0, 1}) {
    // The globals are read on each call, so a test must set g_Movement_Running before planning.
    path.ChooseWalkOrRun(position, facing, g_Movement_Running ? 0.0f : g_Movement_MinRunDist,
                         g_Movement_MaxRunAng, g_Movement_MaxRunChckDist);
  }
  // Stricter than its name: infinities fail as well. It stops at the first bad point and reports
  // both of its values.
  static ::testing::AssertionResult NoNaN(const MovementPath& path) {
    for (const WayPoint& w : path.points)
      if (!std::isfinite(w.length) || !std::isfinite(w.turn))
        return ::testing::AssertionFailure() << "length " << w.length << " turn " << w.turn;
    return ::testing::AssertionSuccess();
  }
};

struct SidestepCase {
  const char* name;
  std::vector<Point> path;  // from the character at the origin, facing +z
  // A zero vector asks for no particular facing at the end.
  Vector3 endDirection;
  bool sidesteps;
  uint32_t mode;
};

class SidestepTest : public MovementPathTest, public ::testing::WithParamInterface<SidestepCase> {};

TEST_P(SidestepTest, DecidesAndMarksEveryPoint) {
  const SidestepCase& c = GetParam();
  MovementPath path = Path(c.path);
  // Taken before the call, because TrySidestep writes into the same flags.
  const uint32_t pinned = path.points.front().flags;
  EXPECT_EQ(path.TrySidestep(Vector3(0, 0, 1), c.endDirection), c.sidesteps);
  // A refusal must leave the mode bits clear, so that the path carries no half-made sidestep.
  for (const WayPoint& w : path.points) EXPECT_EQ(w.flags & WayPoint::MODE_MASK, c.sidesteps ? c.mode : 0u);
  EXPECT_EQ(path.points.front().flags & ~WayPoint::MODE_MASK, pinned & ~WayPoint::MODE_MASK);
}

// With the character facing +z, +x is to the right. The limit of 100 is inclusive and measured
// along the path: LengthCountsBends ends only 80 away, but its two legs of about 50.6 add up to
// 101.2. A direction 21.8 degrees off pure sideways, from (50, 20), passes, while 31 degrees, from
// (50, 30), does not. An end facing about 11 degrees off the current one is accepted and 45
// degrees is refused.
INSTANTIATE_TEST_SUITE_P(
    Planner, SidestepTest,
    ::testing::Values(SidestepCase{"Right100", {{0, 0}, {100, 0}}, {}, true, SR},
                      SidestepCase{"Right101", {{0, 0}, {101, 0}}, {}, false, 0},
                      SidestepCase{"Left100", {{0, 0}, {-100, 0}}, {}, true, SL},
                      SidestepCase{"LeftKeepsOtherFlags", {{0, 0, PIN}, {-50, 0}}, {}, true, SL},
                      SidestepCase{"StraightAhead", {{0, 0}, {0, 50}}, {}, false, 0},
                      SidestepCase{"StraightBack", {{0, 0}, {0, -50}}, {}, false, 0},
                      SidestepCase{"WithinTolerance", {{0, 0}, {50, 20}}, {}, true, SR},
                      SidestepCase{"BeyondTolerance", {{0, 0}, {50, 30}}, {}, false, 0},
                      SidestepCase{"LengthCountsBends", {{0, 0}, {40, 31}, {80, 0}}, {}, false, 0},
                      SidestepCase{"EndFacingAhead", {{0, 0}, {60, 0}}, {0.2f, 0, 1}, true, SR},
                      SidestepCase{"EndFacingTurned", {{0, 0}, {60, 0}}, {1, 0, 1}, false, 0},
                      SidestepCase{
                          "TinyEndDirectionIgnored", {{0, 0}, {60, 0}}, {0.05f, 0, -0.05f}, true, SR},
                      SidestepCase{"SinglePoint", {{0, 0}}, {}, false, 0},
                      SidestepCase{"NaNPoint", {{0, 0}, {kNaN, 0}}, {}, false, 0},
                      SidestepCase{"InfinitePoint", {{0, 0}, {kInf, 0}}, {}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The sidestep is still accepted when some points are fixed; only the free middle point takes the
// new mode, and the fixed ones keep walk and run.
TEST_F(MovementPathTest, SidestepKeepsFixedModes) {
  MovementPath path = Path({{0, 0, PIN | FIXED | W}, {30, 0}, {60, 0, FIXED | R}});
  ASSERT_TRUE(path.TrySidestep(Vector3(0, 0, 1), Vector3()));
  EXPECT_EQ(Modes(path), (std::vector<uint32_t>{W | FIXED, SR, R | FIXED}));
}

TEST_F(MovementPathTest, SidestepRefusesBadFacing) {
  MovementPath path = Path({{0, 0}, {50, 0}});
  EXPECT_FALSE(path.TrySidestep(Vector3(kNaN, 0, 1), Vector3()));
  EXPECT_FALSE(path.TrySidestep(Vector3(1, 0, 0), Vector3(kInf, 0, 0)));
  EXPECT_FALSE(MovementPath().TrySidestep(Vector3(0, 0, 1), Vector3()));
}

struct PlanCase {
  const char* name;
  bool running;
  std::vector<Point> path;  // start point removed; the character at the origin facing +z
  // A point's mode belongs to the leg that ends there, and points the planner inserts are listed
  // too.
  std::vector<uint32_t> modes;
  std::vector<float> z;  // the way points' z afterwards, where the planner inserts one
};

class WalkOrRunTest : public MovementPathTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(WalkOrRunTest, ChoosesModes) {
  const PlanCase& c = GetParam();
  g_Movement_Running = c.running;
  MovementPath path = Path(c.path);
  Plan(path);
  EXPECT_EQ(Modes(path), c.modes);
  EXPECT_TRUE(NoNaN(path));
  // An empty z list skips the position check, though the mode list still pins the number of
  // points.
  if (!c.z.empty()) {
    std::vector<float> z;
    for (const WayPoint& w : path.points) z.push_back(w.position.z);
    EXPECT_EQ(z, c.z);
  }
}

// In Run200WhileRunning the run must end at 200 - 100 = 100, so a point is added there and the
// legs to 150 and 200 are walked. SharpCorner does this twice: at 500, 100 before the corner at
// 600, and at 950, 100 before the end. A fixed mode spreads from its pinned point over the
// following points up to the next pinned one, which is planned afresh, or to the end of the path.
INSTANTIATE_TEST_SUITE_P(
    Planner, WalkOrRunTest,
    ::testing::Values(
        // 200 units straight with the control points at 50 and 150.
        PlanCase{"Run200Walked", false, {{0, 50}, {0, 150}, {0, 200}}, {W, W, W}, {}},
        PlanCase{
            "Run200WhileRunning", true, {{0, 50}, {0, 150}, {0, 200}}, {R, R, W, W}, {50, 100, 150, 200}},
        // The walk begins at 300: running stops 100 units before the last point.
        PlanCase{"BreakSplitAt300",
                 false,
                 {{0, 100}, {0, 200}, {0, 300}, {0, 340}},
                 {R, R, R, W, W},
                 {100, 200, 240, 300, 340}},
        // Within 110 of the walk the stretch is walked whole, with no new point.
        PlanCase{"BreakWithoutSplit", false, {{0, 150}, {0, 300}, {0, 400}, {0, 405}}, {R, R, W, W}, {}},
        PlanCase{"ShortPath", false, {{0, 2}, {0, 4}}, {W, W}, {}},
        PlanCase{"ShortPathWhileRunning", true, {{0, 2}, {0, 4}}, {W, W}, {}},
        // A lone point has no line to measure, so it counts as a short path.
        PlanCase{"OnePoint", false, {{0, 400}}, {W}, {}},
        PlanCase{"OnePointWhileRunning", true, {{0, 400}}, {0}, {}},
        // A sharp corner is walked, the long straights either side run.
        PlanCase{"SharpCorner",
                 false,
                 {{0, 300}, {0, 600}, {-300, 450}, {-300, 750}, {-300, 1050}},
                 {R, R, W, W, R, R, W},
                 {300, 500, 600, 450, 750, 950, 1050}},
        PlanCase{"FixedWalkLeg",
                 false,
                 {{0, 300, PIN | FIXED | W}, {0, 600}, {0, 900}},
                 {W | FIXED, W | FIXED, W | FIXED},
                 {}},
        PlanCase{"FixedRunLeg",
                 false,
                 {{0, 20, PIN | FIXED | R}, {20, 20}, {0, 40}, {0, 60, PIN}, {0, 400}},
                 {R | FIXED, R | FIXED, R | FIXED, W, W},
                 {}},
        PlanCase{"FreeLegAfterFixed",
                 false,
                 {{0, 300, PIN | FIXED | W}, {0, 900, PIN}, {0, 1200}},
                 {W | FIXED, R, R, W},
                 {300, 900, 1100, 1200}}),
    [](const auto& info) { return std::string(info.param.name); });

// Negating x must flip the sign of every turn and change no mode, so the planner may judge a turn
// only by its size.
TEST_F(MovementPathTest, MirroredTurnsPlanAlike) {
  for (float side : {30.0f, 80.0f, 200.0f}) {
    MovementPath left = Path({{0, 60}, {-side, 120}, {-side, 300}, {0, 400}});
    MovementPath right = Path({{0, 60}, {side, 120}, {side, 300}, {0, 400}});
    Plan(left);
    Plan(right);
    EXPECT_EQ(Modes(left), Modes(right)) << side;
    auto l = left.points.begin();
    for (const WayPoint& r : right.points) EXPECT_NEAR((l++)->turn, -r.turn, 1e-5f) << side;
  }
}

// A point's length is that of the leg arriving at it, and its turn is the change of direction on
// leaving it. Going from +z to +x is +90 degrees and back again is -90; the last point has no leg
// after it, so its turn is 0.
TEST_F(MovementPathTest, LengthsAndTurns) {
  MovementPath path = Path({{0, 100}, {100, 100}, {100, 300}});
  Plan(path, Vector3(0, 0, 0), Vector3(0, 0, 1));
  std::vector<float> lengths, turns;
  for (const WayPoint& w : path.points) {
    lengths.push_back(w.length);
    turns.push_back(w.turn);
  }
  EXPECT_EQ(lengths, (std::vector<float>{100, 100, 200}));
  EXPECT_NEAR(turns[0], 1.5707964f, 1e-5f);
  EXPECT_NEAR(turns[1], -1.5707964f, 1e-5f);
  EXPECT_EQ(turns[2], 0.0f);
}

TEST_F(MovementPathTest, PlannerSurvivesBadInput) {
  // -3e38 is a finite float, but its square overflows, so checking coordinates alone would still
  // let an infinite length through.
  for (const Vector3& bad : {Vector3(kNaN, 0, 0), Vector3(kInf, 0, 0), Vector3(0, 0, -3e38f)}) {
    MovementPath path = Path({{0, 100}, {0, 500}});
    path.points.back().position = bad;
    Plan(path);
    EXPECT_EQ(Modes(path), (std::vector<uint32_t>{W, W}));
    EXPECT_TRUE(NoNaN(path));

    MovementPath fine = Path({{0, 100}, {0, 500}});
    Plan(fine, bad);
    EXPECT_TRUE(NoNaN(fine));
    // This plans a path that has already been planned, so the second pass starts from the modes
    // the first one left.
    Plan(fine, Vector3(), bad);  // a bad facing counts as +z
    EXPECT_TRUE(NoNaN(fine));
  }
  MovementPath empty;
  Plan(empty);
  EXPECT_TRUE(empty.points.empty());
}

TEST_F(MovementPathTest, BuildPathWithoutWalkMesh) {
  MovementPath path;
  // Without a mesh the path is just the straight line from start to target.
  ASSERT_TRUE(path.BuildPath(Vector3(1, 0, 2), Vector3(121, 0, 2), nullptr, false));
  ASSERT_EQ(path.points.size(), 2u);
  EXPECT_EQ(path.points.back().position, Vector3(121, 0, 2));
  EXPECT_EQ(path.points.back().weight, 1.0f);
  // Height is ignored: 10 units from z -8 to 2, then 120 along x, give 130.
  EXPECT_FLOAT_EQ(path.LengthFrom(Vector3(1, 50, -8)), 130.0f);

  EXPECT_FALSE(path.BuildPath(Vector3(), Vector3(kNaN, 0, 0), nullptr, false));
  // A failed build also empties the path, so the points of the earlier success cannot be followed
  // by mistake.
  EXPECT_TRUE(path.points.empty());
  EXPECT_FALSE(path.BuildPath(Vector3(), Vector3(0, 0, kInf), nullptr, false));
  EXPECT_EQ(path.LengthFrom(Vector3()), 0.0f);

  ASSERT_TRUE(path.BuildPath(Vector3(), Vector3(0, 0, 10), nullptr, false));
  EXPECT_EQ(path.LengthFrom(Vector3(kNaN, 0, 0)), 0.0f);
  // Spoils a valid path after building; InsertControlNodes must then add nothing and report a
  // total length of 0.
  path.points.back().position.z = kInf;
  path.InsertControlNodes(g_Movement_CtrlNodeDist);
  EXPECT_EQ(path.points.size(), 2u);
  EXPECT_EQ(path.points.front().length, 0.0f);
}

TEST_F(MovementPathTest, ControlNodes) {
  struct Case {
    float target;
    std::vector<float> z;
  };
  // Up to 150 units one node goes in the middle; beyond that, two go 50 from either end, so 151
  // gives 50 and 101. A line of 50 gets none.
  for (const Case& c : {Case{120, {0, 60, 120}}, Case{200, {0, 50, 150, 200}}, Case{150, {0, 75, 150}},
                        Case{151, {0, 50, 101, 151}}, Case{50, {0, 50}}}) {
    MovementPath path;
    ASSERT_TRUE(path.BuildPath(Vector3(), Vector3(0, 0, c.target), nullptr, false));
    path.InsertControlNodes(g_Movement_CtrlNodeDist);
    std::vector<float> z;
    for (const WayPoint& w : path.points) z.push_back(w.position.z);
    EXPECT_EQ(z, c.z) << c.target;
    // The first point holds the length of the whole path, not of a leg.
    EXPECT_EQ(path.points.front().length, c.target);
  }
  MovementPath path;
  ASSERT_TRUE(path.BuildPath(Vector3(), Vector3(0, 0, 200), nullptr, false));
  // A zero or NaN distance gives no usable spacing, so no node is added.
  path.InsertControlNodes(0.0f);
  path.InsertControlNodes(kNaN);
  EXPECT_EQ(path.points.size(), 2u);
}

TEST(HeadingInterpolatorTest, Modes) {
  HeadingInterpolator h;
  h.rate = 1.0f;
  h.Restart(0.5f);
  h.Advance(0.25f);
  EXPECT_FLOAT_EQ(h.current, 0.25f);
  // A full step would reach 1.25; the heading stops at the target instead.
  h.Advance(1.0f);
  EXPECT_FLOAT_EQ(h.current, 0.5f);

  // The short way round, across the wrap.
  h.current = 3.0f;
  // From 3.0 to -3.0 the short way is upwards through pi, about 0.28 radians. The second step is
  // longer than what remains, so it lands on -3.0 itself rather than on 3.28.
  h.Restart(-3.0f);
  h.Advance(0.1f);
  EXPECT_NEAR(h.current, 3.1f, 1e-5f);
  h.Advance(0.5f);
  EXPECT_NEAR(h.current, -3.0f, 1e-5f);

  h.mode = HeadingInterpolator::EXPONENTIAL;
  h.rate = 0.75f;
  h.current = 0.0f;
  h.Restart(1.0f);
  // Rate times time is the share of the remaining gap that is closed, here 0.75 of 1.0.
  h.Advance(1.0f);
  EXPECT_FLOAT_EQ(h.current, 0.75f);
  h.rate = 3.0f;  // beyond 1 it arrives at once rather than overshooting
  h.Advance(0.5f);
  EXPECT_FLOAT_EQ(h.current, 1.0f);

  h.mode = HeadingInterpolator::EASED;
  h.rate = 2.0f;
  h.current = 0.0f;
  h.Restart(2.0f);
  // Progress t grows by rate times time, so 2 * 0.25 = 0.5 is halfway and gives 1.0 of 2.0. The
  // long step afterwards must leave t capped at 1.
  h.Advance(0.25f);
  EXPECT_NEAR(h.current, 1.0f, 1e-5f);
  h.Advance(10.0f);
  EXPECT_FLOAT_EQ(h.current, 2.0f);
  EXPECT_EQ(h.t, 1.0f);
}

TEST(HeadingInterpolatorTest, RefusesBadInput) {
  HeadingInterpolator h;
  h.rate = 2.0f;
  h.Restart(1.0f);
  // A target that is not finite is dropped and the earlier one stays in force.
  h.Restart(kNaN);
  h.Restart(kInf);
  EXPECT_EQ(h.target, 1.0f);
  // NaN, negative and infinite time steps leave the heading where it was.
  h.Advance(kNaN);
  h.Advance(-1.0f);
  h.Advance(kInf);
  EXPECT_EQ(h.current, 0.0f);
  h.rate = kNaN;
  h.Advance(0.1f);
  EXPECT_TRUE(std::isfinite(h.current));
  EXPECT_NEAR(DirectionFromHeading(h.current).Length(), 1.0f, 1e-6f);
}

}  // namespace

}  // namespace movement_path_test
