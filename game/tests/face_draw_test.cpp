// The demo's faces drawn for real (software OpenGL, offscreen window), seen close up
// from the front: a spoken vowel opens the mouth and a look to the side turns the head,
// both where the face is.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/camera.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/character_face.h"
#include "game/game_options.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 160, kH = 120;

class FaceDrawTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    ResetGameOptions();
    old = fs::current_path();
    fs::copy(fs::path(QUARVEL_SOURCE_DIR) / "data/characters", folder / "characters", fs::copy_options::recursive);
    fs::create_directories(folder / "data");
    fs::current_path(folder);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    gfx::InstallModelDrawHooks();
    gfx::ResetSkinningEffect();
    // Close before the face, looking back along -z at it.
    camera.SetViewport(0, 0, kW, kH);
    camera.position = base::Vector3(0, 170, 75);
    camera.rotation = base::Quaternion::AxisAngle(base::Vector3(0, 1, 0), 3.14159265f);
    camera.zNear = 5.0f;
    camera.zFar = 1000.0f;
    camera.UpdateProjection();
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/characters.xml");
    male = manager->FindActor("male");
  }
  void TearDown() override {
    manager.reset();
    gfx::ResetSkinningEffect();
    if (!old.empty()) fs::current_path(old);
    ResetGameOptions();
    DrawTest::TearDown();
  }

  std::vector<uint32_t> Shot(const base::Pose& pose) {
    male->GetSkeleton()->UpdateHierarchy(pose);
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    grSetAmbient(0xFFFFFFFF);
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, 0xFF102030, 1.0f, 0);
    male->Draw(base::Matrix4::kIdentity, &camera);
    std::vector<uint32_t> pixels(kW * kH);
    gpu::Surface* target = nullptr;
    device->GetRenderTarget(0, &target);
    const gpu::Rect r{0, 0, kW, kH};
    device->ReadPixels(target, &r, pixels.data(), kW * 4);
    target->Release();
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  // Pixels that differ, counted in the upper and lower half of the picture.
  static void Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int& upper, int& lower) {
    upper = lower = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (a[size_t(y * kW + x)] != b[size_t(y * kW + x)]) ++(y < kH / 2 ? upper : lower);
  }

  fs::path old;
  base::cl_Camera camera;
  std::unique_ptr<cl_ActorManager> manager;
  cl_Actor* male = nullptr;
};

TEST_F(FaceDrawTest, SpokenVowelOpensTheMouthAndALookTurnsTheHead) {
  ASSERT_NE(male, nullptr);
  const base::Pose rest(male->GetSkeleton()->bones.size(), base::BonePose{});
  const std::vector<uint32_t> still = Shot(rest);
  size_t lit = 0;
  for (uint32_t p : still) lit += p != 0x102030;
  ASSERT_GT(lit, size_t(kW * kH / 4)) << "the face fills the picture";

  CharacterFace face(male);
  const std::string line = "phn 0 1000 100 AA";
  face.StartLipSyncFromBuffer(line.data(), int32_t(line.size()));
  face.GetMouth();
  base::Pose speaking = rest;
  face.Update(0.5f);
  face.ApplyToPose(speaking);
  int upper = 0, lower = 0;
  Changed(still, Shot(speaking), upper, lower);
  EXPECT_GT(lower, 40) << "the jaw and lower lip drop";

  cl_Character hero;
  hero.label = "hero";
  hero.Setup(male, nullptr);
  ASSERT_NE(hero.GetFace(), nullptr);
  hero.GetFace()->LookAtPoint(base::Vector3(500, 170, 100), 0.0f, 0.0f);
  hero.GetFace()->SetLookWeights(1.0f, 0.0f);
  hero.GetFace()->Update(0.0f);
  base::Pose looking = rest;
  hero.GetFace()->ApplyToPose(looking);
  Changed(still, Shot(looking), upper, lower);
  EXPECT_GT(upper + lower, 400) << "the whole head turns";
}

}  // namespace
