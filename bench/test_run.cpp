// The editor's test run over the demo harbour at 1280 x 720: cl_TestRun::Update and
// cl_TestRun::Reposition with the test figure walking between two ground points and a
// tuning overlay of four lines (title and three values), against a plain loop in the
// same run that updates and renders the same stage and figure and nothing else.
// x_of_plain is our time over the plain loop's.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "bench/stage_frame.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "editor/editor_state.h"
#include "editor/test_run.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/stage.h"
#include "game/virtual_screen.h"
#include "graphics/image_fx_water.h"
#include "graphics/texture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kFrame = 1.0f / 60.0f;

struct Setup : bench::WindowedSystem {
  Setup() : WindowedSystem("test_run", kWidth, kHeight) {
    if (!ok) return;
    bench::PrepareDemoStage(folder,
                            {"characters", "Scenes", "particles", "pictures", "Shader", "xml", "editor"});
    old = fs::current_path();
    fs::current_path(folder);
    blob.reset(new base::tResourceType<gfx::cl_Texture>);
    blob->Create("blobbshadow")->SetFile("pictures/blobbshadow.tga");
    actors.LoadCharacterList("characters/characters.xml");
    editor = new cl_Editor();
    ok = editor->OpenScene("demo");
    if (!ok) return;
    run.reset(CreateTestRun(nullptr));
    run->SetMode(9);  // "Dynamic Light Size": a title and three values
    ok = run->GetCharacter() != nullptr;
  }
  ~Setup() {
    run.reset();
    if (editor) editor->DeleteScene();  // its textures go before the device
    editor = nullptr;
    fs::current_path(old);
  }
  // Keeps the figure walking: a new goal whenever it stands.
  void KeepWalking() {
    cl_MovementCtrl* movement = run->GetCharacter()->GetMovementCtrl();
    if (movement->GetMotionState() != MotionState::Standing) return;
    Vector3 hit;
    const float x = (toRight = !toRight) ? 900.0f : 400.0f;
    if (editor->GetScene()->RayIntersect({x, 600.0f}, hit, true, true))
      movement->WalkToPoint(hit, nullptr, true, false);
  }

  fs::path old;
  std::unique_ptr<base::tResourceType<gfx::cl_Texture>> blob;
  cl_ActorManager actors;
  ahead::tRefPtr<cl_Editor> editor;
  std::unique_ptr<cl_TestRun> run;
  bool toRight = false;
};

Setup& Get() {
  static Setup s;
  return s;
}

void BM_TestRun(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) {
    state.SkipWithError("no graphics device, demo scene or test figure");
    return;
  }
  cl_Stage& stage = s.run->GetStage();
  const ScreenRect r = GetScreenToVirtualScale();
  double ours = 0, peer = 0;
  // The two loops take turns going first, so that neither always meets a warm cache.
  bool oursFirst = true;
  for (auto _ : state) {
    s.KeepWalking();
    for (int turn = 0; turn < 2; ++turn) {
      const bool runOurs = (turn == 0) == oursFirst;
      s.Begin2DFrame();
      gfx::cl_ImageFxWater::ResetAnimation();
      const auto start = Clock::now();
      if (runOurs) {
        s.run->Update(kFrame);
        s.run->Reposition(0.0f, 0.0f);
      } else {
        stage.Update(kFrame);
        stage.Render(r.left, r.top, r.right, r.bottom);
      }
      s.FinishFrame();
      (runOurs ? ours : peer) += bench::MsSince(start);
    }
    oursFirst = !oursFirst;
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["plain_ms"] = peer / n;
  state.counters["x_of_plain"] = ours / peer;
}
BENCHMARK(BM_TestRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
