// Meshes and skeletons on their hot paths, each against a plain peer in the
// same process, runs interleaved:
// - welding 50,000 generated vertices with clustered near-duplicates against
//   the hash-grid weld a programmer writes for the job (x_of_hash_grid: our
//   time over the peer's; both welds leave about the same number of vertices,
//   printed beside it);
// - a frame of 100 characters of 60 bones, each sampling two animations,
//   blending them, adding a subset and updating the hierarchy, against the same
//   frame sampled from uncompacted key tracks (a key search per track, every
//   channel interpolated) (x_of_plain_tracks), and the allocations one of our
//   frames makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/allocation_count.h"
#include "foundation/trace.h"
#include "graphics/animation.h"
#include "graphics/mesh.h"
#include "graphics/skeleton.h"

namespace {

using base::cl_Mesh;

// ---- welding ----

// Vertices on a grid with near-duplicates around each point (below and above
// the tolerance), in shuffled order, with triangles over them.
void MakeMesh(cl_Mesh& m, int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-0.004f, 0.004f);
  const int points = count / 3;
  for (int i = 0; i < count; ++i) {
    const int p = static_cast<int>(rng() % static_cast<uint32_t>(points));
    const float x = static_cast<float>(p % 200) * 0.1f, z = static_cast<float>(p / 200) * 0.1f;
    const bool exact = rng() % 2 == 0;
    m.AddVertex(x + (exact ? 0 : jitter(rng)), 0, z + (exact ? 0 : jitter(rng)), 0, 1, 0, 0, 0);
  }
  for (int i = 0; i + 2 < count; i += 3) m.AddFace(m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]);
}

// The peer: the weld a programmer writes with a hash grid of cells as wide as the
// tolerance. Each vertex, in list order, is merged into the first kept vertex that
// matches it in its own or a neighbouring cell, or is kept and chained into its cell;
// then the faces are pointed at the kept vertices and the others deleted.
void WeldHashGrid(cl_Mesh& mesh, float tolerance) {
  using Vertex = cl_Mesh::Vertex;
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<Vertex*>& list = mesh.vertices;
  const size_t n = list.size();
  const float t2 = tolerance * tolerance, inv = 1.0f / tolerance;
  auto cell = [inv](const Vector3& p) {
    return std::array<int32_t, 3>{static_cast<int32_t>(std::floor(p.x * inv)),
                                  static_cast<int32_t>(std::floor(p.y * inv)),
                                  static_cast<int32_t>(std::floor(p.z * inv))};
  };
  auto key = [](int32_t x, int32_t y, int32_t z) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) & 0x1FFFFF) |
           ((static_cast<uint64_t>(static_cast<uint32_t>(y)) & 0x1FFFFF) << 21) |
           ((static_cast<uint64_t>(static_cast<uint32_t>(z)) & 0x1FFFFF) << 42);
  };
  std::unordered_map<uint64_t, uint32_t> head;  // a cell's most recently kept vertex
  head.reserve(n);
  std::vector<uint32_t> next(n, kNone);  // the kept vertex before it in its cell
  std::vector<Vertex*> target(n);
  for (size_t i = 0; i < n; ++i) {
    Vertex* v = list[i];
    v->index = static_cast<uint32_t>(i);
    const std::array<int32_t, 3> c = cell(v->position);
    Vertex* found = nullptr;
    for (int32_t dx = -1; dx <= 1 && !found; ++dx)
      for (int32_t dy = -1; dy <= 1 && !found; ++dy)
        for (int32_t dz = -1; dz <= 1 && !found; ++dz) {
          const auto it = head.find(key(c[0] + dx, c[1] + dy, c[2] + dz));
          if (it == head.end()) continue;
          for (uint32_t k = it->second; k != kNone; k = next[k])
            if (base::WeldMatches(*list[k], *v, t2)) {
              found = list[k];
              break;
            }
        }
    if (found) {
      target[i] = found;
      continue;
    }
    target[i] = v;
    const auto [it, added] = head.try_emplace(key(c[0], c[1], c[2]), static_cast<uint32_t>(i));
    if (!added) {
      next[i] = it->second;
      it->second = static_cast<uint32_t>(i);
    }
  }
  for (cl_Mesh::Face* f : mesh.faces)
    for (int32_t k = 0; k < f->vertices.Count(); ++k) f->vertices[k] = target[f->vertices[k]->index];
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (target[i] != list[i]) {
      delete list[i];
      continue;
    }
    list[kept] = list[i];
    list[kept]->index = static_cast<uint32_t>(kept);
    ++kept;
  }
  list.resize(kept);
}

