// The walk mesh's debug views drawn for real (software OpenGL, offscreen window),
// their colours read back where the camera puts the geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/camera.h"
#include "game/nav_mesh.h"
#include "game/tests/nav_fixtures.h"
#include "platform/draw.h"
#include "platform/tests/draw_fixture.h"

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
  cl_NavMesh nav;
  base::cl_Camera2D view;
  view.zoom = 2;  // world (x, z) lands at (2x, 2z)
  grSet2DMode();
  nav.DrawEditor(*mesh, view);
  EXPECT_TRUE(Near(Pixel(12, 26), Blended(kRegionColours[0]), 3));
  EXPECT_TRUE(Near(Pixel(52, 26), Blended(kRegionColours[1]), 3));
  EXPECT_TRUE(Near(Pixel(100, 26), Rgb{0, 0, 0}, 0));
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
