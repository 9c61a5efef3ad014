// Meshes and skeletons on their hot paths, each against a plain peer in the
// same process, runs interleaved:
// - welding 50,000 generated vertices with clustered near-duplicates against
//   the pairwise loop whose result it reproduces (x_of_pairwise: our time over
//   the peer's);
// - a frame of 100 characters of 60 bones, each sampling two animations,
//   blending them, adding a subset and updating the hierarchy, against the same
//   frame sampled from uncompacted key tracks (a key search per track, every
//   channel interpolated) (x_of_plain_tracks), and the allocations one of our
//   frames makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench/allocation_count.h"
#include "foundation/trace.h"
#include "graphics/animation.h"
#include "graphics/mesh.h"
#include "graphics/skeleton.h"
#include "graphics/tests/weld_reference.h"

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

template <class Weld>
double WeldSeconds(Weld weld) {
  cl_Mesh m;
  MakeMesh(m, 50000);
  const auto start = std::chrono::steady_clock::now();
  weld(m);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(m.vertices.size());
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
  std::vector<double> ours, peer;
  for (int round = 0; round < 3; ++round) {
    ours.push_back(WeldSeconds([](cl_Mesh& m) { m.WeldVertices(0.01f); }));
    peer.push_back(WeldSeconds([](cl_Mesh& m) { meshtest::WeldVerticesPairwise(m, 0.01f); }));
  }
  state.counters["x_of_pairwise"] = Median(ours) / Median(peer);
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
