// Actors on their hot paths, each against a plain peer in the same process, runs
// interleaved:
// - a frame of 30 characters on a 60-bone skeleton, five layers each (neutral idle,
//   an idle at another phase, talk fading in, walk cross-fading into run in step, a
//   wave played once), updated, sampled and weighted into one pose, against a plain
//   loop that samples the same clips at the same times and blends them with the same
//   weights straight through AnimationSample and BlendPosesByWeight (x_of_plain: our
//   frame time over the peer's), with the allocations per frame of ours;
// - loading the demo's "male" from its data file against importing it from its
//   sources, mesh and skeleton caches removed (x_of_import: load time over import time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/allocation_count.h"
#include "foundation/trace.h"
#include "game/actor_manager.h"
#include "game/character_anim_layer.h"
#include "game/game_options.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBones = 60, kCharacters = 30;
constexpr float kDt = 1.0f / 60.0f;

// A chain of 60 bones with the clips the layers play, every bone moving.
std::string Skeleton() {
  std::string out = "<skeleton>\n<bones>\n";
  for (int i = 0; i < kBones; ++i)
    out += "<bone id=\"" + std::to_string(i) + "\" name=\"B" + std::to_string(i) +
           "\"><position x=\"0\" y=\"3\" z=\"0\"/><rotation angle=\"0\"><axis x=\"0\" y=\"1\" z=\"0\"/>"
           "</rotation></bone>\n";
  out += "</bones>\n<bonehierarchy>\n";
  for (int i = 1; i < kBones; ++i)
    out += "<boneparent bone=\"B" + std::to_string(i) + "\" parent=\"B" + std::to_string(i - 1) + "\"/>\n";
  out += "</bonehierarchy>\n<animations>\n";
  const struct {
    const char* name;
    float length;
    float travel;
  } clips[] = {
      {"idle", 2.0f, 0}, {"talk_idle", 2.0f, 0}, {"walk", 1.0f, 120}, {"run", 0.8f, 280}, {"wave", 2.0f, 0}};
  for (const auto& c : clips) {
    out += std::string("<animation name=\"") + c.name + "\" length=\"" + std::to_string(c.length) +
           "\"><tracks>\n";
    for (int b = 0; b < kBones; ++b) {
      out += "<track bone=\"B" + std::to_string(b) + "\"><keyframes>\n";
      for (int k = 0; k <= 8; ++k) {
        const float t = c.length * float(k) / 8.0f;
        const float z = b == 0 ? c.travel * float(k) / 8.0f : 0.0f;
        const float angle = 0.2f * std::sin(6.2831853f * float(k) / 8.0f + float(b));
        out += "<keyframe time=\"" + std::to_string(t) + "\"><translate x=\"0\" y=\"0\" z=\"" +
               std::to_string(z) + "\"/><rotate angle=\"" + std::to_string(angle) +
               "\"><axis x=\"1\" y=\"0\" z=\"0\"/></rotate></keyframe>\n";
      }
      out += "</keyframes></track>\n";
    }
    out += "</tracks></animation>\n";
  }
  out += "</animations>\n</skeleton>\n";
  return out;
}

std::string Events() {
  return "<events>\n<eventkeys animation=\"walk\">"
         "<event type=\"FootStepLeft\"><keyframe time=\"0.25\"><key value=\"1\"/></keyframe></event>"
         "<event type=\"FootStepRight\"><keyframe time=\"0.75\"><key "
         "value=\"1\"/></keyframe></event></eventkeys>\n"
         "<eventkeys animation=\"run\">"
         "<event type=\"FootStepLeft\"><keyframe time=\"0.2\"><key value=\"1\"/></keyframe></event>"
         "<event type=\"FootStepRight\"><keyframe time=\"0.6\"><key "
         "value=\"1\"/></keyframe></event></eventkeys>\n"
         "</events>\n";
}

