/*
 * Checks the sound system by what is heard on the loopback device, by its bookkeeping of names,
 * commands and voices, and by how it fails. The fixture tests mostly start the system, play under
 * a name, run a short stretch to let changes settle and then measure a second stretch. Checks made
 * without a Run in between show what a call does at once, before an update. The last two tests use
 * no fixture and cover the free functions with no sound system and an output that cannot open.
 */
#include <gtest/gtest.h>

#include "foundation/archive.h"
#include "foundation/tests/trace_capture.h"
#include "platform/tests/sound_fixture.h"

namespace soundtest {

namespace sound_system_test {
namespace {

// A WAV header with the given fields and `bytes` bytes of (silent) data after it.
std::vector<uint8_t> HandMadeWav(uint32_t rate, uint16_t channels, uint32_t dataClaim, size_t bytes) {
  std::vector<uint8_t> w;
  // WAV numbers are little-endian, so the lowest byte goes first: 44100, or 0xAC44, is written as
  // 44 AC 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make the 36.
  u32(static_cast<uint32_t>(36 + bytes));
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  // Format 1 is plain PCM, and the sample size below is fixed at 16 bits, hence the factor 2 in
  // the byte rate and frame size.
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  // The claimed size is written as given and may differ from the bytes that follow, which is how a
  // lying header is made.
  u32(dataClaim);
  w.resize(w.size() + bytes, 0);
  return w;
}

// The second level is the reference and must not be silent.
double Ratio(const Level& a, const Level& b) { return a.Both() / b.Both(); }

// ---- levels ----

TEST_F(SoundTest, LevelIsTheRoundedProductOfMasterChannelAndSoundVolume) {
  Start();
  ASSERT_GT(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params()), 3.9f);
  // The first 0.05 s is thrown away so that the start of the sound does not colour the
  // measurement.
  Run(0.05);
  const Level reference = Run(0.2);
  // Without this a silent reference would make the ratios below meaningless.
  ASSERT_GT(reference.Both(), 0.05);
  struct Case {
    float master, channel, sound;
  };
  const Case cases[] = {{1, 1, 0.5f}, {0.5f, 0.5f, 1}, {0.3f, 0.7f, 0.9f}, {1, 0.1f, 1},
                        {0, 1, 1},    {1, 0, 1},       {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.master << " " << c.channel << " " << c.sound);
    system->SetMasterVolume(c.master);
    system->SetChannelVolume("PLAYER", c.channel);
    // Reusing the name "t" replaces the previous tone, so each case starts at the beginning of the
    // four seconds and never runs out of sound.
    ASSERT_GE(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params(c.sound)), 0.0f);
    Run(0.05);
    const Level level = Run(0.2);
    const int32_t value = sfx::CombinedVolume(c.master, c.channel, c.sound);
    // Zero has no finite decibel value, so silence is checked by its absolute level.
    if (value == 0) {
      EXPECT_LT(level.Both(), 1e-6);
    } else {
      // The combined volume runs to 255 at full level: a value of 51 has to play at 0.2 of the
      // reference, about -14 dB. The tolerance of 0.1 dB is a little over 1% in amplitude.
      EXPECT_NEAR(Db(Ratio(level, reference)), Db(value / 255.0), 0.1);
    }
  }
}

// Checks the pan number and the audible result together. Pan -1 to 1 maps to 0 to 255 with 127
// ahead, and -2 is held at the left end instead of wrapping round.
TEST_F(SoundTest, PanPlacesTheSoundLeftAheadOrRight) {
  Start();
  const struct {
    float pan;
    int32_t value;
  } cases[] = {{-1.0f, 0}, {0.0f, 127}, {1.0f, 255}, {-2.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pan);
    EXPECT_EQ(sfx::PanValue(c.pan), c.value);
    ASSERT_GE(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params(1.0f, c.pan)), 0.0f);
    Run(0.05);
    const Level l = Run(0.2);
    // The quiet side is divided by the loud one, so -30 dB means at most about 3% of its
    // amplitude. A side with no sound at all gives minus infinity and passes too.
    if (c.pan < 0)
      EXPECT_LT(Db(l.right / l.left), -30.0);
    else if (c.pan > 0)
      EXPECT_LT(Db(l.left / l.right), -30.0);
    else
      EXPECT_NEAR(Db(l.left / l.right), 0.0, 0.1);
  }
}