// The seconds one weld of a fresh mesh takes; `left` receives the vertex count after.
template <class Weld>
double WeldSeconds(Weld weld, size_t& left) {
  cl_Mesh m;
  MakeMesh(m, 50000);
  const auto start = std::chrono::steady_clock::now();
  weld(m);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  left = m.vertices.size();
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_WeldVertices(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    cl_Mesh m;
    MakeMesh(m, 50000);
    state.ResumeTiming();
    m.WeldVertices(0.01f);
    benchmark::DoNotOptimize(m.vertices.size());
  }
  // Rounds of one weld each, the side that goes first alternating; on a shared machine
  // the load changes from round to round, so the ratio is the median of each round's.
  std::vector<double> ours, peer, ratios;
  size_t oursLeft = 0, peerLeft = 0;
  for (int round = 0; round < 15; ++round) {
    double q = round % 2 ? WeldSeconds([](cl_Mesh& m) { WeldHashGrid(m, 0.01f); }, peerLeft) : 0;
    ours.push_back(WeldSeconds([](cl_Mesh& m) { m.WeldVertices(0.01f); }, oursLeft));
    if (round % 2 == 0) q = WeldSeconds([](cl_Mesh& m) { WeldHashGrid(m, 0.01f); }, peerLeft);
    peer.push_back(q);
    ratios.push_back(ours.back() / q);
  }
  state.counters["x_of_hash_grid"] = Median(ratios);
  state.counters["ours_ms"] = Median(ours) * 1000.0;
  state.counters["hash_grid_ms"] = Median(peer) * 1000.0;
  state.counters["vertices_left"] = static_cast<double>(oursLeft);
  state.counters["hash_grid_vertices_left"] = static_cast<double>(peerLeft);
}
BENCHMARK(BM_WeldVertices)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- animation ----

constexpr int kBones = 60;
constexpr int kCharacters = 100;
constexpr int kKeys = 31;

// A chain-and-branches skeleton of 60 bones and two animations of 31 keys:
// every bone turns, a few move, none scales.
struct Scene {
  base::cl_Skeleton skeleton;
  std::vector<base::Animation*> plain;  // the same animations, key tracks kept
  base::BoneSubset* upper = nullptr;

  Scene() {
    for (int b = 0; b < kBones; ++b) {
      base::Bone* bone = new base::Bone();
      bone->parent = b == 0 ? -1 : (b < 20 ? b - 1 : (b % 20));
      bone->localPosition = bone->bindPosition = Vector3(0.1f * static_cast<float>(b % 7), 0.2f, 0);
      skeleton.bones.push_back(bone);
    }
    for (int b = 1; b < kBones; ++b)
      skeleton.bones[static_cast<size_t>(skeleton.bones[b]->parent)]->children.push_back(b);
    skeleton.FinishHierarchy();
    for (int a = 0; a < 2; ++a) {
      base::Animation* compact = MakeAnimation(a);
      compact->Compact();
      skeleton.InsertAnimation(compact);
      plain.push_back(MakeAnimation(a));
    }
    upper = new base::BoneSubset();
    for (int b = 10; b < 40; ++b) {
      upper->boneIndices.push_back(b);
      upper->weights.push_back(1.0f);
    }
    skeleton.subsets[base::String("upper")] = upper;
  }
  ~Scene() {
    for (base::Animation* a : plain) delete a;
  }

