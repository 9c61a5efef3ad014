#pragma once
// The ray query as a loop over every face in list order, literally: the yardstick
// that cl_Mesh::RayIntersect must match face for face and bit for bit.

#include "graphics/mesh.h"

namespace meshtest {

inline base::cl_Mesh::Face* RayIntersectEveryFace(const base::cl_Mesh& mesh, const base::Ray& ray,
                                                  base::Vector3& hitPoint) {
  float best = -1.0f;
  base::cl_Mesh::Face* hit = nullptr;
  for (base::cl_Mesh::Face* f : mesh.faces) {
    const int32_t c = f->vertices.Count();
    for (int32_t i = 2; i < c; ++i) {
      const base::Triangle tri{f->vertices[0]->position, f->vertices[i - 1]->position, f->vertices[i]->position};
      const float d = base::RayTriangleIntersect(ray, tri);
      if (d >= 0.0f && (best < 0.0f || d < best)) {
        best = d;
        hit = f;
      }
    }
  }
  hitPoint = ray.origin + ray.direction * best;
  return hit;
}

}  // namespace meshtest
