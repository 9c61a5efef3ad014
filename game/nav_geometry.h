// Small planar tests shared by the walk mesh, the path search and the scene camera.
// The plane is the world's XZ plane: a 2D vector's y holds the world z.
#pragma once

#include <list>

#include "foundation/vector.h"

namespace base {
class cl_Mesh;
}

// The value RaySegmentHit2D gives for a miss.
constexpr float kRayMiss = -1e29f;

inline float Cross2D(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }
inline Vector2 PlanarXZ(const Vector3& p) { return {p.x, p.z}; }

inline float FloatMax(float a, float b) { return a > b ? a : b; }

// True when segment P-N crosses segment A-B: the parameter along P-N strictly
// inside (0, 1), the one along A-B in (0, 1]. Parallel segments never cross.
inline bool SegmentsCross2D(const Vector2& p, const Vector2& n, const Vector2& a, const Vector2& b) {
  const Vector2 d = n - p, e = b - a, w = p - a;
  const float den = Cross2D(d, e);
  const float t1 = Cross2D(e, w) * den;
  const float t2 = Cross2D(d, w) * den;
  const float den2 = den * den;
  return t1 > 0.0f && t1 < den2 && t2 > 0.0f && t2 <= den2;
}

// The parameter t > 0 at which the ray o + t d meets segment A-B strictly between
// its ends, or kRayMiss. Parallel lines never hit.
float RaySegmentHit2D(const Vector2& o, const Vector2& d, const Vector2& a, const Vector2& b);

// The point of segment A-B nearest to the point (a degenerate segment gives B).
Vector2 ClosestPointOnSegment2D(const Vector2& point, const Vector2& a, const Vector2& b);

struct Segment2D {
  Vector2 a;
  Vector2 b;
  float DistanceToPoint(const Vector2& point) const;
};

// Near and far clip distances that hold every vertex of the mesh as seen from the
// eye, with 200 units to spare; near is at least 0.1. No vertices: 0.1 and 200.
void SceneDepthRange(const base::cl_Mesh& mesh, const Vector3& eye, float& nearDist, float& farDist);

// Computes the first face's centre and normal and returns the centre; the zero
// vector for a mesh without faces.
Vector3 MeshFirstFaceCentre(base::cl_Mesh& mesh);
