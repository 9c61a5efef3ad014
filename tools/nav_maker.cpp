// Makes the demo scenes' walk areas with the camera that looks at them. "demo": a
// floor of 24 x 8 cells of 50 units with a table-sized hole and a pillar, its left part
// zone 0 and its right part zone 1. "house": a room floor of 12 x 6 cells, all zone 0.
//
//   nav_maker <folder> [house]   writes nav.scene (mesh node and camera node),
//                                navmesh.xml (the mesh it names) and
//                                nav_zoneinfo.scene (its zones)
#include <cmath>
#include <cstdio>
#include <string>

#include "game/zone_info.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"
#include "tools/scene_cameras.h"

namespace {

int g_cols = 24;
int g_rows = 8;
constexpr float kCell = 50.0f;
float g_left = -600.0f;
constexpr float kNear = 100.0f;
bool g_house = false;

bool IsHole(int c, int r) { return !g_house && ((c >= 6 && c < 9 && r >= 3 && r < 5) || (c == 17 && r == 5)); }

bool WriteMeshXml(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const int count = (g_cols + 1) * (g_rows + 1);
  std::fprintf(f, "<mesh>\n  <sharedgeometry vertexcount=\"%d\">\n    <vertexbuffer positions=\"true\">\n",
               count);
  for (int r = 0; r <= g_rows; ++r)
    for (int c = 0; c <= g_cols; ++c)
      // The importer turns z around; the file holds the exporter's z.
      std::fprintf(f, "      <vertex><position x=\"%g\" y=\"0\" z=\"%g\"/></vertex>\n", g_left + c * kCell,
                   -(kNear + r * kCell));
  std::fprintf(f,
               "    </vertexbuffer>\n  </sharedgeometry>\n  <submeshes>\n    <submesh material=\"Walk\">\n");
  int faces = 0;
  for (int r = 0; r < g_rows; ++r)
    for (int c = 0; c < g_cols; ++c)
      if (!IsHole(c, r)) faces += 2;
  std::fprintf(f, "      <faces count=\"%d\">\n", faces);
  for (int r = 0; r < g_rows; ++r)
    for (int c = 0; c < g_cols; ++c) {
      if (IsHole(c, r)) continue;
      const int a = r * (g_cols + 1) + c, b = a + 1, d = a + g_cols + 1, e = d + 1;
      std::fprintf(f, "        <face v1=\"%d\" v2=\"%d\" v3=\"%d\"/>\n", a, d, e);
      std::fprintf(f, "        <face v1=\"%d\" v2=\"%d\" v3=\"%d\"/>\n", a, e, b);
    }
  std::fprintf(f, "      </faces>\n    </submesh>\n  </submeshes>\n</mesh>\n");
  return std::fclose(f) == 0;
}

bool WriteScene(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // The camera as the exporter writes it: its z and the rotation's x and y turned round.
  const scene_cameras::Camera& cam = g_house ? scene_cameras::kHouse : scene_cameras::kDemo;
  std::fprintf(f,
               "<scene>\n  <nodes>\n    <node name=\"NavMesh\">\n      <position x=\"0\" y=\"0\" z=\"0\"/>\n"
               "      <entity name=\"NavMesh\" meshFile=\"navmesh\"/>\n    </node>\n"
               "    <node name=\"Camera\">\n      <position x=\"%g\" y=\"%g\" z=\"%g\"/>\n"
               "      <rotation qx=\"%.7g\" qy=\"0\" qz=\"0\" qw=\"%.7g\"/>\n      <camera fov=\"%g\"/>\n"
               "    </node>\n  </nodes>\n</scene>\n",
               cam.x, cam.y, -cam.z, -std::sin(cam.pitch / 2), std::cos(cam.pitch / 2), cam.fov);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "house")) {
    std::fprintf(stderr, "usage: nav_maker <folder> [house]\n");
    return 2;
  }
  if (argc == 3) {
    g_house = true;
    g_cols = 12;
    g_rows = 6;
    g_left = -300.0f;
  }
  const std::string folder = argv[1];
  const std::string scene = folder + "/nav.scene";
  if (!WriteMeshXml(folder + "/navmesh.xml") || !WriteScene(scene)) {
    std::fprintf(stderr, "nav_maker: cannot write into %s\n", folder.c_str());
    return 1;
  }
  base::cl_Mesh mesh;
  if (!base::ImportSceneMesh(scene.c_str(), nullptr, &mesh)) {
    std::fprintf(stderr, "nav_maker: %s does not read back\n", scene.c_str());
    return 1;
  }
  for (base::cl_Mesh::Face* face : mesh.faces) {
    face->ComputeCenter();
    face->zone = !g_house && face->center.x >= g_left + 15 * kCell ? 1u : 0u;
  }
  const std::string zones = ZoneInfo::FileNameFor(scene);
  if (!ZoneInfo::Write(mesh, zones.c_str())) return 1;
  std::printf("%s: %zu faces, %zu vertices; zones in %s\n", scene.c_str(), mesh.faces.size(),
              mesh.vertices.size(), zones.c_str());
  return 0;
}
