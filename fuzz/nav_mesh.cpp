// Reads arbitrary bytes as the body of a mesh cache, builds a walk mesh on what
// was accepted (with a blocked mask from the first bytes) and runs every query,
// the path search and the curves over it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "game/nav_geometry.h"
#include "game/nav_mesh.h"
#include "graphics/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t mask = 0;
  if (size >= 4) {
    std::memcpy(&mask, data, 4);
    data += 4;
    size -= 4;
  }
  const std::string path = FuzzInputPath("nav", ".bme");
  std::vector<uint8_t> bytes = {0, 0, 1, 0, 1};
  bytes.insert(bytes.end(), data, data + size);
  if (!WriteFuzzInput(path, bytes.data(), bytes.size())) return 0;
  base::File in;
  if (in.OpenVersioned(path.c_str(), base::File::READING, base::cl_Mesh::CACHE_VERSION) == 0) return 0;
  base::cl_Mesh mesh;
  const bool ok = mesh.ReadCache(in);
  in.Close();
  if (!ok || mesh.faces.size() > 2000) return 0;

  cl_NavMesh nav;
  nav.Build(mesh, mask);
  // Query points: the mesh's own vertices and a few fixed ones.
  std::vector<Vector3> points = {{0, 0, 0}, {1e30f, 0, -1e30f}, {5, 0, 5}};
  for (size_t i = 0; i < mesh.vertices.size() && i < 8; ++i) points.push_back(mesh.vertices[i]->position);
  const AvoidCircleList circles{{0, 0, 10}, {5, 5, 1e20f}};
  for (size_t i = 0; i < points.size(); ++i) {
    const Vector3& a = points[i];
    const Vector3& b = points[(i * 7 + 3) % points.size()];
    nav.FindNearestNode(a);
    nav.IsInside(a);
    nav.ProjectToBorder(a, b);
    nav.CrossesBorder(a, b);
    WayPointList list;
    if (nav.FindPath(a, b, list, (i & 1) ? &circles : nullptr)) {
      if (list.size() > 5000) continue;
      nav.BuildCurve(list, {1, 0, 0}, {0, 0, 1}, &circles);
      if (list.size() < 5000) cl_NavMesh::SampleCurve(list);
      PathLength(list);
    }
  }
  float n = 0, f = 0;
  SceneDepthRange(mesh, {0, 0, 0}, n, f);
  MeshFirstFaceCentre(mesh);
  return 0;
}
