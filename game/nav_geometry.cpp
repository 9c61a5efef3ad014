/*
 * Answers planar questions for the walk mesh, such as where a ray meets a segment or which point
 * of a segment is nearest, and measures a mesh as seen from an eye point. The functions keep no
 * state between calls.
 */
#include "game/nav_geometry.h"

#include "graphics/mesh.h"

float RaySegmentHit2D(const Vector2& o, const Vector2& d, const Vector2& a, const Vector2& b) {
  const Vector2 e = b - a, w = o - a;
  const float den = Cross2D(d, e);
  const float exw = Cross2D(e, w);
  const float dxw = Cross2D(d, w);
  // Testing products instead of quotients puts off the division until den is known not to be zero.
  // For the ray (1, 0) from the origin against (2, -1) to (2, 1), den is 2 and exw is 4, so t is
  // 2.
  if (!(den * exw > 0.0f)) return kRayMiss;
  const float s = den * dxw;
  if (!(s > 0.0f && s < den * den)) return kRayMiss;
  return exw / den;
}

Vector2 ClosestPointOnSegment2D(const Vector2& point, const Vector2& a, const Vector2& b) {
  const Vector2 ab = b - a;
  float t = (point - a).Dot(ab) / ab.Dot(ab);
  if (t <= 0.0f)
    t = 0.0f;
  else if (!(t <= 1.0f))  // also catches the NaN of a zero-length segment
    t = 1.0f;
  return a + ab * t;
}

float Segment2D::DistanceToPoint(const Vector2& point) const {
  return (point - ClosestPointOnSegment2D(point, a, b)).Length();
}

void SceneDepthRange(const base::cl_Mesh& mesh, const Vector3& eye, float& nearDist, float& farDist) {
  if (mesh.vertices.empty()) {
    nearDist = 0.1f;
    farDist = 200.0f;
    return;
  }
  float lo = 0.0f, hi = 0.0f;
  bool first = true;
  for (const base::cl_Mesh::Vertex* v : mesh.vertices) {
    const float d = (v->position - eye).Length();
    if (first || d < lo) lo = d;
    if (first || d > hi) hi = d;
    first = false;
  }
  nearDist = lo - 200.0f;
  farDist = hi + 200.0f;
  if (!(nearDist >= 0.1f)) nearDist = 0.1f;
}

Vector3 MeshFirstFaceCentre(base::cl_Mesh& mesh) {
  if (mesh.faces.empty()) return {};
  mesh.faces[0]->ComputeCenterAndNormal();
  return mesh.faces[0]->center;
}
