/*
 * Checks that the 3D and 2D cameras map world points to the screen and back again. The 3D tests
 * set a viewport, adjust the fields and call UpdateProjection before they query anything. Fixed
 * cases pin down the centre, axis directions and depth range, and the parameterised cases then run
 * the mapping both ways for varied viewports, zooms and poses. The 2D test covers fitting,
 * centring and the round trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/camera.h"

namespace camera_test {

namespace {

constexpr float kPi = 3.14159265f;

struct Projected {
  float x, y, depth;
};

Projected Project(const base::cl_Camera& cam, const Vector3& p) {
  Projected r;
  cam.WorldToScreen(r.x, r.y, r.depth, p);
  return r;
}

base::cl_Camera MakeCamera(float x0, float y0, float x1, float y1) {
  base::cl_Camera cam;
  cam.SetViewport(x0, y0, x1, y1);
  cam.UpdateProjection();
  return cam;
}

TEST(CameraTest, NewCameraProjectsTheViewAxisOntoTheCentre) {
  base::cl_Camera cam = MakeCamera(0, 0, 800, 600);
  // 800 / 600 = 1.3333; the viewport's middle, (400, 300), is where the view axis must land.
  EXPECT_NEAR(cam.aspect, 1.3333334f, 1e-6f);

  // Depth runs from 0 on the near plane to 1 on the far plane, at distances 50 and 12000 for a new
  // camera.
  const Projected nearPoint = Project(cam, {0, 0, 50});
  EXPECT_NEAR(nearPoint.x, 400, 1e-3f);
  EXPECT_NEAR(nearPoint.y, 300, 1e-3f);
  EXPECT_NEAR(nearPoint.depth, 0, 1e-6f);
  const Projected farPoint = Project(cam, {0, 0, 12000});
  EXPECT_NEAR(farPoint.x, 400, 1e-3f);
  EXPECT_NEAR(farPoint.depth, 1, 1e-6f);

  // Up in the world is up on the screen, which counts downwards.
  EXPECT_LT(Project(cam, {0, 10, 100}).y, 300);
  EXPECT_GT(Project(cam, {10, 0, 100}).x, 400);
}

TEST(CameraTest, CentreAndZoomMoveThePicture) {
  const base::cl_Camera plain = MakeCamera(0, 0, 800, 600);
  base::cl_Camera shifted = plain;
  // Moving the centre shifts the picture by the same 100 pixels at any depth, so the points below
  // lie at different distances.
  shifted.centre.x += 100;
  shifted.UpdateProjection();
  base::cl_Camera zoomed = plain;
  zoomed.zoom = 2;
  zoomed.UpdateProjection();

  for (const Vector3& p : {Vector3(0, 0, 200), Vector3(30, -40, 300), Vector3(-100, 80, 900)}) {
    const Projected a = Project(plain, p);
    const Projected b = Project(shifted, p);
    const Projected z = Project(zoomed, p);
    EXPECT_NEAR(b.x, a.x + 100, 1e-2f);
    EXPECT_NEAR(b.y, a.y, 1e-2f);
    // Zoom scales the distance from the centre: a point at x 430 moves to 460 with zoom 2. Depth
    // must not change.
    EXPECT_NEAR(z.x - 400, 2 * (a.x - 400), 1e-2f);
    EXPECT_NEAR(z.y - 300, 2 * (a.y - 300), 1e-2f);
    EXPECT_NEAR(z.depth, a.depth, 1e-6f);
  }
}

TEST(CameraTest, RayThroughTheCentreIsTheViewAxis) {
  base::cl_Camera cam;
  cam.position = {10, 20, 30};
  cam.rotation = Quaternion::AxisAngle({0, 1, 0}, kPi / 2);  // looking along +x
  cam.SetViewport(0, 0, 640, 480);
  cam.UpdateProjection();
  Vector3 origin, direction;
  cam.ScreenToRay(320, 240, origin, direction);
  EXPECT_NEAR(direction.x, 1, 1e-5f);
  EXPECT_NEAR(direction.y, 0, 1e-5f);
  EXPECT_NEAR(direction.z, 0, 1e-5f);
  // The ray starts on the near plane, not at the camera: 10 + 50 along +x gives 60.
  EXPECT_NEAR(origin.x, 60, 1e-3f);
  EXPECT_NEAR(origin.y, 20, 1e-3f);
  EXPECT_NEAR(origin.z, 30, 1e-3f);
  // View depth is measured from the camera position, so 110 - 10 gives 100.
  EXPECT_NEAR(cam.GetViewDepth({110, 20, 30}), 100, 1e-3f);
}

struct CameraCase {
  const char* name;
  float x0, y0, x1, y1;
  float centreDx, centreDy;  // away from the viewport's middle
  float zoom;
  float fov;
  Vector3 position;
  Quaternion rotation;
};

class CameraInverseTest : public ::testing::TestWithParam<CameraCase> {
 protected:
  base::cl_Camera Build() const {
    const CameraCase& c = GetParam();
    base::cl_Camera cam;
    cam.position = c.position;
    cam.rotation = c.rotation;
    cam.SetViewport(c.x0, c.y0, c.x1, c.y1);
    // SetViewport puts the centre in the viewport's middle, so the offset is added after it and
    // before UpdateProjection.
    cam.centre.x += c.centreDx;
    cam.centre.y += c.centreDy;
    cam.zoom = c.zoom;
    cam.fov = c.fov;
    cam.UpdateProjection();
    return cam;
  }
};

TEST_P(CameraInverseTest, ScreenToRayThenWorldToScreenGivesThePointBack) {
  const base::cl_Camera cam = Build();
  const CameraCase& c = GetParam();
  // Two opposite corners and two uneven inner points, so that swapped axes or a lost viewport
  // offset would show.
  const float screen[][2] = {
      {c.x0, c.y0}, {c.x1, c.y1}, {(c.x0 + c.x1) / 2 + 37, c.y0 + 11}, {c.x0 + 5, c.y1 - 3}};
  for (const auto& s : screen) {
    Vector3 origin, direction;
    cam.ScreenToRay(s[0], s[1], origin, direction);
    EXPECT_NEAR(Project(cam, origin).depth, 0, 1e-5f);
    // Each step of t adds one unit of view depth, not of length along the ray: with the near plane
    // at 50, t = 100 lies at depth 150.
    for (float t : {0.0f, 100.0f, 5000.0f}) {
      const Projected p = Project(cam, origin + direction * t);
      EXPECT_NEAR(p.x, s[0], 0.05f) << "t " << t;
      EXPECT_NEAR(p.y, s[1], 0.05f) << "t " << t;
      EXPECT_NEAR(cam.GetViewDepth(origin + direction * t), cam.zNear + t, 0.05f);
    }
  }
}

TEST_P(CameraInverseTest, WorldToScreenThenScreenToRayHitsThePoint) {
  const base::cl_Camera cam = Build();
  base::Matrix4 toWorld;
  cam.GetMatrix(toWorld);
  // The points are given in camera space, with depths of 120 to 2000 between the near and far
  // planes, so they stay in front of the camera whatever its pose.
  for (const Vector3& local : {Vector3(0, 0, 300), Vector3(-40, 25, 120), Vector3(200, -90, 2000)}) {
    Vector3 world;
    toWorld.TransformPoint(world, local);
    const Projected p = Project(cam, world);
    Vector3 origin, direction;
    cam.ScreenToRay(p.x, p.y, origin, direction);
    // The direction has camera-space depth 1, so the point lies (depth − near) along it.
    const Vector3 hit = origin + direction * (cam.GetViewDepth(world) - cam.zNear);
    EXPECT_TRUE(hit.EqualsWithin(world, 0.05f))
        << hit.x << "," << hit.y << "," << hit.z << " vs " << world.x << "," << world.y << "," << world.z;
  }
}

// The last case combines viewport, centre, zoom, field of view and pose, to show errors that
// cancel out in the simpler ones. The names become part of the test names, so they must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraInverseTest,
    ::testing::Values(CameraCase{"Default", 0, 0, 800, 600, 0, 0, 1, 0.7853982f, {}, {}},
                      CameraCase{"Zoomed", 0, 0, 800, 600, 0, 0, 2.5f, 0.7853982f, {}, {}},
                      CameraCase{"OffCentre", 0, 0, 1024, 768, 120, -60, 1, 0.7853982f, {}, {}},
                      CameraCase{"InnerViewport", 100, 50, 740, 530, 0, 0, 1, 0.7853982f, {}, {}},
                      CameraCase{"EverythingAtOnce",
                                 100,
                                 50,
                                 740,
                                 530,
                                 -30,
                                 45,
                                 0.6f,
                                 1.1f,
                                 {5, 150, -400},
                                 Quaternion::AxisAngle(Vector3(0.3f, 1, 0.1f).Normalized(), 0.9f)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Camera2DTest, FitCentreAndRoundTrip) {
  base::cl_Camera2D cam;
  cam.x0 = 0;
  cam.y0 = 0;
  cam.x1 = 400;
  cam.y1 = 300;
  cam.FitRect(0, 0, 800, 300);  // twice as wide as the view, as high
  // The smaller ratio wins, so that the whole rectangle fits: 400 / 800 = 0.5 against 300 / 300 =
  // 1.
  EXPECT_FLOAT_EQ(cam.zoom, 0.5f);
  Vector2 v;
  cam.WorldToView(v, 400, 150);
  EXPECT_FLOAT_EQ(v.x, 200);
  EXPECT_FLOAT_EQ(v.y, 150);

  // A view away from the screen's corner, with an offset: the point still lands in
  // the middle of the view.
  cam.x0 = 100;
  cam.y0 = 40;
  cam.x1 = 500;
  cam.y1 = 340;
  cam.offset = {10, -5};
  cam.zoom = 3;
  // Called after the offset and zoom are set, since it has to allow for both. The view's middle is
  // ((100 + 500) / 2, (40 + 340) / 2) = (300, 190).
  cam.CenterOn(7, 9);
  cam.WorldToView(v, 7, 9);
  EXPECT_FLOAT_EQ(v.x, 300);
  EXPECT_FLOAT_EQ(v.y, 190);

  for (const Vector2& p : {Vector2(0, 0), Vector2(-12.5f, 40), Vector2(1000, -3)}) {
    Vector2 view, back;
    cam.WorldToView(view, p.x, p.y);
    cam.ViewToWorld(back, view.x, view.y);
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
  }

  // A rectangle flat on one axis fits by the other; a single point keeps the zoom.
  cam.FitRect(0, 10, 200, 10);
  EXPECT_FLOAT_EQ(cam.zoom, 2.0f);
  cam.FitRect(5, 5, 5, 5);
  EXPECT_FLOAT_EQ(cam.zoom, 2.0f);
  // Even with the zoom kept, FitRect still moves the point to the middle of the view.
  cam.WorldToView(v, 5, 5);
  EXPECT_FLOAT_EQ(v.x, 300);
}

}  // namespace

}  // namespace camera_test
