/*
 * The tests fill a playlist on the AMBIENT channel with three short files, advance time in small
 * blocks and watch the sound named Playlist_AMBIENT to see which entry starts when. SetUp adds the
 * entries and looks the playlist up; Record does the stepping and returns the list of starts.
 * Start times are known only to the length of one block, so comparisons of later starts allow a
 * margin. A playlist is identified by channel and type together, and the last test checks this
 * along with clearing and logging.
 */
#include <gtest/gtest.h>

#include "foundation/tests/trace_capture.h"
#include "platform/playlist.h"
#include "platform/tests/sound_fixture.h"

namespace soundtest {

namespace playlist_test {
namespace {

class PlaylistTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Start();
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(
          sfx::AddToPlaylist(0, ("entry" + std::to_string(i) + ".wav").c_str(), "AMBIENT", 1.0f, 0.0f));
    // The final false asks for a lookup without creating, so a null result shows that the adds
    // above made no playlist.
    playlist = sfx::cl_PlaylistCtrl::GetInstance()->GetPlaylist("AMBIENT", 0, false);
    ASSERT_NE(playlist, nullptr);
  }

  // Runs in small blocks and records every start: the clock time and the file.
  struct Started {
    // The time at which the block began, so a start in the very first block is recorded as exactly
    // 0.
    double time;
    std::string file;
  };
  // Every entry plays under the same sound name, so a new start is recognised by a changed
  // instance id. A sound that starts and ends within one block goes unnoticed, so blocks must stay
  // well below the 0.1 s an entry lasts.
  std::vector<Started> Record(double seconds, double block = 0.01) {
    std::vector<Started> starts;
    uint32_t lastId = 0;
    for (double t = 0.0; t < seconds; t += block) {
      Run(block, block);
      EXPECT_LE(snd::ActiveVoices(), 1) << "a playlist never overlaps itself";
      const sfx::SoundInstance* s = system->FindSound("Playlist_AMBIENT");
      if (s && s->id != lastId) {
        lastId = s->id;
        starts.push_back({t, s->file});
      }
    }
    return starts;
  }

  // Valid until the playlist is cleared; a playlist made again under the same channel and type has
  // to be looked up anew.
  sfx::Playlist* playlist = nullptr;
};

TEST_F(PlaylistTest, FirstEntryStartsAtOnceAndEachWaitIsDrawnAnewAfterTheEnd) {
  ASSERT_TRUE(sfx::SetPlaylistTimes(0, 0.5f, 1.0f, "AMBIENT"));
  const std::vector<Started> starts = Record(8.0);
  // Even the longest cycle, 0.1 + 0.25 + 2.0 = 2.35 s, gives starts at 0, 2.35, 4.70 and 7.05, so
  // 8 s always hold four.
  ASSERT_GE(starts.size(), 4u);
  EXPECT_EQ(starts[0].time, 0.0) << "the first update starts an entry";
  std::vector<double> gaps;
  for (size_t i = 1; i < starts.size(); ++i) {
    // An entry lasts 0.1 s, its end is noticed within 0.25 s, then a wait of
    // Range(0.5, 1.0): 0.5 up to 2.0 (one wider than the bounds).
    const double gap = starts[i].time - starts[i - 1].time - 0.1;
    // The margin of 0.02 covers two blocks, as both starts are rounded to a block.
    EXPECT_GE(gap, 0.5 - 0.02);
    EXPECT_LE(gap, 2.0 + 0.25 + 0.03);
    gaps.push_back(gap);
  }
  std::sort(gaps.begin(), gaps.end());
  // A single wait drawn once and reused would leave only the detection delay and rounding between
  // the gaps.
  EXPECT_GT(gaps.back() - gaps.front(), 0.05) << "waits differ: each is drawn anew";
}

TEST_F(PlaylistTest, OrderedPlaysInTurnLoopingOrEndingInSilence) {
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "loop" : "no loop");
    // Set in each round because the second round works on a newly made playlist, and a new one
    // starts out random, as the log in the last test shows.
    sfx::SetPlaylistRandom(0, "AMBIENT", false);
    sfx::SetPlaylistLoop(0, "AMBIENT", loop);
    std::vector<std::string> files;
    for (const Started& s : Record(9.0, 0.02)) files.push_back(s.file);
    const std::vector<std::string> expected =
        loop ? std::vector<std::string>{"entry0.wav", "entry1.wav", "entry2.wav",
                                        "entry0.wav", "entry1.wav", "entry2.wav"}
             : std::vector<std::string>{"entry0.wav", "entry1.wav", "entry2.wav"};
    // Must be an ASSERT: the range built on the next line would run past the end of a shorter
    // list. When looping, more than six starts are fine.
    ASSERT_GE(files.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + expected.size()), expected);
    if (!loop) {
      EXPECT_EQ(files.size(), 3u) << "an ended playlist stays silent";
    }
    // Rebuilt from scratch for the next round.
    sfx::ClearPlaylist(0, "AMBIENT", true, 0.0f);
    // Lets the stop take effect, so the old sound isn't recorded as the first start of the next
    // round.
    Run(0.05);
    for (int i = 0; i < 3; ++i)
      sfx::AddToPlaylist(0, ("entry" + std::to_string(i) + ".wav").c_str(), "AMBIENT", 1.0f, 0.0f);
  }
}