TEST_F(SoundTest, TwoSecondFadeFollowsItsRampAndEndsSilentWithoutRemovingTheSound) {
  Start();
  ASSERT_GE(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params(1.0f, 0.0f, true)), 0.0f);
  Run(0.05);
  // Span and block are equal here and in the loop, so each measurement covers exactly one update
  // and one volume step.
  const Level reference = Run(0.1, 0.1);
  ASSERT_TRUE(system->FadeSoundVolume("t", 0.0f, 2.0f));
  // Each update moves the volume by 255 / 2 per second; block k plays the value
  // reached after k + 1 updates of 0.1 s.
  for (int k = 0; k < 19; ++k) {
    const Level l = Run(0.1, 0.1);
    // Whole volume steps are expected, rounded down: block 0 plays floor(242.25) = 242, about
    // 0.949 of the reference, and block 18 plays floor(12.75) = 12, about 0.047. Block 19 would
    // reach 0, so the loop stops before it.
    const double expected = std::floor(255.0 - 12.75 * (k + 1)) / 255.0;
    EXPECT_NEAR(Ratio(l, reference), expected, 0.03) << "block " << k;
  }
  // Two more updates carry the fade past its two seconds before silence is checked.
  Run(0.2, 0.1);
  EXPECT_LT(Run(0.1).Both(), 1e-6);
  // Fading to zero is not stopping: the sound stays in its channel and can be faded up again.
  EXPECT_NE(system->FindSound("t"), nullptr);
}

TEST_F(SoundTest, PauseIsSilenceAndResumeContinuesAtTheSameLevel) {
  Start();
  ASSERT_GE(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params(0.8f)), 0.0f);
  Run(0.05);
  const Level before = Run(0.1);
  ASSERT_TRUE(system->PauseSound("t", true, 0.0f));
  Run(0.05);
  // Half a second is longer than a finished sound may take to be reaped, so the check that follows
  // would notice a paused sound being taken for a finished one.
  EXPECT_LT(Run(0.5).Both(), 1e-6);
  EXPECT_TRUE(system->IsPlaying("t")) << "a paused sound is not reaped";
  ASSERT_TRUE(system->PauseSound("t", false, 0.0f));
  Run(0.05);
  EXPECT_NEAR(Db(Ratio(Run(0.1), before)), 0.0, 0.1);
}

TEST_F(SoundTest, StopFadeEndsInSilenceAndRemovesTheSound) {
  Start();
  ASSERT_GE(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params()), 0.0f);
  Run(0.1);
  ASSERT_TRUE(system->StopSound("t", 0.5f));
  // Covers the first half of the 0.5 s fade, where the sound must still be heard.
  const Level during = Run(0.25);
  EXPECT_GT(during.Both(), 0.01);
  // Brings the time since the stop to 0.6 s, past the end of the fade, so the sound must be gone
  // and its voice released.
  Run(0.35);
  EXPECT_EQ(system->FindSound("t"), nullptr);
  EXPECT_LT(Run(0.1).Both(), 1e-6);
  EXPECT_EQ(snd::ActiveVoices(), 0);
}

