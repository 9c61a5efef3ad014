#include "foundation/geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "foundation/file.h"
#include "foundation/trace.h"

namespace base {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void Polygon2D::Translate(float dx, float dy) {
  for (Vector2& p : points) {
    p.x += dx;
    p.y += dy;
  }
}

bool Polygon2D::Contains(const Vector2& p) const {
  bool inside = false;
  const size_t n = points.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vector2& a = points[i];
    const Vector2& b = points[j];
    const float lhs = (p.x - a.x) * (b.y - a.y);
    const float rhs = (b.x - a.x) * (p.y - a.y);
    if (b.y <= p.y) {
      if (a.y > p.y && lhs > rhs) inside = !inside;
    } else {
      if (a.y <= p.y && lhs < rhs) inside = !inside;
    }
  }
  return inside;
}

Vector2 Polygon2D::GetCentre() const {
  Vector2 sum;
  if (points.empty()) return sum;
  for (const Vector2& p : points) sum += p;
  return sum / static_cast<float>(points.size());
}

void Polygon2D::GetBounds(float& x0, float& y0, float& x1, float& y1) const {
  if (points.empty()) {
    x0 = y0 = x1 = y1 = 0.0f;
    return;
  }
  x0 = x1 = points[0].x;
  y0 = y1 = points[0].y;
  for (const Vector2& p : points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
}

void Polygon2D::Write(std::vector<uint8_t>& out) const {
  out.reserve(out.size() + 4 + points.size() * 8);
  PutU32(out, static_cast<uint32_t>(points.size()));
  for (const Vector2& p : points) {
    PutU32(out, std::bit_cast<uint32_t>(p.x));
    PutU32(out, std::bit_cast<uint32_t>(p.y));
  }
}

bool Polygon2D::Read(const uint8_t* data, size_t size, size_t* used) {
  points.clear();
  if (used) *used = 0;
  if (size < 4) {
    Trace("Polygon2D: no point count in %zu bytes", size);
    return false;
  }
  const int32_t count = static_cast<int32_t>(GetU32(data));
  // The count comes from a file: check it against the bytes that are really there
  // before reserving anything for it.
  if (count < 0 || static_cast<uint64_t>(count) > (size - 4) / 8) {
    Trace("Polygon2D: point count %d does not fit the %zu bytes that follow", count, size - 4);
    return false;
  }
  points.resize(static_cast<size_t>(count));
  const uint8_t* p = data + 4;
  for (Vector2& v : points) {
    v.x = std::bit_cast<float>(GetU32(p));
    v.y = std::bit_cast<float>(GetU32(p + 4));
    p += 8;
  }
  if (used) *used = 4 + static_cast<size_t>(count) * 8;
  return true;
}

bool Polygon2D::Save(File& file) const {
  std::vector<uint8_t> bytes;
  Write(bytes);
  return file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool Polygon2D::Load(File& file) {
  points.clear();
  uint8_t head[4];
  if (!file.Read(head, 4)) {
    Trace("Polygon2D: no point count in '%s'", file.GetName().c_str());
    return false;
  }
  const int32_t count = static_cast<int32_t>(GetU32(head));
  if (count < 0 || static_cast<int64_t>(count) * 8 > file.GetRemaining()) {
    Trace("Polygon2D: point count %d does not fit the rest of '%s'", count, file.GetName().c_str());
    return false;
  }
  std::vector<uint8_t> bytes(4 + static_cast<size_t>(count) * 8);
  std::copy(head, head + 4, bytes.begin());
  if (count > 0 && !file.Read(bytes.data() + 4, count * 8)) {
    Trace("Polygon2D: points cut short in '%s'", file.GetName().c_str());
    return false;
  }
  return Read(bytes.data(), bytes.size());
}

float RayTriangleIntersect(const Ray& ray, const Triangle& tri) {
  const Vector3 e1 = tri.b - tri.a;
  const Vector3 e2 = tri.c - tri.a;
  const Vector3 pv = ray.direction.Cross(e2);
  const float det = e1.Dot(pv);
  if (det > -1e-10f && det < 1e-10f) return -1.0f;
  const Vector3 tv = ray.origin - tri.a;
  const float u = tv.Dot(pv) / det;
  if (u < 0.0f || u > 1.0f) return -1.0f;
  const Vector3 qv = tv.Cross(e1);
  const float v = ray.direction.Dot(qv) / det;
  if (v < 0.0f || u + v > 1.0f) return -1.0f;
  return e2.Dot(qv) / det;
}

bool RayCircleIntersect2D(Vector2& out, const Ray2D& ray, const Vector2& c, float radius) {
  const Vector2& o = ray.origin;
  const Vector2& d = ray.direction;
  const float a = d.Dot(d);
  // A zero direction is no ray: the formulas below would divide 0 by 0 and report a
  // NaN point as a hit.
  if (!(a > 0.0f)) return false;
  const float b = 2.0f * d.Dot(o - c);
  const float k = c.Dot(c) + o.Dot(o) - 2.0f * o.Dot(c) - radius * radius;
  const float disc = b * b - 4.0f * a * k;
  if (disc <= 1e-10f) {
    if (disc < -1e-10f) return false;
    const float t = -b / (2.0f * a);
    out = o + d * t;
    return true;
  }
  const float s = std::sqrt(disc);
  const float t1 = -b - s;
  const float t2 = s - b;
  if (t1 < t2 && t1 > 0.0f) {
    out = o + d * (t1 / (2.0f * a));
  } else if (t2 <= 0.0f) {
    return false;
  } else {
    out = o + d * (t2 / (2.0f * a));
  }
  return true;
}

}  // namespace base
