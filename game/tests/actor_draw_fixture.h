#pragma once
// Actors drawn for real (software OpenGL, offscreen window): the demo's actors in the
// working folder, the model drawing installed, a camera of its own, and the pixels of
// an actor drawn in a pose read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/camera.h"
#include "game/actor_manager.h"
#include "game/game_options.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"
#include "testing/demo_folder.h"
#include "testing/device_fixture.h"

namespace actordraw {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 120;
constexpr uint32_t kBackground = 0x102030;

class ActorDrawFixture : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    demo.Enter(folder, {"characters"});
    camera.SetViewport(0, 0, kWidth, kHeight);
    camera.position = base::Vector3(0, 100, -400);
    camera.zNear = 10.0f;
    camera.zFar = 2000.0f;
    camera.UpdateProjection();
  }
  void TearDown() override {
    manager.reset();
    demo.Leave();
    DrawTest::TearDown();
  }

  // Every pixel of the actor drawn in the pose.
  std::vector<uint32_t> Shot(cl_Actor& actor, const base::Pose& pose) {
    actor.GetSkeleton()->UpdateHierarchy(pose);
    return Shot([&] { actor.Draw(base::Matrix4::kIdentity, &camera); });
  }
  // Every pixel of what `draw` draws through the camera, in white light.
  std::vector<uint32_t> Shot(const std::function<void()>& draw) {
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    grSetAmbient(0xFFFFFFFF);
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil,
                  0xFF000000 | kBackground, 1.0f, 0);
    draw();
    std::vector<uint32_t> pixels;
    testdevice::ReadRgb(pixels, kWidth, kHeight);
    return pixels;
  }
  // A fresh manager over the demo's list.
  cl_ActorManager& Load() {
    manager.reset();
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/characters.xml");
    return *manager;
  }
  static size_t Lit(const std::vector<uint32_t>& pixels) {
    size_t n = 0;
    for (uint32_t p : pixels) n += p != kBackground;
    return n;
  }

  demofolder::DemoFolder demo;
  base::cl_Camera camera;
  std::unique_ptr<cl_ActorManager> manager;
};

}  // namespace actordraw
