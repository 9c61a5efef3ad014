// The sound natives called from compiled scripts on the loopback device: what plays is
// measured in the mixed output (levels per side), what is kept (playlists, volumes,
// the music's factors) is read back from the sound system.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backend/music.h"
#include "backend/soundtrack_writer.h"
#include "foundation/archive.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/variant.h"
#include "game/actor_manager.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"
#include "game/tests/stage_fixture.h"
#include "game_api/game_natives.h"
#include "game_api/tests/native_names.h"
#include "gui/gui_main.h"
#include "gui/gui_widget.h"
#include "platform/playlist.h"
#include "platform/tests/sound_fixture.h"
#include "script/run/thread.h"

namespace soundtest {

namespace sound_natives_test {
namespace {

using Lines = std::vector<std::string>;

// SetUp hands this list to Start, and the scripts below play on these names. NOWHERE is not among
// them, so the tests use it as the unknown channel.
constexpr std::initializer_list<const char*> kChannels = {"MUSIC",    "MUSIC2",   "MUSIC_FX", "PLAYER",
                                                          "GUI",      "SPEECH",   "AMBIENT",  "AMBIENT2",
                                                          "AMBIENT3", "AMBIENT4", "AMBIENT5", "AMBIENT6"};

// Theme 1 a low tone at intensity 0.2 and a high one at 1.0; theme 2 one tone.
const std::vector<float> kTones = {200.0f, 800.0f, 500.0f};

// Each test drives the natives through Do, then lets mixed time pass with Run and measures the
// output. A native's effect shows only after some Run, which is why a short Run(0.05) usually
// stands between a script and the measurement. Results that make no sound are read from `system`,
// `music` or the playlists instead.
class SoundNativesTest : public SoundTest {
 protected:
  // The paths here are relative, so the base set-up has to come first and leave the scratch folder
  // as the working folder. The script system must be running before the natives are registered in
  // its context.
  void SetUp() override {
    SoundTest::SetUp();
    std::filesystem::create_directories("scripts");
    stagetest::StartScripts();
    RegisterGameScriptFunctions(CSS::GetContext());
    // Both branches must leave a soundtrack at msx/psai/soundtrack.pcb, because the Init further
    // down loads that one path whichever branch ran.
    if (m_demoData) {
      namespace fs = std::filesystem;
      const fs::path data = fs::path(QUARVEL_SOURCE_DIR) / "data";
      // copy_file makes no folders and fails on a target that already exists. resources/sfx
      // therefore has to be there already, while the script folders are created just before their
      // files are copied.
      for (const char* name : {"sea_loop.wav", "gull1.wav", "gull2.wav"})
        fs::copy_file(data / "resources/sfx" / name, fs::path("resources/sfx") / name);
      // Without the recursive option only the files directly in msx would be copied, and the
      // soundtrack lies one folder deeper, in psai.
      fs::copy(data / "msx", "msx", fs::copy_options::recursive);
      fs::create_directories("scripts/scenes");
      fs::copy_file(data / "scripts/scenes/demo.cis", "scripts/scenes/demo.cis");
      fs::create_directories("scripts/menu");
      fs::copy_file(data / "scripts/menu/options_sound.cis", "scripts/menu/options_sound.cis");
    } else {
      // The last number of a segment is its intensity. The tones come from kTones, so the tone
      // index that Blocks reports names the segment: 0 is low.wav, 1 is high.wav and 2 is the
      // other theme.
      music::ToneTheme village{1, "Village", true, {}};
      village.segments.push_back({"low.wav", kTones[0], 0.5f, 0.2f});
      village.segments.push_back({"high.wav", kTones[1], 0.5f, 1.0f});
      music::ToneTheme other{2, "Other", false, {}};
      other.segments.push_back({"other.wav", kTones[2], 0.5f, 0.5f});
      // A failure here only leaves SetUp. GoogleTest then skips the test's body but still calls
      // TearDown.
      ASSERT_TRUE(music::WriteToneSoundtrack("msx/psai", "soundtrack.pcb", 22050, 1, {village, other}));
    }
    Start(kChannels);
    music = std::make_unique<sfx::cl_PSaiInterface>();
    // The path with backslashes names the same file that was written or copied above with forward
    // slashes.
    ASSERT_TRUE(music->Init("msx\\psai\\soundtrack.pcb", 1));
    // The music's volumes are all put at full, so that the levels and factors a test reads back
    // start from known numbers.
    sfx::PSaiSetVolume(1.0f);
    sfx::PSaiSetVolumeFactor2(1.0f);
    music->SetVolumeFactor3(1.0f);
  }
  // The reverse of SetUp: the scripts stop while the sound system their natives act on is still
  // there.
  void TearDown() override {
    stagetest::StopScripts();
    SoundTest::TearDown();
  }

