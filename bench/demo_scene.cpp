// Whole frames of the demo harbour in a session at 1280 x 720: cl_Session::Update and
// cl_Session::Render with the hero standing idle at "start" (water, rain, fog, the
// painted layers), against a plain loop in the same run that draws the same layer
// pictures, rain, water effect and hero model at the same pose, in the same order under
// the same states, and nothing else. x_of_plain is our time over the plain loop's.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "bench/stage_frame.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"
#include "graphics/image.h"
#include "graphics/image_fx_water.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "graphics/particle_system.h"
#include "graphics/texture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kFrame = 1.0f / 60.0f;

struct Setup : bench::WindowedSystem {
  Setup() : WindowedSystem("demo_scene", kWidth, kHeight) {
    if (!ok) return;
    bench::PrepareDemoStage(folder, {"characters", "Scenes", "particles", "pictures", "Shader", "xml"});
    old = fs::current_path();
    fs::current_path(folder);
    blob.reset(new base::tResourceType<gfx::cl_Texture>);
    blob->Create("blobbshadow")->SetFile("pictures/blobbshadow.tga");
    actors.LoadCharacterList("characters/characters.xml");
    session = new cl_Session();
    session->Activate();
    session->LoadInitialGameState();
    session->SetStage(new cl_Stage());
    cl_Stage& stage = *session->stage;
    ok = stage.LoadScene("demo");
    hero = stage.AddCharacter("male", "hero", true);
    SceneLocator* start = stage.scene ? stage.scene->FindLocator("start") : nullptr;
    if (!hero || !start) {
      ok = false;
      return;
    }
    hero->SetPosition(start->locator, 1, Vector3());
    stage.SetPlayerCharacter("hero");
    for (int i = 0; i < 30; ++i) session->Update(1.0f, kFrame);  // idle pose under way
  }
  ~Setup() {
    session = nullptr;
    cl_Session::SetCurrent(nullptr);
    fs::current_path(old);
    gfx::ResetSkinningEffect();
  }

  fs::path old;
  std::unique_ptr<base::tResourceType<gfx::cl_Texture>> blob;
  cl_ActorManager actors;
  ahead::tRefPtr<cl_Session> session;
  cl_Character* hero = nullptr;
};

Setup& Get() {
  static Setup s;
  return s;
}

void BM_DemoScene(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) {
    state.SkipWithError("no graphics device, demo scene or hero");
    return;
  }
  cl_Stage& stage = *s.session->stage;
  s.Begin2DFrame();
  s.session->Render();  // the stage's order, once
  const std::vector<cl_Stage::DrawEntry> order = stage.GetDrawSet();
  s.FinishFrame();
  Vector3 shadowDirection;
  uint32_t shadowColour = 0;
  for (const auto& light : stage.scene->lights)
    if (light->type == kLightProjectionShadow)
      shadowDirection = light->direction.Normalized(), shadowColour = light->colour;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    s.Begin2DFrame();
    gfx::cl_ImageFxWater::ResetAnimation();
    auto start = Clock::now();
    s.session->Update(1.0f, kFrame);
    s.session->Render();
    s.FinishFrame();
    ours += bench::MsSince(start);
    s.Begin2DFrame();
    gfx::cl_ImageFxWater::ResetAnimation();
    start = Clock::now();
    stage.RenderWaterMap(0, 0, float(kWidth), float(kHeight));
    bench::PlainStageFrame(stage, order, shadowDirection, shadowColour, float(kWidth), float(kHeight));
    s.FinishFrame();
    peer += bench::MsSince(start);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["plain_ms"] = peer / n;
  state.counters["x_of_plain"] = ours / peer;
}
BENCHMARK(BM_DemoScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
