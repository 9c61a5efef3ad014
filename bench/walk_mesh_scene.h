// The walk-mesh benchmarks' floor: a walk mesh of about 20,000 triangles with holes,
// 4,000 x 2,000 units, the same triangles as a Detour navmesh, and 1,000 seeded start
// and end points that both find a path between. Made once per program.
#pragma once

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "game/nav_mesh.h"
#include "graphics/mesh.h"

namespace walkbench {

// Builds one floor twice, as a cl_NavMesh and as a Detour navmesh, and picks the query points both
// are timed on. Setup lays out a grid, leaves out the cells IsHole names and gives the same
// triangles to nav.Build and BuildDetour. It then draws random pairs and keeps those for which
// FindPath and DetourPath both succeed. The Scene lives in a static of Setup and DetourPath fills
// static buffers, so calls must not overlap.
constexpr int kCols = 100, kRows = 100;
constexpr float kCellX = 40.0f, kCellZ = 20.0f;
constexpr int kQueries = 1000;

inline bool IsHole(int c, int r) {
  // Blocks of furniture and walls with gaps, spread over the floor.
  if (c % 20 >= 8 && c % 20 < 12 && r % 25 >= 5 && r % 25 < 15) return true;
  // The wall spares rows 30 to 39, but there a block closes column 50 (30 % 25 is 5, 39 % 25 is
  // 14). Its one opening is rows 70 to 79, so each path between the left and right halves goes
  // through it.
  if (c == 50 && r % 40 < 30) return true;
  return false;
}

struct Scene {
  base::cl_Mesh mesh;
  cl_NavMesh nav;
  std::vector<float> verts;  // x, y, z per grid point
  std::vector<std::array<int, 3>> tris;
  dtNavMesh* detour = nullptr;
  dtNavMeshQuery* query = nullptr;
  std::vector<std::pair<Vector3, Vector3>> pairs;

  // The query points into the navmesh, so it is freed first. Both calls accept null, which covers
  // a BuildDetour that stopped early.
  ~Scene() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(detour);
  }
};

inline bool BuildDetour(Scene& s) {
  // Vertices on Detour's grid: cell size 1, height 0.5; every point lies on it.
  std::vector<unsigned short> qverts;
  for (size_t i = 0; i < s.verts.size(); i += 3) {
    // The cast cuts fractions, so grid points must be whole numbers that fit 16 bits; the largest
    // here is 4,000.
    qverts.push_back(static_cast<unsigned short>(s.verts[i]));
    qverts.push_back(0);
    qverts.push_back(static_cast<unsigned short>(s.verts[i + 2]));
  }
  const int nvp = 3;
  std::map<std::pair<int, int>, int> edgeOwner;  // by an edge's ends in walking order
  for (size_t t = 0; t < s.tris.size(); ++t)
    for (int k = 0; k < 3; ++k) edgeOwner[{s.tris[t][k], s.tris[t][(k + 1) % 3]}] = static_cast<int>(t);
  // Six entries per triangle: three corners, then the neighbour across each edge. An edge left at
  // 0xffff is a border. Neighbour numbers must stay below 0x8000, the bit Detour reads as a border
  // or portal mark; the floor has 18,300 triangles.
  std::vector<unsigned short> polys(s.tris.size() * 2 * nvp, 0xffff);
  for (size_t t = 0; t < s.tris.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = s.tris[t][static_cast<size_t>(k)], b = s.tris[t][static_cast<size_t>((k + 1) % 3)];
      polys[t * 2 * nvp + static_cast<size_t>(k)] = static_cast<unsigned short>(a);
      auto it = edgeOwner.find({b, a});  // the neighbour walks the edge the other way
      if (it != edgeOwner.end())
        polys[t * 2 * nvp + nvp + static_cast<size_t>(k)] = static_cast<unsigned short>(it->second);
    }
  // The default dtQueryFilter passes only polygons with a flag set, so 0 here would hide the whole
  // floor from the queries.
  std::vector<unsigned short> flags(s.tris.size(), 1);
  std::vector<unsigned char> areas(s.tris.size(), 0);
  dtNavMeshCreateParams p = {};
  p.verts = qverts.data();
  p.vertCount = static_cast<int>(qverts.size() / 3);
  p.polys = polys.data();
  p.polyFlags = flags.data();
  p.polyAreas = areas.data();
  p.polyCount = static_cast<int>(s.tris.size());
  p.nvp = nvp;
  p.walkableHeight = 2.0f;
  p.walkableRadius = 0.5f;
  p.walkableClimb = 1.0f;
  p.bmin[0] = 0;
  // Heights count up from bmin, so Detour's floor lies at -1, one unit under the query points. The
  // search box in DetourPath reaches 4 units up and down and still finds it.
  p.bmin[1] = -1;
  p.bmin[2] = 0;
  p.bmax[0] = kCols * kCellX;
  p.bmax[1] = 1;
  p.bmax[2] = kRows * kCellZ;
  p.cs = 1.0f;
  p.ch = 0.5f;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size)) return false;
  s.detour = dtAllocNavMesh();
  // With DT_TILE_FREE_DATA the navmesh owns data and frees it with itself.
  if (dtStatusFailed(s.detour->init(data, size, DT_TILE_FREE_DATA))) return false;
  s.query = dtAllocNavMeshQuery();
  return !dtStatusFailed(s.query->init(s.detour, 65535));
}

