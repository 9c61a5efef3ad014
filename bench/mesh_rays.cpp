// Rays against a walk mesh of about 20,000 triangles, 4,000 x 2,000 units, hilly,
// with steps and holes: the ground contact of walking characters (a ray straight down
// from 1,000 units above the feet, as cl_Character::GroundContact casts it) and a
// camera's picks (rays from an eye above the floor through points on it), through
// cl_Mesh::RayIntersect against the loop over every face a programmer writes for the
// job (the tests' yardstick), interleaved in one run: x_of_bruteforce is our time over the loop's. The first
// query builds the mesh's ray index; its time is index_build_ms. Both sides must name
// the same face and point for every ray, checked outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/geometry.h"
#include "graphics/mesh.h"
#include "graphics/tests/ray_reference.h"

namespace {

using base::cl_Mesh;
using base::Ray;
using Clock = std::chrono::steady_clock;

constexpr int kCols = 100, kRows = 100;
constexpr float kCellX = 40.0f, kCellZ = 20.0f;
constexpr int kRays = 1000;

float Height(float x, float z) {
  // Rolling ground with a terrace: a step of 30 units along a line across it.
  return 40.0f * std::sin(x * 0.004f) * std::cos(z * 0.006f) + (x > 2000.0f ? 30.0f : 0.0f);
}

struct Scene {
  cl_Mesh mesh;
  std::vector<Ray> down, picks;
  double buildMs = 0.0;
};

Scene& Get() {
  static Scene* made = [] {
    auto* s = new Scene;
    std::vector<cl_Mesh::Vertex*> v;
    for (int r = 0; r <= kRows; ++r)
      for (int c = 0; c <= kCols; ++c) {
        const float x = float(c) * kCellX, z = float(r) * kCellZ;
        v.push_back(s->mesh.AddVertex(x, Height(x, z), z, 0, 1, 0, 0, 0));
      }
    auto at = [&](int c, int r) { return v[size_t(r * (kCols + 1) + c)]; };
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        if (c % 20 >= 8 && c % 20 < 12 && r % 25 >= 5 && r % 25 < 15) continue;  // furniture
        s->mesh.AddFace(at(c, r), at(c, r + 1), at(c + 1, r + 1));
        s->mesh.AddFace(at(c, r), at(c + 1, r + 1), at(c + 1, r));
      }
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> x(0.0f, kCols * kCellX), z(0.0f, kRows * kCellZ);
    for (int i = 0; i < kRays; ++i) {
      const float px = x(rng), pz = z(rng);
      s->down.push_back(Ray{{px, Height(px, pz) + 1000.0f, pz}, {0, -1, 0}});
      const base::Vector3 eye(px * 0.5f + 1000.0f, 900.0f, -600.0f);
      s->picks.push_back(Ray{eye, (base::Vector3(px, Height(px, pz), pz) - eye).Normalized()});
    }
    base::Vector3 hit;
    const auto start = Clock::now();
    s->mesh.RayIntersect(s->down[0], hit);
    s->buildMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (const std::vector<Ray>* rays : {&s->down, &s->picks})
      for (const Ray& ray : *rays) {
        base::Vector3 ours, theirs;
        if (s->mesh.RayIntersect(ray, ours) != meshtest::RayIntersectEveryFace(s->mesh, ray, theirs) ||
            std::memcmp(&ours, &theirs, sizeof ours) != 0) {
          std::fprintf(stderr, "mesh_rays: the index and the loop disagree on a ray\n");
          std::exit(1);
        }
      }
    return s;
  }();
  return *made;
}

void Run(benchmark::State& state, const std::vector<Ray>& rays) {
  Scene& s = Get();
  double ours = 0, theirs = 0;
  size_t i = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const Ray& ray = rays[i++ % rays.size()];
    base::Vector3 hit;
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(s.mesh.RayIntersect(ray, hit));
    auto t1 = Clock::now();
    hits += meshtest::RayIntersectEveryFace(s.mesh, ray, hit) ? 1 : 0;
    auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["x_of_bruteforce"] = theirs > 0 ? ours / theirs : 0.0;
  state.counters["ours_us"] = ours / n * 1e6;
  state.counters["bruteforce_us"] = theirs / n * 1e6;
  state.counters["hits"] = double(hits) / n;
  state.counters["faces"] = double(s.mesh.faces.size());
  state.counters["index_build_ms"] = s.buildMs;
}

void BM_GroundContactRays(benchmark::State& state) { Run(state, Get().down); }
BENCHMARK(BM_GroundContactRays)->Iterations(2000);

void BM_CameraPickRays(benchmark::State& state) { Run(state, Get().picks); }
BENCHMARK(BM_CameraPickRays)->Iterations(2000);

}  // namespace
