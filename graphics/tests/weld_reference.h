#pragma once
// The pairwise welding loop, literally: the yardstick that cl_Mesh::WeldVertices
// must match vertex for vertex, and the peer of its benchmark.

#include "graphics/mesh.h"

namespace meshtest {

inline void WeldVerticesPairwise(base::cl_Mesh& mesh, float tolerance) {
  using Vertex = base::cl_Mesh::Vertex;
  mesh.LinkVertexFaces();
  const float t2 = tolerance * tolerance;
  std::vector<Vertex*>& list = mesh.vertices;
  for (size_t i = 0; i < list.size(); ++i) {
    size_t j = i + 1;
    while (j < list.size()) {
      if (!base::WeldMatches(*list[i], *list[j], t2)) {
        ++j;
        continue;
      }
      Vertex* gone = list[j];
      for (int32_t k = 0; k < gone->faces.Count(); ++k) {
        base::cl_Mesh::Face* f = gone->faces[k];
        for (int32_t c = 0; c < f->vertices.Count(); ++c)
          if (f->vertices[c] == gone) f->vertices[c] = list[i];
      }
      delete gone;
      list[j] = list.back();
      list.pop_back();
    }
  }
  for (size_t i = 0; i < list.size(); ++i) list[i]->index = static_cast<uint32_t>(i);
}

}  // namespace meshtest
