#include "graphics/mesh_ray_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "graphics/mesh.h"

namespace base {

namespace {

constexpr uint32_t kLeafSize = 4;
// Beyond this the triangle test's products come near the float range and its
// rounding is no longer bounded by the widening below: such triangles and rays
// are tested the plain way.
constexpr double kLargest = 1e7;
// A fan corner flatter than this (the sine of its angle) rounds without useful
// bound for some rays; the few such triangles are tested by every ray.
constexpr double kFlattest = 1e-3;
// The roundings the float triangle test can stack up, with room to spare: a
// first-order bound of its edge and distance errors is about 40 units of float
// precision times the coordinates' size over the normal factor below.
constexpr double kRoundings = 256.0;
constexpr double kFloatPrecision = std::numeric_limits<float>::epsilon();
// Below this normal factor a node's widening would cover everything anyway.
constexpr double kGripFloor = 1e-6;
// Slack on the stored normal bounds for their rounding to float.
constexpr float kNormalSlack = 1e-6f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double MaxAbs(const Vector3& v) {
  return std::max({std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
}

}  // namespace

cl_MeshRayIndex::cl_MeshRayIndex(const cl_Mesh& mesh)
    : m_faceCount(mesh.faces.size()),
      m_vertexCount(mesh.vertices.size()),
      m_faceData(mesh.faces.data()),
      m_vertexData(mesh.vertices.data()) {
  std::vector<Vector3> centres, normals;
  std::vector<float> sines;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const cl_Mesh::Face* face = mesh.faces[f];
    const int32_t c = face->vertices.Count();
    for (int32_t i = 2; i < c; ++i) {
      const Tri t{face->vertices[0]->position, face->vertices[i - 1]->position, face->vertices[i]->position,
                  static_cast<uint32_t>(f), static_cast<uint32_t>(i - 2)};
      // The unit normal and the sine of the angle at the fan corner: a ray's
      // direction times the normal, times the sine, is what the triangle test
      // divides by, relative to the edges' lengths.
      const double e1[3] = {double(t.b.x) - t.a.x, double(t.b.y) - t.a.y, double(t.b.z) - t.a.z};
      const double e2[3] = {double(t.c.x) - t.a.x, double(t.c.y) - t.a.y, double(t.c.z) - t.a.z};
      double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      const double lengths = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]) *
                             std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
      const bool usable = Finite(t.a) && Finite(t.b) && Finite(t.c) &&
                          std::max({MaxAbs(t.a), MaxAbs(t.b), MaxAbs(t.c)}) <= kLargest && lengths > 0.0;
      double sine = 0.0;
      if (usable) {
        const double area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        sine = area / lengths;
        if (area > 0.0)
          for (double& k : n) k /= area;
      }
      if (!(sine >= kFlattest)) {
        m_loose.push_back(t);
        continue;
      }
      // One sign for both windings, so a floor's normals share a box.
      if (n[1] < 0.0 || (n[1] == 0.0 && (n[0] < 0.0 || (n[0] == 0.0 && n[2] < 0.0))))
        for (double& k : n) k = -k;
      m_tris.push_back(t);
      centres.push_back((t.a + t.b + t.c) / 3.0f);
      normals.emplace_back(float(n[0]), float(n[1]), float(n[2]));
      sines.push_back(float(sine));
      m_maxAbs = std::max({m_maxAbs, MaxAbs(t.a), MaxAbs(t.b), MaxAbs(t.c)});
    }
  }
  if (m_tris.empty()) return;
  std::vector<uint32_t> order(m_tris.size());
  std::iota(order.begin(), order.end(), 0u);
  m_nodes.reserve(2 * m_tris.size() / kLeafSize + 2);
  m_nodes.emplace_back();
  Build(0, order, centres, normals, sines, 0, static_cast<uint32_t>(order.size()));
  std::vector<Tri> sorted;
  sorted.reserve(m_tris.size());
  for (uint32_t k : order) sorted.push_back(m_tris[k]);
  m_tris.swap(sorted);
}

void cl_MeshRayIndex::Build(uint32_t at, std::vector<uint32_t>& order, const std::vector<Vector3>& centres,
                            const std::vector<Vector3>& normals, const std::vector<float>& sines, uint32_t begin,
                            uint32_t end) {
  Node node;
  float clo[3], chi[3];
  for (int a = 0; a < 3; ++a) {
    node.lo[a] = node.nlo[a] = clo[a] = std::numeric_limits<float>::max();
    node.hi[a] = node.nhi[a] = chi[a] = -std::numeric_limits<float>::max();
  }
  for (uint32_t k = begin; k < end; ++k) {
    const Tri& t = m_tris[order[k]];
    for (const Vector3* p : {&t.a, &t.b, &t.c}) {
      const float v[3] = {p->x, p->y, p->z};
      for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::min(node.lo[a], v[a]);
        node.hi[a] = std::max(node.hi[a], v[a]);
      }
    }
    node.sine = std::min(node.sine, sines[order[k]] * (1.0f - kNormalSlack));
    const Vector3& n = normals[order[k]];
    const Vector3& c = centres[order[k]];
    const float nv[3] = {n.x, n.y, n.z}, cv[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; ++a) {
      node.nlo[a] = std::min(node.nlo[a], nv[a] - kNormalSlack);
      node.nhi[a] = std::max(node.nhi[a], nv[a] + kNormalSlack);
      clo[a] = std::min(clo[a], cv[a]);
      chi[a] = std::max(chi[a], cv[a]);
    }
  }
  if (end - begin <= kLeafSize) {
    node.first = begin;
    node.count = end - begin;
    m_nodes[at] = node;
    return;
  }
  // Split at the median centre along the widest spread of centres.
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (chi[a] - clo[a] > chi[axis] - clo[axis]) axis = a;
  const uint32_t mid = begin + (end - begin) / 2;
  auto key = [&](uint32_t k) {
    const Vector3& c = centres[k];
    return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
  };
  std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                   [&](uint32_t x, uint32_t y) { return key(x) < key(y) || (key(x) == key(y) && x < y); });
  const uint32_t children = static_cast<uint32_t>(m_nodes.size());
  m_nodes.emplace_back();
  m_nodes.emplace_back();
  node.first = children;
  node.count = 0;
  m_nodes[at] = node;
  Build(children, order, centres, normals, sines, begin, mid);
  Build(children + 1, order, centres, normals, sines, mid, end);
}

