#pragma once
// Meshes made in code for the model tests, and cache records as bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/tests/byte_builder.h"
#include "foundation/variant.h"
#include "graphics/mesh.h"
#include "graphics/model.h"

namespace modeltest {

inline base::Variant Material(std::initializer_list<std::pair<const char*, const char*>> attributes) {
  base::Variant m;
  m.SetElement("Material");
  for (const auto& [name, value] : attributes) m.Attribute(name)->SetString(value);
  return m;
}

// A region with its material.
inline base::cl_Mesh::Region* Region(base::cl_Mesh& mesh, const char* name, const base::Variant& material) {
  base::cl_Mesh::Region* r = mesh.AppendRegion(name);
  r->material = material;
  return r;
}

// A vertex at its own place (so nothing welds), bound to the bones with equal weights.
inline base::cl_Mesh::Vertex* Vertex(base::cl_Mesh& mesh, float x, float y, std::vector<int> bones = {}) {
  base::cl_Mesh::Vertex* v = mesh.AddVertex(x, y, 0, 0, 0, 1, x * 0.01f, y * 0.01f);
  for (int b : bones) v->AddBoneWeight(uint8_t(b), 1.0f / float(bones.size()));
  return v;
}

inline base::cl_Mesh::Face* Face(base::cl_Mesh& mesh, base::cl_Mesh::Region* region,
                                 std::vector<base::cl_Mesh::Vertex*> corners) {
  base::cl_Mesh::Face* f = mesh.AddPolygon();
  for (auto* v : corners) f->vertices.Append(v);
  f->region = region;
  return f;
}

// A triangle of three new vertices, each bound to the given bones.
inline void BoneTriangle(base::cl_Mesh& mesh, base::cl_Mesh::Region* region, std::vector<int> bones,
                         float at) {
  Face(mesh, region,
       {Vertex(mesh, at, 0, bones), Vertex(mesh, at + 0.5f, 0, bones), Vertex(mesh, at, 0.5f, bones)});
}

// Writes the model's record as a complete cache file and returns its bytes.
inline std::vector<uint8_t> CacheBytes(gfx::cl_Model& model, const std::string& path, bool* ok = nullptr) {
  base::File f;
  f.OpenVersioned(path.c_str(), base::File::WRITING, gfx::cl_Model::CACHE_VERSION);
  const bool written = model.WriteCache(f);
  if (ok) *ok = written;
  if (written)
    f.CloseComplete(1);
  else
    f.Close();
  FILE* in = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes;
  if (!in) return bytes;
  int c;
  while ((c = std::fgetc(in)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(in);
  return bytes;
}

using Bytes = testutil::Bytes;

}  // namespace modeltest