TEST_F(PlaylistTest, ForerunKeepsANewPlaylistSilentForItsTime) {
  // Set before the first Run, so the 10 s count from the start of Record. The bounds below allow
  // one block of 0.05 s either way.
  ASSERT_EQ(sfx::SetPlaylistForerunTime(0, "AMBIENT", 10.0f), playlist);
  const std::vector<Started> starts = Record(10.3, 0.05);
  ASSERT_FALSE(starts.empty());
  EXPECT_GE(starts[0].time, 9.95);
  EXPECT_LE(starts[0].time, 10.05);
}

TEST_F(PlaylistTest, ClearRemoveEntryAndIdentityByChannelAndType) {
  // The list is now entry0, entry1, entry2, entry1; removing by file name leaves entry0 and
  // entry2, so entry2 moves to index 1.
  sfx::AddToPlaylist(0, "entry1.wav", "AMBIENT", 1.0f, 0.0f);
  sfx::RemoveFromPlaylist(0, "entry1.wav", "AMBIENT");
  ASSERT_EQ(playlist->GetEntries().size(), 2u) << "both entries of that file go";
  EXPECT_EQ(playlist->GetEntries()[1].file, "entry2.wav");

  sfx::cl_PlaylistCtrl* ctrl = sfx::cl_PlaylistCtrl::GetInstance();
  EXPECT_FALSE(sfx::AddToPlaylist(2, nullptr, "AMBIENT", 1.0f, 0.0f));
  EXPECT_EQ(ctrl->GetPlaylist("AMBIENT", 2, false), nullptr) << "a null file makes no playlist";
  EXPECT_EQ(sfx::SetPlaylistLoop(2, "AMBIENT", true), nullptr) << "the setters make none either";
  // Unlike SetPlaylistLoop, this call does create a missing playlist, and type 2 exists from here
  // on.
  EXPECT_TRUE(sfx::SetPlaylistTimes(2, 1.0f, 2.0f, "AMBIENT"));
  EXPECT_NE(ctrl->GetPlaylist("AMBIENT", 2, false), playlist) << "same channel, other type: another playlist";
  sfx::AddToPlaylist(0, "entry0.wav", "MUSIC", 1.0f, 0.0f);
  // AMBIENT type 0, AMBIENT type 2 and MUSIC type 0.
  EXPECT_EQ(ctrl->Count(), 3u);

  Run(0.05);
  ASSERT_TRUE(system->IsPlaying("Playlist_AMBIENT"));
  sfx::ClearPlaylist(0, "AMBIENT", true, 0.0f);
  // Clearing type 0 leaves AMBIENT type 2 and MUSIC alone.
  EXPECT_EQ(ctrl->Count(), 2u);
  EXPECT_NE(ctrl->GetPlaylist("AMBIENT", 2, false), nullptr);
  Run(0.02);
  EXPECT_FALSE(system->IsPlaying("Playlist_AMBIENT")) << "cleared with stop";

  // Has to exist before the log calls, as it collects what they trace.
  testutil::TraceCapture trace;
  sfx::LogPlaylist(0, "AMBIENT");
  EXPECT_TRUE(trace.Contains("LogPlaylist: Playlist for Channel AMBIENT not found"));
  sfx::LogPlaylist(2, "AMBIENT");
  EXPECT_TRUE(trace.Contains("*** Playlist log for Channel AMBIENT ***"));
  EXPECT_TRUE(trace.Contains("***  Random: Yes ***"));

  sfx::ClearAllPlaylists(false, 0.0f);
  EXPECT_EQ(ctrl->Count(), 0u);
}

}  // namespace
}  // namespace playlist_test

}  // namespace soundtest
