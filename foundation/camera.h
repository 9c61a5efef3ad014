#pragma once
// Positioned objects and cameras. The 3D camera projects with the conventions of
// matrix.h (row vectors, left-handed, depth 0 at the near plane and 1 at the far plane);
// camera space has x right, y up and z forward, screen space x right and y down.

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/vector.h"

namespace base {

class cl_Locator {
 public:
  virtual ~cl_Locator() = default;

  Quaternion rotation;  // identity
  Vector3 position;     // origin

  // The rotation as a matrix with the position as its last row.
  Matrix4& GetMatrix(Matrix4& out) const;
  // World to local: the translation by −position, then the conjugate rotation.
  Matrix4& GetInverseMatrix(Matrix4& out) const;
  // Moves the position by d along the locator's own x, y or z axis.
  void MoveLocalX(float d) { position += rotation.Rotate({1.0f, 0.0f, 0.0f}) * d; }
  void MoveLocalY(float d) { position += rotation.Rotate({0.0f, 1.0f, 0.0f}) * d; }
  void MoveLocalZ(float d) { position += rotation.Rotate({0.0f, 0.0f, 1.0f}) * d; }
};

class cl_Camera : public cl_Locator {
 public:
  // Viewport in screen pixels; SetViewport must run before the first UpdateProjection.
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  // Projection centre on the screen; the viewport's middle after SetViewport.
  Vector2 centre;
  float zNear = 50.0f;
  float zFar = 12000.0f;
  float fov = 0.7853982f;  // vertical, radians
  float aspect = 0.0f;     // viewport width / height
  float zoom = 1.0f;       // scales the picture around the view axis
  Matrix4 projection;

  // Stores the rectangle, centres the projection on it and takes its aspect.
  void SetViewport(float x0, float y0, float x1, float y1);
  // Rebuilds the projection; call after any change of viewport, centre, fov, clip
  // range or zoom.
  void UpdateProjection();

  // The picking ray through a screen point: it starts on the near plane and its
  // direction has camera-space depth 1 (not normalised).
  void ScreenToRay(float sx, float sy, Vector3& origin, Vector3& direction) const;
  // Screen position and depth (0 near, 1 far) of a world point.
  void WorldToScreen(float& sx, float& sy, float& depth, const Vector3& world) const;
  // The point's z in camera space.
  float GetViewDepth(const Vector3& world) const;

  Matrix4& GetViewMatrix(Matrix4& out) const { return GetInverseMatrix(out); }
};

class cl_Locator2D {
 public:
  virtual ~cl_Locator2D() = default;

  Vector2 position;
};

// The editor's flat views: a view rectangle on the screen, an offset inside it and a
// zoom factor (screen pixels per world unit) around the locator's position.
class cl_Camera2D : public cl_Locator2D {
 public:
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  Vector2 offset;
  float zoom = 1.0f;

  Vector2& WorldToView(Vector2& out, float wx, float wy) const;
  Vector2& ViewToWorld(Vector2& out, float vx, float vy) const;
  // Moves the position so that the world point appears in the middle of the view.
  void CenterOn(float wx, float wy);
  // Zooms so that the world rectangle fits the view, then centres on it.
  void FitRect(float rx0, float ry0, float rx1, float ry1);
};

}  // namespace base
