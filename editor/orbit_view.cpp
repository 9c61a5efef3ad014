/*
 * Stands a camera on an orbit, with RotateXThenY turning its offset and the screen size functions
 * filling its viewport, and draws the ground grid separately.
 */
#include "editor/orbit_view.h"

#include <cmath>

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/system.h"
#include "platform/draw.h"

namespace editor {

int32_t ViewScreenWidth() {
  const int32_t w = base::cl_System::GetScreenWidth();
  return w > 0 ? w : 1280;
}

int32_t ViewScreenHeight() {
  const int32_t h = base::cl_System::GetScreenHeight();
  return h > 0 ? h : 720;
}

base::Vector3 RotateXThenY(const base::Vector3& v, float aboutX, float aboutY) {
  base::Matrix4 rx, ry;
  rx.SetAxisAngle({1.0f, 0.0f, 0.0f}, aboutX);
  ry.SetAxisAngle({0.0f, 1.0f, 0.0f}, aboutY);
  base::Vector3 a, b;
  rx.TransformPoint(a, v);
  ry.TransformPoint(b, a);
  return b;
}

void PlaceOrbitCamera(base::cl_Camera& camera, float yaw, float pitch, float height, float distance) {
  const base::Vector3 e = RotateXThenY({0.0f, 0.0f, distance}, pitch, yaw);
  const base::Vector3 eye(e.x, e.y + height, e.z);
  base::Vector3 up(0.0f, 1.0f, 0.0f);
  // Within about 0.001 radians of straight up or down the view runs along the Y axis, and a
  // look-at with that same axis as up has no defined sideways direction.
  if (std::fabs(std::cos(pitch)) < 1e-3f) up = RotateXThenY({0.0f, 0.0f, -1.0f}, 0.0f, yaw);
  base::Matrix4 look;
  look.SetLookAt(eye, base::Vector3(0.0f, height, 0.0f), up);
  base::Quaternion q;
  q.FromMatrix(look);
  camera.position = eye;
  // Negating x, y and z inverts a unit quaternion, so the camera gets the inverse of the look
  // matrix's rotation.
  camera.rotation = base::Quaternion(-q.x, -q.y, -q.z, q.w);
  camera.SetViewport(0.0f, 0.0f, float(ViewScreenWidth()), float(ViewScreenHeight()));
  camera.UpdateProjection();
}

void DrawGroundGrid() {
  for (int i = -20; i <= 20; ++i) {
    // Index 1 gives 60, index 2 gives 100, and index 20, at 100 units, gives 200, which packs to
    // 0xFFC8C8C8.
    const uint32_t g = (i == 0 || i == 20 || i == -20) ? 200 : (i % 2 == 0 ? 100 : 60);
    const uint32_t grey = 0xFF000000u | g << 16 | g << 8 | g;
    const float c = 5.0f * float(i);
    grDrawLine3D({c, 0.0f, 100.0f}, {c, 0.0f, -100.0f}, grey);
    grDrawLine3D({100.0f, 0.0f, c}, {-100.0f, 0.0f, c}, grey);
  }
}

}  // namespace editor
