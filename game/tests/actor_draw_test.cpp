// The demo's actors drawn for real (software OpenGL, offscreen window): read from their
// data files they look as they did freshly imported, at rest and in a clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "game/tests/actor_draw_fixture.h"

namespace actor_draw_test {

namespace {

namespace fs = std::filesystem;

class ActorDrawTest : public actordraw::ActorDrawFixture {
 protected:
  // The actor in the clip at 0.3 s ("": at rest).
  std::vector<uint32_t> Shot(cl_Actor& actor, const char* clip) {
    base::Pose pose;
    base::ResetPose(pose, actor.GetSkeleton()->bones.size());
    if (*clip) base::AnimationSample(pose, actor.GetAnimation(clip), 0.3f);
    return ActorDrawFixture::Shot(actor, pose);
  }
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

}  // namespace actor_draw_test
