#pragma once
// Small geometric tools: the 2D polygon of hotspot and zone outlines with its binary
// form, the ray–triangle test that picks meshes, and the first crossing of a 2D ray
// with a circle.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/vector.h"

namespace base {

class File;

// An ordered outline; the last point closes back to the first. Empty is valid.
//
// Binary form, little-endian: int32 point count n, then n records of float32 x, y.
class Polygon2D {
 public:
  std::vector<Vector2> points;

  int32_t GetCount() const { return static_cast<int32_t>(points.size()); }
  void Add(const Vector2& p) { points.push_back(p); }
  void Clear() { points.clear(); }

  void Translate(float dx, float dy);
  // Even-odd crossing test; an empty polygon contains nothing.
  bool Contains(const Vector2& p) const;
  // Mean of the points; (0, 0) when empty.
  Vector2 GetCentre() const;
  // Smallest and largest x and y; all 0 when empty.
  void GetBounds(float& x0, float& y0, float& x1, float& y1) const;

  // Appends the binary form.
  void Write(std::vector<uint8_t>& out) const;
  // Replaces the points with the binary form at the start of data. Refuses (false,
  // polygon left empty) a negative count or one whose points do not fit the bytes;
  // *used receives the bytes taken.
  bool Read(const uint8_t* data, size_t size, size_t* used = nullptr);

  // The same form through an open file. Load empties the polygon first and refuses a
  // count that the rest of the file cannot hold (nothing more is read then).
  bool Save(File& file) const;
  bool Load(File& file);
};

struct Ray {
  Vector3 origin;
  Vector3 direction;
};

struct Triangle {
  Vector3 a, b, c;
};

struct Ray2D {
  Vector2 origin;
  Vector2 direction;
};

// Distance along the ray, in units of the direction's length, to the triangle; −1 when
// the ray misses it or runs parallel to its plane. A triangle behind the origin gives a
// negative distance (which may happen to be −1).
float RayTriangleIntersect(const Ray& ray, const Triangle& triangle);

// The first crossing of the ray with the circle in front of the origin (the exit point
// when the origin is inside; the touching point when the ray grazes it). False when the
// ray misses, when the circle lies behind, or when the direction is zero.
bool RayCircleIntersect2D(Vector2& out, const Ray2D& ray, const Vector2& centre, float radius);

}  // namespace base
