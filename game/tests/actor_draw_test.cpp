// The demo's actors drawn for real (software OpenGL, offscreen window): read from their
// data files they look as they did freshly imported, at rest and in a clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/camera.h"
#include "game/actor_manager.h"
#include "game/game_options.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "graphics/model_draw.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"

namespace {

namespace fs = std::filesystem;

class ActorDrawTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    ResetGameOptions();
    old = fs::current_path();
    fs::copy(fs::path(QUARVEL_SOURCE_DIR) / "data/characters", folder / "characters",
             fs::copy_options::recursive);
    fs::create_directories(folder / "data");
    fs::current_path(folder);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    gfx::InstallModelDrawHooks();
    gfx::ResetSkinningEffect();
    camera.SetViewport(0, 0, 160, 120);
    camera.position = base::Vector3(0, 100, -400);
    camera.zNear = 10.0f;
    camera.zFar = 2000.0f;
    camera.UpdateProjection();
  }
  void TearDown() override {
    manager.reset();
    gfx::ResetSkinningEffect();
    if (!old.empty()) fs::current_path(old);
    ResetGameOptions();
    DrawTest::TearDown();
  }

  // Every pixel of the actor drawn in the clip at 0.3 s ("": at rest).
  std::vector<uint32_t> Shot(cl_Actor& actor, const char* clip) {
    base::cl_Skeleton* skeleton = actor.GetSkeleton();
    base::Pose pose;
    base::ResetPose(pose, skeleton->bones.size());
    if (*clip) base::AnimationSample(pose, actor.GetAnimation(clip), 0.3f);
    skeleton->UpdateHierarchy(pose);
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    grSetAmbient(0xFFFFFFFF);
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, 0xFF102030, 1.0f,
                  0);
    actor.Draw(base::Matrix4::kIdentity, &camera);
    std::vector<uint32_t> pixels(160 * 120);
    gpu::Surface* target = nullptr;
    device->GetRenderTarget(0, &target);
    const gpu::Rect r{0, 0, 160, 120};
    device->ReadPixels(target, &r, pixels.data(), 160 * 4);
    target->Release();
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  cl_ActorManager& Load() {
    manager.reset();
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/characters.xml");
    return *manager;
  }
  static size_t Lit(const std::vector<uint32_t>& pixels) {
    size_t n = 0;
    for (uint32_t p : pixels) n += p != 0x102030;
    return n;
  }

  fs::path old;
  base::cl_Camera camera;
  std::unique_ptr<cl_ActorManager> manager;
};

TEST_F(ActorDrawTest, FromTheirFilesAsFreshlyImported) {
  std::vector<std::vector<uint32_t>> fresh;
  for (const char* label : {"male", "female"})
    for (const char* clip : {"", "walk"}) fresh.push_back(Shot(*Load().FindActor(label), clip));
  ASSERT_TRUE(fs::exists("data/male.dat"));
  size_t i = 0;
  for (const char* label : {"male", "female"})
    for (const char* clip : {"", "walk"}) {
      cl_Actor& actor = *Load().FindActor(label);
      ASSERT_EQ(actor.mesh.Get(), nullptr) << "read, not imported";
      const std::vector<uint32_t> read = Shot(actor, clip);
      EXPECT_GT(Lit(fresh[i]), 300u) << label << " " << clip;
      EXPECT_TRUE(read == fresh[i]) << label << " '" << clip << "': lit " << Lit(read) << " and "
                                    << Lit(fresh[i]);
      ++i;
    }
  EXPECT_FALSE(fresh[0] == fresh[1]) << "walking moves the limbs";
  EXPECT_FALSE(fresh[0] == fresh[2]) << "she is not he";
}

}  // namespace
