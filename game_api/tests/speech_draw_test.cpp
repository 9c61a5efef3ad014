// The keeper drawn for real (software OpenGL, offscreen window) while the natives make
// her speak the demo's greeting and look at the hero: seen close up, her mouth is open
// on a vowel of the line and her head is turned, in read-back pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/text_table.h"
#include "game/character.h"
#include "game/character_face.h"
#include "game/character_mouth.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/actor_draw_fixture.h"
#include "game/tests/stage_fixture.h"
#include "game_api/game_natives.h"
#include "game_api/tests/script_runner.h"

namespace speech_draw_test {

namespace {

using actordraw::kHeight;
using actordraw::kWidth;

// The natives are run by a script, the stage is then updated by hand up to the wanted moment, and
// pictures of the keeper alone are compared with each other. No reference picture is needed, as
// the pictures differ only in what the test switched off between them.
class SpeechDrawTest : public actordraw::ActorDrawFixture {
 protected:
  void SetUp() override {
    ActorDrawFixture::SetUp();
    // A failed ASSERT in the base set-up leaves only that function, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    stagetest::StartScripts();
    RegisterGameScriptFunctions(CSS::GetContext());
    // The module gets a CreateChatBubble with an empty body, so a call to it succeeds and does
    // nothing.
    testutil::WriteText("scripts/huddialog.cis",
                        "function CreateChatBubble(string who, int colour, auto text, float x, float y, bool back) {}\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("huddialog.cis", true));
    const std::vector<uint8_t> csv = testutil::ReadBytes(QUARVEL_SOURCE_DIR "/data/loca/texts.csv");
    std::vector<uint8_t> table;
    // The table is built in memory from the source tree's CSV, so the key #keeper_greet resolves
    // to the demo's own text.
    ASSERT_TRUE(base::BuildTextTableFromCsv(std::string(csv.begin(), csv.end()), table));
    ASSERT_TRUE(base::TextTable::Get().LoadMemory(table.data(), table.size()));
    ASSERT_TRUE(base::LocaArchives::Get().Open(QUARVEL_SOURCE_DIR "/data"));
    stagetest::WriteScene("quay", "");
    Load();
    session = new cl_Session();
    session->Activate();
    stage = std::make_unique<cl_Stage>();
    stage->LoadScene("quay");
    stagetest::PlaceCamera(*stage->scene);
    session->stage = stage.get();
    keeper = stage->AddCharacter("female", "keeper", false);
    hero = stage->AddCharacter("male", "hero", false);
    ASSERT_TRUE(keeper && hero && keeper->GetFace());
    // Well off to one side, so that looking at him takes a clear turn of the head.
    hero->locator.position = Vector3(300.0f, 0.0f, 0.0f);
    // Close before her face, looking back along -z at it.
    camera.position = base::Vector3(0, 160, 70);
    camera.rotation = base::Quaternion::AxisAngle(base::Vector3(0, 1, 0), 3.14159265f);
    camera.zNear = 5.0f;
    camera.zFar = 1000.0f;
    // The projection is worked out again after the near and far planes have changed.
    camera.UpdateProjection();
  }
  void TearDown() override {
    // The session is null when SetUp stopped early. Otherwise the actions go first, then the
    // session's plain pointer to the stage, and the stage itself only after the session has been
    // released.
    if (session) {
      session->actionMgr.Reset();
      session->stage = nullptr;
      session.Reset();
    }
    cl_Session::SetCurrent(nullptr);
    stage.reset();
    stagetest::StopScripts();
    base::TextTable::Get().Clear();
    base::LocaArchives::Get().Close();
    ActorDrawFixture::TearDown();
  }
  std::vector<uint32_t> ShotOfKeeper() {
    base::Pose pose;
    keeper->ComputePose(pose);
    return Shot(*keeper->actor, pose);
  }
  // Counts the pixels that differ at all, from fromRow up to but not including toRow. Both
  // pictures must be kWidth wide and stored row by row.
  static int Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int fromRow, int toRow) {
    int n = 0;
    for (int y = fromRow; y < toRow; ++y)
      for (int x = 0; x < kWidth; ++x) n += a[size_t(y * kWidth + x)] != b[size_t(y * kWidth + x)];
    return n;
  }

  ahead::tRefPtr<cl_Session> session;
  std::unique_ptr<cl_Stage> stage;
  cl_Character* keeper = nullptr;
  cl_Character* hero = nullptr;
};

TEST_F(SpeechDrawTest, HerMouthOpensOnTheLineAndHerHeadTurnsToTheHero) {
  // SaysNoWait lets Main go on without waiting for the line, so the mouth is already playing when
  // StartMain returns.
  auto thread = gameapitest::StartMain("greet", "GuckstDu(\"keeper\", \"hero\", 0.2); SaysNoWait(\"keeper\", \"#keeper_greet\");");
  CharacterFace* face = keeper->GetFace();
  const CharacterMouth* mouth = face->GetMouth();
  ASSERT_TRUE(mouth->IsPlaying());
  // On to the middle of the line's first round vowel ("home").
  const std::vector<LipSyncFrame>& frames = mouth->GetFrames();
  size_t round = 0;
  while (round < frames.size() && frames[round].pose != CharacterMouth::PoseOfLabel("OW")) ++round;
  // If the line had no such vowel the search would end at frames.size(), and this stops the test
  // before frames[round] is read.
  ASSERT_LT(round, frames.size());
  // For a frame from 1.2 to 1.4 s the target would be 1.3 s. The stage then moves in steps of 0.01
  // s, so the clock passes the target by very little.
  const float target = frames[round].start + 0.5f * (frames[round].end - frames[round].start);
  while (mouth->GetClock() < target) stage->Update(0.01f);
  ASSERT_TRUE(mouth->IsPlaying());

  const std::vector<uint32_t> both = ShotOfKeeper();
  ASSERT_GT(Lit(both), size_t(kWidth * kHeight / 4)) << "her face fills the picture";
  // One thing is taken away before each picture: first the speech, then the look. The first pair
  // therefore differs by the mouth and the second by the head.
  face->StopLipSync();
  const std::vector<uint32_t> looking = ShotOfKeeper();
  face->SetLookWeights(0.0f, 0.0f);
  // An update of zero seconds brings the new weights into the face without letting time pass.
  face->Update(0.0f);
  const std::vector<uint32_t> still = ShotOfKeeper();
  // The limits differ because a mouth covers few pixels, while a turning head changes much of the
  // picture.
  EXPECT_GT(Changed(both, looking, 0, kHeight), 40) << "the jaw and lips move";
  EXPECT_GT(Changed(looking, still, 0, kHeight), 400) << "the whole head turns";
}

}  // namespace

}  // namespace speech_draw_test