// The click lasts 0.01 s, so whatever is heard from 0.05 s on can only be echo. The cases vary
// whether the effect is added before or after the play and whether the sound refuses effects; an
// effect reaches only sounds started after it.
TEST_F(SoundTest, EchoOutlastsAClickOnlyForSoundsStartedWithEffects) {
  Start();
  const float echo[12] = {100.0f, 0.0f, 100.0f, 100.0f, 0.0f};
  struct Case {
    const char* name;
    bool noEffects;
    bool addAfterStart;
    bool echoes;
  };
  const Case cases[] = {
      {"with effects", false, false, true},
      {"no effects", true, false, false},
      {"started before the effect", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the effect left by the previous case, which would otherwise reach this one's click.
    system->RemoveAllFx();
    if (!c.addAfterStart) system->AddFx(snd::kFxEcho, echo);
    ASSERT_GE(system->PlaySound(0, "click.wav", "click", "PLAYER", Params(1.0f, 0.0f, false, c.noEffects)),
              0.0f);
    if (c.addAfterStart) system->AddFx(snd::kFxEcho, echo);
    EXPECT_GT(Run(0.02, 0.02).Both(), 0.01);
    // Passes over the stretch just after the click, so that the tail is measured from 0.05 s to
    // 0.2 s.
    Run(0.03, 0.03);
    const double tail = Run(0.15).Both();
    if (c.echoes)
      EXPECT_GT(tail, 0.005);
    else
      EXPECT_LT(tail, 1e-5);
    Run(0.3);
  }
}

// The argument of SetMuted reads the other way round from its name: false silences the output and
// true makes it audible again.
TEST_F(SoundTest, MutingSilencesEveryChannelAndUnmutingRestoresTheLevels) {
  Start();
  ASSERT_GE(system->PlaySound(0, "tone.wav", "a", "PLAYER", Params()), 0.0f);
  ASSERT_GE(system->PlaySound(0, "tone.wav", "b", "AMBIENT", Params(0.5f)), 0.0f);
  Run(0.05);
  const Level before = Run(0.1);
  system->SetMasterVolume(0.6f);
  sfx::SetMuted(false);
  Run(0.05);
  EXPECT_LT(Run(0.1).Both(), 1e-6);
  // Started while muted: silent as well.
  ASSERT_GE(system->PlaySound(0, "tone.wav", "c", "SPEECH", Params()), 0.0f);
  // Silencing a second time must not take the silent level for the one to restore; the master
  // volume read below is still 0.6.
  sfx::SetMuted(false);
  Run(0.05);
  EXPECT_LT(Run(0.1).Both(), 1e-6);
  EXPECT_FLOAT_EQ(system->GetMasterVolume(), 0.6f);
  // "c" was not part of the reference measurement, so it has to go before the levels are compared.
  system->StopSound("c", 0.0f);
  // Set while silenced, this is the volume that must be heard after unmuting; the 0.6 from before
  // would come out about 4.4 dB too low.
  system->SetMasterVolume(1.0f);
  sfx::SetMuted(true);
  Run(0.05);
  EXPECT_NEAR(Db(Ratio(Run(0.1), before)), 0.0, 0.1);
}

// ---- the rules of playing, queueing and finding ----

TEST_F(SoundTest, TypesGiveLengthNothingOrFailure) {
  Start();
  // Types 0 and 3 name a sample and return its length in seconds. Type 2 takes a path from the
  // working folder and returns 0, as the file is opened later. Types 1 and 7 are refused with -1.
  // The last row shows that letter case does not matter for a sample.
  const struct {
    int32_t type;
    const char* file;
    float result;
  } cases[] = {{0, "tone.wav", 4.0f},  {2, "resources/sfx/tone.wav", 0.0f},
               {3, "tone.wav", 4.0f},  {1, "tone.wav", -1.0f},
               {7, "tone.wav", -1.0f}, {0, "missing.wav", -1.0f},
               {0, "TONE.WAV", 4.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.file);
    testutil::TraceCapture trace;
    EXPECT_NEAR(system->PlaySound(c.type, c.file, "t", "PLAYER", Params()), c.result, 1e-3);
    EXPECT_FALSE(trace.Contains("Sample_Load")) << "a missing file is not reported";
  }
  // A type 2 file that is merely missing is accepted with 0 and fails later, so -1 here means that
  // the path itself is refused at once, be it one that climbs out of the folder or an absolute
  // one.
  EXPECT_EQ(system->PlaySound(2, "../outside.wav", "t", "PLAYER", Params()), -1.0f);
  EXPECT_EQ(system->PlaySound(2, "/etc/passwd", "t", "PLAYER", Params()), -1.0f);
  // An unknown channel and a null file name are refused in the same way, and no channel is made on
  // the fly.
  EXPECT_EQ(system->PlaySound(0, "tone.wav", "t", "NOCHANNEL", Params()), -1.0f);
  EXPECT_EQ(system->PlaySound(0, nullptr, "t", "PLAYER", Params()), -1.0f);
}

TEST_F(SoundTest, SameNameReplacesTheOldSoundAtOnceWhateverItsChannel) {
  Start();
  ASSERT_GE(system->PlaySound(0, "tone.wav", "x", "PLAYER", Params()), 0.0f);
  Run(0.05);
  // Names are unique over all channels, so playing "x" on AMBIENT removes it from PLAYER. No
  // update runs before the checks, which shows that the old voice is released within the call.
  ASSERT_GE(system->PlaySound(0, "short.wav", "x", "AMBIENT", Params()), 0.0f);
  const sfx::SoundInstance* s = system->FindSound("x");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->file, "short.wav");
  EXPECT_FALSE(system->ChannelIsPlaying("PLAYER"));
  EXPECT_TRUE(system->ChannelIsPlaying("AMBIENT"));
  EXPECT_EQ(snd::ActiveVoices(), 1);
}

