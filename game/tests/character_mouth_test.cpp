/*
 * Checks the lip sync text format, its resampling to 20 frames a second and the mouth poses laid
 * on an actor. Text is read line by line into timed records, these are turned into frames of a
 * pose number and a weight, and playing moves a clock over the frames with Advance while Apply
 * blends the shapes onto a pose. The text tests use a mouth with a null actor, as reading and
 * timing need no skeleton; MouthTest repeats the playing on a real one and compares whole poses.
 */
#include "game/character_mouth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor.h"
#include "game/tests/face_fixture.h"
#include "graphics/animation.h"

namespace character_mouth_test {

namespace {

// Each frame as one character: its pose digit while it has weight, '.' without.
std::string FrameText(const CharacterMouth& mouth) {
  std::string out;
  // Pose numbers have one digit, so a character's place in the string is its frame number. The
  // pose of a frame without weight is not shown.
  for (const LipSyncFrame& f : mouth.GetFrames()) out += f.weight > 0.0f ? char('0' + f.pose) : '.';
  return out;
}

// Frames without weight. Nearly every case ends in 19 of them, because 0.99 s is added to the
// duration before it is cut down to whole frames: 0.3 s gives 25.8, so 25 frames, 6 of them
// spoken.
std::string Rest(int frames) { return std::string(size_t(frames), '.'); }

struct LipSyncCase {
  const char* name;
  // A std::string and not a char pointer, because one case has a NUL in the middle.
  std::string text;
  // Seconds up to the end of the last line that counts; 0 when there is none.
  float duration;
  std::string frames;
};

// A gap is spoken rest, pose 0 at full weight, so it shows as 0 and not as a dot: AA up to 100 ms
// and IY from 200 to 300 give 77, 00, 33. Times over 600000 ms are skipped, the limit itself is
// allowed. The garbage case is a valid line from 0 to 100 ms with weight 0, so its 2 frames join
// the 19 empty ones as 21 dots. The NUL case needs its length of 25 spelled out, or the string
// would end at the NUL.
const LipSyncCase kLipSyncCases[] = {
    // (1.0 + 0.99) × 20 = 39.8: 39 frames, the last 19 empty; no final line break.
    {"one_line_without_line_break", "phn 0 1000 100 m", 1.0f, std::string(20, '6') + Rest(19)},
    {"gap_filled_with_rest", "phn 0 100 100 AA\nphn 200 300 100 IY\n", 0.3f, "770033" + Rest(19)},
    {"overlap_later_line_wins", "phn 0 200 100 AA\nphn 100 300 50 IY\n", 0.3f, "773333" + Rest(19)},
    {"four_six_tokens_and_capitals_ignored",
     "phn 0 100 100\nphn 0 100 100 m extra\nPHN 0 100 100 m\n# header\n", 0.0f, Rest(19)},
    {"empty_text", "", 0.0f, Rest(19)},
    {"commas_tabs_and_crlf", "phn,0,\t100,100,m\r\n", 0.1f, "66" + Rest(19)},
    {"unknown_first_label_rests_then_keeps_the_previous",
     "phn 0 100 100 QQ\nphn 100 200 100 AA\nphn 200 300 100 QQ\n", 0.3f, "007777" + Rest(19)},
    {"long_line_is_read_as_two", std::string(256, 'x') + " phn 0 100 100 m\n", 0.1f, "66" + Rest(19)},
    {"nul_ends_a_line_in_memory", std::string("junk 1 2\0phn 0 100 100 AA", 25), 0.1f, "77" + Rest(19)},
    // Damage: reversed, negative and beyond ten minutes.
    {"reversed_negative_and_huge_times_skipped",
     "phn 500 100 100 m\nphn 0 700000 100 m\nphn -100 100 100 m\nphn 0 2000000000 100 m\nphn 0 100 100 AA\n",
     0.1f, "77" + Rest(19)},
    {"garbage_numbers_read_as_zero", "phn abc 100 xyz AA\n", 0.1f, Rest(21)},
};

class LipSyncText : public ::testing::TestWithParam<LipSyncCase> {};

TEST_P(LipSyncText, ReadsAndResamples) {
  const LipSyncCase& c = GetParam();
  CharacterMouth mouth(nullptr);
  // True even for empty or damaged text: such text has fewer spoken frames, but it is no failure.
  EXPECT_TRUE(mouth.LoadLipSyncMemory(c.text.data(), int32_t(c.text.size())));
  EXPECT_FLOAT_EQ(mouth.GetDuration(), c.duration);
  EXPECT_EQ(FrameText(mouth), c.frames);
  // The frames lie end to end, 1/20 s each, from 0.
  for (size_t k = 0; k < mouth.GetFrames().size(); ++k) {
    EXPECT_FLOAT_EQ(mouth.GetFrames()[k].start, float(k) / 20.0f);
    EXPECT_FLOAT_EQ(mouth.GetFrames()[k].end, float(k + 1) / 20.0f);
  }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LipSyncText, ::testing::ValuesIn(kLipSyncCases), [](const auto& info) { return std::string(info.param.name); });

TEST(LipSync, WeightsAndEmptyFramesAsWritten) {
  CharacterMouth mouth(nullptr);
  const std::string text = "phn 0 1000 100 m\nphn 1000 1100 50 IY";
  mouth.LoadLipSyncMemory(text.data(), int32_t(text.size()));
  const auto& frames = mouth.GetFrames();
  EXPECT_FLOAT_EQ(frames[0].weight, 1.0f);
  // Frame 20 covers 1.0 to 1.05 s, the start of the second line. Frame 30 begins at 1.5 s, past
  // the end at 1.1, and falls back to pose 6 with no weight instead of keeping IY's 3.
  EXPECT_FLOAT_EQ(frames[20].weight, 0.5f);
  EXPECT_EQ(frames[20].pose, 3);
  EXPECT_FLOAT_EQ(frames[30].weight, 0.0f);
  EXPECT_EQ(frames[30].pose, 6);
}

TEST(LipSync, DamagedLinesAreToldOncePerText) {
  testutil::TraceCapture trace;
  CharacterMouth mouth(nullptr);
  const std::string text = "phn 500 100 100 m\nphn 0 2000000000 100 m\nphn 0 100 100 AA\n";
  mouth.LoadLipSyncMemory(text.data(), int32_t(text.size()));
  EXPECT_TRUE(trace.Contains("WARNING: lipsync: 2 phn lines skipped"));
  // One message with the number of lines, not one for each, so a badly damaged text does not flood
  // the trace.
  EXPECT_EQ(trace.Count(), 1u);
}

// The resampling gives each frame the last overlapping record, exactly as clamping
// every record into every frame would.
TEST(LipSync, ResamplingMatchesTheFrameByRecordReference) {
  // A fixed seed makes the same texts in each run, so a failure can be repeated. The low bits of
  // such a generator repeat quickly and are shifted out.
  uint32_t seed = 12345;
  auto next = [&](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  const char* labels[] = {"AA", "m", "IY", "f", "w", "AW", "s", "??"};
  for (int round = 0; round < 20; ++round) {
    std::string text;
    // What the reader should have understood of a line, or of the gap before it, with times in
    // seconds.
    struct Record {
      float s, e, w;
      int32_t pose;
    };
    std::vector<Record> records;
    float previousEnd = 0.0f;
    int32_t pose = 0;
    for (int line = 0; line < 40; ++line) {
      // The length runs from -50 to 349 ms, so some lines are reversed and must be skipped.
      const int start = int(next(3000)), end = start + int(next(400)) - 50;
      const int weight = int(next(101));
      const char* label = labels[next(8)];
      text += "phn " + std::to_string(start) + " " + std::to_string(end) + " " + std::to_string(weight) + " " +
              label + "\n";
      const float s = float(double(start) * 0.001), e = float(double(end) * 0.001);
      // Leaves before pose and previousEnd change: a skipped line must not affect the label kept
      // for later lines or the gap before the next one.
      if (e < s) continue;
      if (CharacterMouth::PoseOfLabel(label) >= 0) pose = CharacterMouth::PoseOfLabel(label);
      // When the line overlaps the one before it, s lies before previousEnd and this record is
      // reversed; the clamping below then gives it no length, so it does no harm.
      if (e - previousEnd > 0.001f) records.push_back({previousEnd, s, 1.0f, 0});
      records.push_back({s, e, float(weight * 0.01), pose});
      // The end of the latest line, not the furthest end so far. Starts are random, so it can move
      // back, and the next gap may then lay rest over lines already read.
      previousEnd = e;
    }
    CharacterMouth mouth(nullptr);
    mouth.LoadLipSyncMemory(text.data(), int32_t(text.size()));
    // The number of frames follows from the last line's end alone, so records reaching beyond it
    // are cut off.
    const int n = int((previousEnd + 0.99f) * 20.0f);
    ASSERT_EQ(int(mouth.GetFrames().size()), n);
    for (int k = 0; k < n; ++k) {
      const float t0 = float(k) / 20.0f, t1 = float(k + 1) / 20.0f;
      // Weight 0 and pose 6 are what a frame keeps when no record touches it. Each record is
      // clamped to the frame and counts if some length is left; the loop runs in text order and
      // overwrites, so the last one wins.
      float w = 0.0f;
      int32_t p = 6;
      for (const Record& r : records) {
        const float s = r.s < t0 ? t0 : (r.s > t1 ? t1 : r.s);
        const float e = r.e < t0 ? t0 : (r.e > t1 ? t1 : r.e);
        if (e - s > 0.0f) w = r.w, p = r.pose;
      }
      ASSERT_FLOAT_EQ(mouth.GetFrames()[size_t(k)].weight, w) << "round " << round << " frame " << k;
      ASSERT_EQ(mouth.GetFrames()[size_t(k)].pose, p) << "round " << round << " frame " << k;
    }
  }
}

// Many lines over the longest span: frames × lines would be billions of steps.
TEST(LipSync, ManyLongLinesStayLinear) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "phn 0 600000 100 m\n";
  CharacterMouth mouth(nullptr);
  mouth.LoadLipSyncMemory(text.data(), int32_t(text.size()));
  // (600 + 0.99) × 20 = 12019.8, cut to 12019. With 200000 lines, trying each line on each frame
  // would take about 2.4 billion steps.
  EXPECT_EQ(mouth.GetFrames().size(), size_t(12019));
  EXPECT_EQ(mouth.GetFrames().back().pose, 6);
}

TEST(LipSync, PlaysUntilTheClockLeavesTheLastFrame) {
  CharacterMouth mouth(nullptr);
  const std::string text = "phn 0 1000 100 m";
  mouth.StartFromBuffer(text.data(), int32_t(text.size()));
  base::Pose pose;
  // One second of text makes 39 frames, which end at 39 / 20 = 1.95 s; this stops a thousandth
  // short of that.
  mouth.Advance(1.949f);
  mouth.Apply(pose);
  EXPECT_TRUE(mouth.IsPlaying());
  mouth.Advance(0.001f);
  mouth.Apply(pose);
  EXPECT_FALSE(mouth.IsPlaying()) << "stops at 1.95 s";

  // Empty text: 19 frames, 0.95 s.
  mouth.StartFromBuffer("", 0);
  EXPECT_TRUE(mouth.IsPlaying());
  mouth.Advance(0.94f);
  mouth.Apply(pose);
  EXPECT_TRUE(mouth.IsPlaying());
  mouth.Advance(0.02f);
  mouth.Apply(pose);
  EXPECT_FALSE(mouth.IsPlaying());
}

TEST(LipSync, FileThatCannotBeOpenedIsReportedAndDoesNotPlay) {
  testutil::ScratchDir dir;
  testutil::TraceCapture trace;
  CharacterMouth mouth(nullptr);
  const std::string text = "phn 0 100 100 m";
  // Something is playing first, so the failed start has to stop it and drop its frames, not merely
  // leave an idle mouth idle.
  mouth.StartFromBuffer(text.data(), int32_t(text.size()));
  mouth.StartFromFile((dir.path() / "missing.lipsync").c_str());
  EXPECT_FALSE(mouth.IsPlaying());
  EXPECT_TRUE(mouth.GetFrames().empty());
  EXPECT_TRUE(trace.Contains("ERROR: could not open lipsync file"));

  testutil::WriteText((dir.path() / "line.lipsync").string(), "header\nphn 0 100 100 AA\nphn 100 200 100 w");
  mouth.StartFromFile((dir.path() / "line.lipsync").c_str());
  EXPECT_TRUE(mouth.IsPlaying());
  EXPECT_EQ(FrameText(mouth), "7788" + Rest(19));
}

TEST(PhonemeTable, LabelsChooseTheirPoses) {
  // Labels are case-sensitive: AW and l have poses, aw and L do not. An unknown label gives -1,
  // which the reader takes as a sign to keep the previous pose.
  const struct {
    const char* label;
    int32_t pose;
  } cases[] = {{"p", 0}, {"x", 0}, {"AE", 1}, {"SH", 2}, {"y", 3}, {"v", 4}, {"b", 6}, {"OW", 7},
               {"ER", 7}, {"w", 8}, {"AW", 9}, {"l", 9}, {"el", 9}, {"aw", -1}, {"", -1}, {"L", -1}};
  for (const auto& c : cases) EXPECT_EQ(CharacterMouth::PoseOfLabel(c.label), c.pose) << c.label;
}

// ---- the mouth on the demo actor -------------------------------------------------------------

class MouthTest : public facetest::MaleFaceTest {
 protected:
  void SetUp() override {
    MaleFaceTest::SetUp();
    mouthSubset = male->FindSubset("mouth");
    ASSERT_NE(mouthSubset, nullptr);
    jaw = skeleton->FindBoneIndex("Jaw");
    ASSERT_GE(jaw, 0);
  }
  void Start(CharacterMouth& mouth, const std::string& text) { mouth.StartFromBuffer(text.data(), int32_t(text.size())); }
  // The rest pose with the mouth pose m laid over the mouth at 0.7.
  base::Pose Expected(const base::Pose& m) {
    base::Pose out = rest;
    // Only bones of the mouth subset take part, so comparing the whole pose also proves that the
    // rest of the body was left alone.
    base::ApplyPoseToBones(out, m, mouthSubset, 0.7f);
    return out;
  }

