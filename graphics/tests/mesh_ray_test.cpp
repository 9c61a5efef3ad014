// Ray queries through the mesh's ray index against the loop over every face: the
// same face and the same hit point, bit for bit, for chosen rays, for many random
// and grazing ones, and after the mesh is edited.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graphics/mesh.h"
#include "graphics/tests/ray_reference.h"

namespace mesh_ray_test {

using base::cl_Mesh;
using base::Ray;
using base::Vector3;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof(Vector3)) == 0; }

std::string Describe(const Ray& r) {
  char text[200];
  std::snprintf(text, sizeof text, "ray (%.9g, %.9g, %.9g) -> (%.9g, %.9g, %.9g)", r.origin.x, r.origin.y,
                r.origin.z, r.direction.x, r.direction.y, r.direction.z);
  return text;
}

// The face the mesh's query returns matches the loop's, and so do the hit points.
::testing::AssertionResult MatchesEveryFaceLoop(const cl_Mesh& m, const Ray& ray) {
  Vector3 ours, theirs;
  const cl_Mesh::Face* a = m.RayIntersect(ray, ours);
  const cl_Mesh::Face* b = meshtest::RayIntersectEveryFace(m, ray, theirs);
  if (a == b && SameBits(ours, theirs)) return ::testing::AssertionSuccess();
  auto place = [&](const cl_Mesh::Face* f) { return f ? int(f->index) : -1; };
  return ::testing::AssertionFailure() << Describe(ray) << ": face " << place(a) << " at (" << ours.x << ", "
                                       << ours.y << ", " << ours.z << "), the loop's " << place(b) << " at ("
                                       << theirs.x << ", " << theirs.y << ", " << theirs.z << ")";
}

cl_Mesh::Face* Polygon(cl_Mesh& m, std::initializer_list<Vector3> corners) {
  cl_Mesh::Face* f = m.AddPolygon();
  for (const Vector3& p : corners) f->vertices.Append(m.AddVertex(p.x, p.y, p.z, 0, 1, 0, 0, 0));
  return f;
}

// A floor of 4 x 4 cells of 10 units, two triangles each (faces 0-31: a cell at
// column c and row r is 2 (4r + c), its triangle above the diagonal z - z0 >= x - x0
// first), and over and beside it the awkward cases.
enum FloorFace {
  kPlatform = 32,  // a quad at y 5 over [10, 20] x [10, 20]
  kSlope,          // a quad rising from x 40 (y 0) to x 60 (y 10)
  kWall,           // a vertical quad at z 40
  kFirstAgain,     // face 0 once more: ties go to the earlier face
  kCollinear,      // three corners on a line at y 1
  kRepeated,       // a corner used twice, at y 1
  kTwoCorners,     // no triangle at all
  kPentagon,       // at y -5 under the floor
  kFarAway,        // corners beyond the index's range, at x 1e8
  kSliver,         // a triangle too flat for the index, at y 2
};

void BuildFloor(cl_Mesh& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const float x0 = 10.0f * float(c), z0 = 10.0f * float(r), x1 = x0 + 10, z1 = z0 + 10;
      Polygon(m, {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}});
      Polygon(m, {{x0, 0, z0}, {x1, 0, z1}, {x1, 0, z0}});
    }
  Polygon(m, {{10, 5, 10}, {10, 5, 20}, {20, 5, 20}, {20, 5, 10}});
  Polygon(m, {{40, 0, 0}, {40, 0, 40}, {60, 10, 40}, {60, 10, 0}});
  Polygon(m, {{0, 0, 40}, {0, 10, 40}, {40, 10, 40}, {40, 0, 40}});
  Polygon(m, {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}});
  Polygon(m, {{0, 1, 0}, {20, 1, 20}, {40, 1, 40}});
  cl_Mesh::Face* repeated = Polygon(m, {{30, 1, 0}, {35, 1, 5}});
  repeated->vertices.Append(repeated->vertices[1]);
  Polygon(m, {{0, 3, 0}, {40, 3, 40}});
  Polygon(m, {{-10, -5, -10}, {-10, -5, 50}, {20, -5, 60}, {50, -5, 50}, {50, -5, -10}});
  Polygon(m, {{1e8f, 0, 0}, {1e8f, 0, 10}, {1e8f + 10, 0, 10}});
  Polygon(m, {{0, 2, 0}, {40, 2, 0}, {20, 2, 0.01f}});
}