  // Compiles `body` as Main of a fresh module and runs it; the lines it wrote.
  Lines Do(const std::string& body) {
    // The counter gives t1, t2 and so on, so a second Do in the same test never compiles over an
    // earlier module. Script variables do not carry over from one Do to the next either; only the
    // state of the game's systems does.
    const std::string module = std::string("t").append(std::to_string(++m_modules));
    testutil::WriteText("scripts/" + module + ".cis", "function Main() {\n" + body + "\n}\n");
    // The file is written below scripts/ but compiled by its name within that folder. This is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value; after a failed
    // compile the function therefore carries on.
    EXPECT_TRUE(CSS::GetContext().CompileFile((module + ".cis").c_str(), true))
        << ::testing::PrintToString(stagetest::Said());
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    // The lines are gathered as soon as Start returns, so Main has to write what a test wants to
    // see without waiting first.
    thread->Start(module.c_str(), "Main");
    Lines said;
    // The loop works on copies, as the line ends are cut off: "4.000000\n" is returned as
    // "4.000000". A line containing ") : " goes to m_errors and is missing from the result, so a
    // test must not write that text itself.
    for (std::string line : stagetest::Said()) {
      while (!line.empty() && line.back() == '\n') line.pop_back();
      // Script errors apart, for the messages of failing checks.
      (line.find(") : ") == std::string::npos ? said : m_errors).push_back(line);
    }
    // Without this the next Do would return these lines once more.
    stagetest::Said().clear();
    return said;
  }
  // Streams open on their own; they start at the update after.
  void WaitForStreams() {
    // The sleep gives the opening real time, and Run gives the system the updates it needs to take
    // the opened stream over. The loop gives up after 1000 rounds, at least two seconds. Each
    // round also mixes 10 ms, so sounds that are already playing move on meanwhile.
    for (int i = 0; i < 1000 && system->PendingStreamCount() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Run(0.01, 0.01);
    }
    // A failure leaves only this function; the calling test continues with its own checks.
    ASSERT_EQ(system->PendingStreamCount(), 0u);
  }
  // Kind 0 is the channel's sound list and kind 2 its stream list. The false keeps the lookup from
  // creating a list, so an absent one comes back as null and the tests can check for that.
  const sfx::Playlist* List(const char* channel, int32_t kind) {
    return sfx::cl_PlaylistCtrl::GetInstance()->GetPlaylist(channel, kind, false);
  }

