#pragma once
// Generated walk-area meshes for the walk-mesh tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "graphics/mesh.h"

namespace navtest {

struct GridLayout {
  int cols = 3;
  int rows = 3;
  float size = 10.0f;
  float originX = 0.0f;
  float originZ = 0.0f;
  std::function<bool(int, int)> hole = [](int, int) { return false; };
  std::function<uint32_t(int, int)> zone = [](int, int) { return 0u; };
  // Moves inner grid points by up to this share of a cell, and heights by up to
  // this many units (seeded).
  float jitter = 0.0f;
  float heightJitter = 0.0f;
  uint32_t seed = 1;
};

// cols x rows squares, each split into two triangles along its diagonal, wound
// counter-clockwise seen from above. Cells with hole() get no faces.
inline std::unique_ptr<base::cl_Mesh> MakeGrid(const GridLayout& g) {
  auto mesh = std::make_unique<base::cl_Mesh>();
  std::mt19937 rng(g.seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<base::cl_Mesh::Vertex*> v;
  for (int r = 0; r <= g.rows; ++r)
    for (int c = 0; c <= g.cols; ++c) {
      float x = g.originX + static_cast<float>(c) * g.size;
      float z = g.originZ + static_cast<float>(r) * g.size;
      float y = 0.0f;
      if (c > 0 && r > 0 && c < g.cols && r < g.rows) {
        x += unit(rng) * g.jitter * g.size;
        z += unit(rng) * g.jitter * g.size;
      }
      y = unit(rng) * g.heightJitter;
      v.push_back(mesh->AddVertex(x, y, z, 0, 1, 0, 0, 0));
    }
  auto at = [&](int c, int r) { return v[static_cast<size_t>(r * (g.cols + 1) + c)]; };
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      if (g.hole(c, r)) continue;
      const uint32_t zone = g.zone(c, r);
      mesh->AddFace(at(c, r), at(c, r + 1), at(c + 1, r + 1))->zone = zone;
      mesh->AddFace(at(c, r), at(c + 1, r + 1), at(c + 1, r))->zone = zone;
    }
  return mesh;
}

}  // namespace navtest