TEST_F(SoundTest, QueueRulesStopBlocksVolumeReplacesVolumeNotPan) {
  Start();
  // Nothing is run in this test, so queued commands stay queued and CommandCount shows what each
  // call did to the queue.
  ASSERT_GE(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params()), 0.0f);
  EXPECT_TRUE(system->FadeSoundVolume("t", 0.5f, 1.0f));
  EXPECT_TRUE(system->FadeSoundVolume("t", 0.2f, 1.0f));
  EXPECT_EQ(system->CommandCount(), 1u) << "a volume fade replaces a volume fade";
  EXPECT_TRUE(system->SetSoundPan("t", 0.5f, 1.0f));
  EXPECT_EQ(system->CommandCount(), 2u) << "but not a pan fade";
  EXPECT_TRUE(system->IsPlaying("t"));
  EXPECT_TRUE(system->StopSound("t", 1.0f));
  EXPECT_EQ(system->CommandCount(), 1u) << "a stop replaces every fade";
  EXPECT_FALSE(system->IsPlaying("t")) << "a queued stop reads as not playing";
  // The return values are left unchecked; what counts is that the queue still holds only the stop.
  system->FadeSoundVolume("t", 1.0f, 1.0f);
  system->SetSoundPan("t", -1.0f, 1.0f);
  system->PauseSound("t", true, 1.0f);
  EXPECT_EQ(system->CommandCount(), 1u) << "nothing gets behind a stop";
  // Unknown names change nothing.
  EXPECT_FALSE(system->StopSound("nobody", 0.0f));
  EXPECT_FALSE(system->FadeSoundVolume("nobody", 0.0f, 0.0f));
  EXPECT_FALSE(system->PauseChannel("NOCHANNEL", true, 0.0f));
  EXPECT_FALSE(system->RemoveChannel("NOCHANNEL"));
}

TEST_F(SoundTest, FinishedSoundsAreReapedWithinAQuarterSecond) {
  Start();
  ASSERT_NEAR(system->PlaySound(0, "short.wav", "s", "PLAYER", Params()), 0.2f, 1e-3);
  // The sound's own 0.2 s, then a quarter second and one more step of 0.01 s. The small blocks
  // keep the limit tight.
  Run(0.2, 0.01);
  Run(0.26, 0.01);
  EXPECT_EQ(system->FindSound("s"), nullptr);
}

