// Faces on their hot path: a frame of 10 speaking characters on the demo's "male" (the
// mouth blending its phoneme poses, the look-at turning the three-bone-and-eyes chains
// both ways towards a moving point, two emotes shown and the eye idle), updated and
// laid over a body pose, against a plain loop in the same run that does the same
// samples, blends, matrix updates and layering straight on prepared arrays
// (x_of_plain: our frame time over the peer's), with the allocations per frame of ours.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/allocation_count.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/character_emotes.h"
#include "game/character_face.h"
#include "game/character_look_at.h"
#include "game/character_mouth.h"
#include "game/game_options.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

namespace {

namespace fs = std::filesystem;

// Ten faces are driven through their real update in OurFrame, and PlainFrame then repeats the pose
// work with direct calls on the same body poses. The two are not independent: OurFrame moves the
// clock and the face state, while PlainFrame only reads the mouth's clock, the emote layers and
// the eye clock it finds there, so it has to run second in each iteration. The peer uses fixed
// blend factors and a fixed look angle; it stands for the amount of work, and its poses are not
// compared with ours.
constexpr int kCharacters = 10;
constexpr float kDt = 1.0f / 60.0f;

// A minute of speech: the phonemes of a sentence, over and over.
std::string Speech() {
  const char* labels[] = {"h", "EH", "l", "OW", "w", "ER", "l", "d", "m", "AA", "f", "IY", "p", "AW"};
  std::string out;
  int t = 0;
  // The loop ends on start time, so the last phoneme may reach a little past 60000.
  for (int i = 0; t < 60000; ++i) {
    // Lengths vary from 60 to 149. The first line is "phn 0 60 60 h"; the pause of 40 after every
    // fifth phoneme, beginning with the first, makes the second "phn 100 197 61 EH".
    const int length = 60 + (i * 37) % 90;
    out += "phn " + std::to_string(t) + " " + std::to_string(t + length) + " " + std::to_string(60 + i % 41) +
           " " + labels[i % 14] + "\n";
    t += length + (i % 5 == 0 ? 40 : 0);
  }
  return out;
}

struct Scene {
  fs::path dir, oldCwd;
  base::cl_System system;
  std::unique_ptr<cl_ActorManager> manager;
  cl_Actor* actor = nullptr;
  std::vector<std::unique_ptr<cl_Character>> characters;
  std::vector<base::Pose> body;
  std::string speech = Speech();
  float clock = 0.0f;
  bool ok = false;

