// Walks on a walk mesh of about 20,000 triangles with holes: a walk start of the
// demo's "male" (WalkToPointFacing with the path search, the curve and its sampling,
// sidestep and walk/run planning) against Detour's nearest-polygon, path and
// straight-path queries for the same 1,000 seeded start and end points, interleaved
// in one run; and a frame of 30 characters walking over it, per character.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/walk_mesh_scene.h"
#include "foundation/system.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/movement_ctrl.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

namespace {

namespace fs = std::filesystem;
using walkbench::Scene;

constexpr int kWalkers = 30;
constexpr float kFrame = 1.0f / 30.0f;

// The demo's actors in a scratch folder (importing writes the data file beside them),
// loaded once per program.
cl_Actor* Male() {
  static base::cl_System system;
  static std::unique_ptr<cl_ActorManager> actors;
  if (actors) return actors->FindActor("male");
  const fs::path root = fs::temp_directory_path() / ("quarvel_bench_walking_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data");
  fs::copy(fs::path(QUARVEL_SOURCE_DIR) / "data/characters", root / "characters",
           fs::copy_options::recursive);
  const fs::path old = fs::current_path();
  fs::current_path(root);
  gfx::RegisterPictureLoaders();
  base::RegisterMeshImporters();
  actors = std::make_unique<cl_ActorManager>();
  actors->LoadCharacterList("characters/characters.xml");
  cl_Actor* male = actors->FindActor("male");
  if (male) male->Load();
  fs::current_path(old);
  fs::remove_all(root);
  if (!male || !male->GetSkeleton()) {
    std::fprintf(stderr, "walking: the demo's \"male\" did not load\n");
    std::exit(1);
  }
  return male;
}

// A walker on the benchmark's floor: its own walk mesh made of the floor's triangles,
// its feet kept on them.
std::unique_ptr<cl_Character> Walker(Scene& s) {
  auto c = std::make_unique<cl_Character>();
  c->label = "walker";
  c->Setup(Male(), &s.mesh);
  return c;
}

void Place(cl_Character& c, const Vector3& at) {
  base::cl_Locator l;
  l.position = at;
  c.SetPosition(l, 0, Vector3());
}

void BM_WalkStart(benchmark::State& state) {
  Scene& s = *walkbench::Setup();
  std::unique_ptr<cl_Character> hero = Walker(s);
  cl_MovementCtrl& ctrl = *hero->GetMovementCtrl();
  size_t i = 0;
  double ours = 0, theirs = 0;
  int64_t points = 0, corners = 0, planned = 0;
  for (auto _ : state) {
    const auto& [a, b] = s.pairs[i++ % s.pairs.size()];
    Place(*hero, a);  // stands, with nothing held
    const Vector3 endDirection(0, 0, 1);
    auto t0 = std::chrono::steady_clock::now();
    ctrl.WalkToPointFacing(b, endDirection, nullptr, true, false);
    auto t1 = std::chrono::steady_clock::now();
    const walkbench::DetourResult d = walkbench::DetourPath(s, a, b);
    benchmark::DoNotOptimize(d);
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    points += static_cast<int64_t>(ctrl.GetPath().points.size());
    planned += ctrl.GetPath().points.empty() ? 0 : 1;
    corners += d.corners;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["x_of_detour"] = theirs > 0 ? ours / theirs : 0.0;
  state.counters["starts_per_s"] = benchmark::Counter(n / ours);
  state.counters["detour_queries_per_s"] = benchmark::Counter(n / theirs);
  state.counters["way_points"] = static_cast<double>(points) / n;
  state.counters["detour_corners"] = static_cast<double>(corners) / n;
  state.counters["planned"] = static_cast<double>(planned) / n;
}
BENCHMARK(BM_WalkStart)->Iterations(2000);

// One frame of 30 characters walking between the seeded points (each starts its next
// walk when it stands); the time per character and frame.
void BM_WalkingFrame(benchmark::State& state) {
  Scene& s = *walkbench::Setup();
  std::vector<std::unique_ptr<cl_Character>> walkers;
  size_t next = 0;
  auto walkOn = [&](cl_Character& c) {
    const Vector3& target = s.pairs[next++ % s.pairs.size()].second;
    c.GetMovementCtrl()->WalkToPoint(target, nullptr, true, false);
  };
  for (int i = 0; i < kWalkers; ++i) {
    walkers.push_back(Walker(s));
    Place(*walkers.back(), s.pairs[next++ % s.pairs.size()].first);
    walkOn(*walkers.back());
  }
  base::Pose pose;
  int64_t starts = 0;
  for (auto _ : state) {
    for (auto& c : walkers) {
      c->Update(kFrame);
      c->ComputePose(pose);
      cl_MovementCtrl& ctrl = *c->GetMovementCtrl();
      if (ctrl.GetMotionState() == MotionState::Standing && ctrl.GetPath().points.empty()) {
        walkOn(*c);
        ++starts;
      }
    }
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["per_character"] =
      benchmark::Counter(frames * kWalkers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["walk_starts_per_frame"] = static_cast<double>(starts) / frames;
}
BENCHMARK(BM_WalkingFrame)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace
