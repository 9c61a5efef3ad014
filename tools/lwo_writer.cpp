// Writes LightWave objects ("LWO2") for test fixtures and demo content: an XML
// mesh converted (points, polygons, one surface per material, texture
// coordinates), or with --sample a small cube on two surfaces.
//
//   lwo_writer <mesh.xml> <out.lwo>
//   lwo_writer --sample <out.lwo>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/trace.h"
#include "graphics/lightwave_writer.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"

namespace {

using base::lwo::Writer;

Writer Sample() {
  Writer w;
  w.Layer(0, "cube");
  std::vector<float> points;
  for (int i = 0; i < 8; ++i) {
    points.push_back((i & 1) ? 0.5f : -0.5f);
    points.push_back((i & 2) ? 1.0f : 0.0f);
    points.push_back((i & 4) ? 0.5f : -0.5f);
  }
  w.Points(points);
  w.Polygons({{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}});
  w.Tags({"Wood", "Paint"});
  w.SurfaceTags({{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
  w.Surface("Wood");
  w.Surface("Paint");
  std::vector<std::pair<uint32_t, std::pair<float, float>>> uv;
  for (uint32_t i = 0; i < 8; ++i) uv.push_back({i, {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f}});
  w.TexCoords("uv", uv);
  return w;
}

bool Convert(const char* in, Writer& w) {
  base::cl_Mesh mesh;
  if (!base::ImportXmlMesh(in, nullptr, &mesh)) return false;
  w.Layer(0);
  // The reader turns points half about y and the XML reader mirrors z, so the
  // point is the mesh position with x negated.
  std::vector<float> points;
  for (const base::cl_Mesh::Vertex* v : mesh.vertices) {
    points.push_back(-v->position.x);
    points.push_back(v->position.y);
    points.push_back(-v->position.z);
  }
  w.Points(points);
  std::vector<std::vector<uint32_t>> polygons;
  std::vector<std::pair<uint32_t, uint32_t>> tags;
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    std::vector<uint32_t> corners;
    for (int32_t c = f->vertices.Count(); c-- > 0;) corners.push_back(f->vertices[c]->index);
    if (f->region)
      tags.push_back({static_cast<uint32_t>(polygons.size()), static_cast<uint32_t>(f->region->index)});
    polygons.push_back(corners);
  }
  w.Polygons(polygons);
  std::vector<std::string> names;
  for (const base::cl_Mesh::Region* r : mesh.regions) names.push_back(r->name.CStr());
  if (!names.empty()) {
    w.Tags(names);
    w.SurfaceTags(tags);
    for (const std::string& n : names) w.Surface(n);
  }
  std::vector<std::pair<uint32_t, std::pair<float, float>>> uv;
  for (const base::cl_Mesh::Vertex* v : mesh.vertices)
    uv.push_back({v->index, {v->texCoord.x, 1.0f - v->texCoord.y}});
  w.TexCoords("uv", uv);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lwo_writer <mesh.xml> <out.lwo> | lwo_writer --sample <out.lwo>\n");
    return 2;
  }
  Writer w;
  if (std::strcmp(argv[1], "--sample") == 0) {
    w = Sample();
  } else if (!Convert(argv[1], w)) {
    std::fprintf(stderr, "lwo_writer: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!w.Save(argv[2])) {
    std::fprintf(stderr, "lwo_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