bool cl_MeshRayIndex::Matches(const cl_Mesh& mesh) const {
  return mesh.faces.size() == m_faceCount && mesh.vertices.size() == m_vertexCount &&
         mesh.faces.data() == m_faceData && mesh.vertices.data() == m_vertexData;
}

void cl_MeshRayIndex::Intersect(const Ray& ray, float& distance, uint32_t& face) const {
  distance = -1.0f;
  face = NO_FACE;
  // The same test and the same order of preference as the loop over every face:
  // the smallest distance, then the earliest face, then its earliest triangle.
  uint32_t fan = 0;
  auto test = [&](const Tri& t) {
    const float h = RayTriangleIntersect(ray, Triangle{t.a, t.b, t.c});
    if (!(h >= 0.0f)) return;
    if (face == NO_FACE || h < distance ||
        (h == distance && (t.face < face || (t.face == face && t.fan < fan)))) {
      distance = h;
      face = t.face;
      fan = t.fan;
    }
  };
  for (const Tri& t : m_loose) test(t);
  if (m_nodes.empty()) return;
  const Vector3& o = ray.origin;
  const Vector3& d = ray.direction;
  const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  if (!Finite(o) || !Finite(d) || MaxAbs(o) > kLargest || MaxAbs(d) > kLargest || !(length > 0.0)) {
    for (const Tri& t : m_tris) test(t);
    return;
  }

  const double unit[3] = {d.x / length, d.y / length, d.z / length};
  const double origin[3] = {o.x, o.y, o.z};
  double inverse[3];
  for (int a = 0; a < 3; ++a) inverse[a] = unit[a] != 0.0 ? 1.0 / unit[a] : 0.0;
  // How far the triangle test can round past a triangle, before the division by
  // the node's normal factor: it grows with the coordinates involved.
  const double reach = kRoundings * kFloatPrecision * std::sqrt(3.0) * (MaxAbs(o) + 2.0 * m_maxAbs);

  // Whether the ray passes near enough to the node's triangles for the test to
  // accept one, and the least distance along the unit direction it could report.
  auto near = [&](const Node& n, double& nearest) {
    nearest = -std::numeric_limits<double>::infinity();
    double lo = 0.0, hi = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double p = unit[a] * n.nlo[a], q = unit[a] * n.nhi[a];
      lo += std::min(p, q);
      hi += std::max(p, q);
    }
    const double grip = (lo > 0.0 ? lo : hi < 0.0 ? -hi : 0.0) * n.sine;
    if (grip < kGripFloor) return true;  // grazing some triangle: the box rules nothing out
    const double pad = reach / grip;
    // A crossing just behind the origin may round to one just in front of it.
    double enter = -pad, leave = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
      const double lower = n.lo[a] - pad, upper = n.hi[a] + pad;
      if (unit[a] == 0.0) {
        if (origin[a] < lower || origin[a] > upper) return false;
        continue;
      }
      double t1 = (lower - origin[a]) * inverse[a], t2 = (upper - origin[a]) * inverse[a];
      if (t1 > t2) std::swap(t1, t2);
      enter = std::max(enter, t1);
      leave = std::min(leave, t2);
      if (enter > leave) return false;
    }
    nearest = enter - pad;  // the distance may round short by as much as the box is widened
    return true;
  };

  // Nearer children first; a node whose least distance lies beyond the best hit
  // so far cannot hold a hit the test would prefer, not even a tie.
  struct Pending {
    uint32_t node;
    double nearest;
  };
  Pending stack[64];  // a path from the root: the tree is about log2 of the triangles deep
  int top = 0;
  double nearest = 0.0;
  if (near(m_nodes[0], nearest)) stack[top++] = {0, nearest};
  while (top > 0) {
    const Pending pending = stack[--top];
    if (face != NO_FACE && pending.nearest > double(distance) * length) continue;
    const Node& n = m_nodes[pending.node];
    if (n.count > 0) {
      for (uint32_t k = n.first; k < n.first + n.count; ++k) test(m_tris[k]);
      continue;
    }
    double nearA = 0.0, nearB = 0.0;
    const bool a = near(m_nodes[n.first], nearA), b = near(m_nodes[n.first + 1], nearB);
    if (a && b && nearA <= nearB) {
      stack[top++] = {n.first + 1, nearB};
      stack[top++] = {n.first, nearA};
    } else {
      if (a) stack[top++] = {n.first, nearA};
      if (b) stack[top++] = {n.first + 1, nearB};
    }
  }
}

}  // namespace base
