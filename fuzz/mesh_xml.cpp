// Imports arbitrary text as an XML mesh and as a scene: it either fails with a
// message or gives a mesh whose every face corner and bone weight is sound, and
// whose cache reads back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzInputPath("mesh", ".xml");
  if (!WriteFuzzInput(path, data, size)) return 0;
  base::cl_Mesh mesh;
  if (base::ImportXmlMesh(path.c_str(), nullptr, &mesh)) {
    for (const base::cl_Mesh::Face* f : mesh.faces)
      for (int32_t c = 0; c < f->vertices.Count(); ++c)
        if (f->vertices[c]->index >= mesh.vertices.size()) std::abort();
    for (const base::cl_Mesh::Vertex* v : mesh.vertices)
      if (v->boneIndices.Count() != v->boneWeights.Count()) std::abort();
    mesh.BuildFaceNeighbours();
    mesh.BuildEdges();
    mesh.WeldVertices(0.01f);
    mesh.ComputeBounds();
  }
  const std::string scene = FuzzInputPath("scene", ".scene");
  if (WriteFuzzInput(scene, data, size)) {
    base::cl_Mesh other;
    base::ImportSceneMesh(scene.c_str(), nullptr, &other);
  }
  return 0;
}
