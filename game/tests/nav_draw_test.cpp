// The walk mesh's debug views drawn for real (software OpenGL, offscreen window),
// their colours read back where the camera puts the geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/camera.h"
#include "game/nav_mesh.h"
#include "game/tests/nav_fixtures.h"
#include "platform/draw.h"
#include "platform/tests/draw_fixture.h"
#include "testing/device_fixture.h"

namespace nav_draw_test {

namespace {

using drawtest::Near;
using drawtest::Rgb;

Rgb Blended(uint32_t argb) {
  const int a = static_cast<int>(argb >> 24);
  return {static_cast<int>((argb >> 16) & 0xff) * a / 255, static_cast<int>((argb >> 8) & 0xff) * a / 255,
          static_cast<int>(argb & 0xff) * a / 255};
}

class NavDrawTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    // Looking straight down on the 40 x 20 units around (20, 0, 10).
    camera.position = {20, 60, 10};
    camera.rotation = base::Quaternion::AxisAngle({1, 0, 0}, 1.5707964f);
    camera.SetViewport(0, 0, 160, 120);
    camera.zNear = 1;
    camera.zFar = 1000;
    camera.UpdateProjection();
    GridLayout g;
    g.cols = 2;
    g.rows = 1;
    g.size = 20;
    g.zone = [](int c, int) { return static_cast<uint32_t>(c); };
    mesh = navtest::MakeGrid(g);
  }
  using GridLayout = navtest::GridLayout;

  void Screen(const Vector3& p, int& x, int& y) {
    float sx, sy, depth;
    camera.WorldToScreen(sx, sy, depth, p);
    x = static_cast<int>(std::lround(sx));
    y = static_cast<int>(std::lround(sy));
  }
  Rgb At(const Vector3& p) {
    int x, y;
    Screen(p, x, y);
    return Pixel(x, y);
  }

  base::cl_Camera camera;
  std::unique_ptr<base::cl_Mesh> mesh;
};

TEST_F(NavDrawTest, RegionsIn3DAreFainterWhereBlocked) {
  Clear(0xff000000);
  grSet3DMode();
  grSetCamera(&camera);
  grSetWorldTransform(base::Matrix4::kIdentity);
  grSetZEnable(false);
  DrawMeshRegions3D(*mesh, cl_NavMesh::ZoneBit(1));
  grSet2DMode();
  EXPECT_TRUE(Near(At({6, 0, 13}), Blended(kRegionColours[0]), 3));
  EXPECT_TRUE(Near(At({26, 0, 13}), Blended((kRegionColours[1] & 0xffffff) | 0x40000000u), 3));
  EXPECT_TRUE(Near(At({20, 0, 28}), Rgb{0, 0, 0}, 0));
}

TEST_F(NavDrawTest, EditorViewFillsFacesInTheTopView) {
  Clear(0xff000000);
  base::cl_Camera2D view;
  view.zoom = 2;  // world (x, z) lands at (2x, 2z)
  grSet2DMode();
  cl_NavMesh::DrawEditor(*mesh, view);
  EXPECT_TRUE(Near(Pixel(12, 26), Blended(kRegionColours[0]), 3));
  EXPECT_TRUE(Near(Pixel(52, 26), Blended(kRegionColours[1]), 3));
  EXPECT_TRUE(Near(Pixel(100, 26), Rgb{0, 0, 0}, 0));
}

// The editor view as it was drawn before it went out in one draw: a shape a draw.
void DrawEditorShapeByShape(const base::cl_Mesh& mesh, const base::cl_Camera2D& view) {
  auto at = [&view](const base::cl_Mesh::Vertex* v) {
    Vector2 out;
    return view.WorldToView(out, v->position.x, v->position.z);
  };
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    const uint32_t colour = (kRegionColours[f->zone % kRegionColourCount] & 0xffffff) | 0x80000000u;
    for (int i = 2; i < f->vertices.Count(); ++i) {
      const Vector2 a = at(f->vertices[0]), b = at(f->vertices[i - 1]), c = at(f->vertices[i]);
      grDrawFilledTriangle(a.x, a.y, b.x, b.y, c.x, c.y, colour);
    }
  }
  for (const base::cl_Mesh::Face* f : mesh.faces)
    for (int i = 0; i < f->vertices.Count(); ++i) {
      const Vector2 a = at(f->vertices[i]), b = at(f->vertices[(i + 1) % f->vertices.Count()]);
      grDrawLineThin(a.x, a.y, b.x, b.y, 0x80000000);
    }
}