  Scene() {
    base::SetTraceOutput([](const char*) {});
    ResetGameOptions();
    // The process id keeps runs at the same time from sharing, and at the end deleting, one
    // folder.
    dir = fs::temp_directory_path() / ("quarvel_bench_face_" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    fs::copy(fs::path(QUARVEL_SOURCE_DIR) / "data/characters", dir / "characters", fs::copy_options::recursive);
    oldCwd = fs::current_path();
    // The relative path of the character list below resolves against this folder, so the switch
    // must come before loading.
    fs::current_path(dir);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/characters.xml");
    actor = manager->FindActor("male");
    base::cl_Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
    // Leaving early keeps ok false, which the benchmark turns into a skip; oldCwd is already set,
    // so the destructor can still restore it.
    if (!skeleton) return;
    for (int i = 0; i < kCharacters; ++i) {
      auto c = std::make_unique<cl_Character>();
      c->label = "speaker";
      c->Setup(actor, nullptr);
      c->locator.position = Vector3(float(i) * 80.0f, 0.0f, 0.0f);
      CharacterFace* face = c->GetFace();
      if (!face) return;
      face->StartLipSyncFromBuffer(speech.data(), int32_t(speech.size()));
      // Staggered starts put the speakers at different places in the speech: the last one begins
      // at 9 * 0.37 = 3.33.
      face->GetMouth()->Advance(float(i) * 0.37f);
      face->SetLookWeights(1.0f, 0.5f);
      face->PlayEmote("smile", 1.0f, 0.5f, 0.0f);
      face->PlayEmote("shrug", 0.6f, 0.5f, 0.2f);
      base::Pose pose(skeleton->bones.size(), base::BonePose{});
      // The body pose is sampled once here, so body animation is in neither side's time.
      base::AnimationSample(pose, actor->GetAnimation("idle"), float(i) * 0.2f);
      body.push_back(pose);
      characters.push_back(std::move(c));
    }
    ok = true;
  }
  ~Scene() {
    // Characters were set up with an actor obtained from the manager, so they go first. The
    // working directory is then restored before its folder is removed, and the error code keeps a
    // failed removal from throwing out of the destructor.
    characters.clear();
    manager.reset();
    fs::current_path(oldCwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The point they look at circles round them.
  Vector3 Target() const { return Vector3(400.0f * std::sin(clock), 170.0f, 300.0f + 100.0f * std::cos(clock)); }
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

double OurFrame(Scene& s, std::vector<base::Pose>& poses) {
  const auto start = std::chrono::steady_clock::now();
  s.clock += kDt;
  for (size_t i = 0; i < s.characters.size(); ++i) {
    CharacterFace* face = s.characters[i]->GetFace();
    face->LookAtPoint(s.Target(), 0.0f, 0.0f);
    face->Update(kDt);
    // Each frame starts from a fresh body pose, as the face is layered onto what the pose holds
    // and would otherwise pile up. The target has the same size already, so the copy reuses its
    // storage.
    poses[i] = s.body[i];
    face->ApplyToPose(poses[i]);
    benchmark::DoNotOptimize(poses[i].data());
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What the peer prepares once: the subsets and the chains' bones.
struct Plain {
  const base::BoneSubset* mouth = nullptr;
  const base::BoneSubset* eyes = nullptr;
  const base::BoneSubset* look = nullptr;
  const base::Animation* eyeClip = nullptr;
  // Scratch poses, shared by all characters in turn and sized once before the measured loop.
  base::Pose a, b, m, eye;
};

// One turn of a chain by a fixed share of the angle, as the look-at turns it.
void PlainTurn(base::cl_Skeleton& skeleton, base::Pose& pose, const base::BoneSubset& chain, bool yaw) {
  const size_t n = chain.boneIndices.size();
  // The chain needs at least three bones, its last two being the eyes. This call prepares the
  // matrices that the loops below read through each bone's parent.
  skeleton.ComputeBoneMatrixRecursive(chain.boneIndices[n - 3], pose);
  float sum = 0.0f;
  for (size_t i = n - 2; i < n; ++i) {
    const base::Bone& bone = *skeleton.bones[size_t(chain.boneIndices[i])];
    const base::Matrix4& m = skeleton.ComputeBoneMatrix(chain.boneIndices[i], pose,
                                                        skeleton.bones[size_t(bone.parent)]->matrix);
    Vector3 p, q;
    m.TransformPoint(p, bone.bindPosition);
    m.TransformPoint(q, bone.bindPosition + Vector3(0, 0, 1));
    // The difference of two transformed points one unit apart along Z drops the translation and
    // leaves the direction the eye faces.
    sum += (q - p).Normalized().GetYaw();
  }
  // Half the sum is the mean of both eyes: yaws of 0.10 and 0.14 leave 0.3 - 0.12 = 0.18 to turn.
  const float angle = 0.3f - sum * 0.5f;
  for (size_t i = 0; i < n; ++i) {
    const int32_t b = chain.boneIndices[i];
    const int32_t parent = skeleton.bones[size_t(b)]->parent;
    base::Quaternion q, p;
    q.FromMatrix(skeleton.ComputeBoneMatrix(b, pose, skeleton.bones[size_t(parent)]->matrix));
    p.FromMatrix(skeleton.bones[size_t(parent)]->matrix);
    // Each bone takes its weighted share: a weight of 0.5 on 0.18 gives 0.09, and the quaternion
    // is built from half of that, 0.045.
    const float a = chain.weights[i] * angle;
    const base::Quaternion r = yaw ? base::Quaternion(0, std::sin(a * 0.5f), 0, std::cos(a * 0.5f))
                                   : base::Quaternion(std::sin(a * 0.5f), 0, 0, std::cos(a * 0.5f));
    // The turn is applied to the bone's model rotation q, and the parent's conjugate brings the
    // result back to the parent-relative form a pose stores. Every bone of the chain must have a
    // parent, as its index is used directly.
    pose[size_t(b)].rotation = base::Hamilton(p.Conjugate(), base::Hamilton(q, r));
  }
}

double PlainFrame(Scene& s, Plain& plain, std::vector<base::Pose>& poses) {
  // One skeleton serves all characters, and its bone matrices are working storage that each
  // PlainTurn overwrites, so the characters must be handled one after another.
  base::cl_Skeleton& skeleton = *s.actor->GetSkeleton();
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < s.characters.size(); ++i) {
    CharacterFace* face = s.characters[i]->GetFace();
    CharacterMouth& mouth = *face->GetMouth();
    base::Pose& pose = poses[i];
    pose = s.body[i];
    // Frames are looked up at 20 per unit of the mouth's clock: 3.33 gives index 66. The speech
    // must outlast the run for the index to stay within the frames.
    const LipSyncFrame& f = mouth.GetFrames()[size_t(mouth.GetClock() * 20.0f)];
    base::BlendPosesByFactor(plain.a, mouth.GetPhonemePose(0), mouth.GetPhonemePose(f.pose), f.weight);
    base::BlendPosesByFactor(plain.b, mouth.GetPhonemePose(0), mouth.GetPhonemePose(7), 0.5f);
    base::BlendPosesByFactor(plain.m, plain.a, plain.b, 0.3f);
    base::ApplyPoseToBones(pose, plain.m, plain.mouth, 0.7f);
    PlainTurn(skeleton, pose, *plain.look, true);
    PlainTurn(skeleton, pose, *plain.look, false);
    // The layers' poses and weights are taken as our frame left them; only laying them over the
    // body is timed here.
    for (const auto& layer : face->GetEmotes()->GetLayers())
      base::ApplyPoseToBones(pose, layer->pose, layer->subset, layer->weight);
    base::AnimationSample(plain.eye, plain.eyeClip, face->GetEyeClock());
    base::ApplyPoseToBones(pose, plain.eye, plain.eyes, 1.0f);
    benchmark::DoNotOptimize(pose.data());
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty; with
// an even count the upper middle value is returned, for 600 samples the one at index 300.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SpeakingFaces(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("the demo's male has no face");
    return;
  }
  base::cl_Skeleton& skeleton = *s.actor->GetSkeleton();
  Plain plain;
  plain.mouth = s.actor->FindSubset("mouth");
  plain.eyes = s.actor->FindSubset("eyes");
  plain.look = s.actor->FindSubset("look_h");
  plain.eyeClip = s.actor->GetAnimation("eyes_idle");
  for (base::Pose* p : {&plain.a, &plain.b, &plain.m, &plain.eye}) p->assign(skeleton.bones.size(), base::BonePose{});
  std::vector<base::Pose> ours(s.characters.size()), peer(s.characters.size());
  for (size_t i = 0; i < s.characters.size(); ++i) ours[i] = peer[i] = s.body[i];
  for (int i = 0; i < 60; ++i) OurFrame(s, ours);  // the emotes are due, every scratch sized
  std::vector<double> ourTimes, peerTimes;
  // Reserved up front so that storing the samples does not reallocate during the loop.
  ourTimes.reserve(size_t(state.max_iterations));
  peerTimes.reserve(size_t(state.max_iterations));
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load();
    const double ms = OurFrame(s, ours);
    // The counter is read right around our frame, which keeps the peer's allocations and the
    // sample storage out of the figure.
    allocations += g_allocations.load() - before;
    ourTimes.push_back(ms);
    peerTimes.push_back(PlainFrame(s, plain, peer));
    ++frames;
  }
  state.counters["frame_ms"] = Median(ourTimes);
  state.counters["plain_frame_ms"] = Median(peerTimes);
  state.counters["x_of_plain"] = Median(ourTimes) / Median(peerTimes);
  state.counters["allocations_per_frame"] = double(allocations) / double(frames ? frames : 1);
}
// The fixed count also bounds the speech needed: 60 warm-up and 600 measured frames of 1/60 make
// 11 seconds.
BENCHMARK(BM_SpeakingFaces)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();

}  // namespace