  static base::Animation* MakeAnimation(int which) {
    base::Animation* a = new base::Animation();
    a->name = which ? "walk" : "idle";
    a->length = 1.0f;
    for (int b = 0; b < kBones; ++b) {
      base::AnimationTrack* t = new base::AnimationTrack();
      for (int k = 0; k < kKeys; ++k) {
        base::AnimationKey key;
        key.time = static_cast<float>(k) / (kKeys - 1);
        const float phase = key.time * 6.2831853f + static_cast<float>(b + which);
        key.rotation = Quaternion::AxisAngle(Vector3(0, 1, 0), 0.3f * std::sin(phase));
        if (b % 10 == 0) key.translation = Vector3(0, 0.05f * std::cos(phase), 0);
        t->keys.push_back(key);
      }
      a->tracks.push_back(t);
    }
    return a;
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

struct Character {
  base::Pose a, b;
  float time = 0;
};

std::vector<Character>& Characters() {
  static std::vector<Character> list = [] {
    std::vector<Character> c(kCharacters);
    for (int i = 0; i < kCharacters; ++i) {
      base::ResetPose(c[static_cast<size_t>(i)].a, kBones);
      base::ResetPose(c[static_cast<size_t>(i)].b, kBones);
      c[static_cast<size_t>(i)].time = 0.013f * static_cast<float>(i);
    }
    return c;
  }();
  return list;
}

void FrameCompact(float dt) {
  Scene& s = TheScene();
  // Callers keep the animations they play; a look-up by name makes a string.
  static base::Animation* const idle = s.skeleton.FindAnimation("idle");
  static base::Animation* const walk = s.skeleton.FindAnimation("walk");
  for (Character& c : Characters()) {
    c.time += dt;
    base::AnimationSample(c.a, idle, c.time);
    base::AnimationSample(c.b, walk, c.time);
    base::SetPoseWeight(c.a, 1.0f);
    base::SetPoseWeight(c.b, 0.5f);
    base::BlendPosesByWeight(c.a, c.a, c.b);
    base::ApplyPoseToBones(c.a, c.b, s.upper, 0.3f);
    s.skeleton.UpdateHierarchy(c.a);
  }
}

// What sampling costs without the compact form: per track a key search and
// every channel interpolated.
void SampleTracks(base::Pose& pose, const base::Animation& a, float time) {
  const float t = std::fmod(time, a.length);
  for (size_t b = 0; b < a.tracks.size(); ++b) {
    const std::vector<base::AnimationKey>& keys = a.tracks[b]->keys;
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float v, const base::AnimationKey& k) { return v < k.time; });
    const size_t hi =
        std::min<size_t>(std::max<size_t>(static_cast<size_t>(it - keys.begin()), 1), keys.size() - 1);
    const base::AnimationKey& k0 = keys[hi - 1];
    const base::AnimationKey& k1 = keys[hi];
    const float f = (t - k0.time) / (k1.time - k0.time);
    base::BonePose& r = pose[b];
    r.translation = Vector3::Lerp(k0.translation, k1.translation, f);
    r.scale = Vector3::Lerp(k0.scale, k1.scale, f);
    Quaternion::Interpolate(k0.rotation, k1.rotation, f, r.rotation);
  }
}

void FramePlain(float dt) {
  Scene& s = TheScene();
  for (Character& c : Characters()) {
    c.time += dt;
    SampleTracks(c.a, *s.plain[0], c.time);
    SampleTracks(c.b, *s.plain[1], c.time);
    base::SetPoseWeight(c.a, 1.0f);
    base::SetPoseWeight(c.b, 0.5f);
    base::BlendPosesByWeight(c.a, c.a, c.b);
    base::ApplyPoseToBones(c.a, c.b, s.upper, 0.3f);
    s.skeleton.UpdateHierarchy(c.a);
  }
}

template <class F>
double FramesSeconds(F frame) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) frame(1.0f / 60.0f);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AnimateCharacters(benchmark::State& state) {
  TheScene();
  Characters();
  const uint64_t before = g_allocations.load();
  uint64_t frames = 0;
  for (auto _ : state) {
    FrameCompact(1.0f / 60.0f);
    ++frames;
  }
  state.counters["allocations_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames ? frames : 1);
  std::vector<double> ours, peer;
  for (int round = 0; round < 9; ++round) {
    ours.push_back(FramesSeconds(FrameCompact));
    peer.push_back(FramesSeconds(FramePlain));
  }
  state.counters["x_of_plain_tracks"] = Median(ours) / Median(peer);
}
BENCHMARK(BM_AnimateCharacters)->Unit(benchmark::kMicrosecond);

}  // namespace