TEST_F(SoundTest, ChannelsSettingsListenerAndMuteRules) {
  Start();
  // An unknown channel reads as volume 1 with everything else 0, so callers need no check for a
  // missing one.
  const sfx::ChannelSettings& unknown = sfx::GetChannel("NOCHANNEL");
  EXPECT_FLOAT_EQ(unknown.volume, 1.0f);
  EXPECT_FLOAT_EQ(unknown.value, 0.0f);
  EXPECT_EQ(unknown.priority, 0);
  EXPECT_EQ(unknown.freeSamples, 0);
  // The free functions act on the system that the fixture created, so channels made through either
  // are visible to both.
  EXPECT_TRUE(sfx::CreateChannel("NEW", sfx::ChannelSettings{0.5f, 0.5f, 2, 0}));
  EXPECT_FLOAT_EQ(sfx::GetChannel("NEW").volume, 0.5f);
  EXPECT_FALSE(sfx::StopChannel("ATHMO", 0.0f));
  EXPECT_FLOAT_EQ(sfx::GetChannel("ATHMO").volume, 1.0f) << "no such channel is made";

  // The nine numbers are three triples, and the third number of each changes its sign on the way
  // to the backend: 5 comes back as -5.
  ASSERT_TRUE(sfx::SetListener(1, 2, 5, 0, 0, 5, 0, 1, 5));
  float p[3], f[3], u[3];
  ASSERT_TRUE(snd::GetListener(p, f, u));
  EXPECT_FLOAT_EQ(p[2], -5.0f);
  EXPECT_FLOAT_EQ(f[2], -5.0f);
  EXPECT_FLOAT_EQ(u[2], -5.0f);

  system->SetMasterVolume(0.4f);
  sfx::SetMuted(true);  // already audible: nothing
  EXPECT_TRUE(system->IsAudible());
  sfx::SetMuted(false);
  // Silencing is a state and not a count: after two calls with false a single true makes the
  // output audible again.
  sfx::SetMuted(false);
  EXPECT_FALSE(system->IsAudible());
  sfx::SetMuted(true);
  EXPECT_FLOAT_EQ(system->GetMasterVolume(), 0.4f);

  // FadeChannelVolume to the channel's own volume queues nothing; SetChannelVolume
  // always applies.
  ASSERT_GE(system->PlaySound(0, "tone.wav", "t", "PLAYER", Params()), 0.0f);
  // The call still returns true although there is nothing to do; false is kept for an unknown
  // channel.
  EXPECT_TRUE(system->FadeChannelVolume("PLAYER", 1.0f, 1.0f));
  EXPECT_EQ(system->CommandCount(), 0u);
  EXPECT_TRUE(system->FadeChannelVolume("PLAYER", 0.5f, 1.0f));
  EXPECT_EQ(system->CommandCount(), 1u);
  EXPECT_TRUE(system->SetChannelVolume("PLAYER", 0.5f));
  // Read without an update in between, so the new volume must have reached the voice within the
  // call. 0.4 * 0.5 * 1 is 0.2, or 51 out of 255.
  EXPECT_EQ(snd::GetVolume(system->FindSound("t")->voice), sfx::CombinedVolume(0.4f, 0.5f, 1.0f));
}

TEST_F(SoundTest, AtMostThirtyTwoVoicesAndTheOldestOfNoHigherPriorityGivesWay) {
  Start();
  // Priority 5 against the 1 that Start gives its channels.
  sfx::ChannelSettings high{1.0f, 0.5f, 5, 0};
  system->CreateChannel("HIGH", high);
  // No time passes while the voices are filled up, so none of the 0.2 s sounds can end and free
  // its place.
  for (int i = 0; i < 32; ++i)
    ASSERT_GE(
        system->PlaySound(0, "short.wav", (std::string("v") + std::to_string(i)).c_str(), "PLAYER", Params()),
        0.0f);
  EXPECT_EQ(snd::ActiveVoices(), 32);
  // The newcomer has the same priority as the others; equal is enough to push out the oldest.
  ASSERT_GE(system->PlaySound(0, "tone.wav", "new", "PLAYER", Params()), 0.0f);
  EXPECT_EQ(snd::ActiveVoices(), 32);
  EXPECT_FALSE(system->IsPlaying("v0")) << "the oldest gave way";
  EXPECT_TRUE(system->IsPlaying("v1"));
  EXPECT_TRUE(system->IsPlaying("new"));
  Run(0.3);
  EXPECT_EQ(system->FindSound("v0"), nullptr) << "and was reaped";

  // Thirty-two voices of a higher priority keep a lower one out.
  system->StopAll(0.0f);
  // Lets the stopped sounds go, so that the second half starts with free voices.
  Run(0.05);
  for (int i = 0; i < 32; ++i)
    ASSERT_GE(
        system->PlaySound(0, "short.wav", (std::string("h") + std::to_string(i)).c_str(), "HIGH", Params()),
        0.0f);
  // Priority 1 finds only voices of priority 5, so the play fails instead of replacing one.
  EXPECT_EQ(system->PlaySound(0, "tone.wav", "low", "PLAYER", Params()), -1.0f);
}

