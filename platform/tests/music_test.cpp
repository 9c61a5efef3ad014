/*
 * Plays generated tone soundtracks through the music adapter and its core, and judges them by the
 * sound that comes out. Each segment has its own frequency, so the tone found in a short block of
 * output names the segment playing. MusicTest writes the soundtrack, starts the sound side and
 * opens the adapter; its tests then trigger themes and render blocks, whose indices serve as the
 * clock. SoundtrackFaults damages the files and loads them with a bare core under several error
 * modes, and the last test drives an adapter without the sound fixture.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "backend/music.h"
#include "backend/soundtrack_writer.h"
#include "foundation/tests/trace_capture.h"
#include "platform/tests/sound_fixture.h"

namespace soundtest {

namespace music_test {
namespace {

// One frequency per segment, so the output tells which plays.
const std::vector<float> kTones = {200.0f, 800.0f, 1200.0f, 500.0f};
// Indices into kTones, in the same order; Block::tone is compared with them, so the two lists must
// change together.
enum { kLow = 0, kHigh = 1, kChase = 2, kNight = 3 };
// Seconds in every segment. With blocks of 0.025 s a boundary falls every 20 blocks.
constexpr double kSegment = 0.5;

// Calm and Night are base themes, Chase is not. Only Calm has two segments, at intensities 0.2 and
// 0.9, so it is the one theme where intensity decides what is heard.
std::vector<music::ToneTheme> TestThemes() {
  music::ToneTheme calm{1, "Calm", true, {}};
  calm.segments.push_back({"calm_low.wav", kTones[kLow], float(kSegment), 0.2f});
  calm.segments.push_back({"calm_high.wav", kTones[kHigh], float(kSegment), 0.9f});
  music::ToneTheme chase{2, "Chase", false, {}};
  chase.segments.push_back({"chase.wav", kTones[kChase], float(kSegment), 0.5f});
  music::ToneTheme night{3, "Night", true, {}};
  night.segments.push_back({"night.wav", kTones[kNight], float(kSegment), 0.5f});
  return {calm, chase, night};
}

class MusicTest : public SoundTest {
 protected:
  // The soundtrack has to be on disk before Init reads it. The volume factors start at 0 and are
  // multiplied, so all three are set to 1 or nothing would be heard. The third is set on the
  // adapter itself, because sfx::PSaiSetVolumeFactor3 would store 0.7 for 1.0.
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_TRUE(
        music::WriteToneSoundtrack((folder / "msx/psai").string(), "soundtrack.pcb", 22050, 1, TestThemes()));
    Start();
    SoundTest::music = std::make_unique<sfx::cl_PSaiInterface>();
    ASSERT_TRUE(SoundTest::music->Init("msx\\psai\\soundtrack.pcb", 1));
    sfx::PSaiSetVolume(1.0f);
    sfx::PSaiSetVolumeFactor2(1.0f);
    SoundTest::music->SetVolumeFactor3(1.0f);
  }

  // The index of the first block whose tone is `tone`, or -1.
  static int FirstOf(const std::vector<Block>& blocks, int tone, size_t from = 0) {
    for (size_t i = from; i < blocks.size(); ++i)
      if (blocks[i].tone == tone) return static_cast<int>(i);
    return -1;
  }
  // True when a segment boundary (a multiple of the segment length from the start)
  // falls inside block i or at its edges.
  static bool AtBoundary(int i, double block = 0.025) {
    // Finds the first boundary at or after the block's start and asks whether it comes by the
    // block's end. Block 19 spans 0.475 to 0.5 and block 20 spans 0.5 to 0.525, so both touch the
    // boundary at 0.5; block 21 starts at 0.525, its next boundary is 1.0, and it fails. The 1e-6
    // absorbs rounding. Indices must count from the moment the music started.
    const double start = i * block, end = start + block;
    const double k = std::ceil(start / kSegment - 1e-6);
    return k * kSegment <= end + 1e-6;
  }
};

TEST_F(MusicTest, IntensityPicksTheNearestSegmentAndChangesAtTheNextBoundaryWithoutAGap) {
  ASSERT_TRUE(sfx::PSaiTriggerTheme(1, 0.2f));
  std::vector<Block> blocks = Blocks(0.3, kTones);
  EXPECT_EQ(blocks[2].tone, kLow);
  sfx::PSaiSetIntensity(0.9f);
  const std::vector<Block> more = Blocks(1.5, kTones);
  blocks.insert(blocks.end(), more.begin(), more.end());
  const int high = FirstOf(blocks, kHigh);
  ASSERT_GT(high, 0);
  // A block that straddles the change holds both tones and may be taken for the old one, so the
  // first block of the new tone may also lie one past the boundary: 19, 20 and 21 all pass.
  EXPECT_TRUE(AtBoundary(high) || AtBoundary(high - 1)) << "block " << high;
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_GT(blocks[i].level, 0.05) << "silent block " << i;
  // The 1.8 s rendered run past the boundaries at 0.5, 1.0 and 1.5, so the new intensity has to
  // hold for the segments that follow as well.
  for (size_t i = high + 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].tone, kHigh) << i;
}

TEST_F(MusicTest, ExtraUpdatesChangeNothing) {
  ASSERT_TRUE(sfx::PSaiTriggerTheme(1, 0.2f));
  Blocks(0.2, kTones);
  music::Core* core = SoundTest::music->GetCore();
  ASSERT_NE(core, nullptr);
  // The two runs cover consecutive stretches of music, not the same one. They can be compared
  // block by block because theme and intensity stay put, so one tone is due throughout.
  const std::vector<Block> once = Blocks(0.3, kTones, 0.025, 0);
  const std::vector<Block> often = Blocks(0.3, kTones, 0.025, 5);
  for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ(once[i].tone, often[i].tone);
}

TEST_F(MusicTest, ThemeSwitchAndReturnToBaseTakeEffectAtTheBoundary) {
  ASSERT_TRUE(sfx::PSaiTriggerTheme(1, 0.2f));
  std::vector<Block> blocks = Blocks(0.2, kTones);
  ASSERT_TRUE(sfx::PSaiTriggerTheme(2, 0.5f));
  EXPECT_EQ(SoundTest::music->GetCore()->getCurrentThemeId(), 1)
      << "the theme plays on until its segment ends";
  auto more = Blocks(1.3, kTones);
  blocks.insert(blocks.end(), more.begin(), more.end());
  const int chase = FirstOf(blocks, kChase);
  ASSERT_GT(chase, 0);
  EXPECT_TRUE(AtBoundary(chase) || AtBoundary(chase - 1));
  EXPECT_EQ(SoundTest::music->GetCore()->getCurrentThemeId(), 2);
  sfx::PSaiReturnToBaseTheme(false);
  more = Blocks(1.3, kTones);
  // Calm was already heard at the start, so the search begins after the blocks gathered so far;
  // the index still counts from the first trigger, as AtBoundary needs. The low segment is due
  // whether the intensity is 0.2 or 0.5, as both lie nearer to 0.2 than to 0.9.
  const size_t from = blocks.size();
  blocks.insert(blocks.end(), more.begin(), more.end());
  const int back = FirstOf(blocks, kLow, from);
  ASSERT_GT(back, 0);
  EXPECT_TRUE(AtBoundary(back) || AtBoundary(back - 1));
  for (const Block& b : blocks) EXPECT_GT(b.level, 0.05);

  // The base theme is the last base theme triggered.
  ASSERT_TRUE(sfx::PSaiTriggerTheme(3, 0.5f));
  // A full second passes a segment boundary, so each theme really takes over before the next call.
  // Chase comes last but is no base theme, so the return leads to Night.
  Blocks(1.0, kTones);
  ASSERT_TRUE(sfx::PSaiTriggerTheme(2, 0.5f));
  Blocks(1.0, kTones);
  sfx::PSaiReturnToBaseTheme(true);
  const std::vector<Block> night = Blocks(0.3, kTones);
  EXPECT_EQ(night.back().tone, kNight) << "immediately: at once";
}

TEST_F(MusicTest, ImmediateStopFadesOutAndUnknownThemesAreRefused) {
  EXPECT_FALSE(sfx::PSaiTriggerTheme(42, 0.5f));
  ASSERT_TRUE(sfx::PSaiTriggerTheme(1, 0.9f));
  Blocks(0.2, kTones);
  sfx::PSaiStop(true);
  const std::vector<Block> blocks = Blocks(0.5, kTones);
  EXPECT_GT(blocks[0].level, 0.01) << "a short fade, not a cut";
  // Block 4 starts 100 ms after the stop; the fade must be over by then.
  for (size_t i = 4; i < blocks.size(); ++i) EXPECT_LT(blocks[i].level, 1e-4) << i;
  EXPECT_EQ(SoundTest::music->GetCore()->getCurrentThemeId(), -1);
}

TEST_F(MusicTest, VolumeIsTheProductOfTheFactorsAndFallsSilentWhileInactive) {
  ASSERT_TRUE(sfx::PSaiTriggerTheme(2, 0.5f));
  Blocks(0.1, kTones);
  const double reference = Run(0.2).left;
  ASSERT_GT(reference, 0.05);
  sfx::PSaiSetVolumeFactor3(1.0f);  // the music option: stored × 0.7
  EXPECT_FLOAT_EQ(SoundTest::music->GetMusicFactor(), 0.7f);
  sfx::PSaiSetVolume(0.5f);
  sfx::PSaiSetVolumeFactor2(1.0f);
  // Lets the new volume settle before the level is measured. The product is 0.5 × 1.0 × 0.7 =
  // 0.35, about 9.1 dB below the reference, which was taken with all factors at 1.
  Run(0.05);
  EXPECT_NEAR(Db(Run(0.2).left / reference), Db(0.35), 0.1);
  SoundTest::music->OnDeactivate();
  Run(0.05);
  EXPECT_LT(Run(0.2).left, 1e-5);
  SoundTest::music->OnActivate();
  Run(0.05);
  EXPECT_NEAR(Db(Run(0.2).left / reference), Db(0.35), 0.1);
}

// ---- soundtrack faults and error modes ----

struct FaultCase {
  const char* name;
  // Called with the soundtrack's folder after intact files have been written there.
  std::function<void(const std::filesystem::path&)> damage;
  bool loadsLeniently;  // in modes 1 and 3 the rest still plays
};

class SoundtrackFaults : public SoundTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(SoundtrackFaults, StrictFailsLenientSkipsAndTracesOnceSilentSkipsQuietly) {
  const std::filesystem::path dir = folder / "msx/psai";
  ASSERT_TRUE(music::WriteToneSoundtrack(dir.string(), "soundtrack.pcb", 22050, 1, TestThemes()));
  GetParam().damage(dir);
  for (int mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    testutil::TraceCapture trace;
    music::Core* core = nullptr;
    ASSERT_EQ(music::Core::Create(&core, "msx/psai/soundtrack.pcb"), music::OK);
    // Create succeeds even on a damaged soundtrack and reports nothing, so the mode has to be set
    // before isReadyToPlay, where the faults show. Each mode gets a new core and a new trace, so
    // no report carries over.
    core->setErrorHandling(mode);
    const bool ready = core->isReadyToPlay();
    EXPECT_EQ(ready, mode != 0 && GetParam().loadsLeniently);
    EXPECT_EQ(trace.Contains("music: soundtrack"), mode != 3) << trace.All();
    if (mode == 1) {
      // Each fault once: no line repeats.
      const std::string all = trace.All();
      std::set<std::string> lines;
      std::istringstream in(all);
      for (std::string line; std::getline(in, line);)
        if (!line.empty()) {
          EXPECT_TRUE(lines.insert(line).second) << line;
        }
    }
    if (ready) {
      // Chase is the theme to try because none of the faults that load leniently touches its
      // segment.
      EXPECT_EQ(core->triggerMusicTheme(2, 0.5f), music::OK);
    }
    music::Core::Release(core);
  }
}

// Changes the first match only. If the text is not found, replace throws std::out_of_range, so a
// case cannot pass on an undamaged file.
void Replace(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.replace(text.find(from), from.size(), to);
  std::ofstream(file, std::ios::trunc) << text;
}

// The first four cases spoil a single segment and leave the rest playable; the last two spoil the
// soundtrack as a whole, so no mode gets it ready. The case names become part of the test names,
// so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Music, SoundtrackFaults,
    testing::Values(
        FaultCase{"MissingSegment", [](const auto& d) { std::filesystem::remove(d / "night.wav"); }, true},
        FaultCase{"MixedRates",
                  [](const auto& d) {
                    // Same pitch and length as the file it replaces, but at 44100 Hz where the
                    // soundtrack is written for 22050.
                    WriteBytes(d / "calm_high.wav", snd::EncodeWav(snd::Tone(44100, 1, 800.0f, 0.5f, 0.5f)));
                  },
                  true},
        FaultCase{"SegmentOutsideItsFolder",
                  [](const auto& d) { Replace(d / "soundtrack.pcb", "night.wav", "../../night.wav"); }, true},
        FaultCase{
            "BadIntensity",
            [](const auto& d) { Replace(d / "soundtrack.pcb", "intensity=\"0.9\"", "intensity=\"7\""); },
            true},
        FaultCase{"Malformed",
                  [](const auto& d) { Replace(d / "soundtrack.pcb", "</Soundtrack>", "<Theme"); }, false},
        FaultCase{"NoRate",
                  [](const auto& d) { Replace(d / "soundtrack.pcb", "rate=\"22050\"", "rate=\"0\""); },
                  false}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(MusicAdapter, ErrorModesStartUpFailuresAndNoCore) {
  // Adapter mode 2 becomes the core's silent mode 3, and the out-of-range 7 falls back to 1.
  const struct { int32_t mode, core; } modes[] = {{0, 0}, {1, 1}, {2, 3}, {7, 1}};
  for (const auto& m : modes) EXPECT_EQ(sfx::cl_PSaiInterface::CoreErrorMode(m.mode), m.core);

  sfx::cl_PSaiInterface adapter;
  EXPECT_EQ(sfx::cl_PSaiInterface::GetInstance(), &adapter);
  // A failed Init leaves the adapter without a core, yet the calls below must still return, and
  // the same adapter can be initialised again later.
  EXPECT_FALSE(adapter.Init("msx\\psai\\none.pcb", 1));
  EXPECT_EQ(adapter.GetCore(), nullptr);
  EXPECT_FALSE(adapter.TriggerTheme(1, 0.5f));
  adapter.SetVolume(0.5f);
  adapter.Update();
  adapter.Stop(true);
  EXPECT_FLOAT_EQ(adapter.GetScriptVolume(), 0.5f) << "factors are kept without a core";
  EXPECT_FLOAT_EQ(adapter.Volume(), 0.0f) << "the other factors start at 0";

  // A soundtrack that strict handling refuses: no core, false, and no waiting.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quarvel_music_strict";
  ASSERT_TRUE(music::WriteToneSoundtrack(dir.string(), "soundtrack.pcb", 22050, 1, TestThemes()));
  std::filesystem::remove(dir / "chase.wav");
  EXPECT_FALSE(adapter.Init((dir / "soundtrack.pcb").c_str(), 0));
  EXPECT_EQ(adapter.GetCore(), nullptr);
  EXPECT_TRUE(adapter.Init((dir / "soundtrack.pcb").c_str(), 2)) << "silent handling plays the rest";
  EXPECT_NE(adapter.GetCore(), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace music_test

}  // namespace soundtest
