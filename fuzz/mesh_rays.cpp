// Reads arbitrary bytes as a mesh and rays: every ray meets the face, at the point,
// that the loop over every face finds, bit for bit, before and after a vertex moves.
// Coordinates come from a small grid (where edges line up and rays graze them) or as
// raw floats (huge, tiny, not finite).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/mesh.h"
#include "graphics/tests/ray_reference.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  bool Left() const { return at < size; }
  uint8_t U8() { return at < size ? data[at++] : 0; }
  float Coordinate() {
    const uint8_t kind = U8();
    if (kind & 0x80) {
      float raw = 0.0f;
      for (size_t k = 0; k < sizeof raw; ++k) reinterpret_cast<uint8_t*>(&raw)[k] = U8();
      return raw;
    }
    // A grid of 0.5 units with the odd step of a thousandth.
    return float(int8_t(U8())) * 0.5f + float(kind & 0x0F) * 0.001f;
  }
  base::Vector3 Point() {
    const float x = Coordinate(), y = Coordinate(), z = Coordinate();
    return {x, y, z};
  }
};

void Check(const base::cl_Mesh& mesh, const base::Ray& ray) {
  base::Vector3 ours, theirs;
  if (mesh.RayIntersect(ray, ours) != meshtest::RayIntersectEveryFace(mesh, ray, theirs)) std::abort();
  if (std::memcmp(&ours, &theirs, sizeof ours) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  base::cl_Mesh mesh;
  const int vertices = 1 + in.U8() % 48;
  for (int i = 0; i < vertices; ++i) {
    const base::Vector3 p = in.Point();
    mesh.AddVertex(p.x, p.y, p.z, 0, 1, 0, 0, 0);
  }
  const int faces = in.U8() % 64;
  for (int i = 0; i < faces && in.Left(); ++i) {
    base::cl_Mesh::Face* f = mesh.AddPolygon();
    const int corners = in.U8() % 6;
    for (int k = 0; k < corners; ++k) f->vertices.Append(mesh.vertices[in.U8() % mesh.vertices.size()]);
  }
  std::vector<base::Ray> rays;
  while (in.Left() && rays.size() < 32) {
    const base::Vector3 origin = in.Point();
    rays.push_back({origin, in.Point()});
  }
  for (const base::Ray& ray : rays) Check(mesh, ray);
  if (rays.empty()) return 0;
  // A vertex moved in place, as an editor would, then reported.
  mesh.vertices[0]->position = rays[0].origin + rays[0].direction;
  mesh.GeometryChanged();
  for (const base::Ray& ray : rays) Check(mesh, ray);
  return 0;
}
