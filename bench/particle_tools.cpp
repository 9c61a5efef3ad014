// The particle viewer's frame on the headless device: update, the check whether the
// file or its textures changed, background, grid, gizmo, side panel and four
// instances of the demo's smoke. The peer is a plain loop in the same run that
// updates and draws the same four instances, background, grid and gizmo with the same
// calls, and checks nothing. Counter "x_of_plain": our frame time over the loop's
// (medians of interleaved runs; at most 1.15 is the target).
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "editor/orbit_view.h"
#include "editor/particle_test.h"
#include "editor/toolkit/system_gui.h"
#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "game/scene_records.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kDt = 1.0f / 60.0f;

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("particle_tools", kWidth, kHeight) {
    if (!ok) return;
    const std::filesystem::path work = folder / "work";
    std::filesystem::create_directories(work);
    for (const char* part : {"editor", "particles"})
      std::filesystem::copy(std::filesystem::path(QUARVEL_SOURCE_DIR "/data") / part, work / part,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    std::filesystem::current_path(work);
  }
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

struct Plain {
  Plain() {
    for (int i = 0; i < 4; ++i)
      if (gfx::cl_ParticleSystem* s = gfx::LoadParticleSystem("particles/smoke.xml", false)) instances.push_back(s);
    camera.zNear = 20.0f;
    camera.zFar = 5000000.0f;
    camera.SetViewport(0.0f, 0.0f, float(kWidth), float(kHeight));
    base::Matrix4 look;
    look.SetLookAt({0.0f, 0.0f, 600.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    base::Quaternion q;
    q.FromMatrix(look);
    camera.position = base::Vector3(0.0f, 0.0f, 600.0f);
    camera.rotation = base::Quaternion(-q.x, -q.y, -q.z, q.w);
    camera.UpdateProjection();
  }
  ~Plain() {
    for (gfx::cl_ParticleSystem* s : instances) {
      s->Clear();
      delete s;
    }
  }
  void Frame() {
    for (gfx::cl_ParticleSystem* s : instances) s->Update(kDt);
    grSet2DMode();
    grDrawFilledRect(0.0f, 0.0f, float(kWidth), float(kHeight), 0xFF28283Cu);
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    grSetClampLightSize(0.0f, 10000.0f);
    grSetAmbient(0xFF323250u);
    grAddDirectionalLight({0.0f, 0.0f, 1.0f}, 0xFFC8C88Cu);
    editor::DrawGroundGrid();
    origin.DrawGizmo();
    for (gfx::cl_ParticleSystem* s : instances) s->Render();
  }
  std::vector<gfx::cl_ParticleSystem*> instances;
  base::cl_Camera camera;
  SceneLocator origin;
};

void BM_ParticleViewerFrame(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no device");
    return;
  }
  auto root = std::make_unique<cl_SystemGUI>();
  cl_SystemGUI::SetDefault(root.get());
  cl_ParticleTest* viewer = cl_ParticleTest::Create();
  root->AddChild(viewer);
  base::Variant pick;
  pick.SetElement("ParticleSelected");
  pick.Attribute("ParticleFile")->SetString("smoke.xml");
  viewer->OnEvent(pick);
  base::InputEvent a;
  a.type = base::InputEvent::KEY_DOWN;
  a.key = 0x1E;
  for (int i = 0; i < 3; ++i) viewer->HandleEvent(a);
  Plain plain;
  if (viewer->GetInstances().size() != 4 || plain.instances.size() != 4) {
    state.SkipWithError("the smoke does not load");
    return;
  }
  // Thirty frames first: both effects in their steady state.
  bench::CompareWindowFrames(state, p, *viewer, [&] { plain.Frame(); }, kDt, 30);
  root.reset();
  cl_SystemGUI::SetDefault(nullptr);
}
BENCHMARK(BM_ParticleViewerFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
