// A frame of the stage at 1280 x 720: the demo harbour with 20 posed characters (blob
// and projected shadows, reflections), 50 stage layers and 4 particle systems, drawn
// by cl_Stage::Render, against a plain loop in the same run that draws the same
// things through the same character passes and scene passes, but in a depth order
// worked out beforehand and under fixed lights (no sorting, no ray casts, no light-map
// sampling). x_of_plain is our time over the plain loop's; draws_ours and draws_plain
// count the device's draw calls a frame.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "bench/stage_frame.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/stage.h"
#include "graphics/image.h"
#include "graphics/image_fx_water.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "graphics/particle_system.h"
#include "graphics/texture.h"
#include "tools/picture_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A label with a number, built by appending (GCC 12 warns on operator+ here).
std::string Numbered(const char* stem, int i) {
  std::string s(stem);
  s += std::to_string(i);
  return s;
}

constexpr int kWidth = 1280, kHeight = 720;

struct Setup : bench::WindowedSystem {
  Setup() : WindowedSystem("stage", kWidth, kHeight) {
    if (!ok) return;
    bench::PrepareDemoStage(folder, {"characters", "Scenes", "particles", "pictures", "Shader"});
    picture_writer::Picture gen(64, 96);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 64; ++x)
        gen.at(x, y) = (x - 32) * (x - 32) < 900 ? picture_writer::Rgb(x * 4, y * 2, 90) : 0;
    picture_writer::WriteTga((folder / "Scenes" / "demo" / "gen.tga").string(), gen);
    old = fs::current_path();
    fs::current_path(folder);
    blob.reset(new base::tResourceType<gfx::cl_Texture>);
    blob->Create("blobbshadow")->SetFile("pictures/blobbshadow.tga");
    actors.LoadCharacterList("characters/characters.xml");
    ok = stage.LoadScene("demo");
    cl_Scene& scene = *stage.scene;
    scene.UpdateViewport();
    for (int i = 0; i < 47; ++i) {  // with the demo's three, 50
      base::Variant node;
      node.SetElement("Layer");
      node.Attribute("file")->SetString("gen.tga");
      node.Attribute("label")->SetString(Numbered("gen", i).c_str());
      node.Attribute("x")->SetFloat(float(80 + (i % 12) * 150));
      node.Attribute("y")->SetFloat(float(320 + (i / 12) * 60));
      node.Attribute("w")->SetFloat(64);
      node.Attribute("h")->SetFloat(96);
      node.Attribute("ysort")->SetInt(320 + (i / 12) * 60 + 96);
      scene.AddLayerFromXml(&node, scene.stageElements, false, true);
    }
    for (int i = 0; i < 3; ++i) {  // with the chimney, 4
      base::Variant node;
      node.SetElement("Particle");
      node.Attribute("label")->SetString(Numbered("smoke", i).c_str());
      node.Attribute("identifier")->SetString("particles/smoke.xml");
      node.Attribute("filename")->SetString("particles/smoke.xml");
      node.Attribute("x")->SetFloat(-400.0f + 300.0f * float(i));
      node.Attribute("y")->SetFloat(150.0f);
      node.Attribute("z")->SetFloat(450.0f);
      scene.AddParticle(node, scene.particles);
    }
    for (int i = 0; i < 20; ++i) {
      cl_Character* c = stage.AddCharacter(i % 2 ? "female" : "male", Numbered("c", i).c_str(), true);
      if (!c) {
        ok = false;
        break;
      }
      base::cl_Locator at;
      at.position = Vector3(-500.0f + 55.0f * float(i), 0.0f, 150.0f + 17.0f * float(i % 7) * 3.0f);
      c->SetPosition(at, 1, Vector3());
    }
    for (int i = 0; i < 30; ++i) stage.Update(0.03f);  // poses, particles under way
    fs::current_path(old);
  }
  ~Setup() {
    fs::current_path(old);
    gfx::ResetSkinningEffect();
  }

  fs::path old;
  std::unique_ptr<base::tResourceType<gfx::cl_Texture>> blob;
  cl_ActorManager actors;
  cl_Stage stage;
};

Setup& Get() {
  static Setup s;
  return s;
}

// What the plain loop knows beforehand: the draw order and one shadow for all.
struct PlainPlan {
  std::vector<cl_Stage::DrawEntry> order;
  Vector3 shadowDirection;
  uint32_t shadowColour = 0;
};

PlainPlan Plan(cl_Stage& stage) {
  PlainPlan plan;
  stage.Render(0, 0, float(kWidth), float(kHeight));  // its order, once
  plan.order = stage.GetDrawSet();
  for (const auto& light : stage.scene->lights)
    if (light->type == kLightProjectionShadow)
      plan.shadowDirection = light->direction.Normalized(), plan.shadowColour = light->colour;
  return plan;
}

void BM_Stage(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) {
    state.SkipWithError("no graphics device, demo scene or actors");
    return;
  }
  s.Graphics()->BeginFrame();
  const PlainPlan plan = Plan(s.stage);
  s.FinishFrame();
  double ours = 0, peer = 0;
  uint32_t oursDraws = 0, peerDraws = 0;
  for (auto _ : state) {
    s.Begin2DFrame();
    gfx::cl_ImageFxWater::ResetAnimation();
    auto start = Clock::now();
    s.stage.Render(0, 0, float(kWidth), float(kHeight));
    oursDraws = s.FinishFrame();
    ours += bench::MsSince(start);
    s.Begin2DFrame();
    start = Clock::now();
    // The water map's pass is the same work on both sides.
    s.stage.RenderWaterMap(0, 0, float(kWidth), float(kHeight));
    bench::PlainStageFrame(s.stage, plan.order, plan.shadowDirection, plan.shadowColour, float(kWidth),
                           float(kHeight));
    peerDraws = s.FinishFrame();
    peer += bench::MsSince(start);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["plain_ms"] = peer / n;
  state.counters["x_of_plain"] = ours / peer;
  state.counters["draws_ours"] = oursDraws;
  state.counters["draws_plain"] = peerDraws;
}
BENCHMARK(BM_Stage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
