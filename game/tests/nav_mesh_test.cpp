// Walk-mesh build, queries, avoidance and the path services, checked against the
// plain implementation in nav_reference.h where results must match to the bit.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "foundation/variant.h"
#include "game/game_options.h"
#include "game/nav_geometry.h"
#include "game/nav_mesh.h"
#include "game/tests/nav_fixtures.h"
#include "game/tests/nav_reference.h"

namespace nav_mesh_test {

namespace {

using navtest::GridLayout;
using navtest::MakeGrid;

// Compares the bits of the two floats, not their values: 0.0f and -0.0f count as different, while
// a NaN equals a NaN with the same bits. With == a changed sign of zero would slip through, and
// matching NaNs would fail.
bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(const Vector3& a, const Vector3& b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }
bool Same(const Vector2& a, const Vector2& b) { return Same(a.x, b.x) && Same(a.y, b.y); }

::testing::AssertionResult SameList(const WayPointList& got, const WayPointList& want) {
  // The sizes must match before the loop starts, because it tests g against its end and moves w
  // along unchecked. The length field of the way points takes no part in the comparison.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size();
  auto g = got.begin();
  auto w = want.begin();
  for (int i = 0; g != got.end(); ++g, ++w, ++i) {
    if (!Same(g->position, w->position) || !Same(g->startTangent, w->startTangent) ||
        !Same(g->endTangent, w->endTangent) || !Same(g->weight, w->weight) || g->flags != w->flags)
      return ::testing::AssertionFailure()
             << "way point " << i << " differs: (" << g->position.x << ", " << g->position.z << ") against ("
             << w->position.x << ", " << w->position.z << ")";
  }
  return ::testing::AssertionSuccess();
}

// 3 x 3 cells of 10 units, the middle cell a hole, the left column zone 1.
GridLayout HoledGrid() {
  GridLayout g;
  g.hole = [](int c, int r) { return c == 1 && r == 1; };
  g.zone = [](int c, int) { return c == 0 ? 1u : 0u; };
  return g;
}

TEST(NavMeshBuild, NodesBordersAndNeighboursOfAHoledMeshWithTwoZones) {
  auto mesh = MakeGrid(HoledGrid());
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  // 16 grid points, 16 triangles: edges = 12 outer + 4 hole + inner ones.
  EXPECT_EQ(nav.nodes.size(), mesh->edges.size());
  // Eight cells give 16 triangles with 48 sides. The 16 border edges use one side each, and the
  // other 32 sides pair up to 16 inner edges, so the mesh has 32 edges and as many nodes.
  EXPECT_EQ(nav.borderEdges.size(), 16u);
  size_t links = 0;
  for (const NavNode& n : nav.nodes) {
    const int sides = n.edge->faces.Count();
    EXPECT_EQ(n.neighbours.size(), static_cast<size_t>(2 * sides));  // triangles: two other edges per face
    links += n.neighbours.size();
    EXPECT_EQ(n.weight, 1.0f);
    EXPECT_EQ(n.parent, nullptr);
  }
  // A face links each of its three edges to the other two, which makes 6 links per triangle and 96
  // in all. A link missing in one direction would already lower the sum.
  EXPECT_EQ(links, 16u * 3u * 2u);
  for (const NavBorderEdge& b : nav.borderEdges) {
    EXPECT_FLOAT_EQ(std::hypot(b.normal.x, b.normal.z), 1.0f);
    EXPECT_EQ(b.normal.y, 0.0f);
    // The normal points away from the walkable side; for the four edges around the hole that means
    // into the hole.
    const Vector3 mid = (b.a + b.b) * 0.5f;
    // The node of the edge stands one unit inside, and the point outside is outside.
    const int node = nav.FindNearestNode(mid - b.normal);
    EXPECT_TRUE(Same(nav.nodes[static_cast<size_t>(node)].position, mid - b.normal));
    EXPECT_TRUE(nav.IsInside(mid - b.normal * 0.5f + Vector3(0.01f, 0, 0.02f)));
    EXPECT_FALSE(nav.IsInside(mid + b.normal * 0.5f + Vector3(0.01f, 0, 0.02f)));
  }
  for (const base::cl_Mesh::Face* f : mesh->faces) EXPECT_EQ(f->state, 0u);
}

TEST(NavMeshBuild, BlockedZoneTurnsItsEdgesIntoBorders) {
  // Bit 1 blocks the left column because 33 & 31 is 1. The second mask also sets bit 31, which
  // belongs to no zone in this mesh, so both rounds must end with the same borders.
  for (uint32_t mask : {0x2u, 0x2u | 0x80000000u}) {
    auto mesh = MakeGrid(HoledGrid());
    // Zone 33 aliases zone 1.
    for (base::cl_Mesh::Face* f : mesh->faces)
      if (f->zone == 1) f->zone = 33;
    cl_NavMesh nav;
    nav.Build(*mesh, mask);
    for (const base::cl_Mesh::Face* f : mesh->faces) EXPECT_EQ(f->state, f->zone == 33 ? 1u : 0u);
    for (const NavNode& n : nav.nodes) {
      bool touchesWalkable = false;
      for (int i = 0; i < n.edge->faces.Count(); ++i) touchesWalkable |= n.edge->faces[i]->zone != 33;
      EXPECT_TRUE(touchesWalkable);
    }
    // The five cells left form a C with an outline of 12 cell sides.
    auto ref = navtest::RefNav(*mesh, mask);
    EXPECT_EQ(nav.borderEdges.size(), ref.borders.size());
    // Five cells have 20 sides, and the four places where two of them touch take away 8.
    EXPECT_EQ(nav.borderEdges.size(), 12u);
    EXPECT_FALSE(nav.IsInside({5, 0, 15}));
    EXPECT_TRUE(nav.IsInside({25, 0, 14}));
  }
}

TEST(NavMeshBuild, EmptyMeshFindsNothing) {
  base::cl_Mesh mesh;
  cl_NavMesh nav;
  nav.Build(mesh, 0);
  EXPECT_EQ(nav.FindNearestNode({1, 2, 3}), -1);
  EXPECT_FALSE(nav.IsInside({0, 0, 0}));
  // Starts as true so that the call has to write false itself. For the same reason out begins with
  // three points below, which the failing FindPath must clear.
  bool hit = true;
  EXPECT_TRUE(Same(nav.ProjectToBorder({1, 0, 1}, {5, 0, 5}, &hit), Vector3()));
  EXPECT_FALSE(hit);
  WayPointList out(3);
  EXPECT_FALSE(nav.FindPath({0, 0, 0}, {10, 0, 10}, out, nullptr));
  EXPECT_TRUE(out.empty());
}

// ---- planar tests ----

struct CrossCase {
  const char* name;
  Vector2 p, n, a, b;
  bool crosses;
};

// Touching the edge with an end of the moving segment p to n is no crossing. The edge from a to b
// is half open: a line through b counts and one through a does not, so where one edge's b is the
// next edge's a, a line passing through that corner is counted once.
class SegmentsCross : public ::testing::TestWithParam<CrossCase> {};

TEST_P(SegmentsCross, FollowsTheEndRules) {
  const CrossCase& c = GetParam();
  EXPECT_EQ(SegmentsCross2D(c.p, c.n, c.a, c.b), c.crosses);
}

INSTANTIATE_TEST_SUITE_P(Cases, SegmentsCross,
                         ::testing::Values(CrossCase{"Through", {0, -5}, {0, 5}, {-5, 0}, {5, 0}, true},
                                           CrossCase{"EndsOnEdge", {0, -5}, {0, 0}, {-5, 0}, {5, 0}, false},
                                           CrossCase{"StartsOnEdge", {0, 0}, {0, 5}, {-5, 0}, {5, 0}, false},
                                           CrossCase{"ThroughEndB", {5, -5}, {5, 5}, {-5, 0}, {5, 0}, true},
                                           CrossCase{
                                               "ThroughEndA", {-5, -5}, {-5, 5}, {-5, 0}, {5, 0}, false},
                                           CrossCase{"Parallel", {-5, 1}, {5, 1}, {-5, 0}, {5, 0}, false},
                                           CrossCase{"Collinear", {-9, 0}, {9, 0}, {-5, 0}, {5, 0}, false},
                                           CrossCase{"Short", {0, -5}, {0, -1}, {-5, 0}, {5, 0}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NavPlanar, RayHitsStrictlyInsideTheSegment) {
  // The result counts in multiples of the direction, not in units: the line x = 5 is met after 5
  // times (1, 1) but after 2.5 times (2, 2). Both ends of the segment are excluded here, unlike in
  // SegmentsCross2D, where end b counts.
  EXPECT_FLOAT_EQ(RaySegmentHit2D({0, 0}, {1, 1}, {5, 0}, {5, 10}), 5.0f);
  EXPECT_FLOAT_EQ(RaySegmentHit2D({0, 0}, {2, 2}, {5, 0}, {5, 10}), 2.5f);
  EXPECT_EQ(RaySegmentHit2D({0, 0}, {1, 1}, {5, 0}, {5, 5}), kRayMiss);     // through end b
  EXPECT_EQ(RaySegmentHit2D({0, 0}, {1, 1}, {5, 5}, {5, 10}), kRayMiss);    // through end a
  EXPECT_EQ(RaySegmentHit2D({0, 0}, {-1, -1}, {5, 0}, {5, 10}), kRayMiss);  // behind
  EXPECT_EQ(RaySegmentHit2D({0, 0}, {0, 1}, {5, 0}, {5, 10}), kRayMiss);    // parallel
  EXPECT_EQ(RaySegmentHit2D({5, 3}, {1, 1}, {5, 0}, {5, 10}), kRayMiss);    // starts on it
}

TEST(NavPlanar, InsideTestCountsACornerTheRayPassesOnce) {
  GridLayout g;
  g.cols = g.rows = 1;
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  // The answer rests on whether the number of border hits is odd. Two border edges meet in the
  // corner (10, 10), so counting both or neither would make the number even and put this inside
  // point outside. From (-5, 0, -5) the ray passes two corners, one hit each, and the even count
  // is right.
  EXPECT_TRUE(nav.IsInside({5, 0, 5}));  // its ray runs through the corner (10, 10)
  EXPECT_TRUE(nav.IsInside({5, 0, 4}));
  EXPECT_FALSE(nav.IsInside({-1, 0, 4}));
  EXPECT_FALSE(nav.IsInside({-5, 0, -5}));  // outside, its ray through (0, 0) and (10, 10)
  // Two cells wide: the rays from these points pass corners of the outline too.
  g.cols = 2;
  auto wide = MakeGrid(g);
  cl_NavMesh two;
  two.Build(*wide, 0);
  // The ray from (5, 0, 5) leaves through (10, 10), where two border edges in line with each other
  // meet, and the one from (15, 0, 5) through the corner (20, 10). From x = 25 it runs away from
  // the mesh and meets nothing.
  EXPECT_TRUE(two.IsInside({5, 0, 5}));
  EXPECT_TRUE(two.IsInside({15, 0, 5}));
  EXPECT_FALSE(two.IsInside({25, 0, 5}));
}

TEST(NavPlanar, ClosestPointAndDistance) {
  EXPECT_TRUE(Same(ClosestPointOnSegment2D({-3, 4}, {0, 0}, {10, 0}), Vector2(0, 0)));
  EXPECT_TRUE(Same(ClosestPointOnSegment2D({13, 4}, {0, 0}, {10, 0}), Vector2(10, 0)));
  EXPECT_TRUE(Same(ClosestPointOnSegment2D({3, 4}, {0, 0}, {10, 0}), Vector2(3, 0)));
  EXPECT_TRUE(Same(ClosestPointOnSegment2D({3, 4}, {2, 2}, {2, 2}), Vector2(2, 2)));  // no number: B
  EXPECT_FLOAT_EQ((Segment2D{{0, 0}, {10, 0}}).DistanceToPoint({13, 4}), 5.0f);
}

TEST(NavPlanar, SceneDepthRangeAndFirstFaceCentre) {
  base::cl_Mesh empty;
  float n = 0, f = 0;
  SceneDepthRange(empty, {0, 0, 0}, n, f);
  EXPECT_EQ(n, 0.1f);
  EXPECT_EQ(f, 200.0f);
  EXPECT_TRUE(Same(MeshFirstFaceCentre(empty), Vector3()));
  GridLayout g;
  g.cols = g.rows = 1;
  g.size = 1000;
  auto mesh = MakeGrid(g);
  SceneDepthRange(*mesh, {0, 0, 10}, n, f);  // near a vertex: near clamps to 0.1
  EXPECT_EQ(n, 0.1f);
  EXPECT_FLOAT_EQ(f, std::hypot(1000.0f, 990.0f) + 200.0f);
  SceneDepthRange(*mesh, {0, 500, 0}, n, f);
  // The nearest vertex, (0, 0, 0), is 500 away, and near lies 200 before it. Seen from (0, 0, 10)
  // the nearest vertex was 10 away, 200 less is negative, and the limit of 0.1 took over. The far
  // distance lies 200 beyond the farthest vertex.
  EXPECT_FLOAT_EQ(n, 300.0f);
  const Vector3 c = MeshFirstFaceCentre(*mesh);
  // The first face has the corners (0, 0), (0, 1000) and (1000, 1000) in x and z; its centre is
  // their mean.
  EXPECT_FLOAT_EQ(c.x, 1000.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.z, 2000.0f / 3.0f);
}

// ---- avoidance ----

TEST(NavAvoidance, FactorsOnRimCentreAndOverlap) {
  const AvoidCircleList one{{0, 0, 10}};
  EXPECT_EQ(AvoidanceFactorAt(nullptr, {0, 0, 0}), 1.0f);
  // The factor is 5100 in the centre and falls with the squared distance to 100 on the rim, which
  // still belongs to the circle. At (6, 8.01) the squared distance is about 100.16, more than 100,
  // and the factor is 1. Height is ignored, and overlapping circles multiply.
  EXPECT_EQ(AvoidanceFactorAt(&one, {0, 7, 0}), 5100.0f);
  EXPECT_EQ(AvoidanceFactorAt(&one, {6, 0, 8}), 100.0f);
  EXPECT_EQ(AvoidanceFactorAt(&one, {6, 0, 8.01f}), 1.0f);
  const AvoidCircleList two{{0, 0, 10}, {0, 0, 10}};
  EXPECT_EQ(AvoidanceFactorAt(&two, {0, 0, 0}), 5100.0f * 5100.0f);
  // For this test the rim is outside, although its factor is 100. The line test agrees: at z = 9
  // the line comes closer than the radius, at z = 10 it is a mere tangent.
  EXPECT_FALSE(IsInsideAnyCircle(&one, 6, 8));
  EXPECT_TRUE(IsInsideAnyCircle(&one, 6, 7.9f));
  EXPECT_FALSE(IsInsideAnyCircle(nullptr, 0, 0));
  EXPECT_TRUE(SegmentTouchesAnyCircle(&one, {-20, 0, 9}, {20, 0, 9}));
  EXPECT_FALSE(SegmentTouchesAnyCircle(&one, {-20, 0, 10}, {20, 0, 10}));

  GridLayout g;
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  // The offset (3, 4) puts node 0 exactly on the rim of a circle of radius 5, where the weight
  // must be 100.
  const AvoidCircleList rim{{nav.nodes[0].position.x + 3, nav.nodes[0].position.z + 4, 5}};
  nav.ApplyAvoidance(&rim);
  EXPECT_EQ(nav.nodes[0].weight, 100.0f);
  nav.ApplyAvoidance(nullptr);
  for (const NavNode& n : nav.nodes) EXPECT_EQ(n.weight, 1.0f);
}

// ---- reduction ----

struct ReduceCase {
  const char* name;
  // Weights of the previous, the middle and the next way point, in list order.
  float p, m, n;
  uint32_t flags;
  bool removed;
};

class ReduceCandidates : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(ReduceCandidates, RemoveTheMiddleOnlyWhenTheWeightsAllowIt) {
  const ReduceCase& c = GetParam();
  GridLayout g;
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  // The straight line from (2, 2) to (28, 2) stays on this grid without holes, and no circles are
  // passed, so the weights and flags alone decide whether the middle point goes.
  WayPointList l(3);
  auto it = l.begin();
  it->position = {2, 0, 2};
  it->weight = c.p;
  (++it)->position = {15, 0, 5};
  it->weight = c.m;
  it->flags = c.flags;
  (++it)->position = {28, 0, 2};
  it->weight = c.n;
  EXPECT_EQ(nav.ReducePath(l, nullptr), c.removed);
  EXPECT_EQ(l.size(), c.removed ? 2u : 3u);
}

// The middle point may go when it is at least as heavy as both others, or strictly between them.
// With 3, 1, 1 it is lighter than the first and not strictly above the last, so it stays: it marks
// the way into cheaper ground. Bit 0x40 keeps a point whatever its weight.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReduceCandidates,
    ::testing::Values(ReduceCase{"AllOne", 1, 1, 1, 0, true}, ReduceCase{"Pinned", 1, 1, 1, 0x40, false},
                      ReduceCase{"OtherFlagsDoNotPin", 1, 1, 1, 0x3f, true},
                      ReduceCase{"Peak", 1, 500, 2, 0, true}, ReduceCase{"Rising", 1, 2, 3, 0, true},
                      ReduceCase{"Falling", 3, 2, 1, 0, true}, ReduceCase{"Valley", 3, 1, 3, 0, false},
                      ReduceCase{"LowerThanOneEqualToOther", 3, 1, 1, 0, false},
                      ReduceCase{"EqualToOneLowerThanOther", 1, 1, 3, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NavReduce, BorderAndCircleHoldThePointBack) {
  auto mesh = MakeGrid(HoledGrid());
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  WayPointList around(3);
  auto it = around.begin();
  it->position = {5, 0, 15};
  (++it)->position = {15, 0, 25};
  (++it)->position = {25, 0, 15};
  EXPECT_FALSE(nav.ReducePath(around, nullptr));  // the straight line crosses the hole

  const AvoidCircleList circle{{15, 5, 2}};
  WayPointList near(3);
  it = near.begin();
  it->position = {2, 0, 5};
  (++it)->position = {15, 0, 5};
  (++it)->position = {28, 0, 5};
  // The line at z = 5 runs through the circle's centre, so the point stays and the list still has
  // three points for the second try. That one starts at (14.5, 5.5), about 0.71 from the centre
  // and so within the radius of 2.
  EXPECT_FALSE(nav.ReducePath(near, &circle));
  near.front().position = {14.5f, 0, 5.5f};  // starting inside the circle lets it go
  EXPECT_TRUE(nav.ReducePath(near, &circle));
}

// ---- search ----

TEST(NavSearch, EqualCostsTakeTheLaterInsertedFirst) {
  cl_NavMesh nav;
  // The references and neighbour pointers below point into this vector, so it gets its full size
  // first; growing it later would leave them dangling.
  nav.nodes.resize(4);
  NavNode &s = nav.nodes[0], &a = nav.nodes[1], &b = nav.nodes[2], &g = nav.nodes[3];
  s.position = {0, 0, 0};
  a.position = {10, 0, 5};
  b.position = {10, 0, -5};
  g.position = {20, 0, 0};
  // The nodes a and b mirror each other, so both first steps cost the same to the bit. The order
  // of insertion alone decides, and swapping the two neighbours must swap the path.
  s.neighbours = {&a, &b};  // visited last to first: b is inserted first, a later
  a.neighbours = {&s, &g};
  b.neighbours = {&s, &g};
  g.neighbours = {&a, &b};
  ASSERT_TRUE(nav.Search(&s, &g, 1e6f, true));
  // The start is not part of pathNodes: the two entries are the middle node and the goal.
  ASSERT_EQ(nav.pathNodes.size(), 2u);
  EXPECT_EQ(nav.pathNodes.front(), &a);
  s.neighbours = {&b, &a};
  ASSERT_TRUE(nav.Search(&s, &g, 1e6f, true));
  EXPECT_EQ(nav.pathNodes.front(), &b);
  // A parent left behind would matter to the next search: the reference uses this field as its
  // visited mark, and a stale one would pass for a node already reached.
  for (const NavNode& n : nav.nodes) EXPECT_EQ(n.parent, nullptr);
  EXPECT_EQ(nav.costLimit, 1e6f);
  EXPECT_GT(nav.pathCost, 0.0f);

  // When start and goal are one node, the last argument decides: true gives a path of this single
  // node, false makes the search fail.
  EXPECT_TRUE(nav.Search(&s, &s, 1e6f, true));
  EXPECT_EQ(nav.pathNodes, std::list<NavNode*>{&s});
  EXPECT_FALSE(nav.Search(&s, &s, 1e6f, false));
  EXPECT_FALSE(nav.Search(&s, nullptr, 1e6f, true));
  EXPECT_EQ(nav.pathCost, 0.0f);
  for (const NavNode& n : nav.nodes) EXPECT_EQ(n.parent, nullptr);
}

TEST(NavFindPath, StartAndEndAtOneNode) {
  GridLayout g;
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  const Vector3 node = nav.nodes[5].position;
  WayPointList out;
  // Both points have node 5 as their nearest node. They lie about 0.32 apart, far less than the
  // reference's subdivision step of 5, so no points are added between them.
  ASSERT_TRUE(nav.FindPath(node + Vector3(0.2f, 0, 0.1f), node + Vector3(-0.1f, 0, 0.2f), out, nullptr));
  // start, the node, end: the node is reduced away on the straight line.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(Same(out.front().position, node + Vector3(0.2f, 0, 0.1f)));
  EXPECT_TRUE(Same(out.back().position, node + Vector3(-0.1f, 0, 0.2f)));
}

TEST(NavFindPath, TargetOutsideEndsOnTheBorder) {
  GridLayout g;
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  WayPointList out;
  ASSERT_TRUE(nav.FindPath({5, 0, 15}, {15, 0, 100}, out, nullptr));
  // The node nearest to the target is that of the middle border edge, at (15, 0, 29). Going on
  // from there towards the target meets the border at z = 30.
  EXPECT_FLOAT_EQ(out.back().position.z, 30.0f);
  EXPECT_GT(out.back().position.x, 5.0f);
  EXPECT_LT(out.back().position.x, 25.0f);
  for (const WayPoint& w : out) EXPECT_LE(w.position.z, 30.0f);
}

TEST(NavFindPath, TargetOnTheDiagonalsNodeIsReachedInside) {
  GridLayout g;
  g.cols = g.rows = 1;
  g.originX = g.originZ = 100;
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  // The target is the diagonal's node itself: the inside test's ray runs through the
  // corner (110, 110), and a projection from the node towards it has no direction.
  const Vector3 end(105, 0, 105);
  ASSERT_TRUE(nav.IsInside(end));
  bool hit = true;
  // With both points equal the direction is (0, 0) and no border can be hit. If the inside test
  // failed for this target, projection could not supply the last point instead.
  nav.ProjectToBorder(end, end, &hit);
  ASSERT_FALSE(hit);
  WayPointList out;
  ASSERT_TRUE(nav.FindPath({103, 0, 104}, end, out, nullptr));
  for (const WayPoint& w : out) EXPECT_GE(w.position.x, 100.0f);
  EXPECT_TRUE(Same(out.back().position, end));
}

TEST(NavFindPath, UnconnectedGoalFailsWithAnEmptyList) {
  GridLayout g;
  g.cols = 5;
  g.rows = 1;
  // Without column 2 the strip falls into two islands, x from 0 to 20 and from 30 to 50. Start and
  // goal each find a node on their own island, so the search does run and fails when the first
  // island is used up.
  g.hole = [](int c, int) { return c == 2; };
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  WayPointList out(2);
  EXPECT_FALSE(nav.FindPath({5, 0, 5}, {45, 0, 5}, out, nullptr));
  EXPECT_TRUE(out.empty());
  for (const NavNode& n : nav.nodes) EXPECT_EQ(n.parent, nullptr);
}

// ---- curves ----

TEST(NavCurve, TwoPointsGetTangentsFromThePhantomsAlone) {
  base::cl_Mesh empty;
  cl_NavMesh nav;
  nav.Build(empty, 0);
  WayPointList l(2);
  l.front().position = {0, 0, 0};
  l.back().position = {10, 0, 0};
  nav.BuildCurve(l, {0, 0, 1}, {1, 0, 0}, nullptr);
  ASSERT_EQ(l.size(), 2u);
  // F = (0,0,-10), E = (20,0,0); K = 1.5.
  const Vector3 t0 = Vector3(10, 0, 10) * 1.5f / 20.0f;
  // The value is (7.5, 0, 7.5), and the end tangent below is (15, 0, 0). The factors are applied
  // in the same order as in the reference, first K, then the sum of lengths, then the length,
  // because Same compares bits and another order may round differently.
  EXPECT_TRUE(Same(l.front().startTangent, t0 * 10.0f));
  EXPECT_TRUE(Same(l.front().endTangent, Vector3(20, 0, 0) * 1.5f / 20.0f * 10.0f));
  EXPECT_EQ(l.front().length, 10.0f);
  // The last point starts no segment and takes over the length of the one before it.
  EXPECT_EQ(l.back().length, 10.0f);
  nav.SampleCurve(l);
  EXPECT_EQ(l.size(), 3u);  // t = 1 lands within rounding of the end and is kept
  for (const WayPoint& w : l) EXPECT_TRUE(Same(w.startTangent, Vector3()));

  WayPointList one(1);
  one.front().startTangent = {1, 1, 1};
  nav.BuildCurve(one, {1, 0, 0}, {1, 0, 0}, nullptr);
  EXPECT_TRUE(Same(one.front().startTangent, Vector3()));
}

TEST(NavCurve, CurveFactorComesFromTheTuningOptions) {
  // The tangents of BuildCurve scale with "Movement_PathCurveFactor" as the
  // game reads it from the options' "Tweakables" node.
  struct Case {
    const char* tweakables;
    float k;
  };
  // A missing attribute and a text that is no number must both give 1.5.
  const Case cases[] = {{"<Tweakables/>", 1.5f},
                        {"<Tweakables Movement_PathCurveFactor=\"3\"/>", 3.0f},
                        {"<Tweakables Movement_PathCurveFactor=\"0.25\"/>", 0.25f},
                        {"<Tweakables Movement_PathCurveFactor=\"nonsense\"/>", 1.5f}};
  cl_NavMesh nav;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tweakables);
    ResetGameOptions();
    base::Variant tweakables;
    ASSERT_TRUE(base::Variant::LoadXmlText(tweakables, c.tweakables));
    RegisterGameOptions(&tweakables, nullptr);
    WayPointList l(2);
    l.back().position = {10, 0, 0};
    nav.BuildCurve(l, {0, 0, 1}, {1, 0, 0}, nullptr);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_TRUE(Same(l.front().startTangent, Vector3(10, 0, 10) * c.k / 20.0f * 10.0f));
    EXPECT_TRUE(Same(l.front().endTangent, Vector3(20, 0, 0) * c.k / 20.0f * 10.0f));
  }
  // The factor is a global, so the last case's value would otherwise carry over into later tests.
  ResetGameOptions();
}

TEST(NavCurve, ZeroLengthSegmentIsSampledOnlyAtItsStart) {
  cl_NavMesh nav;
  WayPointList l(2);
  nav.BuildCurve(l, {1, 0, 0}, {1, 0, 0}, nullptr);
  ASSERT_EQ(l.size(), 2u);
  // In the reference the step is 10 / 0, which is infinity in float arithmetic, so t is beyond
  // 1.001 at once and no sample is inserted.
  nav.SampleCurve(l);
  EXPECT_EQ(l.size(), 2u);
  EXPECT_EQ(PathLength(l), 0.0f);
  EXPECT_EQ(PathLength(WayPointList()), 0.0f);
}

TEST(NavCurve, HermiteEndsAndSubdivision) {
  const Vector3 p0(1, 2, 3), p1(4, 5, 6), m(7, 8, 9);
  EXPECT_TRUE(Same(HermitePoint(p0, m, p1, m, 0.0f), p0));
  EXPECT_TRUE(Same(HermitePoint(p0, m, p1, m, 1.0f), p1));
  cl_NavMesh nav;
  WayPointList l(2);
  l.back().position = {20, 0, 0};
  nav.SubdividePath(l, 5, nullptr);
  ASSERT_EQ(l.size(), 6u);  // 5, 10, 15 and 20 itself before the end
  EXPECT_EQ(WayPointAt(l, 1).position.x, 5.0f);
  EXPECT_EQ(WayPointAt(l, 4).position.x, 20.0f);
  EXPECT_EQ(WayPointAt(l, 1).weight, 1.0f);
  WayPointList far(2);
  // One step is 5e-12 of this segment. Added up in float, such steps stop changing the sum at
  // about 0.00012, where they fall below half the distance between neighbouring floats, so a plain
  // loop up to 1.001 would never end.
  far.back().position = {1e12f, 0, 0};
  nav.SubdividePath(far, 5, nullptr);  // bounded, not endless
  EXPECT_LE(far.size(), 70000u);
}

TEST(NavCurve, CurveThatCutsACornerIsSplitUntilItStaysInside) {
  // An L of cells: a wide curve around its inner corner would leave the mesh.
  GridLayout g;
  g.cols = g.rows = 4;
  // Column 0 and row 0 remain, with the inner corner at (10, 10).
  g.hole = [](int c, int r) { return c >= 1 && r >= 1; };
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  WayPointList l;
  ASSERT_TRUE(nav.FindPath({35, 0, 5}, {5, 0, 35}, l, nullptr));
  nav.BuildCurve(l, {1, 0, 0}, {0, 0, 1}, nullptr);
  WayPointList copy = l;
  navtest::RefNav ref(*mesh, 0);
  ref.BuildCurve(copy, {1, 0, 0}, {0, 0, 1});
  // The reference rebuilds the finished curve. Tangents follow from the positions, the two
  // directions and K, so it must reach the same bits and insert no further point.
  EXPECT_TRUE(SameList(l, copy));
  nav.SampleCurve(l);
  for (auto it = l.begin(); std::next(it) != l.end(); ++it)
    EXPECT_FALSE(nav.CrossesBorder(it->position, std::next(it)->position));
}

// ---- same results as the plain implementation ----

struct RandomMesh {
  const char* name;
  int cols, rows;
  // Chance from 0 to 1 that a cell is left out.
  float holeShare;
  float jitter;
  // The cells get zones 0 to 3 at random, so 0x4 blocks zone 2 and 0x2 blocks zone 1, about a
  // quarter of the cells.
  uint32_t mask;
  bool circles;
};

class SameAsPlain : public ::testing::TestWithParam<RandomMesh> {};

TEST_P(SameAsPlain, QueriesPathsAndCurves) {
  const RandomMesh& p = GetParam();
  // The fixed seed repeats the same meshes and queries on each run. The draws below share one
  // generator, so adding or moving one changes everything drawn after it.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> share(0.0f, 1.0f);
  std::vector<bool> holes(static_cast<size_t>(p.cols * p.rows));
  std::vector<uint32_t> zones(holes.size());
  for (size_t i = 0; i < holes.size(); ++i) {
    holes[i] = share(rng) < p.holeShare;
    zones[i] = static_cast<uint32_t>(rng() % 4);
  }
  GridLayout g;
  g.cols = p.cols;
  g.rows = p.rows;
  g.size = 20;
  g.jitter = p.jitter;
  g.heightJitter = 2;
  g.hole = [&](int c, int r) { return holes[static_cast<size_t>(r * p.cols + c)]; };
  g.zone = [&](int c, int r) { return zones[static_cast<size_t>(r * p.cols + c)]; };
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, p.mask);
  // Built after nav, because the constructor reads the edge and face centres that nav.Build
  // prepares.
  navtest::RefNav ref(*mesh, p.mask);
  ASSERT_EQ(nav.nodes.size(), ref.nodes.size());
  ASSERT_EQ(nav.borderEdges.size(), ref.borders.size());
  // The order of the neighbours must match too, not just the set: it decides which of two nodes
  // with equal cost is searched first, and so which path comes out.
  for (size_t i = 0; i < nav.nodes.size(); ++i) {
    ASSERT_TRUE(Same(nav.nodes[i].position, ref.nodes[i].position));
    ASSERT_EQ(nav.nodes[i].neighbours.size(), ref.nodes[i].neighbours.size());
    for (size_t k = 0; k < nav.nodes[i].neighbours.size(); ++k)
      ASSERT_EQ(nav.nodes[i].neighbours[k] - nav.nodes.data(), ref.nodes[i].neighbours[k] - ref.nodes.data());
  }

  const float w = static_cast<float>(p.cols) * 20, h = static_cast<float>(p.rows) * 20;
  // The range reaches 10 units past the mesh on each side, so that queries also start and end
  // outside it.
  std::uniform_real_distribution<float> x(-10, w + 10), z(-10, h + 10);
  AvoidCircleList circles;
  for (int i = 0; i < 6; ++i) circles.push_back({x(rng), z(rng), 5 + 30 * share(rng)});
  const AvoidCircleList* c = p.circles ? &circles : nullptr;
  int found = 0;
  for (int q = 0; q < 60; ++q) {
    const Vector3 a(x(rng), 0, z(rng)), b(x(rng), 0, z(rng));
    ASSERT_EQ(nav.FindNearestNode(a), ref.Nearest(a));
    ASSERT_EQ(nav.IsInside(a), ref.Inside(a));
    ASSERT_EQ(nav.CrossesBorder(a, b), ref.Crosses(a, b));
    bool hit1 = false, hit2 = false;
    ASSERT_TRUE(Same(nav.ProjectToBorder(a, b, &hit1), ref.Project(a, b, hit2)));
    ASSERT_EQ(hit1, hit2);

    WayPointList got, want;
    const bool ok = nav.FindPath(a, b, got, c);
    ASSERT_EQ(ok, ref.FindPath(a, b, want, c)) << "query " << q;
    ASSERT_TRUE(SameList(got, want)) << "query " << q;
    if (!ok) continue;
    ++found;
    const Vector3 dir(share(rng) - 0.5f, 0, share(rng) - 0.5f);
    // The directions are not normalised, and the doubled end direction places the point beyond the
    // end two segment lengths away. The reference takes no circles here, so passing c must not
    // change the curve.
    nav.BuildCurve(got, dir, dir * 2.0f, c);
    ref.BuildCurve(want, dir, dir * 2.0f);
    ASSERT_TRUE(SameList(got, want)) << "curve of query " << q;
    nav.SampleCurve(got);
    navtest::RefNav::Sample(want);
    ASSERT_TRUE(SameList(got, want)) << "samples of query " << q;
  }
  // Guards against a run in which nearly all queries fail and the curves are hardly compared.
  EXPECT_GT(found, 10);
}

INSTANTIATE_TEST_SUITE_P(Meshes, SameAsPlain,
                         ::testing::Values(RandomMesh{"Open", 12, 8, 0.0f, 0.0f, 0, false},
                                           RandomMesh{"Holes", 16, 10, 0.15f, 0.3f, 0, false},
                                           RandomMesh{"HolesCircles", 16, 10, 0.15f, 0.3f, 0, true},
                                           RandomMesh{"BlockedZone", 16, 10, 0.1f, 0.2f, 0x4, true},
                                           // Large enough for the node grid's rings and a deep open list.
                                           RandomMesh{"Wide", 48, 32, 0.12f, 0.3f, 0, false},
                                           RandomMesh{"WideCircles", 48, 32, 0.12f, 0.3f, 0x2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NavQueries, NearestNodeTiesGoToTheLowestIndex) {
  // On a flat, regular grid every grid point lies equally far from several edge
  // centres, and points far outside meet ties too.
  GridLayout g;
  g.cols = 20;
  g.rows = 14;
  g.hole = [](int c, int r) { return c == 7 && r > 3; };
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  navtest::RefNav ref(*mesh, 0);
  for (const base::cl_Mesh::Vertex* v : mesh->vertices)
    ASSERT_EQ(nav.FindNearestNode(v->position), ref.Nearest(v->position));
  // Around 1e12, the squared distance from x = -1e6, floats lie 65536 apart, so differences in z
  // mostly round away and nodes tie. For the larger values the squares overflow to infinity or
  // become NaN; no later node then compares as nearer, and the first one stays.
  const float inf = std::numeric_limits<float>::infinity();
  for (const Vector3& p : {Vector3(-1e6f, 0, 70), Vector3(100, 0, 1e30f), Vector3(3e38f, 0, -3e38f),
                           Vector3(inf, 0, 0), Vector3(std::nanf(""), 0, 5)})
    ASSERT_EQ(nav.FindNearestNode(p), ref.Nearest(p));
}

// ---- large searches on a small stack ----

struct BigSearch {
  // Starts with the value that fails the test, so the thread has to replace it.
  bool ok = true;
  size_t nodes = 0;
};

void* RunBigSearch(void* arg) {
  auto* result = static_cast<BigSearch*>(arg);
  // Two islands of about 100,000 nodes each: the search floods the first.
  GridLayout g;
  g.cols = 260;
  g.rows = 260;
  g.hole = [](int c, int) { return c == 130; };
  auto mesh = MakeGrid(g);
  cl_NavMesh nav;
  nav.Build(*mesh, 0);
  result->nodes = nav.nodes.size();
  WayPointList out;
  result->ok = nav.FindPath({5, 0, 5}, {2595, 0, 2595}, out, nullptr);
  // A parent left behind is reported through the same flag: ok becomes true, which the test
  // rejects.
  for (const NavNode& n : nav.nodes)
    if (n.parent) result->ok = true;
  return nullptr;
}

TEST(NavSearch, FloodOfTwoHundredThousandNodesOnA256KiBStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The first island has 101,790 nodes, so this stack offers less than 3 bytes for each. A
  // recursion that nests node by node, as the reference's Reset can, would overflow it.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  BigSearch result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, RunBigSearch, &result), 0);
  // The thread writes into result on this stack, so it must have ended before the values are read.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_GT(result.nodes, 200000u);
  EXPECT_FALSE(result.ok);
}

// ---- hostile meshes ----

TEST(NavMeshBuild, BrokenGeometryBuildsAndAnswers) {
  base::cl_Mesh mesh;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto* a = mesh.AddVertex(0, 0, 0, 0, 1, 0, 0, 0);
  auto* b = mesh.AddVertex(10, 0, 0, 0, 1, 0, 0, 0);
  auto* c = mesh.AddVertex(10, 0, 10, 0, 1, 0, 0, 0);
  auto* d = mesh.AddVertex(nan, 0, 5, 0, 1, 0, 0, 0);
  auto* e = mesh.AddVertex(inf, 0, -inf, 0, 1, 0, 0, 0);
  auto* f = mesh.AddVertex(10, 0, 0, 0, 1, 0, 0, 0);  // repeated
  // 77 & 31 is 13, the bit that the mask 0x2000 below blocks; 0xffffffff gives 31.
  mesh.AddFace(a, b, c)->zone = 77;
  mesh.AddFace(a, c, d)->zone = 0xffffffffu;
  mesh.AddFace(b, e, c);
  mesh.AddFace(a, a, a);
  mesh.AddFace(f, b, c);
  mesh.AddPolygon()->vertices.Append(a);
  auto* two = mesh.AddPolygon();
  two->vertices.Append(a);
  two->vertices.Append(b);
  // The masks block nothing, the first face alone, and every face, which leaves no nodes. There
  // are no expected values: the test is that each call returns, also with NaN and infinity as
  // input.
  for (uint32_t mask : {0u, 0x2000u, 0xffffffffu}) {
    cl_NavMesh nav;
    nav.Build(mesh, mask);
    WayPointList out;
    const AvoidCircleList circles{{5, 5, 3}, {nan, 0, 2}};
    if (nav.FindPath({1, 0, 1}, {9, 0, 8}, out, &circles)) {
      nav.BuildCurve(out, {1, 0, 0}, {nan, 0, 0}, &circles);
      nav.SampleCurve(out);
    }
    nav.FindPath({nan, 0, 0}, {inf, 0, 0}, out, nullptr);
    float n0, f0;
    SceneDepthRange(mesh, {0, 0, 0}, n0, f0);
  }
}

}  // namespace

}  // namespace nav_mesh_test