  base::BoneSubset* mouthSubset = nullptr;
  int32_t jaw = -1;
};

TEST_F(MouthTest, PosesComeFromThePhonemeClips) {
  CharacterMouth mouth(male);
  EXPECT_TRUE(mouth.HasMouthSubset());
  base::Pose ai = rest;
  base::AnimationSample(ai, male->GetAnimation("phonem_AI"), 0.039f);
  EXPECT_TRUE(facetest::SamePose(mouth.GetPhonemePose(1), ai));
  EXPECT_GT(std::fabs(ai[size_t(jaw)].rotation.x), 0.1f) << "AI opens the jaw";
  base::Pose aw = rest;
  // The factor is the share of the second pose, so AW is 51 percent O and 49 percent AI.
  base::BlendPosesByFactor(aw, mouth.GetPhonemePose(7), mouth.GetPhonemePose(1), 0.49f);
  EXPECT_TRUE(facetest::SamePose(mouth.GetPhonemePose(9), aw)) << "AW mixes O and AI";
}

TEST_F(MouthTest, FirstFrameBlendsFromRest) {
  CharacterMouth mouth(male);
  Start(mouth, "phn 0 100 100 AA");
  mouth.Advance(0.01f);
  base::Pose pose = rest;
  mouth.Apply(pose);
  base::Pose m = rest;
  // The first frame covers 0 to 0.05 s and has its full shape at its middle, 0.025. At 0.01 the
  // mouth is 0.01 / 0.025 = 0.4 of the way there from rest.
  base::BlendPosesByFactor(m, rest, mouth.GetPhonemePose(7), 0.01f / 0.025f);
  EXPECT_TRUE(facetest::SamePose(pose, Expected(m)));
  EXPECT_FALSE(facetest::SamePose(pose, rest)) << "the jaw opens";
}

TEST_F(MouthTest, BetweenFrameMiddlesTheShapesBlend) {
  CharacterMouth mouth(male);
  Start(mouth, "phn 0 50 100 AA\nphn 50 100 50 IY");
  mouth.Advance(0.04f);  // after the first frame's middle 0.025, towards 0.075
  base::Pose pose = rest;
  mouth.Apply(pose);
  base::Pose a = rest, b = rest, m = rest;
  // Each frame's weight is applied first, as a blend from rest to its phoneme: AA in full, IY by
  // half. The two finished shapes are then mixed by time, here (0.04 - 0.025) / 0.05 = 0.3 of the
  // way to the second.
  base::BlendPosesByFactor(a, rest, mouth.GetPhonemePose(7), 1.0f);
  base::BlendPosesByFactor(b, rest, mouth.GetPhonemePose(3), 0.5f);
  base::BlendPosesByFactor(m, a, b, (0.04f - 0.025f) / 0.05f);
  EXPECT_TRUE(facetest::SamePose(pose, Expected(m)));
}

TEST_F(MouthTest, WeightZeroShowsRestAndAfterTheLastFrameNothingIsAdded) {
  CharacterMouth mouth(male);
  Start(mouth, "phn 0 100 0 AA");
  // The middle of the first frame, where its own shape counts in full; with weight 0 that shape is
  // rest.
  mouth.Advance(0.025f);
  base::Pose pose = rest;
  mouth.Apply(pose);
  EXPECT_TRUE(facetest::SamePose(pose, rest));

  Start(mouth, "phn 0 100 100 AA");
  // 0.1 s of text plays for 21 frames, or 1.05 s, so this is far past the end.
  mouth.Advance(5.0f);
  pose = rest;
  mouth.Apply(pose);
  EXPECT_FALSE(mouth.IsPlaying());
  EXPECT_TRUE(facetest::SamePose(pose, rest));
}

TEST_F(MouthTest, ActorWithoutMouthIsToldOnceAndNoBoneMoves) {
  cl_Actor* plain = folder.Actor("plain");
  ASSERT_NE(plain, nullptr);
  testutil::TraceCapture trace;
  CharacterMouth mouth(plain);
  EXPECT_FALSE(mouth.HasMouthSubset());
  EXPECT_TRUE(trace.Contains("ERROR: subset mouth not found for actor plain."));
  trace.Clear();
  Start(mouth, "phn 0 1000 100 AA");
  // This actor has a skeleton of its own, so the pose is sized by its bones and not taken from the
  // male's rest.
  base::Pose start(plain->GetSkeleton()->bones.size(), base::BonePose{});
  base::Pose pose = start;
  for (int i = 0; i < 10; ++i) {
    mouth.Advance(0.05f);
    mouth.Apply(pose);
  }
  EXPECT_TRUE(facetest::SamePose(pose, start));
  EXPECT_EQ(trace.Count(), 0u);
  // The ten steps reach 0.5 s of a text that plays for 1.95: the clock runs on even with no bones
  // to move, and not one further message is written.
  EXPECT_TRUE(mouth.IsPlaying());
}

}  // namespace

}  // namespace character_mouth_test