struct DetourResult {
  bool ok;
  int corners;
};

inline DetourResult DetourPath(Scene& s, const Vector3& a, const Vector3& b) {
  static const float ext[3] = {2.0f, 4.0f, 2.0f};
  dtQueryFilter filter;
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  dtPolyRef ra = 0, rb = 0;
  float na[3], nb[3];
  s.query->findNearestPoly(pa, ext, &filter, &ra, na);
  s.query->findNearestPoly(pb, ext, &filter, &rb, nb);
  if (!ra || !rb) return {false, 0};
  static dtPolyRef path[4096];
  int count = 0;
  if (dtStatusFailed(s.query->findPath(ra, rb, na, nb, &filter, path, &count, 4096)) || count == 0)
    return {false, 0};
  static float straight[3 * 512];
  static unsigned char flags[512];
  static dtPolyRef refs[512];
  int corners = 0;
  s.query->findStraightPath(na, nb, path, count, straight, flags, refs, &corners, 512);
  // findPath also succeeds with a partial path that ends at the polygon nearest the goal, so only
  // a path whose last polygon is rb counts.
  return {path[count - 1] == rb, corners};
}

inline Scene* Setup() {
  static std::unique_ptr<Scene> scene;
  if (scene) return scene.get();
  scene = std::make_unique<Scene>();
  Scene& s = *scene;
  std::vector<base::cl_Mesh::Vertex*> v;
  for (int r = 0; r <= kRows; ++r)
    for (int c = 0; c <= kCols; ++c) {
      const float x = c * kCellX, z = r * kCellZ;
      s.verts.insert(s.verts.end(), {x, 0.0f, z});
      v.push_back(s.mesh.AddVertex(x, 0, z, 0, 1, 0, 0, 0));
    }
  auto at = [](int c, int r) { return r * (kCols + 1) + c; };
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (IsHole(c, r)) continue;
      // Both triangles wind the same way, so they walk their shared diagonal in opposite
      // directions, which the neighbour lookup in BuildDetour relies on.
      const std::array<int, 3> t1{at(c, r), at(c, r + 1), at(c + 1, r + 1)};
      const std::array<int, 3> t2{at(c, r), at(c + 1, r + 1), at(c + 1, r)};
      for (const auto& t : {t1, t2}) {
        s.tris.push_back(t);
        s.mesh.AddFace(v[static_cast<size_t>(t[0])], v[static_cast<size_t>(t[1])],
                       v[static_cast<size_t>(t[2])]);
      }
    }
  s.nav.Build(s.mesh, 0);
  if (!BuildDetour(s)) {
    std::fprintf(stderr, "walk_mesh: Detour refused the mesh\n");
    std::exit(1);
  }
  std::mt19937 rng(2025);
  std::uniform_int_distribution<int> col(0, kCols - 1), row(0, kRows - 1);
  // Keeps points at least 4 units in x and 2 in z inside their cell, away from hole edges.
  std::uniform_real_distribution<float> in(0.1f, 0.9f);
  auto point = [&] {
    for (;;) {
      const int c = col(rng), r = row(rng);
      if (!IsHole(c, r)) return Vector3((c + in(rng)) * kCellX, 0, (r + in(rng)) * kCellZ);
    }
  };
  // Both must find a path for every pair; checked here, outside the timing.
  while (static_cast<int>(s.pairs.size()) < kQueries) {
    const Vector3 a = point(), b = point();
    WayPointList out;
    const bool ours = s.nav.FindPath(a, b, out, nullptr);
    const bool theirs = DetourPath(s, a, b).ok;
    // A pair neither can connect is dropped and another drawn; a pair only one connects ends the
    // program, as the timings would not compare equal work.
    if (ours != theirs) {
      std::fprintf(stderr, "walk_mesh: the two disagree on a pair\n");
      std::exit(1);
    }
    if (ours) s.pairs.emplace_back(a, b);
  }
  return &s;
}

}  // namespace walkbench
