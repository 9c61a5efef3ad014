// A bounding-volume hierarchy over a mesh's triangles for ray queries. A ray tests
// only the triangles whose boxes it passes near, and still gets the face and distance
// that testing every face in list order gives: the boxes are widened by what the
// float triangle test can round past, so no triangle that test would accept is left
// out, and ties go to the earlier face as in the list.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/vector.h"

namespace base {

class cl_Mesh;

class cl_MeshRayIndex {
 public:
  static constexpr uint32_t NO_FACE = 0xFFFFFFFFu;

  explicit cl_MeshRayIndex(const cl_Mesh& mesh);

  // Whether the mesh still has the face and vertex lists the index was built over.
  // Edits inside them are reported by cl_Mesh::GeometryChanged.
  bool Matches(const cl_Mesh& mesh) const;

  // The nearest hit: its distance in units of the ray's direction and the face's
  // place in the mesh's list (NO_FACE and -1 for none). Rays the widening cannot
  // vouch for (not finite, zero or huge) test every triangle.
  void Intersect(const Ray& ray, float& distance, uint32_t& face) const;

 private:
  struct Tri {
    Vector3 a, b, c;
    uint32_t face;  // place in the mesh's face list
    uint32_t fan;   // which triangle of the face's fan
  };
  // Children of an inner node sit at first and first + 1; a leaf holds count
  // triangles from first. Besides the box, a node bounds its triangles' unit
  // normals and the sine of their fan corners' angles, which together say how
  // far the triangle test can round past them for a given ray direction.
  struct Node {
    float lo[3], hi[3];
    float nlo[3], nhi[3];
    float sine = 1.0f;  // the least
    uint32_t first = 0;
    uint32_t count = 0;
  };

  // Fills node `at` with the triangles order[begin, end) and its subtree below.
  void Build(uint32_t at, std::vector<uint32_t>& order, const std::vector<Vector3>& centres,
             const std::vector<Vector3>& normals, const std::vector<float>& sines, uint32_t begin, uint32_t end);

  std::vector<Node> m_nodes;
  std::vector<Tri> m_tris;   // in leaf order
  std::vector<Tri> m_loose;  // tested by every ray: huge, not finite or nearly flat
  double m_maxAbs = 0.0;     // the largest coordinate in the hierarchy
  size_t m_faceCount = 0, m_vertexCount = 0;
  const void* m_faceData = nullptr;
  const void* m_vertexData = nullptr;
};

}  // namespace base
