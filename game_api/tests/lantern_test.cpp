// The keeper's lantern end to end on the demo's harbour: a session with the real
// compiler and the game natives, her own script hanging the lantern on "R_Hand", and
// the frames drawn for real (software OpenGL, offscreen window, 640 x 360) while she
// walks her round: the lantern shows where her hand is and goes with it.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/actor.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/stage_fixture.h"
#include "game_api/game_natives.h"
#include "graphics/skeleton.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "testing/demo_stage_fixture.h"
#include "testing/device_fixture.h"

namespace lantern_test {

namespace {

using demostage::kHeight;
using demostage::kWidth;

// Where the lantern shows in a frame: the pixels that differ from the same frame
// drawn without it.
struct Ink {
  int count = 0, warm = 0;
  float x = 0.0f, y = 0.0f;  // the centre of the changed pixels
};

class LanternTest : public demostage::DemoStageTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDemo(true));
    RegisterGameScriptFunctions(CSS::GetContext());
    ASSERT_NO_FATAL_FAILURE(LoadDemoStage(true));
    // Her round passes behind the crate, which would hide her hands.
    LayerList& layers = stage->scene->stageElements;
    const auto crate = std::find_if(layers.begin(), layers.end(), [](const auto& l) { return l->label == "crate"; });
    ASSERT_NE(crate, layers.end());
    layers.erase(crate);
  }
  void TearDown() override {
    thread = nullptr;
    DemoStageTest::TearDown();
  }

  void RunScript(const std::string& body) {
    testutil::WriteText("scripts/lantern_walk.cis", "function Main() {\n" + body + "\n}\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("lantern_walk.cis", true))
        << ::testing::PrintToString(stagetest::Said());
    thread = new CSS::Thread;
    thread->Start("lantern_walk", "Main");
  }
  void Update(float dt) {
    CSS::GetContext().UpdateThreads(dt);
    stage->Update(dt);
    session->actionMgr.Update(dt);
  }
  std::vector<uint32_t> Draw() {
    DrawStage();
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(testdevice::ReadRgb(pixels, kWidth, kHeight));
    return pixels;
  }
  // The frame as it stands drawn with and without the lantern, looked at within 60
  // pixels of her hand (the lantern's reflection in the water is elsewhere).
  Ink FindLantern(cl_Character& keeper, Vector2& hand) {
    cl_Character* lantern = stage->FindCharacter("lantern");
    const std::vector<uint32_t> with = Draw();
    lantern->visible = false;
    const std::vector<uint32_t> without = Draw();
    lantern->visible = true;
    hand = Hand(keeper);  // after a draw: the camera stands as drawn
    Ink ink;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t a = with[size_t(y) * kWidth + x], b = without[size_t(y) * kWidth + x];
        if (a == b || std::abs(float(x) - hand.x) > 60.0f || std::abs(float(y) - hand.y) > 60.0f) continue;
        ++ink.count;
        ink.warm += (a >> 16 & 0xFF) > (a & 0xFF) + 20;  // amber glass and flame
        ink.x += float(x), ink.y += float(y);
      }
    if (ink.count) ink.x /= float(ink.count), ink.y /= float(ink.count);
    return ink;
  }
  // Where the camera shows her right hand: the bone's bind position carried by its
  // posed matrix and her world transform.
  Vector2 Hand(cl_Character& keeper) {
    base::cl_Skeleton* skeleton = keeper.actor->GetSkeleton();
    skeleton->UpdateHierarchy(keeper.GetPose());
    const base::Bone* bone = skeleton->FindBone("R_Hand");
    EXPECT_NE(bone, nullptr);
    if (!bone) return {};
    base::Matrix4 world, boneWorld;
    keeper.GetWorldTransform(world);
    bone->matrix.Multiply(boneWorld, world);
    Vector3 at;
    boneWorld.TransformPoint(at, bone->bindPosition);
    float x, y, depth;
    stage->scene->camera.WorldToScreen(x, y, depth, at);
    return {x, y};
  }

  ahead::tRefPtr<CSS::Thread> thread;
};

TEST_F(LanternTest, TheLanternFollowsTheKeepersHandWhileSheWalksAndIsSaved) {
  RunScript("AddCharacter(\"keeper\", \"female\", \"keeper_a\");\n"
            "WalkTo(\"keeper\", \"keeper_b\", 1, 1);\n"
            "Debugout(\"arrived\");");
  cl_Character* keeper = stage->FindCharacter("keeper");
  cl_Character* lantern = stage->FindCharacter("lantern");
  ASSERT_TRUE(keeper && lantern) << ::testing::PrintToString(stagetest::Said());

  // Written into her "Properties", so that a savegame hangs it on her again.
  const TiXmlElement* record = keeper->GetProperties()->FirstChildElement("AttachedObject");
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->Attribute("character"), "lantern");
  int bone = -1;
  record->QueryIntAttribute("bone_index", &bone);
  EXPECT_EQ(bone, keeper->actor->GetSkeleton()->FindBoneIndex("R_Hand"));
  EXPECT_STREQ(lantern->GetProperties()->Attribute("is_attachment"), "1");

  // Two moments of her walk, half a second of game time apart.
  Ink seen[2];
  Vector2 hand[2];
  Vector3 stood[2];
  for (int i = 0; i < 2; ++i) {
    for (int f = 0; f < (i == 0 ? 10 : 5); ++f) Update(0.1f);
    seen[i] = FindLantern(*keeper, hand[i]);
    stood[i] = keeper->locator.position;
    SCOPED_TRACE(i);
    const std::string where = "hand at " + std::to_string(hand[i].x) + ", " + std::to_string(hand[i].y) +
                              "; lantern at " + std::to_string(seen[i].x) + ", " + std::to_string(seen[i].y);
    ASSERT_GT(hand[i].x, 0.0f) << where;
    ASSERT_LT(hand[i].x, float(kWidth)) << where;
    // Enough of it to be the lantern (her body hides part of it), and lit amber.
    EXPECT_GE(seen[i].count, 10) << where;
    EXPECT_GT(seen[i].warm, seen[i].count / 2) << where;
    // It hangs from her hand.
    EXPECT_NEAR(seen[i].x, hand[i].x, 12.0f) << where;
    EXPECT_NEAR(seen[i].y, hand[i].y, 12.0f) << where;
  }
  EXPECT_GT((stood[1] - stood[0]).Length(), 20.0f) << "she walked on";
  EXPECT_GT(std::abs(hand[1].x - hand[0].x), 20.0f) << "her hand moved across the screen";
  // Where the lantern moved is where the hand moved.
  EXPECT_NEAR(seen[1].x - seen[0].x, hand[1].x - hand[0].x, 6.0f);
  EXPECT_NEAR(seen[1].y - seen[0].y, hand[1].y - hand[0].y, 6.0f);
}

}  // namespace

}  // namespace lantern_test