constexpr int kAny = -2;  // where rounding decides: only the loop's answer counts

struct RayCase {
  const char* name;
  Ray ray;
  int face;  // its place in the list, -1 for none, kAny
};

const RayCase kRayCases[] = {
    {"straight down into a cell", {{7, 100, 3}, {0, -1, 0}}, 1},
    {"onto the diagonal two triangles share", {{5, 100, 5}, {0, -1, 0}}, 0},
    {"onto a corner of six triangles", {{30, 100, 30}, {0, -1, 0}}, 20},
    {"onto a face given twice", {{3, 100, 7}, {0, -1, 0}}, 0},
    {"onto the platform above the floor", {{13, 100, 17}, {0, -1, 0}}, kPlatform},
    {"onto the platform's corner", {{20, 100, 20}, {0, -1, 0}}, kPlatform},
    {"from under the platform, down", {{13, 3, 17}, {0, -1, 0}}, 10},
    {"from under the platform, up", {{13, 3, 17}, {0, 1, 0}}, kPlatform},
    {"starting on the floor", {{13, 0, 17}, {0, -1, 0}}, 10},
    {"from below, up", {{13, -10, 17}, {0, 1, 0}}, kPentagon},
    {"up into nothing", {{13, 100, 17}, {0, 1, 0}}, -1},
    {"beside everything", {{-50, 100, 3}, {0, -1, 0}}, -1},
    {"level in the floor's plane", {{-5, 0, 7}, {1, 0, 0}}, kAny},
    {"level just above the floor", {{-5, 1, 7}, {1, 0, 0}}, kSlope},
    {"level in the wall's plane", {{-5, 5, 40}, {1, 0, 0}}, kAny},
    {"level along the wall's top edge", {{-5, 10, 40}, {1, 0, 0}}, kAny},
    {"oblique, as from a camera", {{5, 60, -60}, {0.1f, -0.6f, 0.8f}}, kPlatform},
    {"oblique past the platform's edge", {{20, 60, -60}, {0, -0.6f, 0.8f}}, kAny},
    {"onto the wall", {{25, 5, 100}, {0, 0, -1}}, kWall},
    {"onto the slope", {{50, 100, 20}, {0, -1, 0}}, kSlope},
    {"a direction seven units long", {{7, 100, 3}, {0, -7, 0}}, 1},
    {"a direction of zero", {{7, 100, 3}, {0, 0, 0}}, -1},
    {"a direction not a number", {{7, 100, 3}, {0, kNaN, 0}}, -1},
    {"an origin beyond the index's range", {{7, 1e9f, 3}, {0, -1, 0}}, kAny},
    {"onto the face far away", {{1e8f + 1, 100, 8}, {0, -1, 0}}, kFarAway},
    {"onto the sliver", {{20, 100, 0.003f}, {0, -1, 0}}, kSliver},
    {"down the collinear face's line", {{10, 100, 10}, {0, -1, 0}}, kPlatform},
    {"onto the face with a repeated corner", {{33, 100, 2}, {0, -1, 0}}, kAny},
};

TEST(MeshRays, ChosenRaysMeetTheFaceTheLoopOverEveryFaceMeets) {
  cl_Mesh m;
  BuildFloor(m);
  for (const RayCase& c : kRayCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(MatchesEveryFaceLoop(m, c.ray));
    if (c.face == kAny) continue;
    Vector3 hit;
    const cl_Mesh::Face* f = m.RayIntersect(c.ray, hit);
    EXPECT_EQ(f ? int(f->index) : -1, c.face);
    if (!f) {
      EXPECT_TRUE(SameBits(hit, c.ray.origin - c.ray.direction) || c.ray.direction.y != c.ray.direction.y);
    }
  }
}

