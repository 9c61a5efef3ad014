#include "foundation/camera.h"

#include <algorithm>
#include <cmath>

namespace base {

Matrix4& cl_Locator::GetMatrix(Matrix4& out) const {
  out.SetRotation(rotation);
  out.m[3][0] = position.x;
  out.m[3][1] = position.y;
  out.m[3][2] = position.z;
  return out;
}

Matrix4& cl_Locator::GetInverseMatrix(Matrix4& out) const {
  Matrix4 translation, inverseRotation;
  translation.SetTranslation(-position);
  inverseRotation.SetRotation(rotation.Conjugate());
  return translation.MultiplyFull(out, inverseRotation);
}

void cl_Camera::SetViewport(float nx0, float ny0, float nx1, float ny1) {
  x0 = nx0;
  y0 = ny0;
  x1 = nx1;
  y1 = ny1;
  centre = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f};
  aspect = (x1 - x0) / (y1 - y0);
}

void cl_Camera::UpdateProjection() {
  const float hw = (x1 - x0) * 0.5f;
  const float hh = (y1 - y0) * 0.5f;
  const Vector2 offset = centre - Vector2(x0 + hw, y0 + hh);

  Matrix4 scale, perspective, shift, shifted;
  scale.SetScaleXYZ({zoom, zoom, 1.0f});
  perspective.SetPerspectiveFov(fov, aspect, zNear, zFar);
  // Applied after the perspective (in clip space), the shift moves every point by the
  // same number of pixels, so the view axis lands on the centre point.
  shift.SetTranslation({offset.x / hw, -offset.y / hh, 0.0f});
  perspective.MultiplyFull(shifted, shift);
  scale.MultiplyFull(projection, shifted);
}

void cl_Camera::ScreenToRay(float sx, float sy, Vector3& origin, Vector3& direction) const {
  const float hw = (x1 - x0) * 0.5f;
  const float hh = (y1 - y0) * 0.5f;
  const Vector3 v((sx - centre.x) / hw / projection.m[0][0], -(sy - centre.y) / hh / projection.m[1][1],
                  1.0f);
  Matrix4 world;
  GetMatrix(world);
  world.TransformVector(direction, v);
  origin = position + direction * zNear;
}

void cl_Camera::WorldToScreen(float& sx, float& sy, float& depth, const Vector3& world) const {
  const float hw = (x1 - x0) * 0.5f;
  const float hh = (y1 - y0) * 0.5f;
  Matrix4 view;
  Vector3 c;
  GetInverseMatrix(view).TransformPoint(c, world);
  projection.TransformPointW(c, c);
  sx = hw * c.x + hw + x0;
  sy = (hh - c.y * hh) + y0;
  depth = c.z;
}

float cl_Camera::GetViewDepth(const Vector3& world) const {
  Matrix4 view;
  Vector3 c;
  GetInverseMatrix(view).TransformPoint(c, world);
  return c.z;
}

Vector2& cl_Camera2D::WorldToView(Vector2& out, float wx, float wy) const {
  out = {x0 + offset.x + zoom * (wx - position.x), y0 + offset.y + zoom * (wy - position.y)};
  return out;
}

Vector2& cl_Camera2D::ViewToWorld(Vector2& out, float vx, float vy) const {
  out = {position.x + (vx - x0 - offset.x) / zoom, position.y + (vy - y0 - offset.y) / zoom};
  return out;
}

void cl_Camera2D::CenterOn(float wx, float wy) {
  // WorldToView already adds the view's corner, so only the half extent is needed here;
  // the absolute middle would push the point off-centre by x0, y0 in any view that does
  // not start at the screen's corner.
  position.x = wx - ((x1 - x0) * 0.5f - offset.x) / zoom;
  position.y = wy - ((y1 - y0) * 0.5f - offset.y) / zoom;
}

void cl_Camera2D::FitRect(float rx0, float ry0, float rx1, float ry1) {
  // An axis on which the rectangle has no extent sets no limit: a single point or a
  // flat outline would otherwise give an infinite zoom, and every later ViewToWorld
  // would divide by it.
  float fit = INFINITY;
  if (rx1 != rx0) fit = std::min(fit, (x1 - x0) / (rx1 - rx0));
  if (ry1 != ry0) fit = std::min(fit, (y1 - y0) / (ry1 - ry0));
  if (std::isfinite(fit) && fit > 0.0f) zoom = fit;
  CenterOn((rx0 + rx1) * 0.5f, (ry0 + ry1) * 0.5f);
}

}  // namespace base