  base::cl_System options;  // "Sfx/..." volume options
  int m_modules = 0;
  Lines m_errors;
  // SetUp reads this, so a derived fixture has to set it in its constructor; in its own SetUp
  // after the base call it would be too late.
  bool m_demoData = false;  // the demo's sounds, soundtrack and harbour script
};

// The level of the fixture's tone at full volume as the loopback mixes it at the
// centre pan (on each side).
constexpr double kFull = 0.2106;

// ---- playing ----------------------------------------------------------------------------------

TEST_F(SoundNativesTest, PlayDefaultsReportsAndPans) {
  // A level of -1.0 means the sound must be heard on one side but its strength is not compared. A
  // null `result` leaves the return value unchecked, and a null `call` is filled in by the loop,
  // because the scratch folder's name is known only at run time.
  const struct {
    const char* name;
    const char* call;
    const char* result;
    std::vector<int> reported;  // argument numbers reported as missing strings
    double level;               // of the louder side, relative to kFull (0: silent)
    char side;                  // 'c' centred, 'l' left only, 'r' right only
  } cases[] = {
      {"a file only: no channel of that name", "SFXPlaySound(\"tone.wav\")", "-1.000000", {2, 3}, 0.0, 'c'},
      {"unknown channel", "SFXPlaySound(\"tone.wav\", \"t\", \"NOWHERE\")", "-1.000000", {}, 0.0, 'c'},
      {"missing file", "SFXPlaySound(\"none.wav\", \"t\", \"PLAYER\")", "-1.000000", {}, 0.0, 'c'},
      {"full and centred", "SFXPlaySound(\"tone.wav\", \"t\", \"PLAYER\")", "4.000000", {}, 1.0, 'c'},
      {"half", "SFXPlaySound(\"tone.wav\", \"t\", \"PLAYER\", 0.5)", "4.000000", {}, 0.5, 'c'},
      {"left", "SFXPlaySound(\"tone.wav\", \"t\", \"GUI\", 1.0, -1.0)", "4.000000", {}, -1.0, 'l'},
      {"optional ones of a wrong kind take their defaults silently",
       "SFXPlaySound(\"tone.wav\", \"t\", \"PLAYER\", \"loud\", \"right\", 1, 2)",
       "4.000000",
       {},
       1.0,
       'c'},
      {"a stream without a pan is centred",
       "Debugout(SFXPlayStream(\"resources/sfx/tone.wav\", \"t\", \"MUSIC\"))",
       "NULL",
       {},
       1.0,
       'c'},
      {"a stream named outside the data folder", nullptr, nullptr, {}, 0.0, 'c'},
      {"a stream panned right",
       "SFXPlayStream(\"resources/sfx/tone.wav\", \"t\", \"MUSIC\", 1.0, 1.0)",
       nullptr,
       {},
       -1.0,
       'r'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that a report from an earlier case cannot answer for this one.
    testutil::TraceCapture trace;
    // The outside name reaches the fixture's own tone through the folder above.
    const std::string call = c.call ? c.call
                                    : "SFXPlayStream(\"../" + folder.filename().string() +
                                          "/resources/sfx/tone.wav\", \"t\", \"MUSIC\")";
    // A call with an expected result is wrapped to print it: SFXPlaySound("tone.wav") runs as
    // Debugout(SFXPlaySound("tone.wav")); with one line as output. A call that already starts with
    // Debugout, or has no result to check, runs as it stands.
    const Lines said =
        Do(call.rfind("Debugout", 0) == 0 || !c.result ? call + ";" : "Debugout(" + call + ");");
    if (c.result) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0], c.result);
    }
    // Checked both ways: the listed arguments must be reported and the others must not. For the
    // first case that means reports for 2 and 3 and none for 1 or 4 to 7.
    for (int n = 1; n <= 7; ++n) {
      const bool expected = std::find(c.reported.begin(), c.reported.end(), n) != c.reported.end();
      EXPECT_EQ(trace.Contains("wrong parameter " + std::to_string(n) + " - 'string' expected."), expected)
          << n;
    }
    // Returns at once when no stream is pending, so the cases with plain sounds pass straight
    // through.
    WaitForStreams();
    Run(0.05);
    const Level level = Run(0.1);
    const double louder = std::max(level.left, level.right);
    if (c.level == 0.0) {
      EXPECT_LT(louder, 1e-4);
    } else {
      // The strength is compared with the centred full tone: for the case "half" louder / kFull
      // has to lie between 0.45 and 0.55.
      if (c.level > 0.0) {
        EXPECT_NEAR(louder / kFull, c.level, 0.05);
      }
      if (c.side == 'c') {
        EXPECT_NEAR(level.left, level.right, 0.01 * louder);
      } else {
        // The quiet side must stay below a hundredth of the loud one. Complete silence fails as
        // well, since 0 is not less than 0, so the cases with level -1.0 still prove that
        // something plays.
        EXPECT_LT(c.side == 'l' ? level.right : level.left, 0.01 * louder) << "only on one side";
      }
    }
    // The cases share one system; a tone left over would add to the level of the next case. The
    // short Run lets the stop reach the output.
    system->StopAll(0.0f);
    Run(0.05);
  }
}

TEST_F(SoundNativesTest, PauseFadePanAndStopOneSound) {
  Do("SFXPlaySound(\"tone.wav\", \"t\", \"PLAYER\", 1.0, 0.0, true);");
  Run(0.05);
  EXPECT_NEAR(Run(0.1).Both() / kFull, 1.0, 0.05);
  Do("SFXPauseSound(\"t\", true);");
  Run(0.05);
  EXPECT_LT(Run(0.1).Both(), 1e-4) << "paused";
  Do("SFXPauseSound(\"t\", false, 0.0);");
  Run(0.05);
  EXPECT_NEAR(Run(0.1).Both() / kFull, 1.0, 0.05) << "resumed";
  // The fade goes from 1.0 to 0.25 in 0.5 s. The first 0.2 s must still be well above the target;
  // after another 0.35 s, 0.55 s have passed and the fade is over, so the next measurement sees
  // the final level.
  Do("SFXFadeSoundVolume(\"t\", 0.25, 0.5);");
  EXPECT_GT(Run(0.2).Both() / kFull, 0.5) << "on its way down";
  Run(0.35);
  EXPECT_NEAR(Run(0.1).Both() / kFull, 0.25, 0.03);
  Do("SFXSetSoundPan(\"t\", 1.0);");
  Run(0.05);
  const Level right = Run(0.1);
  EXPECT_LT(right.left, 0.01 * right.right);
  // The answer written here falls within the 0.4 s fade and is not checked. The question is asked
  // again below, once 0.5 s and a silent measurement have gone by.
  Do("SFXStopSound(\"t\", 0.4); Debugout(SFXIsPlaying(\"t\"));");
  Run(0.5);
  EXPECT_LT(Run(0.1).Both(), 1e-4);
  // A name that was never played reads as 0, the same as a stopped sound. Debugout joins its
  // arguments into one line.
  EXPECT_EQ(Do("Debugout(SFXIsPlaying(\"t\"), \" \", SFXIsPlaying(\"nothing\"));"), (Lines{"0 0"}));
}

TEST_F(SoundNativesTest, ChannelsPauseFadeAndStopTheirSounds) {
  // The two tones are panned to opposite sides, so in every measurement below the left level
  // stands for AMBIENT and the right one for AMBIENT2.
  Do("SFXPlaySound(\"tone.wav\", \"a\", \"AMBIENT\", 1.0, -1.0, true);"
     "SFXPlaySound(\"tone.wav\", \"b\", \"AMBIENT2\", 1.0, 1.0, true);");
  Run(0.05);
  Level both = Run(0.1);
  EXPECT_GT(both.left, 0.1);
  EXPECT_GT(both.right, 0.1);
  Do("SFXPauseChannel(\"AMBIENT\", true);");
  Run(0.05);
  both = Run(0.1);
  EXPECT_LT(both.left, 1e-4) << "AMBIENT paused";
  EXPECT_GT(both.right, 0.1) << "AMBIENT2 plays on";
  // A fade time of 0.0 sets the volume at once. AMBIENT is resumed in the same script, so its
  // unchanged left side serves as the measure for the halved right side.
  Do("SFXPauseChannel(\"AMBIENT\", false); SFXFadeChannelVolume(\"AMBIENT2\", 0.5, 0.0);");
  Run(0.05);
  both = Run(0.1);
  EXPECT_GT(both.left, 0.1);
  EXPECT_NEAR(both.right / both.left, 0.5, 0.03);
  Do("SFXStopChannel(\"AMBIENT2\");");
  Run(0.05);
  // In order: AMBIENT was resumed and plays, AMBIENT2 was stopped, and an unknown channel answers
  // 0.
  EXPECT_EQ(Do("Debugout(SFXChannelIsPlaying(\"AMBIENT\"), \" \", SFXChannelIsPlaying(\"AMBIENT2\"), \" \","
               "SFXChannelIsPlaying(\"NOWHERE\"));"),
            (Lines{"1 0 0"}));
  both = Run(0.1);
  EXPECT_LT(both.right, 1e-4);
  EXPECT_GT(both.left, 0.1);
}

// ---- playlists --------------------------------------------------------------------------------

TEST_F(SoundNativesTest, ThePlaylistTwinsKeepTheirListsApart) {
  testutil::TraceCapture trace;
  // Three lists should come of this: the sound list of AMBIENT2 with two entries, its stream list
  // with one, and the sound list of AMBIENT3, made by setting its times. The last call names a
  // sound entry to the stream twin, so it must find nothing to remove.
  Do("SFXAddSoundToPlaylist(\"entry0.wav\", \"AMBIENT2\", 1.0, 0.0);"
     "SFXAddSoundToPlaylist(\"entry1.wav\", \"AMBIENT2\", 0.5, -1.0);"
     "SFXAddStreamToPlaylist(\"resources/sfx/entry2.wav\", \"AMBIENT2\", 1.0, 0.0);"
     "SFXSetSoundPlaylistTimes(\"AMBIENT3\", 1.0, 2.0);"
     "SFXSoundPlaylistSetLoop(\"AMBIENT4\", false); SFXSoundPlaylistSetRandom(\"AMBIENT4\", false);"
     "SFXSetSoundPlaylistForerunTime(\"AMBIENT4\", 3.0);"
     "SFXStreamPlaylistSetLoop(\"AMBIENT3\", false);"
     "SFXRemoveStreamFromPlaylist(\"entry0.wav\", \"AMBIENT2\");");
  const sfx::Playlist* sounds = List("AMBIENT2", 0);
  const sfx::Playlist* streams = List("AMBIENT2", 2);
  ASSERT_NE(sounds, nullptr);
  ASSERT_NE(streams, nullptr);
  ASSERT_EQ(sounds->GetEntries().size(), 2u) << "the stream twin's remove left the sound list alone";
  EXPECT_EQ(sounds->GetEntries()[1].file, "entry1.wav");
  EXPECT_EQ(sounds->GetEntries()[1].pan, -1.0f);
  ASSERT_EQ(streams->GetEntries().size(), 1u);
  EXPECT_NE(List("AMBIENT3", 0), nullptr) << "times create the list";
  EXPECT_EQ(List("AMBIENT3", 2), nullptr) << "loop, random and forerun create none";
  EXPECT_EQ(List("AMBIENT4", 0), nullptr);
  // The lookups above that returned null must not have added a list, or the count would be higher
  // than three.
  EXPECT_EQ(sfx::cl_PlaylistCtrl::GetInstance()->Count(), 3u);

  // The sound list plays its first entry at once, on its channel.
  Do("SFXSoundPlaylistSetRandom(\"AMBIENT2\", false);");
  Run(0.05);
  EXPECT_TRUE(system->ChannelIsPlaying("AMBIENT2"));

  // Logged before the clears below, while AMBIENT2 still has both lists, since the check is about
  // which of the two is picked.
  Do("SFXLogPlaylist(\"AMBIENT2\"); SFXLogPlaylist(\"NOWHERE\");");
  EXPECT_TRUE(trace.Contains("*** Playlist log for Channel AMBIENT2 ***"));
  EXPECT_TRUE(trace.Contains("***  resources/sfx/entry2.wav")) << "the stream list is the one logged";
  EXPECT_TRUE(trace.Contains("LogPlaylist: Playlist for Channel NOWHERE not found"));

  // The twins are cleared one at a time: after the stream list is gone, the sound list must still
  // be there.
  Do("SFXClearStreamPlaylist(\"AMBIENT2\", true, 0.0);");
  EXPECT_EQ(List("AMBIENT2", 2), nullptr);
  ASSERT_NE(List("AMBIENT2", 0), nullptr);
  Do("SFXClearSoundPlaylist(\"AMBIENT2\", true);");
  EXPECT_EQ(List("AMBIENT2", 0), nullptr);
  Run(0.05);
  EXPECT_FALSE(system->ChannelIsPlaying("AMBIENT2")) << "stopped with its list";
}

// ---- effects, music, volumes -----------------------------------------------------------------

TEST_F(SoundNativesTest, AddFxTakesTheTwelveParametersInArgumentOrder) {
  // Echo: wet 100 %, no feedback, 150 ms delay on both sides. A click of 10 ms is
  // silent between its end and the echo, and heard again after the delay.
  Do("SFXAddFx(3, 100.0, 0.0, 150.0, 150.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);"
     "SFXPlaySound(\"click.wav\", \"c\", \"PLAYER\");");
  // Counted from the start of the click, this first 50 ms swallow the click itself. The gap is
  // then measured from 50 to 130 ms, and the window after it, 130 to 230 ms, holds the echo that
  // is due at 150 ms.
  Run(0.05);
  const double gap = Run(0.08).Both();
  const double echo = Run(0.1).Both();
  EXPECT_GT(echo, 0.01);
  EXPECT_LT(gap, echo * 0.2);
  Do("SFXRemoveFx(3); SFXPlaySound(\"click.wav\", \"c\", \"PLAYER\");");
  Run(0.05);
  // The window from 50 to 300 ms covers the moment at which the echo would have come.
  EXPECT_LT(Run(0.25).Both(), 1e-4) << "no echo after the removal";
  // Only the first four of the effect's parameters are given this time. The effect is added and
  // removed before the click is played.
  Do("SFXAddFx(3, 100.0, 0.0, 150.0, 150.0); SFXRemoveAllFx(); SFXPlaySound(\"click.wav\", \"c\", "
     "\"PLAYER\");");
  Run(0.05);
  EXPECT_LT(Run(0.25).Both(), 1e-4);
}

TEST_F(SoundNativesTest, MusicThemesClampTheIntensityAndKeepTheVolumeUnlessGiven) {
  Do("SFXPSaiSetTheme(1, 1.7);");
  std::vector<Block> blocks = Blocks(0.2, kTones);
  EXPECT_EQ(blocks.back().tone, 1) << "1.7 plays as 1.0: the high segment";
  EXPECT_EQ(music->GetScriptVolume(), 1.0f);
  // The value -1.0 means "leave the volume", whereas -0.5 further down is an ordinary value below
  // the range and becomes 0.0.
  Do("SFXPSaiSetTheme(1, -3.0, -1.0);");
  EXPECT_EQ(music->GetScriptVolume(), 1.0f) << "-1.0 leaves the volume";
  Do("SFXPSaiSetTheme(1, 0.0, 0.5);");
  EXPECT_EQ(music->GetScriptVolume(), 0.5f);
  // The core plays half a second ahead: the change comes a segment later.
  blocks = Blocks(1.2, kTones);
  EXPECT_EQ(blocks.back().tone, 0) << "the low segment after the boundary";
  // Too large a value is cut to full: 4.0 reads back as 1.0, up from the 0.5 set just before.
  Do("SFXPSaiSetVolume(4.0);");
  EXPECT_EQ(music->GetScriptVolume(), 1.0f);
  Do("SFXPSaiSetTheme(1, 0.0, 3.0);");
  EXPECT_EQ(music->GetScriptVolume(), 1.0f) << "the theme's volume is kept in range as SFXPSaiSetVolume keeps it";
  Do("SFXPSaiSetTheme(1, 0.0, -0.5);");
  EXPECT_EQ(music->GetScriptVolume(), 0.0f);
  // The volume stands at 0.0 after the check above. It has to be raised again, or Blocks would
  // have no tone to recognise.
  Do("SFXPSaiSetVolume(1.0);");
  Do("SFXPSaiSetIntensity(2.0);");
  // As above, 1.2 s are enough to get past the segment boundary; the intensity of 2.0 is cut to
  // 1.0 and selects the high segment.
  blocks = Blocks(1.2, kTones);
  EXPECT_EQ(blocks.back().tone, 1);
  Do("SFXPSaiStop(true);");
  Blocks(0.2, kTones);
  EXPECT_LT(Run(0.1).Both(), 1e-4);
  // Theme 2 would be heard as tone 1 + 1 = 2, so ending on tone 0 shows that the return took
  // effect over the theme set just before it.
  Do("SFXPSaiSetTheme(2, 0.5); SFXPSaiReturnToBaseTheme(true);");
  blocks = Blocks(0.4, kTones);
  EXPECT_EQ(blocks.back().tone, 0) << "back to the base theme at once";
}

TEST_F(SoundNativesTest, UpdateVolumesAppliesTheFiveOptionsAbsentOnesAsFull) {
  // SpeechVolume is left out on purpose of the check: it is the absent option that has to count as
  // full.
  ASSERT_TRUE(base::Variant::LoadXmlText(
      base::cl_System::GetSettings(),
      "<Config><Options><Sfx><MasterVolume Value=\"0.9\"/><SfxVolume Value=\"0.8\"/>"
      "<MusicVolume Value=\"0.5\"/><AmbientVolume Value=\"0.25\"/></Sfx></Options></Config>"));
  // Moved away from full first, so that the 1.0 expected for SPEECH can only come from the update.
  system->SetChannelVolume("SPEECH", 0.1f);
  Do("SFXUpdateVolumes();");
  EXPECT_FLOAT_EQ(system->GetMasterVolume(), 0.9f);
  EXPECT_FLOAT_EQ(music->GetMasterFactor(), 0.9f);
  // The music interface takes the option times 0.7, here 0.35, while the MUSIC channels below take
  // the plain 0.5.
  EXPECT_FLOAT_EQ(music->GetMusicFactor(), 0.5f * 0.7f);
  const struct {
    const char* channel;
    float volume;
  } expected[] = {{"PLAYER", 0.8f},    {"GUI", 0.8f},       {"MUSIC", 0.5f},     {"MUSIC2", 0.5f},
                  {"MUSIC_FX", 0.5f},  {"AMBIENT", 0.25f},  {"AMBIENT2", 0.25f}, {"AMBIENT3", 0.25f},
                  {"AMBIENT4", 0.25f}, {"AMBIENT5", 0.25f}, {"AMBIENT6", 0.25f}, {"SPEECH", 1.0f}};
  // The master volume is not folded into these: PLAYER reads 0.8 and not 0.8 × 0.9. It comes in
  // only when the sound is mixed, as the measurement below shows with 0.9 × 0.25 = 0.225.
  for (const auto& e : expected) EXPECT_FLOAT_EQ(system->GetChannel(e.channel).volume, e.volume) << e.channel;

  // What plays takes the new volumes at once: master × channel.
  Do("SFXPlaySound(\"tone.wav\", \"t\", \"AMBIENT\");");
  Run(0.05);
  EXPECT_NEAR(Run(0.1).Both() / kFull, 0.9 * 0.25, 0.02);
}

// ---- speech and bad input ----------------------------------------------------------------------

TEST_F(SoundNativesTest, SpeakOnlyPlaysTheLineOfTheTextsKeyAndItsStopEndsIt) {
  // The bytes are WAV data under an .ogg name, and the line is expected to play all the same.
  WriteBytes(folder / "src_speech/hero/greet.ogg", snd::EncodeWav(snd::Tone(22050, 1, 500.0f, 2.0f, 0.5f)));
  std::filesystem::create_directories(folder / "loca");
  base::FileArchive builder;
  // The archive is built from the loose files first and opened after that; its entry
  // hero/greet.ogg is what the spoken line resolves to.
  ASSERT_TRUE(builder.Build("loca/speech.dat2", "src_speech"));
  base::LocaArchives::Get().Open(folder.c_str());
  Do("SFXSpeakOnly(\"hero\", \"no_such_line\");");
  EXPECT_FALSE(system->ChannelIsPlaying("SPEECH")) << "no speech file: nothing plays";
  // The key is the word after the # and the speaker gives the folder: "hero" and "Hello #greet
  // there" lead to hero/greet.ogg.
  Do("SFXSpeakOnly(\"hero\", \"Hello #greet there\");");
  const sfx::SoundInstance* line = system->FindSound("SpeakOnly");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->file, "[SPEECH]/hero/greet.ogg");
  Run(0.05);
  EXPECT_GT(Run(0.1).Both(), 0.1);
  EXPECT_TRUE(system->ChannelIsPlaying("SPEECH"));
  Do("SFXSpeakOnlyStop();");
  Run(0.05);
  EXPECT_LT(Run(0.1).Both(), 1e-4);
  // The archives are a shared object reached through Get(), so they are closed here and do not
  // stay open for the next test.
  base::LocaArchives::Get().Close();
}

