// Models on their hot paths, each against a plain peer in the same process, runs
// interleaved:
// - a frame of N skinned demo creatures drawn with grDrawSkinnedModel against a plain
//   loop drawing the same buffers with one fixed technique and the bone matrices set
//   directly, the same draws in the same passes (x_of_plain: our frame time over the
//   peer's), with the draw calls and the technique and texture sets per frame;
// - loading the creature from its ".bmo" against importing and partitioning it again
//   (x_of_import: cache time over import time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_platform.h"
#include "foundation/camera.h"
#include "foundation/packed_tree.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "graphics/model_draw.h"
#include "graphics/skeleton.h"
#include "platform/model_draw.h"

namespace {

namespace fs = std::filesystem;

// Material entries refer to the Texture entries by label, and PlainFrame looks up "creature_body"
// the same way, so a renamed label must change in all these places. The file paths are relative
// and resolve against the content folder that Scene makes current.
const char* kDescription =
    "<Model label=\"creature\" file=\"creature/creature.xml\">"
    "<Texture label=\"creature_body\" file=\"creature/body.tga\"/>"
    "<Texture label=\"creature_glossmap\" file=\"creature/body_gloss.tga\"/>"
    "<Texture label=\"creature_ref\" file=\"creature/body_ref.tga\"/>"
    "<Texture label=\"creature_glass\" file=\"creature/glass.tga\"/>"
    "<Material label=\"Body\" texture=\"creature_body\" specmap=\"creature_glossmap\" "
    "refmap=\"creature_ref\"/>"
    "<Material label=\"Glass\" texture=\"creature_glass\" alpha=\"1\" doublesided=\"1\"/></Model>";
const char* kSkeleton = "<Skeleton label=\"creature_skeleton\" file=\"creature/creature_skeleton.xml\"/>";

// Shared state of both benchmarks. The window is declared first, so it is built before the model,
// skeleton and textures and destroyed after them. The flag ok turns true only at the end of the
// constructor, so an early return makes the benchmarks skip.
struct Scene {
  bench::WindowedSystem window{"models", 320, 240};
  fs::path dir, oldCwd;
  base::PackedTree description, skeletonNode;
  gfx::cl_Model model;
  base::cl_Skeleton skeleton;
  base::cl_Camera camera;
  gpu::Effect* plain = nullptr;
  base::tResourceType<gfx::cl_Texture> textures;  // its cache lives as long as it does
  bool ok = false;

  Scene() {
    if (!window.ok) return;
    dir = window.folder / "content";
    fs::create_directories(dir / "creature");
    // The descriptions name relative paths, so the files are copied into the folder that becomes
    // current below. copy_file throws if its target exists, hence overwrite_existing for a folder
    // that is already filled.
    for (const char* f : {"creature.xml", "creature_skeleton.xml", "body.tga", "body_gloss.tga",
                          "body_ref.tga", "glass.tga"})
      fs::copy_file(fs::path(QUARVEL_SOURCE_DIR) / "data/creature" / f, dir / "creature" / f,
                    fs::copy_options::overwrite_existing);
    oldCwd = fs::current_path();
    fs::current_path(dir);
    base::RegisterMeshImporters();
    gfx::RegisterPictureLoaders();
    description.ScanXml(kDescription, std::strlen(kDescription));
    skeletonNode.ScanXml(kSkeleton, std::strlen(kSkeleton));
    if (!model.Load(description.Root(), nullptr) || !skeleton.Load(skeletonNode.Root(), nullptr)) return;
    // The textures as resources, as a resource list has them: a model read from its
    // cache finds them by label.
    for (base::ResourceNode child : base::EntryChildren(description.Root()))
      if (std::strcmp(base::EntryName(child), "Texture") == 0) textures.Load(child, 0);
    gfx::InstallSkinningEffectRelease();
    camera.SetViewport(0, 0, 320, 240);
    camera.zNear = 0.5f;
    camera.zFar = 100.0f;
    camera.position = base::Vector3(0, 1.2f, -6);
    camera.UpdateProjection();
    gfx::RegisterSkinningEffect();
    std::string errors;
    // The peer has an effect object of its own, made from the same effect file, which the
    // destructor releases.
    plain = gpu::Effect::Create(grGetD3DDevice(), gfx::kSkinningEffectFile, &errors);
    ok = plain != nullptr;
  }
  // The body runs before the members are destroyed, so the effect is released while the window
  // still exists. After an early return plain is null and oldCwd may be empty, hence the two
  // checks.
  ~Scene() {
    if (plain) plain->Release();
    gfx::ReleaseSkinningEffect();
    if (!oldCwd.empty()) fs::current_path(oldCwd);
  }
  // Lays creatures out in rows of eight, centred on x = 0, with the translation in the matrix's
  // fourth row. Creature 10 is in column 2 of row 1, so x = 2 * 0.5 - 1.75 = -0.75 and z = 0.6.
  base::Matrix4 Place(int i) const {
    base::Matrix4 m = base::Matrix4::kIdentity;
    m.m[3][0] = float(i % 8) * 0.5f - 1.75f;
    m.m[3][2] = float(i / 8) * 0.6f;
    return m;
  }
};

// Built on the first call, then shared, so set-up stays outside the timed loops provided a
// benchmark calls this before its loop.
Scene& GetScene() {
  static Scene scene;
  return scene;
}

// Both sides start their frame here, so mode, lights and clearing cost each the same. FinishFrame
// must follow to close the frame.
void BeginScene3D(Scene& s) {
  s.window.Graphics()->BeginFrame();
  grSet3DMode();
  grSetCamera(&s.camera);
  grResetLights();
  grSetAmbient(0xFF606060);
  grAddDirectionalLight(base::Vector3(0.3f, -0.5f, 1.0f), 0xFFB0B0B0);
  grGetD3DDevice()->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer, 0xFF102030, 1.0f, 0);
}