// ---- where the bytes come from ----

TEST_F(SoundTest, SamplesComeFromTheSoundArchiveAndTheSpeechAndLocaArchives) {
  // Half a second at 22050 Hz, half the output rate: the expected 0.5 shows that the length comes
  // from the sample's own rate.
  const snd::Pcm voice = snd::Tone(22050, 1, 500.0f, 0.5f, 0.5f);
  WriteBytes(folder / "src_speech/hello.wav", snd::EncodeWav(voice));
  WriteBytes(folder / "src_loca/bell.wav", snd::EncodeWav(voice));
  std::filesystem::create_directories(folder / "loca");
  base::FileArchive builder;
  // The archive paths are relative and rely on the fixture having made the scratch folder the
  // working folder.
  ASSERT_TRUE(builder.Build("loca/speech.dat2", "src_speech"));
  ASSERT_TRUE(builder.Build("loca/loca.dat2", "src_loca"));
  base::LocaArchives::Get().Open(folder.c_str());
  Start();
  EXPECT_TRUE(std::filesystem::exists(folder / "data/sfx.dat2"));
  // The bracketed prefix picks the archive. The line after it shows that a backslash and a
  // different letter case still find the entry.
  EXPECT_NEAR(system->PlaySound(0, "[SPEECH]/hello.wav", "a", "SPEECH", Params()), 0.5f, 1e-3);
  EXPECT_NEAR(system->PlaySound(0, "[LOCA]\\BELL.wav", "b", "SPEECH", Params()), 0.5f, 1e-3);
  // tone.wav exists in the sound archive but not in the speech one; a prefixed name does not fall
  // back to it.
  EXPECT_EQ(system->PlaySound(0, "[SPEECH]/tone.wav", "c", "SPEECH", Params()), -1.0f);
  EXPECT_GT(Run(0.1).Both(), 0.01);
  // The archives are shared by the whole process, so they are closed before the scratch folder is
  // deleted and the next test begins.
  base::LocaArchives::Get().Close();
}

TEST_F(SoundTest, StreamsOpenWithoutBlockingPlayFromDiskAndFailingOnesAreRemoved) {
  WriteBytes(folder / "music/loop.wav", snd::EncodeWav(snd::Tone(kRate, 2, 440.0f, 0.3f, 0.5f)));
  // Eleven bytes of text without a WAV header, so the file can be opened but not played.
  WriteBytes(folder / "music/broken.wav", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'});
  Start();
  // 0 means accepted, not opened: the broken and the missing file below get the same answer and
  // are only removed once opening them has failed.
  EXPECT_EQ(system->PlaySound(2, "music/loop.wav", "s", "AMBIENT", Params(1.0f, 0.0f, true)), 0.0f);
  EXPECT_TRUE(system->IsPlaying("s")) << "an opening stream counts as playing";
  EXPECT_EQ(system->PlaySound(2, "music/broken.wav", "b", "AMBIENT", Params()), 0.0f);
  EXPECT_EQ(system->PlaySound(2, "music/none.wav", "n", "AMBIENT", Params()), 0.0f);
  // Opening goes on in real time beside the mixing, so the loop sleeps as well as runs, and the
  // updates inside Run notice the results. The limit of 1000 rounds, at least two seconds, keeps a
  // stream that never opens from hanging the test.
  for (int i = 0; i < 1000 && system->PendingStreamCount() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Run(0.01, 0.01);
  }
  EXPECT_EQ(system->PendingStreamCount(), 0u);
  EXPECT_EQ(system->FindSound("b"), nullptr);
  EXPECT_EQ(system->FindSound("n"), nullptr);
  ASSERT_NE(system->FindSound("s"), nullptr);
  EXPECT_EQ(system->FindSound("s")->opening, 0);
  // The loop goes on well past the file's length, refilled as it plays.
  EXPECT_GT(Run(1.0).Both(), 0.05);
  EXPECT_TRUE(system->IsPlaying("s"));
  EXPECT_TRUE(system->StopSound("s", 0.0f));
  Run(0.05);
  EXPECT_EQ(system->FindSound("s"), nullptr);
}

TEST_F(SoundTest, DamagedAndHostileSamplesFailWithTheTraceLine) {
  std::vector<uint8_t> truncated = snd::EncodeWav(snd::Tone(kRate, 1, 440.0f, 0.1f, 0.5f));
  // Cuts the file in half while its header still claims the full length.
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> corrupt(600);
  // A fixed pattern instead of random bytes, so a failure can be repeated: it begins 7, 138, 13.
  for (size_t i = 0; i < corrupt.size(); ++i) corrupt[i] = static_cast<uint8_t>(i * 131 + 7);
  // The cases range from no bytes at all, through a header cut off at byte 30 and a rate or
  // channel count of zero, to a header that claims almost 4 GB with 100 bytes behind it.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated.wav", truncated},
      {"header_only.wav", std::vector<uint8_t>(truncated.begin(), truncated.begin() + 30)},
      {"corrupt.wav", corrupt},
      {"rate0.wav", HandMadeWav(0, 1, 100, 100)},
      {"nochannels.wav", HandMadeWav(44100, 0, 100, 100)},
      {"billions.wav", HandMadeWav(44100, 2, 0xFFFFFFF0u, 100)},
      {"empty.wav", {}},
  };
  // Written before Start, so that the damaged files are packed into the archive like good ones and
  // fail only when played.
  for (const auto& c : cases) WriteBytes(folder / "resources/sfx" / c.name, c.bytes);
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TraceCapture trace;
    EXPECT_EQ(system->PlaySound(0, c.name, "bad", "PLAYER", Params()), -1.0f);
    // The file exists but cannot be decoded, so a trace line naming it is expected, whereas a
    // missing file fails without one.
    EXPECT_TRUE(trace.Contains(std::string("\nError at Sample_Load ") + c.name + ". FMOD Error: "))
        << trace.All();
  }
  // A failed play must not leave an entry behind under its name.
  EXPECT_EQ(system->FindSound("bad"), nullptr);
}