// When the player speaks, the others' speech dips to half; another speaker dips nobody.
TEST_F(SoundNativesTest, SpeakOnlyOfThePlayerDucksTheOthersSpeech) {
  testutil::WriteText("characters/characters.xml",
                      "<Characters><Character label=\"walker\" type=\"character\"/></Characters>");
  cl_ActorManager actors;
  actors.LoadCharacterList("characters/characters.xml");
  stagetest::WriteScene("quay", "");
  ahead::tRefPtr<cl_Session> session(new cl_Session());
  session->Activate();
  cl_Stage stage;
  stage.LoadScene("quay");
  // The session holds a plain pointer to a stage that lives on this function's stack, which is why
  // the pointer is cleared again at the end.
  session->stage = &stage;
  ASSERT_NE(stage.AddCharacter("walker", "hero", true), nullptr);
  ASSERT_NE(stage.AddCharacter("walker", "keeper", true), nullptr);
  stage.SetPlayerCharacter("hero");

  // A character's speech is recognised by its sound name, "speech_" plus the character's name. The
  // key #none has no speech file here, so the dip must not depend on a line actually playing.
  Do("SFXPlaySound(\"tone.wav\", \"speech_keeper\", \"SPEECH\");"
     "SFXPlaySound(\"tone.wav\", \"speech_hero\", \"SPEECH\");"
     "SFXSpeakOnly(\"keeper\", \"#none\");");
  EXPECT_EQ(system->FindSound("speech_hero")->volume, 1.0f) << "the keeper dips nobody";
  Do("SFXSpeakOnly(\"hero\", \"#none\");");
  EXPECT_EQ(system->FindSound("speech_keeper")->volume, 0.5f);
  EXPECT_EQ(system->FindSound("speech_hero")->volume, 1.0f);

  // The session is declared before the stage and would outlive it, so it lets go of the stage and
  // is released while the stage still exists.
  session->stage = nullptr;
  session.Reset();
  cl_Session::SetCurrent(nullptr);
}

