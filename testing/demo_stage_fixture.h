#pragma once
// The demo's harbour on a stage drawn for real (software OpenGL, offscreen window,
// 640 x 360): its content in a scratch working folder made ready as start-up makes it,
// the blob-shadow texture the stage draws with, scripts on the real compiler, the
// demo's actors and a stage on "demo", held by a session of its own where the test
// wants one; all of it taken back before the window goes.

#include <gtest/gtest.h>

#include <memory>

#include "foundation/tests/scratch_dir.h"
#include "game/actor_manager.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/stage_fixture.h"
#include "graphics/image_fx_water.h"
#include "graphics/texture.h"
#include "platform/render_state.h"
#include "testing/demo_folder.h"
#include "testing/device_fixture.h"

namespace demostage {

constexpr int kWidth = 640, kHeight = 360;

class DemoStageTest : public testdevice::WindowTest {
 protected:
  // The platform in the window (a frame begun when `beginFrame`) and the demo's data
  // folders copied into the working folder; the test may change the copy before
  // LoadDemoStage.
  void OpenDemo(bool beginFrame) {
    PlatformTest::SetUp();
    if (beginFrame)
      ASSERT_NO_FATAL_FAILURE(OpenWindow(kWidth, kHeight, false));
    else
      ASSERT_NO_FATAL_FAILURE(StartWindow(kWidth, kHeight, false));
    demo.Enter(work.path(), {"characters", "props", "Scenes", "scripts", "particles", "pictures", "Shader", "editor"});
    ASSERT_TRUE(textures.Create("blobbshadow")->SetFile("pictures/blobbshadow.tga"));
    stagetest::StartScripts();
  }
  // The copy's character list and a stage on "demo"; with `withSession`, an active
  // session, made before the stage as the game makes it, holds the stage.
  void LoadDemoStage(bool withSession) {
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
    if (withSession) {
      session = new cl_Session();
      session->Activate();
    }
    stage = std::make_unique<cl_Stage>();
    ASSERT_TRUE(stage->LoadScene("demo"));
    if (session) session->stage = stage.get();
  }
  // One frame of the stage into the cleared back buffer, with the water at its first
  // step, so that two draws of one state give the same pixels.
  void DrawStage() {
    grSetRenderTarget(nullptr);
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, 0xFF000000, 1.0f, 0);
    gfx::cl_ImageFxWater::ResetAnimation();
    stage->Render(0, 0, float(kWidth), float(kHeight));
  }
  // After what the test keeps of the session and stage is gone.
  void TearDown() override {
    if (session) {
      session->stage = nullptr;  // the fixture's
      session.Reset();
    }
    cl_Session::SetCurrent(nullptr);
    stage.reset();
    actors.reset();
    stagetest::StopScripts();
    demo.Leave();
    WindowTest::TearDown();
  }

  testutil::ScratchDir work;
  demofolder::DemoFolder demo;
  base::tResourceType<gfx::cl_Texture> textures;
  std::unique_ptr<cl_ActorManager> actors;
  ahead::tRefPtr<cl_Session> session;
  std::unique_ptr<cl_Stage> stage;
};

}  // namespace demostage