// The clock stops only after FinishFrame, so the work done at the end of the frame is included, as
// it is in PlainFrame.
double OurFrame(Scene& s, int n, uint32_t& draws) {
  const auto start = std::chrono::steady_clock::now();
  BeginScene3D(s);
  for (int i = 0; i < n; ++i) grDrawSkinnedModel(&s.model, &s.skeleton, s.Place(i), &s.camera);
  draws = s.window.FinishFrame();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The peer: the same buffers and passes, one technique set once, the frame's
// constants set once, the bone matrices computed and set per part.
double PlainFrame(Scene& s, int n, uint32_t& draws) {
  const auto start = std::chrono::steady_clock::now();
  BeginScene3D(s);
  gpu::Device* d = grGetD3DDevice();
  gpu::Effect& e = *s.plain;
  base::Matrix4 view, vp;
  s.camera.GetViewMatrix(view);
  view.MultiplyFull(vp, s.camera.projection);
  e.SetTechnique("Skinned");
  e.SetFloatArray("ViewProjection", &vp.m[0][0], 16);
  // Matches the ambient colour 0xFF606060 of BeginScene3D: 0x60 is 96, and 96 / 255 is about 0.38.
  const float ambient[3] = {0.38f, 0.38f, 0.38f};
  e.SetFloatArray("AmbientLight", ambient, 3);
  e.SetFloat("NumLights", 0);
  const gfx::cl_Texture* body = s.model.textures.Find("creature_body");
  if (body && body->GetD3DTexture()) e.SetTexture("ColorTexture", body->GetD3DTexture());
  // Every part is a range of the same index buffer over the same vertex buffer, so binding them
  // once serves all creatures.
  d->SetFVF(s.model.vertices.GetFVF());
  d->SetStreamSource(0, s.model.vertices.GetD3DBuffer(), 0, s.model.vertices.GetStride());
  d->SetIndices(s.model.indices.GetD3DBuffer());
  d->SetRenderState(gpu::RenderState::AlphaBlendEnable, 1);
  // Room for 25 matrices of 16 floats, so a part's palette may hold at most 25 bones.
  float bones[25 * 16];
  // Parts before this index are opaque and the rest are not. The minimum keeps both ranges inside
  // the parts array.
  const size_t opaque = std::min<size_t>(s.model.opaquePartCount, s.model.parts.size());
  for (int i = 0; i < n; ++i) {
    const base::Matrix4 world = s.Place(i);
    auto drawRange = [&](size_t from, size_t to) {
      for (size_t k = from; k < to; ++k) {
        const gfx::ModelPart& part = s.model.parts[k];
        // The palette maps a part's own bone slots to skeleton bones. With a palette of {4, 9},
        // bone 4 times world fills floats 0 to 15, bone 9 fills 16 to 31, and 32 floats are
        // uploaded. A matrix is 64 bytes.
        for (size_t b = 0; b < part.bonePalette.size(); ++b) {
          base::Matrix4 m;
          s.skeleton.bones[part.bonePalette[b]]->matrix.Multiply(m, world);
          std::memcpy(bones + 16 * b, &m.m[0][0], 64);
        }
        e.SetFloatArray("BoneWorld", bones, uint32_t(16 * part.bonePalette.size()));
        uint32_t passes = 0;
        e.Begin(&passes);
        e.BeginPass(0);
        d->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, s.model.vertices.GetCount(),
                                part.firstIndex, part.primitiveCount);
        e.EndPass();
        e.End();
      }
    };
    drawRange(0, opaque);
    // Parts that are not opaque are drawn four times over: three opaque parts and one other make 3
    // + 4 = 7 draws per creature.
    for (int pass = 0; pass < 4 && opaque < s.model.parts.size(); ++pass)
      drawRange(opaque, s.model.parts.size());
  }
  draws = s.window.FinishFrame();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because sorting reorders it. The list must not be empty; with an even count the
// upper middle is taken, so 30 values give the 16th smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SkinnedCharacters(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("no graphics device or no creature");
    return;
  }
  const int n = int(state.range(0));
  // One fixed pose is applied before the loop, so animation is not timed. UpdateHierarchy must run
  // first, because PlainFrame reads the bones' matrices directly.
  base::Pose pose;
  base::ResetPose(pose, s.skeleton.bones.size());
  base::AnimationSample(pose, s.skeleton.FindAnimation("sway"), 0.4f);
  s.skeleton.UpdateHierarchy(pose);
  std::vector<double> ours, peer;
  uint32_t ourDraws = 0, peerDraws = 0;
  // Clears the running totals, so that the per-frame figures below divide counts from this run
  // alone.
  gfx::GetSkinningStats() = gfx::SkinningStats();
  uint64_t frames = 0;
  for (auto _ : state) {
    ours.push_back(OurFrame(s, n, ourDraws));
    peer.push_back(PlainFrame(s, n, peerDraws));
    ++frames;
  }
  const gfx::SkinningStats& st = gfx::GetSkinningStats();
  state.counters["frame_ms"] = Median(ours);
  state.counters["plain_frame_ms"] = Median(peer);
  state.counters["x_of_plain"] = Median(ours) / Median(peer);
  // Each frame overwrites the draw counts, so these are the last frame's, not a sum.
  state.counters["draws"] = ourDraws;
  state.counters["plain_draws"] = peerDraws;
  state.counters["technique_sets"] = double(st.techniqueSets) / double(frames ? frames : 1);
  state.counters["texture_sets"] = double(st.textureSets) / double(frames ? frames : 1);
}
BENCHMARK(BM_SkinnedCharacters)
    ->Arg(10)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime();

void BM_LoadCreature(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("no graphics device or no creature");
    return;
  }
  // Times the whole call, so destroying the objects local to the lambda counts on both sides.
  auto seconds = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> cached, imported;
  for (auto _ : state) {
    cached.push_back(seconds([&] {
      gfx::cl_Model m;
      benchmark::DoNotOptimize(m.Load(s.description.Root(), nullptr));
    }));
    // Goes around Load: the mesh is read from the XML and given its materials before the
    // partitions are built from it. The relative path works because Scene changed the current
    // directory.
    imported.push_back(seconds([&] {
      base::cl_Mesh mesh;
      base::cl_Mesh::Import("creature/creature.xml", nullptr, &mesh);
      mesh.ApplyMaterials(s.description.Root());
      gfx::cl_Model m;
      benchmark::DoNotOptimize(m.BuildPartitions(mesh));
    }));
  }
  // The samples are in seconds, hence the factor 1000. The ratio needs none, and a value below 1
  // means the cache is faster.
  state.counters["cache_ms"] = Median(cached) * 1000.0;
  state.counters["import_ms"] = Median(imported) * 1000.0;
  state.counters["x_of_import"] = Median(cached) / Median(imported);
}
BENCHMARK(BM_LoadCreature)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