// Every sound native with missing, wrong-kind and outlandish arguments: a report or a
// default, and whatever plays afterwards plays at a sane level.
TEST_F(SoundNativesTest, EveryNativeSurvivesBadArguments) {
  const std::string longName(10000, 'k');
  // Each native is called with each of these sets, whatever parameters it takes. `none`, `arr` and
  // `st` are the variables declared at the top of the script: one without a value, an array and a
  // struct.
  const std::string argumentSets[] = {
      "",
      "none, none, none, none, none, none, none, none, none, none, none, none, none, none",
      "arr, arr, arr, arr",
      "st, st, st",
      "\"tone.wav\", \"n\", \"PLAYER\", 0.0 / 0.0, 0.0 / 0.0, true, false",
      "\"tone.wav\", \"n\", \"PLAYER\", 1000000000000000000000000000000.0, "
      "-1000000000000000000000000000000.0, "
      "true",
      "\"PLAYER\", 0.0 / 0.0, 0.0 / 0.0",
      "\"PLAYER\", 1000000000000000000000000000000.0, 0.000000000000000000000000000001",
      "2147483647, 0.0 / 0.0, -1.0, 1000000000000000000000000000000.0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11",
      "-2147483647, true, false",
      "\"" + longName + "\", \"" + longName + "\", \"" + longName + "\", 1.0, 0.0, true",
      "\"../../etc/passwd\", \"x\", \"MUSIC\"",
      "\"/etc/passwd\", \"x\", \"MUSIC\"",
  };
  testutil::TraceCapture trace;
  // The looked-for name "n" and the channel PLAYER already have a sound when the calls begin, so
  // natives that act on a playing sound have something to work on.
  std::string body =
      "auto none; auto arr; SetSize(arr, 2); struct st; st.x = 1;\n"
      "SFXPlaySound(\"tone.wav\", \"n\", \"PLAYER\", 1.0, 0.0, true);\n";
  // All calls go into one Main, so the state left behind by one call is what the next one meets.
  for (const char* name : gameapitest::kSoundNatives)
    for (const std::string& args : argumentSets) body += std::string(name) + "(" + args + ");\n";
  body += "Debugout(\"survived\");";
  // The line appears only if Main gets through every call. Script errors are sorted out by Do and
  // do not disturb the comparison.
  EXPECT_EQ(Do(body), (Lines{"survived"}));
  // One second is mixed with whatever the calls left playing or fading, so that odd values also
  // pass through the mixer.
  for (int i = 0; i < 10; ++i) Run(0.1);
  EXPECT_TRUE(trace.Contains("wrong parameter 1 - 'string' expected."));
  EXPECT_TRUE(trace.Contains("wrong parameter 2 - 'float' expected."));
  EXPECT_TRUE(trace.Contains("wrong parameter 1 - 'integer' expected."));

  // The null strings of the typed natives read as "": a list for the channel "" holds "".
  const sfx::Playlist* empty = List("", 2);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetEntries().front().file, "");

  // Afterwards everything still plays as it should.
  system->StopAll(0.0f);
  // Each call resets something the bad arguments may have changed: effects, music, channel
  // volumes, master volume and the list of channel "". No option is set in this test, so
  // SFXUpdateVolumes puts the channels at full and the tone must measure 1.0.
  Do("SFXRemoveAllFx(); SFXPSaiStop(true); SFXUpdateVolumes(); SFXFadeMasterVolume(1.0, 0.0);"
     "SFXClearStreamPlaylist(\"\", true); SFXPlaySound(\"tone.wav\", \"after\", \"PLAYER\");");
  Run(0.1);
  const Level after = Run(0.1);
  EXPECT_NEAR(after.Both() / kFull, 1.0, 0.05);
  EXPECT_NEAR(after.left, after.right, 0.01);
}