struct Character {
  cl_AnimLayerOwner owner;
  CharacterAnimLayer layers[5] = {CharacterAnimLayer(&owner), CharacterAnimLayer(&owner),
                                  CharacterAnimLayer(&owner), CharacterAnimLayer(&owner),
                                  CharacterAnimLayer(&owner)};
  base::Pose pose, scratch;
  std::vector<const base::AnimationEvent*> events;
  float clock = 0.0f;
};

struct Scene {
  fs::path dir, oldCwd;
  std::unique_ptr<cl_ActorManager> manager;
  cl_Actor* actor = nullptr;
  std::vector<Character> characters = std::vector<Character>(kCharacters);
  bool ok = false;

  Scene() {
    base::SetTraceOutput([](const char*) {});
    dir = fs::temp_directory_path() / ("quarvel_bench_actors_" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "bench");
    fs::copy(fs::path(QUARVEL_SOURCE_DIR) / "data/characters", dir / "characters",
             fs::copy_options::recursive);
    oldCwd = fs::current_path();
    fs::current_path(dir);
    std::ofstream("bench/crowd_skeleton.xml") << Skeleton();
    std::ofstream("bench/crowd_event.xml") << Events();
    std::ofstream("bench/list.xml")
        << "<Characters><Character label=\"crowd\"><Skeleton file=\"bench/crowd_skeleton.xml\"/></Character>"
           "</Characters>";
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("bench/list.xml");
    actor = manager->FindActor("crowd");
    if (!actor || !actor->GetSkeleton() || actor->GetSkeleton()->bones.size() != size_t(kBones)) return;
    for (int i = 0; i < kCharacters; ++i) Start(characters[size_t(i)], float(i) * 0.07f);
    ok = true;
  }
  ~Scene() {
    manager.reset();
    fs::current_path(oldCwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void Start(Character& c, float phase) {
    c.owner.label = "crowd";
    c.owner.actor = actor;
    base::ResetPose(c.pose, size_t(kBones));
    base::ResetPose(c.scratch, size_t(kBones));
    c.events.reserve(16);
    for (CharacterAnimLayer& l : c.layers) l.SetCrossFade(true);
    c.layers[0].Play("idle", 0.0f, true);
    c.layers[0].SetWeight(1.0f, 0.0f);
    c.layers[1].Play("idle", 0.0f, true);
    c.layers[1].SetTime(phase + 0.7f);
    c.layers[1].SetWeight(0.3f, 0.0f);
    c.layers[2].Play("talk_idle", 0.0f, true);
    c.layers[2].SetWeight(1.0f, 0.5f);
    c.layers[3].Play("walk", 0.0f, true);
    c.layers[3].SetTime(phase);
    c.layers[3].SetWeight(1.0f, 0.0f);
    c.layers[4].PlayOnce("wave", 1.0f, 0.2f, 0.3f);
    for (CharacterAnimLayer& l : c.layers) l.Update(nullptr, 0.0f);
    c.clock = phase;
  }
  // The script of each character's two seconds: run from 0.5 s, walk again at 1.5 s,
  // the wave again at 2 s.
  void Step(Character& c) {
    const float before = c.clock;
    c.clock += kDt;
    if (before < 0.5f && c.clock >= 0.5f)
      c.layers[3].PlaySynchronized("run", 0.5f, {"FootStepRight", "FootStepLeft"});
    if (before < 1.5f && c.clock >= 1.5f)
      c.layers[3].PlaySynchronized("walk", 0.5f, {"FootStepRight", "FootStepLeft"});
    if (c.clock >= 2.0f) {
      c.clock -= 2.0f;
      c.layers[4].PlayOnce("wave", 1.0f, 0.2f, 0.3f);
      c.layers[2].SetWeight(0.0f, 0.0f);
      c.layers[2].SetWeight(1.0f, 0.5f);
    }
  }
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

// The frame's clip starts are counted apart: a start looks its clip up by name.
double OurFrame(Scene& s, uint64_t& startAllocations) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t before = g_allocations.load();
  for (Character& c : s.characters) s.Step(c);
  startAllocations += g_allocations.load() - before;
  for (Character& c : s.characters) {
    c.events.clear();
    for (CharacterAnimLayer& l : c.layers) l.Update(&c.events, kDt);
    c.layers[0].Sample(c.pose);
    base::SetPoseWeight(c.pose, 1.0f);
    for (int i = 1; i < 5; ++i) c.layers[i].ApplyWeighted(c.pose, c.scratch);
    benchmark::DoNotOptimize(c.pose.data());
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The peer: the same clips at the layers' times, the same weights, by the primitives.
double PlainFrame(Scene& s, std::vector<base::Pose>& poses, base::Pose& a, base::Pose& b) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < s.characters.size(); ++i) {
    Character& c = s.characters[i];
    base::Pose& pose = poses[i];
    base::AnimationSample(pose, c.layers[0].GetAnimation(), c.layers[0].GetTime());
    base::SetPoseWeight(pose, 1.0f);
    for (int k = 1; k < 5; ++k) {
      const CharacterAnimLayer& l = c.layers[k];
      if (!(l.GetWeight() > 0.0f) || !l.GetAnimation()) continue;
      base::AnimationSample(a, l.GetAnimation(), l.GetTime());
      if (l.GetFadingAnimation()) {
        base::AnimationSample(b, l.GetFadingAnimation(), l.GetFadingTime());
        base::SetPoseWeight(b, l.GetCrossFadeWeight());
        base::SetPoseWeight(a, 1.0f - l.GetCrossFadeWeight());
        base::BlendPosesByWeight(a, a, b);
      }
      base::SetPoseWeight(a, l.GetWeight());
      base::SetPoseWeight(pose, 1.0f - l.GetWeight());
      base::BlendPosesByWeight(pose, pose, a);
    }
    benchmark::DoNotOptimize(pose.data());
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_CrowdLayers(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("the crowd's skeleton did not load");
    return;
  }
  std::vector<base::Pose> poses(s.characters.size());
  for (base::Pose& p : poses) base::ResetPose(p, size_t(kBones));
  base::Pose a, b;
  base::ResetPose(a, size_t(kBones));
  base::ResetPose(b, size_t(kBones));
  uint64_t starts = 0;
  for (int i = 0; i < 300; ++i) OurFrame(s, starts);  // every layer has started, poses are sized
  std::vector<double> ours, peer;
  uint64_t allocations = 0, frames = 0;
  starts = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(), startsBefore = starts;
    const double ms = OurFrame(s, starts);
    allocations += g_allocations.load() - before - (starts - startsBefore);
    ours.push_back(ms);
    peer.push_back(PlainFrame(s, poses, a, b));
    ++frames;
  }
  state.counters["frame_ms"] = Median(ours);
  state.counters["plain_frame_ms"] = Median(peer);
  state.counters["x_of_plain"] = Median(ours) / Median(peer);
  state.counters["allocations_per_frame"] = double(allocations) / double(frames ? frames : 1);
  state.counters["start_allocations_per_frame"] = double(starts) / double(frames ? frames : 1);
}
BENCHMARK(BM_CrowdLayers)->Unit(benchmark::kMillisecond)->Iterations(240)->UseRealTime();

void BM_LoadMale(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("the crowd's skeleton did not load");
    return;
  }
  auto seconds = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> loaded, imported;
  for (auto _ : state) {
    imported.push_back(seconds([] {
      for (const char* cache : {"characters/male/male.bme", "characters/male/male_skeleton.bsk"})
        fs::remove(cache);
      cl_ActorManager m;
      m.LoadCharacterList("characters/characters.xml");
      benchmark::DoNotOptimize(m.PeekActor("male")->Import());
    }));
    loaded.push_back(seconds([] {
      cl_ActorManager m;
      m.LoadCharacterList("characters/characters.xml");
      benchmark::DoNotOptimize(m.FindActor("male"));
    }));
  }
  state.counters["load_ms"] = Median(loaded) * 1e3;
  state.counters["import_ms"] = Median(imported) * 1e3;
  state.counters["x_of_import"] = Median(loaded) / Median(imported);
}
BENCHMARK(BM_LoadMale)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