// Ground, flat in one half (edges along the axes, where the float test's rounding
// reaches past the boxes) and hilly in the other, walls, and a heap of triangles,
// some lying flat with edges along the axes, some nearly lines.
void BuildRandomScene(cl_Mesh& m, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  constexpr int kCells = 12;
  std::vector<cl_Mesh::Vertex*> grid;
  for (int r = 0; r <= kCells; ++r)
    for (int c = 0; c <= kCells; ++c) {
      const float x = 50.0f * float(c) + 10.0f * unit(rng), z = 50.0f * float(r) + 5.0f * unit(rng);
      grid.push_back(m.AddVertex(x, 20.0f * std::sin(x * 0.01f) * std::cos(z * 0.013f), z, 0, 1, 0, 0, 0));
    }
  auto at = [&](int c, int r) { return grid[size_t(r * (kCells + 1) + c)]; };
  for (int r = 0; r < kCells; ++r)
    for (int c = 0; c < kCells; ++c) {
      if (rng() % 4 == 0) {
        cl_Mesh::Face* quad = m.AddPolygon();
        for (cl_Mesh::Vertex* v : {at(c, r), at(c, r + 1), at(c + 1, r + 1), at(c + 1, r)}) quad->vertices.Append(v);
        continue;
      }
      m.AddFace(at(c, r), at(c, r + 1), at(c + 1, r + 1));
      m.AddFace(at(c, r), at(c + 1, r + 1), at(c + 1, r));
    }
  auto point = [&] { return Vector3(600.0f * unit(rng), -30.0f + 90.0f * unit(rng), 600.0f * unit(rng)); };
  for (int i = 0; i < 20; ++i) {  // walls
    const Vector3 a = point();
    const Vector3 b = a + Vector3(60.0f * unit(rng) - 30.0f, 0, 60.0f * unit(rng) - 30.0f);
    Polygon(m, {a, b, b + Vector3(0, 25, 0), a + Vector3(0, 25, 0)});
  }
  for (int i = 0; i < 150; ++i) {
    const Vector3 a = point();
    const float size = i % 3 == 0 ? 100.0f : 10.0f;
    Vector3 b = a + Vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f) * size;
    Vector3 c = a + Vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f) * size;
    if (i % 2 == 0) {
      b = a + Vector3(size * unit(rng), 0, 0);
      c = a + Vector3(0, 0, size * unit(rng));
    }
    if (i % 7 == 0) c = a + (b - a) * 0.5f + Vector3(0, 0.001f * unit(rng), 0);  // nearly a line
    Polygon(m, {a, b, c});
  }
}

