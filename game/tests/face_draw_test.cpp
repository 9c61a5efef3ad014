// The demo's faces drawn for real (software OpenGL, offscreen window), seen close up
// from the front: a spoken vowel opens the mouth and a look to the side turns the head,
// both where the face is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/character.h"
#include "game/character_face.h"
#include "game/tests/actor_draw_fixture.h"

namespace face_draw_test {

namespace {

using actordraw::kHeight;
using actordraw::kWidth;

class FaceDrawTest : public actordraw::ActorDrawFixture {
 protected:
  void SetUp() override {
    ActorDrawFixture::SetUp();
    if (HasFatalFailure()) return;
    // Close before the face, looking back along -z at it.
    camera.position = base::Vector3(0, 170, 75);
    camera.rotation = base::Quaternion::AxisAngle(base::Vector3(0, 1, 0), 3.14159265f);
    camera.zNear = 5.0f;
    camera.zFar = 1000.0f;
    camera.UpdateProjection();
    male = Load().FindActor("male");
  }
  std::vector<uint32_t> Shot(const base::Pose& pose) { return ActorDrawFixture::Shot(*male, pose); }
  // Pixels that differ, counted in the upper and lower half of the picture.
  static void Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int& upper, int& lower) {
    upper = lower = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (a[size_t(y * kWidth + x)] != b[size_t(y * kWidth + x)]) ++(y < kHeight / 2 ? upper : lower);
  }

  cl_Actor* male = nullptr;
};

TEST_F(FaceDrawTest, SpokenVowelOpensTheMouthAndALookTurnsTheHead) {
  ASSERT_NE(male, nullptr);
  const base::Pose rest(male->GetSkeleton()->bones.size(), base::BonePose{});
  const std::vector<uint32_t> still = Shot(rest);
  ASSERT_GT(Lit(still), size_t(kWidth * kHeight / 4)) << "the face fills the picture";

  CharacterFace face(male);
  const std::string line = "phn 0 1000 100 AA";
  face.StartLipSyncFromBuffer(line.data(), int32_t(line.size()));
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

}  // namespace face_draw_test
