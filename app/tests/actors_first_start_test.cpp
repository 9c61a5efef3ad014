// The demo's actors over two starts, in-process on the real platform (SDL's offscreen
// window, OpenGL on llvmpipe) in a copy of data/ with a temporary user folder: the first
// start's loading tasks import "male" before "female" and write both data files; the
// second reads them and converts no texture; each actor, at rest and in "walk", looks
// the same drawn from its file as freshly imported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "foundation/camera.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor_manager.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "graphics/animation.h"
#include "graphics/dxt_convert.h"
#include "graphics/model_draw.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/render_state.h"
#include "testing/device_fixture.h"

namespace actors_first_start_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 240;

struct Shot {
  std::vector<uint32_t> pixels;
  int lit = 0;  // pixels other than the clear colour
};

struct Seen {
  std::vector<Shot> shots;  // male rest, male walk, female rest, female walk
  bool drawn = false;
  int frames = 0;
};
Seen g_run;

Shot Grab() {
  Shot shot;
  if (!testdevice::ReadRgb(shot.pixels, kWidth, kHeight)) {
    shot.pixels.clear();
    return shot;
  }
  for (uint32_t p : shot.pixels)
    if (p != 0x102030) ++shot.lit;
  return shot;
}

// Draws both actors once the start has run, then ends the program.
class ActorFrame : public cl_GameFrame {
 public:
  void Update(float timeFactor, float dt) override {
    cl_GameFrame::Update(timeFactor, dt);
    if (++g_run.frames > 3000) base::cl_System::Get()->SetQuit(true);
  }
  void Render() override {
    cl_GameFrame::Render();
    if (!IsStarted() || g_run.drawn) return;
    g_run.drawn = true;
    base::cl_Camera camera;
    camera.SetViewport(0, 0, float(kWidth), float(kHeight));
    camera.position = base::Vector3(0, 100, -400);
    camera.zNear = 10.0f;
    camera.zFar = 2000.0f;
    camera.UpdateProjection();
    gpu::Device* device = grGetD3DDevice();
    for (const char* label : {"male", "female"}) {
      cl_Actor* actor = GetActorManager().PeekActor(label);
      if (!actor || !actor->loaded) continue;
      base::cl_Skeleton* skeleton = actor->GetSkeleton();
      for (const char* clip : {"", "walk"}) {
        base::Pose pose;
        base::ResetPose(pose, skeleton ? skeleton->bones.size() : 0);
        if (*clip) base::AnimationSample(pose, actor->GetAnimation(clip), 0.3f);
        if (skeleton) skeleton->UpdateHierarchy(pose);
        grSet3DMode();
        grSetCamera(&camera);
        grResetLights();
        grSetAmbient(0xFFFFFFFF);
        device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, 0xFF102030,
                      1.0f, 0);
        actor->Draw(base::Matrix4::kIdentity, &camera);
        g_run.shots.push_back(Grab());
      }
    }
    base::cl_System::Get()->SetQuit(true);
  }
};

base::cl_Module* CreateActorFrame() { return new ActorFrame; }

int RunOnce() {
  g_run = Seen();
  // Each start makes its own device: the effect of the one before is not kept.
  gfx::ResetSkinningEffect();
  app::StartupHooks hooks;
  hooks.createPlatform = &win32dx9::CreatePlatform;
  hooks.createApplication = &CreateActorFrame;
  hooks.registerGameOptions = &RegisterGameOptions;
  hooks.isDeveloperFlagOn = &IsGameDeveloperFlagOn;
  const int status = app::RunProgram(hooks);
  ResetGameOptions();
  return status;
}

TEST(ActorsFirstStart, ImportedOnceThenReadAndDrawnAlike) {
  demotest::DemoCopy demo;
  demo.WriteConfig(kWidth, kHeight);
  std::filesystem::current_path(demo.work());

  testutil::TraceCapture trace;
  const unsigned before = gfx::GetConversionCount();
  EXPECT_EQ(RunOnce(), app::EXIT_NORMAL);
  const Seen first = g_run;
  const std::string all = trace.All();
  const size_t male = all.find("Initializing character male"),
               female = all.find("Initializing character female");
  ASSERT_NE(male, std::string::npos) << all;
  ASSERT_NE(female, std::string::npos);
  EXPECT_LT(male, female) << "\"male\" is imported first";
  EXPECT_TRUE(fs::exists("data/male.dat"));
  EXPECT_TRUE(fs::exists("data/female.dat"));
  EXPECT_GT(gfx::GetConversionCount(), before);

  trace.Clear();
  const unsigned converted = gfx::GetConversionCount();
  EXPECT_EQ(RunOnce(), app::EXIT_NORMAL);
  EXPECT_EQ(gfx::GetConversionCount(), converted) << "the second start converts nothing";
  EXPECT_FALSE(trace.Contains("Initializing character"));
  EXPECT_TRUE(trace.Contains("Load male"));

  ASSERT_EQ(first.shots.size(), 4u);
  ASSERT_EQ(g_run.shots.size(), 4u);
  const char* names[4] = {"male at rest", "male walking", "female at rest", "female walking"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_GT(first.shots[i].lit, 500) << names[i] << " is drawn";
    size_t differ = 0;
    for (size_t k = 0; k < first.shots[i].pixels.size() && k < g_run.shots[i].pixels.size(); ++k)
      if (first.shots[i].pixels[k] != g_run.shots[i].pixels[k]) ++differ;
    EXPECT_EQ(differ, 0u) << names[i] << ": lit " << first.shots[i].lit << " and " << g_run.shots[i].lit;
  }
  EXPECT_FALSE(first.shots[0].pixels == first.shots[1].pixels) << "walking moves the limbs";
  EXPECT_FALSE(first.shots[0].pixels == first.shots[2].pixels) << "she is not he";
}

}  // namespace

}  // namespace actors_first_start_test
