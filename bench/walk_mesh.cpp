// Path queries on a walk mesh of about 20,000 triangles with holes, 4,000 x 2,000
// units: FindPath against Detour's nearest-polygon, path and straight-path queries
// on a navmesh made of the same triangles, the same 1,000 seeded start and end
// points for both, interleaved in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/walk_mesh_scene.h"

namespace {

using walkbench::DetourPath;
using walkbench::DetourResult;
using walkbench::Scene;
using walkbench::Setup;

void BM_WalkMesh(benchmark::State& state) {
  Scene& s = *Setup();
  size_t i = 0;
  double ours = 0, theirs = 0;
  int64_t points = 0, corners = 0;
  for (auto _ : state) {
    const auto& [a, b] = s.pairs[i++ % s.pairs.size()];
    auto t0 = std::chrono::steady_clock::now();
    WayPointList out;
    benchmark::DoNotOptimize(s.nav.FindPath(a, b, out, nullptr));
    auto t1 = std::chrono::steady_clock::now();
    const DetourResult d = DetourPath(s, a, b);
    benchmark::DoNotOptimize(d);
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    points += static_cast<int64_t>(out.size());
    corners += d.corners;
  }
  state.counters["x_of_detour"] = theirs > 0 ? ours / theirs : 0.0;
  state.counters["queries_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) / ours);
  state.counters["detour_queries_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / theirs);
  state.counters["way_points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
  state.counters["detour_corners"] = static_cast<double>(corners) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WalkMesh)->Iterations(2000);

}  // namespace