// ---- the demo --------------------------------------------------------------------------------

class HarbourSoundTest : public SoundNativesTest {
 protected:
  // Set in the constructor because GoogleTest calls SetUp only afterwards, and SetUp chooses the
  // files by it.
  HarbourSoundTest() { m_demoData = true; }
};

TEST_F(HarbourSoundTest, TheHarbourPlaysTheSeaGullsAndTheVillageTheme) {
  ASSERT_TRUE(CSS::GetContext().CompileFile("scenes/demo.cis", true));
  // Entered twice because the second entry must not pile up on the first: the gulls' list still
  // has to hold two entries, not four.
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry == 0 ? "first entry" : "entering again");
    Do("demo::StartHarbourSound();");
    Run(0.1);
    EXPECT_TRUE(system->ChannelIsPlaying("AMBIENT")) << "the sea";
    const sfx::Playlist* gulls = List("AMBIENT2", 0);
    ASSERT_NE(gulls, nullptr);
    EXPECT_EQ(gulls->GetEntries().size(), 2u);
    ASSERT_NE(music->GetCore(), nullptr);
    EXPECT_EQ(music->GetCore()->getCurrentThemeId(), 1) << "the village theme";
    EXPECT_FLOAT_EQ(music->GetScriptVolume(), 0.8f);
    // A gull cries within the first ten seconds; the sea goes on past its loop's end.
    bool cried = false;
    // At most 100 steps of 0.1 s, the ten seconds allowed; the loop ends at the first cry.
    for (int i = 0; i < 100 && !cried; ++i) {
      Run(0.1);
      cried = system->ChannelIsPlaying("AMBIENT2");
    }
    EXPECT_TRUE(cried);
    EXPECT_TRUE(system->ChannelIsPlaying("AMBIENT"));
    EXPECT_GT(Run(0.1).Both(), 0.02);
  }
}