// ---- lifetime ----

TEST_F(SoundTest, ShutdownRemovesEveryChannelAndStreamJoinsTheThreadAndClosesTheOutput) {
  WriteBytes(folder / "music/loop.wav", snd::EncodeWav(snd::Tone(kRate, 2, 440.0f, 0.3f, 0.5f)));
  Start();
  // Leaves as much unfinished as possible for the shutdown: a playing sound, a stream that may
  // still be opening, a five-second fade in the queue and a channel already removed.
  system->PlaySound(0, "tone.wav", "a", "PLAYER", Params());
  system->PlaySound(2, "music/loop.wav", "s", "AMBIENT", Params());
  system->FadeSoundVolume("a", 0.1f, 5.0f);
  system->RemoveChannel("SPEECH");
  EXPECT_TRUE(system->HasUpdateThread());
  // Closes the system but does not destroy it; the fixture still owns the object, so its state can
  // be read afterwards.
  sfx::Shutdown(0.0f);
  EXPECT_EQ(system->ChannelCount(), 0u);
  EXPECT_EQ(system->PendingStreamCount(), 0u);
  EXPECT_EQ(system->CommandCount(), 0u);
  EXPECT_FALSE(system->HasUpdateThread());
  EXPECT_FALSE(system->IsInitialised());
  EXPECT_FALSE(snd::IsInitialised());
  // Nothing more happens after it.
  system->Update(0.1f);
  // Later calls have to fail quietly, since game code may go on calling during exit.
  EXPECT_EQ(system->PlaySound(0, "tone.wav", "a", "PLAYER", Params()), -1.0f);
  EXPECT_FALSE(sfx::SetListener(0, 0, 0, 0, 0, 1, 0, 1, 0));
}