TEST(MeshRays, RandomAndGrazingRaysMeetTheFaceTheLoopOverEveryFaceMeets) {
  std::mt19937 rng(61);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  cl_Mesh m;
  BuildRandomScene(m, rng);
  auto inBounds = [&] { return Vector3(-50 + 700 * unit(rng), -60 + 180 * unit(rng), -50 + 700 * unit(rng)); };
  auto direction = [&] { return Vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f); };
  int hits = 0, rays = 0, failures = 0;
  auto check = [&](const Ray& ray) {
    ++rays;
    Vector3 hit;
    if (meshtest::RayIntersectEveryFace(m, ray, hit)) ++hits;
    const auto result = MatchesEveryFaceLoop(m, ray);
    if (!result && ++failures <= 5) ADD_FAILURE() << result.message();
  };
  for (int i = 0; i < 200; ++i) {
    const Vector3 p = inBounds();
    check(Ray{{p.x, 200, p.z}, {0, -1, 0}});  // ground contact
    check(Ray{p, direction()});               // anywhere, from inside the bounds
    check(Ray{p + Vector3(0, 400, -800), (p - Vector3(0, 400, -800)) * 0.01f});  // a camera's pick
  }
  // Rays through a triangle's edges and corners at shallow angles, where the
  // float test's rounding decides whether it counts.
  for (int i = 0; i < 1000; ++i) {
    const cl_Mesh::Face* f = m.faces[rng() % m.faces.size()];
    const Vector3 a = f->vertices[0]->position, b = f->vertices[1]->position, c = f->vertices[2]->position;
    const float s = rng() % 3 == 0 ? 0.0f : unit(rng), corner = float(rng() % 3);
    const Vector3 on = corner == 0 ? a + (b - a) * s : corner == 1 ? b + (c - b) * s : c + (a - c) * s;
    const Vector3 normal = (b - a).Cross(c - a).Normalized();
    const float tilt[] = {0.0f, 1e-6f, 1e-5f, 1e-4f, 1e-3f, 0.1f};
    const Vector3 along = (b - a) * (unit(rng) - 0.5f) + (c - a) * (unit(rng) - 0.5f);
    const Vector3 d = along.Normalized() + normal * tilt[rng() % 6] * (rng() % 2 ? 1.0f : -1.0f);
    const float back = rng() % 4 == 0 ? -0.01f * unit(rng) : 1000.0f * unit(rng);
    check(Ray{on - d * back, d});
    check(Ray{{on.x, on.y + 150.0f, on.z}, {0, -1, 0}});
  }
  EXPECT_EQ(failures, 0) << "of " << rays << " rays";
  EXPECT_GT(hits, rays / 3);  // the sweep is not all misses
}

TEST(MeshRays, EditsAfterTheFirstQueryAreSeenByTheNext) {
  cl_Mesh m;
  BuildFloor(m);
  const Ray down{{7, 100, 3}, {0, -1, 0}};
  Vector3 hit;
  ASSERT_EQ(m.RayIntersect(down, hit), m.faces[1]);

  // Corners moved in place, then reported.
  for (int32_t k = 0; k < 3; ++k) m.faces[1]->vertices[k]->position.y += 2.0f;
  m.GeometryChanged();
  ASSERT_EQ(m.RayIntersect(down, hit), m.faces[1]);
  EXPECT_EQ(hit.y, 2.0f);

  // A face added above.
  cl_Mesh::Face* roof = Polygon(m, {{0, 50, 0}, {0, 50, 10}, {10, 50, 10}, {10, 50, 0}});
  EXPECT_EQ(m.RayIntersect(down, hit), roof);
  EXPECT_EQ(hit.y, 50.0f);

  // Turned about the vertical axis: the roof now lies at negative x and z.
  m.RotateY180();
  EXPECT_EQ(m.RayIntersect(down, hit), m.faces[kPentagon]);
  EXPECT_TRUE(MatchesEveryFaceLoop(m, down));
  EXPECT_EQ(m.RayIntersect({{-7, 100, -3}, {0, -1, 0}}, hit), roof);

  // Welded and split again: faces point at other vertices with the same places.
  m.WeldVertices(cl_Mesh::WELD_TOLERANCE);
  EXPECT_TRUE(MatchesEveryFaceLoop(m, {{-7, 100, -3}, {0, -1, 0}}));
  m.SplitVertices();
  EXPECT_TRUE(MatchesEveryFaceLoop(m, {{-13, 100, -17}, {0, -1, 0}}));

  // Emptied and built anew: nothing of the old faces answers.
  m.Clear();
  EXPECT_EQ(m.RayIntersect(down, hit), nullptr);
  cl_Mesh::Face* only = Polygon(m, {{0, -3, 0}, {0, -3, 10}, {10, -3, 10}});
  EXPECT_EQ(m.RayIntersect({{3, 100, 7}, {0, -1, 0}}, hit), only);
  EXPECT_EQ(hit.y, -3.0f);
}

}  // namespace

}  // namespace mesh_ray_test
