/*
 * Checks polygon containment, bounds, centre and translation, the polygon's binary form in memory
 * and in files, and two ray intersection functions. The binary form is a little-endian 32-bit
 * point count followed by two 32-bit floats for each point, and a failed read must leave the
 * polygon empty. Tests therefore fill the target with points first, so that clearing becomes
 * visible. Ray distances are measured in multiples of the direction vector, which need not have
 * length one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/file.h"
#include "foundation/geometry.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

namespace geometry_test {

namespace {

// The outline is not closed by repeating the first point; the edge from the last point back to the
// first is implied.
base::Polygon2D Square() {
  base::Polygon2D p;
  p.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  return p;
}

// An L shape: the notch at the top right is outside.
base::Polygon2D LShape() {
  // Fills a 4 by 4 box except for its upper right quarter, so points in that quarter pass a bounds
  // check but are outside the shape.
  base::Polygon2D p;
  p.points = {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
  return p;
}

// `polygon` is a plain function, so the shape is built when the test runs and not while the cases
// are registered. A lambda fits as long as it captures nothing, as in the "Empty" case.
struct ContainsCase {
  const char* name;
  base::Polygon2D (*polygon)();
  Vector2 point;
  bool inside;
};

class PolygonContainsTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(PolygonContainsTest, EvenOddRule) {
  EXPECT_EQ(GetParam().polygon().Contains(GetParam().point), GetParam().inside);
}

// {-1, 0} lies level with two corners of the square, where a crossing count could take in a corner
// once and call the point inside. {3, 3} lies within the bounds of the L but in its notch.
INSTANTIATE_TEST_SUITE_P(Points, PolygonContainsTest,
                         ::testing::Values(ContainsCase{"SquareMiddle", Square, {0.5f, 0.5f}, true},
                                           ContainsCase{"SquareRightOfIt", Square, {1.5f, 0.5f}, false},
                                           ContainsCase{"SquareAbove", Square, {0.5f, 1.5f}, false},
                                           ContainsCase{"SquareOnTheVertexLevel", Square, {-1, 0}, false},
                                           ContainsCase{"LInside", LShape, {1, 3}, true},
                                           ContainsCase{"LNotch", LShape, {3, 3}, false},
                                           ContainsCase{"LLowerArm", LShape, {3, 1}, true},
                                           ContainsCase{
                                               "Empty", [] { return base::Polygon2D(); }, {0, 0}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PolygonTest, CentreBoundsAndTranslate) {
  base::Polygon2D p = LShape();
  p.Translate(1, -1);
  float x0, y0, x1, y1;
  p.GetBounds(x0, y0, x1, y1);
  EXPECT_EQ((std::vector<float>{x0, y0, x1, y1}), (std::vector<float>{1, -1, 5, 3}));
  // (3, 1) is the middle of the bounds, and also the mean of the six corners, (2, 2), after the
  // shift by (1, -1). The centroid of the area would lie nearer the lower left, at about (2.67,
  // 0.67).
  EXPECT_EQ(p.GetCentre(), Vector2(3, 1));

  const base::Polygon2D empty;
  // The four floats still hold the bounds of the L, so the zeros have to be written by the call.
  empty.GetBounds(x0, y0, x1, y1);
  EXPECT_EQ((std::vector<float>{x0, y0, x1, y1}), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(empty.GetCentre(), Vector2(0, 0));
}

TEST(PolygonTest, BinaryFormRoundTripsLittleEndian) {
  base::Polygon2D p;
  // These values are exact in binary, so both the bytes and the points read back can be compared
  // without a tolerance.
  p.points = {{1.0f, -2.0f}, {0.5f, 3.25f}};
  std::vector<uint8_t> bytes;
  p.Write(bytes);
  const std::vector<uint8_t> expected = {2,    0,    0,    0,                             //
                                         0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,  //
                                         0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x50, 0x40};
  EXPECT_EQ(bytes, expected);

  base::Polygon2D back;
  // A stale point, which Read must replace and not keep in front of the new ones.
  back.points = {{9, 9}};
  size_t used = 0;
  bytes.push_back(0xAA);  // whatever follows is not the polygon's
  ASSERT_TRUE(back.Read(bytes.data(), bytes.size(), &used));
  // 4 bytes of count and 2 * 8 bytes of points; the extra 0xAA is left for whoever reads on.
  EXPECT_EQ(used, 20u);
  EXPECT_EQ(back.points, p.points);

  std::vector<uint8_t> emptyBytes;
  base::Polygon2D().Write(emptyBytes);
  EXPECT_EQ(emptyBytes, (std::vector<uint8_t>{0, 0, 0, 0}));
  ASSERT_TRUE(back.Read(emptyBytes.data(), emptyBytes.size()));
  EXPECT_TRUE(back.points.empty());
}

struct BadFormCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

class PolygonBadFormTest : public ::testing::TestWithParam<BadFormCase> {};

TEST_P(PolygonBadFormTest, IsRefusedAndLeavesThePolygonEmpty) {
  base::Polygon2D p = Square();
  // Starts at a value no case expects, so the 0 below shows that a refused read resets it.
  size_t used = 99;
  EXPECT_FALSE(p.Read(GetParam().bytes.data(), GetParam().bytes.size(), &used));
  EXPECT_TRUE(p.points.empty());
  EXPECT_EQ(used, 0u);
}

// One point needs 4 + 8 = 12 bytes and "PointCutShort" has 11; two points need 20 and
// "TwoPointsOneThere" has 12. 0xFFFFFFFF is -1 if taken as signed, and 0x7FFFFFFF stays positive,
// but times 8 it no longer fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Forms, PolygonBadFormTest,
    ::testing::Values(BadFormCase{"Nothing", {}}, BadFormCase{"ShortCount", {1, 0, 0}},
                      BadFormCase{"CountOneNoPoint", {1, 0, 0, 0}},
                      BadFormCase{"PointCutShort", {1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0}},
                      BadFormCase{"TwoPointsOneThere", {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
                      BadFormCase{"Negative", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
                      BadFormCase{"Huge", {0xFF, 0xFF, 0xFF, 0x7F}}),
    [](const auto& info) { return std::string(info.param.name); });

// Through plain and compressed files: polygons follow one another in a file.
class PolygonFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter is true for compressed files. Both helpers read it, so writer and reader agree
  // on the form.
  uint32_t WriteMode() const { return GetParam() ? base::File::COMPRESSED_WRITING : base::File::WRITING; }
  uint32_t ReadMode() const { return GetParam() ? base::File::COMPRESSED_READING : base::File::READING; }
  // googletest builds a new fixture for each test, so the two forms do not share a folder.
  testutil::ScratchDir dir;
};

TEST_P(PolygonFileTest, SavesAndLoadsInOrder) {
  const std::string path = dir / "outlines.bin";
  base::Polygon2D first = LShape(), empty, last = Square();
  {
    base::File f;
    ASSERT_TRUE(f.Open(path.c_str(), WriteMode()));
    ASSERT_TRUE(first.Save(f));
    // An empty polygon still has to write its zero count. Without it the second Load would return
    // `last` and the third would find nothing.
    ASSERT_TRUE(empty.Save(f));
    ASSERT_TRUE(last.Save(f));
    ASSERT_TRUE(f.Close());
  }
  base::File f;
  ASSERT_TRUE(f.Open(path.c_str(), ReadMode()));
  base::Polygon2D back;
  // Gives the first Load something to replace; the later ones replace the polygon loaded before
  // them.
  back.points = {{7, 7}};
  ASSERT_TRUE(back.Load(f));
  EXPECT_EQ(back.points, first.points);
  ASSERT_TRUE(back.Load(f));
  EXPECT_TRUE(back.points.empty());
  ASSERT_TRUE(back.Load(f));
  EXPECT_EQ(back.points, last.points);
  EXPECT_FALSE(back.Load(f));  // nothing left
}

TEST_P(PolygonFileTest, RefusesACountTheFileCannotHold) {
  const std::string path = dir / "short.bin";
  {
    base::File f;
    ASSERT_TRUE(f.Open(path.c_str(), WriteMode()));
    // Three points would need 4 + 3 * 8 = 28 bytes, but the file has 12.
    const uint8_t bytes[] = {3, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F};  // 3 announced, 1 there
    ASSERT_TRUE(f.Write(bytes, sizeof bytes));
    ASSERT_TRUE(f.Close());
  }
  testutil::TraceCapture trace;
  base::File f;
  ASSERT_TRUE(f.Open(path.c_str(), ReadMode()));
  base::Polygon2D p = Square();
  EXPECT_FALSE(p.Load(f));
  EXPECT_TRUE(p.points.empty());
  EXPECT_TRUE(trace.Contains("point count 3 does not fit"));
}

INSTANTIATE_TEST_SUITE_P(Files, PolygonFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compressed" : "Plain"; });

// `t` is the expected result, with -1 for no hit.
struct TriangleCase {
  const char* name;
  base::Ray ray;
  float t;
};

class RayTriangleTest : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(RayTriangleTest, Distance) {
  // A right triangle in the plane z = 10, with legs of length 4 along x and y.
  const base::Triangle tri{{0, 0, 10}, {4, 0, 10}, {0, 4, 10}};
  EXPECT_NEAR(base::RayTriangleIntersect(GetParam().ray, tri), GetParam().t, 1e-5f);
}

// Direction (0, 0, 2) reaches z = 10 after 5 steps, so the result is a factor and not a length.
// From z = 20 the plane lies behind the origin and gives -10, so a negative result alone does not
// mean a miss. {3, 3} fails because 3 + 3 exceeds 4, while a corner counts as a hit.
INSTANTIATE_TEST_SUITE_P(Rays, RayTriangleTest,
                         ::testing::Values(TriangleCase{"Hit", {{1, 1, 0}, {0, 0, 1}}, 10},
                                           TriangleCase{"LongDirection", {{1, 1, 0}, {0, 0, 2}}, 5},
                                           TriangleCase{
                                               "FromBehindTheOtherSide", {{1, 1, 20}, {0, 0, 1}}, -10},
                                           TriangleCase{"AlongThePlane", {{-1, 1, 10}, {1, 0, 0}}, -1},
                                           TriangleCase{"MissOnU", {{5, 1, 0}, {0, 0, 1}}, -1},
                                           TriangleCase{"MissOnV", {{1, -1, 0}, {0, 0, 1}}, -1},
                                           TriangleCase{"MissPastTheHypotenuse", {{3, 3, 0}, {0, 0, 1}}, -1},
                                           TriangleCase{"OnTheCorner", {{0, 0, 0}, {0, 0, 1}}, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CircleCase {
  const char* name;
  base::Ray2D ray;
  bool hit;
  Vector2 point;  // relative to the centre
};

class RayCircleTest : public ::testing::TestWithParam<CircleCase> {};

TEST_P(RayCircleTest, FirstCrossing) {
  // Away from the origin, so that code which ignores the centre would fail. The cases are written
  // around (0, 0) and shifted here.
  const Vector2 centre(10, -5);
  base::Ray2D ray = GetParam().ray;
  ray.origin += centre;
  Vector2 out(123, 456);
  // The output point is compared only for a hit; after a miss nothing is required of it.
  ASSERT_EQ(base::RayCircleIntersect2D(out, ray, centre, 1.0f), GetParam().hit);
  if (GetParam().hit) {
    EXPECT_NEAR(out.x - centre.x, GetParam().point.x, 1e-4f);
    EXPECT_NEAR(out.y - centre.y, GetParam().point.y, 1e-4f);
  }
}

// From outside, the near crossing at x = -1 is wanted, not the far one at 1; from inside, the one
// ahead. A line at y = 1 touches the unit circle in one point and counts as a hit. A zero
// direction is a miss even from the centre.
INSTANTIATE_TEST_SUITE_P(Rays, RayCircleTest,
                         ::testing::Values(CircleCase{"FromTheCentre", {{0, 0}, {1, 0}}, true, {1, 0}},
                                           CircleCase{"FromOutside", {{-3, 0}, {2, 0}}, true, {-1, 0}},
                                           CircleCase{"InsideOffCentre", {{0, 0.5f}, {0, -1}}, true, {0, -1}},
                                           CircleCase{"PointingAway", {{-3, 0}, {-1, 0}}, false, {}},
                                           CircleCase{"Missing", {{-3, 2}, {1, 0}}, false, {}},
                                           CircleCase{"Grazing", {{-3, 1}, {1, 0}}, true, {0, 1}},
                                           CircleCase{"ZeroDirection", {{0, 0}, {0, 0}}, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace geometry_test