// Overlapping faces (blending order shows), zones past the table, a quad and a
// fractional zoom: one draw gives every pixel that a draw per shape gave.
TEST_F(NavDrawTest, EditorViewInOneDrawHasThePixelsOfOneShapeAtATime) {
  GridLayout g;
  g.cols = 6;
  g.rows = 4;
  g.size = 9;
  g.jitter = 0.3f;
  g.zone = [](int c, int r) { return static_cast<uint32_t>(c * 7 + r * 13); };
  auto grid = navtest::MakeGrid(g);
  auto* a = grid->AddVertex(5, 0, 5, 0, 1, 0, 0, 0);
  auto* b = grid->AddVertex(40, 0, 12, 0, 1, 0, 0, 0);
  auto* c = grid->AddVertex(20, 0, 33, 0, 1, 0, 0, 0);
  auto* d = grid->AddVertex(3, 0, 30, 0, 1, 0, 0, 0);
  grid->AddFace(a, b, c)->zone = 0xffffffffu;  // a hostile number from a zone file
  base::cl_Mesh::Face* quad = grid->AddPolygon();
  for (auto* v : {a, b, c, d}) quad->vertices.Append(v);
  quad->zone = 19;
  base::cl_Camera2D view;
  view.zoom = 2.37f;
  view.offset = {3.3f, 1.6f};

  std::vector<uint8_t> expected, got;
  Clear(0xff102030);
  grSet2DMode();
  DrawEditorShapeByShape(*grid, view);
  ASSERT_TRUE(testdevice::ReadBgra(expected, 160, 120));
  Clear(0xff102030);
  grSet2DMode();
  const uint32_t before = device->Stats().drawCalls;
  cl_NavMesh::DrawEditor(*grid, view);
  EXPECT_EQ(device->Stats().drawCalls - before, 1u);
  ASSERT_TRUE(testdevice::ReadBgra(got, 160, 120));
  ASSERT_EQ(expected.size(), got.size());
  size_t differing = 0;
  for (size_t i = 0; i < got.size(); ++i) differing += expected[i] != got[i];
  EXPECT_EQ(differing, 0u);
}

// Corners that are no numbers leave their shapes out; the rest still draws.
TEST_F(NavDrawTest, EditorViewSkipsShapesWithCornersThatAreNoNumbers) {
  auto* bad = mesh->AddVertex(NAN, 0, 5, 0, 1, 0, 0, 0);
  mesh->AddFace(mesh->vertices[0], bad, mesh->vertices[1]);
  Clear(0xff000000);
  base::cl_Camera2D view;
  view.zoom = 2;
  grSet2DMode();
  cl_NavMesh::DrawEditor(*mesh, view);
  EXPECT_TRUE(Near(Pixel(12, 26), Blended(kRegionColours[0]), 3));
  EXPECT_TRUE(Near(Pixel(52, 26), Blended(kRegionColours[1]), 3));
}

TEST_F(NavDrawTest, DebugViewAndPathColoursAndTheLastDrawnRecord) {
  Clear(0xff000000);
  {
    cl_NavMesh nav;
    nav.Build(*mesh, 0);
    nav.DrawDebug(&camera);
    EXPECT_EQ(cl_NavMesh::LastDrawn(), &nav);
    // A node's cross lies over the links.
    EXPECT_TRUE(Near(At(nav.nodes[0].position + Vector3(0, 0.1f, 0)), Rgb{0, 192, 192}, 3));
    // The bottom border from (0,0,0) to (20,0,0): its midpoint's normal runs outward.
    const Rgb border = At({10, 0.1f, -5});
    EXPECT_GT(border.b, 20);
    EXPECT_EQ(border.r, 0);

    Clear(0xff000000);
    grSet3DMode();
    grSetCamera(&camera);
    grSetWorldTransform(base::Matrix4::kIdentity);
    grSetZEnable(false);
    WayPointList path(3);
    auto it = path.begin();
    it->position = {5, 0, 5};
    (++it)->position = {35, 0, 5};
    it->flags = 0x10;
    (++it)->position = {35, 0, 30};  // leaves the mesh: the segment crosses the border
    DrawPathDebug(path);
    EXPECT_TRUE(Near(At({5, 1, 5}), Rgb{255, 0, 0}, 3));
    EXPECT_TRUE(Near(At({35, 1, 5}), Rgb{0, 255, 0}, 3));
    EXPECT_TRUE(Near(At({20, 1, 5}), Rgb{255, 0, 255}, 3));
    EXPECT_TRUE(Near(At({35, 1, 14}), Rgb{255, 255, 0}, 3));
    grSet2DMode();
  }
  EXPECT_EQ(cl_NavMesh::LastDrawn(), nullptr);
}

}  // namespace

}  // namespace nav_draw_test