TEST(SoundFunctions, EveryFunctionIsNeutralWithoutTheSoundSystemOrMusic) {
  // The rest holds only while no sound system exists, so each fixture test before this one must
  // have destroyed its own.
  ASSERT_EQ(sfx::GetSoundSystem(), nullptr);
  base::Variant settings;
  settings.SetElement("Settings");
  // A failed start must leave no system behind, as the calls below still expect the neutral
  // answers.
  EXPECT_FALSE(sfx::Startup(settings));
  sfx::Update(0.1f);
  sfx::Shutdown(0.0f);
  sfx::FadeMasterVolume(1.0f, 0.0f);
  sfx::SetMasterVolume(1.0f);
  sfx::SetMuted(false);
  EXPECT_EQ(sfx::PlaySound(0, "a", "a", "PLAYER", sfx::SoundParams{}), -1.0f);
  EXPECT_FALSE(sfx::PauseSound("a", true, 0));
  EXPECT_FALSE(sfx::StopSound("a", 0));
  EXPECT_FALSE(sfx::FadeSoundVolume("a", 0, 0));
  EXPECT_FALSE(sfx::SetSoundPan("a", 0, 0));
  EXPECT_FALSE(sfx::IsPlaying("a"));
  EXPECT_FALSE(sfx::CreateChannel("A", sfx::ChannelSettings{}));
  EXPECT_FALSE(sfx::PauseChannel("A", true, 0));
  EXPECT_FALSE(sfx::StopChannel("A", 0));
  EXPECT_FALSE(sfx::StopAllNamed(0));
  EXPECT_FALSE(sfx::FadeChannelVolume("A", 0, 0));
  EXPECT_FALSE(sfx::SetChannelVolume("A", 0));
  // The fallback settings are given even without a sound system, so the returned reference can
  // still be read.
  EXPECT_FLOAT_EQ(sfx::GetChannel("A").volume, 1.0f);
  EXPECT_FALSE(sfx::ChannelIsPlaying("A"));
  const float params[12] = {};
  // The calls without a result are checked only by coming back without a crash.
  sfx::AddFx(3, params);
  sfx::RemoveFx(3);
  sfx::RemoveAllFx();
  EXPECT_FALSE(sfx::SetListener(0, 0, 0, 0, 0, 1, 0, 1, 0));
  sfx::PSaiUpdate();
  EXPECT_FALSE(sfx::PSaiTriggerTheme(1, 0.5f));
  sfx::PSaiSetIntensity(0.5f);
  sfx::PSaiSetVolume(1.0f);
  sfx::PSaiSetVolumeFactor2(1.0f);
  sfx::PSaiSetVolumeFactor3(1.0f);
  sfx::PSaiStop(true);
  sfx::PSaiReturnToBaseTheme(true);
  EXPECT_FALSE(sfx::AddToPlaylist(0, "a", "A", 1, 0));
  EXPECT_FALSE(sfx::SetPlaylistTimes(0, 1, 2, "A"));
  sfx::RemoveFromPlaylist(0, "a", "A");
  sfx::ClearPlaylist(0, "A", true, 0);
  sfx::ClearAllPlaylists(true, 0);
  // The playlist setters return a pointer, so callers have to expect null when there is no music.
  EXPECT_EQ(sfx::SetPlaylistLoop(0, "A", true), nullptr);
  EXPECT_EQ(sfx::SetPlaylistRandom(0, "A", true), nullptr);
  EXPECT_EQ(sfx::SetPlaylistForerunTime(0, "A", 1), nullptr);
  sfx::LogPlaylist(0, "A");
}

TEST(SoundFunctions, WithoutAnOutputDeviceTheGameRunsSilent) {
  // The null driver stands in for a machine without sound hardware (the default
  // output); here the output cannot open at all.
  snd::SetOutput(snd::Output::Default);
  sfx::cl_SoundSystem system;
  EXPECT_FALSE(system.Init(1, 32, 0.1f)) << "an impossible rate fails the output";
  EXPECT_FALSE(system.IsInitialised());
  // Creating a channel, playing and updating must all be harmless after a failed Init, so the game
  // needs no special path for a machine without sound.
  system.CreateChannel("PLAYER", sfx::ChannelSettings{});
  EXPECT_EQ(system.PlaySound(0, "tone.wav", "a", "PLAYER", sfx::SoundParams{}), -1.0f);
  system.Update(0.1f);
  // Shutting down must also work when nothing was ever opened.
  system.Shutdown(0.0f);
}

}  // namespace
}  // namespace sound_system_test

}  // namespace soundtest