// Stand-ins for the option natives of the game's state group, as its reference gives
// them: the float of an option (1.0 when there is none), and setting an existing one.
void GetOptionValueStandIn(CSS::t_Interface& call, CSS::Var& result) {
  const CSS::Var* name = call.GetArg(0);
  float value = 1.0f;
  // `value` keeps its 1.0 when the argument is missing or is no string.
  if (name && name->GetCString()) base::cl_System::GetOptionFloat(name->GetCString(), value);
  result.SetFloat(value);
}
void SetOptionValueStandIn(CSS::t_Interface& call, CSS::Var& result) {
  const CSS::Var* name = call.GetArg(0);
  const CSS::Var* value = call.GetArg(1);
  float v = 0.0f;
  // The tests run from left to right, so each pointer is checked before it is used, and an
  // argument that is no number leaves the option untouched and returns false.
  result.SetBool(name && name->GetCString() && value && value->ToFloat(v) &&
                 base::cl_System::SetOptionFloat(name->GetCString(), v));
}

TEST_F(HarbourSoundTest, TheOptionSlidersWriteTheirOptionAndApplyTheVolumes) {
  ASSERT_TRUE(base::Variant::LoadXmlText(
      base::cl_System::GetSettings(),
      "<Config><Options><Sfx><MasterVolume Value=\"1\"/><SfxVolume Value=\"0.8\"/><MusicVolume "
      "Value=\"0.7\"/>"
      "<AmbientVolume Value=\"0.8\"/><SpeechVolume Value=\"1\"/></Sfx></Options></Config>"));
  CSS::Context& context = CSS::GetContext();
  ahead::GuiMain::Get().RegisterScriptInterface(context);
  // The natives are bound before options_sound.cis is compiled and its function started.
  context.BindFunction("GetOptionValue", new sessiontest::TestNative(&GetOptionValueStandIn));
  context.BindFunction("SetOptionValue", new sessiontest::TestNative(&SetOptionValueStandIn));
  ASSERT_TRUE(context.CompileFile("menu/options_sound.cis", true));
  // The panel the Options screen hands over; frames stand in for the sliders, which
  // need the drawing device. What the panel's listeners hear is the moved widget.
  ahead::tRefPtr<ahead::GuiWidget> panel = ahead::GuiMain::Get().CreateWidget("Frame");
  ASSERT_TRUE(panel);
  CSS::Var argument;
  argument.SetExtension(panel.Get());
  ahead::tRefPtr<CSS::Thread> fill(new CSS::Thread);
  // The panel travels as the function's single argument, wrapped in a script variable. The sliders
  // are made and attached afterwards, so the script's listeners sit on the panel and not on them.
  ASSERT_TRUE(fill->Start("options_sound", "AddSoundSliders", false, &argument, 1));
  // The name is what tells the sliders apart for the script: volume_music belongs to
  // Sfx/MusicVolume, while volume_other matches no option.
  auto slider = [&](const char* name) {
    ahead::tRefPtr<ahead::GuiWidget> w = ahead::GuiMain::Get().CreateWidget("Frame");
    w->Properties().GetOrCreateMember("name")->SetString(name);
    w->SetParent(panel.Get(), false);
    return w;
  };
  ahead::tRefPtr<ahead::GuiWidget> musicSlider = slider("volume_music");
  ahead::tRefPtr<ahead::GuiWidget> other = slider("volume_other");
  ahead::GuiEventData moved;
  moved.value = 0.25f;
  // The option has to follow while the slider is still moving, not only when it is let go. The
  // second event comes from the unknown slider with 0.5 and must leave the music option at 0.25.
  musicSlider->SendEvent(ahead::GUI_SLIDER_CHANGING, musicSlider.Get(), moved);
  moved.value = 0.5f;
  other->SendEvent(ahead::GUI_SLIDER_CHANGED, other.Get(), moved);
  EXPECT_EQ(Do("Debugout(GetOptionValue(\"Sfx/MusicVolume\"));"), (Lines{"0.250000"}))
      << ::testing::PrintToString(m_errors);
  for (const char* channel : {"MUSIC", "MUSIC2", "MUSIC_FX"})
    EXPECT_FLOAT_EQ(system->GetChannel(channel).volume, 0.25f) << channel;
  EXPECT_FLOAT_EQ(system->GetChannel("AMBIENT").volume, 0.8f)
      << "every option applied, not only the one moved";
  // 0.25 × 0.7 = 0.175, the same scaling the volumes test checks.
  EXPECT_FLOAT_EQ(music->GetMusicFactor(), 0.25f * 0.7f);
}

}  // namespace
}  // namespace sound_natives_test

}  // namespace soundtest
