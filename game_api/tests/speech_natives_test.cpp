// The animation, speech and expression natives over a session on the demo actors, with
// the sound system on the loopback device and a speech archive: lines on "SPEECH" and
// their lengths, the other speakers lowered while the player talks, lip-sync only for
// spoken lines, clips that park their script only while they really play, looks and
// emotes, and every native given bad arguments.
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "backend/snd.h"
#include "foundation/archive.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/text_table.h"
#include "game/character_emotes.h"
#include "game/character_face.h"
#include "game/character_look_at.h"
#include "game/character_mouth.h"
#include "game/game_options.h"
#include "game/tests/session_fixture.h"
#include "game_api/game_natives.h"
#include "game_api/speech.h"
#include "game_api/speech_settings.h"
#include "game_api/tests/native_names.h"
#include "game_api/tests/script_runner.h"
#include "platform/sound.h"
#include "platform/sound_system.h"
#include "script/run/context.h"

namespace speech_natives_test {

namespace {

using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;
namespace fs = stagetest::fs;

// Sample rate of the mono tones that StartSpeech encodes. It is independent of the 44100 frames a
// second that Frame renders, so a tone's length in seconds is what counts in the tests, not its
// sample count.
constexpr int32_t kRate = 22050;

// Three lip-sync records: open, closed, round.
const char* const kGreetLipSync =
    "phn 0 300 100 AA\r\nphn 300 500 100 m\r\nphn 500 900 100 OW\r\n";

// Fixture with two demo actors, a small text table and the natives bound, but no sound system. A
// test that needs voices calls StartSpeech first; without it `sound` stays null and lines get
// their length from their text.
class SpeechTest : public SessionTest {
 protected:
  // The order matters: the character list is patched on disk before the manager loads it, the
  // stage exists before actors are added, and the natives are registered before any script is
  // compiled.
  void SetUp() override {
    SessionTest::SetUp();
    RegisterGameScriptFunctions(CSS::GetContext());
    const fs::path source = fs::path(QUARVEL_SOURCE_DIR) / "data";
    // Files that already stand in the working directory are overwritten; without that option
    // fs::copy throws on the first name it finds taken. The props below are copied without it, so
    // none of them may be there yet.
    fs::copy(source / "characters", "characters",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(source / "props", "props", fs::copy_options::recursive);
    // The extra row goes into the copied list, not into the source data. "walker" has a label and
    // a type only, which gives the animation tests an actor that exists but can play nothing.
    TiXmlDocument list("characters/characters.xml");
    ASSERT_TRUE(list.LoadFile());
    TiXmlElement row("Character");  // bodiless: no clip at all
    row.SetAttribute("label", "walker");
    row.SetAttribute("type", "character");
    list.RootElement()->InsertEndChild(row);
    ASSERT_TRUE(list.SaveFile());
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
    stagetest::WriteScene("quay", "<Locators><Locator label=\"a\" x=\"200\" z=\"0\"/>"
                                  "<Locator label=\"post\" x=\"0\" y=\"160\" z=\"-400\"/></Locators>");
    session->stage = &NewStage("quay");
    hero = stage->AddCharacter("male", "hero", true);
    keeper = stage->AddCharacter("female", "keeper", true);
    // The tests dereference both faces without asking again, so a missing one has to end the
    // set-up here.
    ASSERT_TRUE(hero && keeper && hero->GetFace() && keeper->GetFace());
    stage->SetPlayerCharacter("hero");
    keeper->locator.position = Vector3(150.0f, 0.0f, 0.0f);

    std::string error;
    std::vector<uint8_t> table;
    // Only hero_short has a delta. The lengths expected further down fit 1.5 s plus 0.2 s a
    // character: "abcdefghij" gives 1.5 + 10 x 0.2 = 3.5 s and "Welcome home" gives 1.5 + 12 x 0.2
    // = 3.9 s.
    ASSERT_TRUE(base::BuildTextTableFromCsv("key,text,delta\nkeeper_greet,Welcome home,\n"
                                            "keeper_hum,La la la,\nhero_short,Hm,-0.1\n"
                                            "ten_chars,abcdefghij,\n",
                                            table, &error))
        << error;
    ASSERT_TRUE(base::TextTable::Get().LoadMemory(table.data(), table.size()));
    // The switch is global and the background-line test leaves it off, so each test starts by
    // turning it on.
    PlayerVolumeTweak() = true;
    // The speech bubbles' module: no bubble, so the lines run without the hud.
    testutil::WriteText("scripts/huddialog.cis",
                        "function CreateChatBubble(string who, int colour, auto text, float x, float y, bool back) {}\n"
                        "function MoveChatBubble(auto bubble, float x, float y) {}\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("huddialog.cis", true)) << ::testing::PrintToString(TakeSaid());
    // Drops whatever compiling wrote, so that a test's first TakeSaid holds only the output of its
    // own scripts.
    TakeSaid();
  }
  // Running actions are ended while the sound system is still there, and the sound system goes
  // before the output is switched back. The output, the archives and the warning level are global
  // and would otherwise reach the next test. `session` is checked because this also runs after a
  // SetUp that failed early.
  void TearDown() override {
    if (session) session->actionMgr.Reset();
    sound.reset();
    snd::SetOutput(snd::Output::Default);
    base::LocaArchives::Get().Close();
    g_Debug_ScriptWarningLevel = 0;
    SessionTest::TearDown();
  }

  // The sound system on the loopback device with "SPEECH", and "loca/speech.dat2"
  // with the keeper's greeting (1.0 s) and hum (3.0 s), the hero's short line (0.2 s).
  void StartSpeech() {
    // Pure tones have an exact length, which lets the tests compute a line's duration. The bytes
    // are WAV although the files are named .ogg, so these tests count on the loader going by
    // content and not by name.
    const auto wav = [](float seconds) { return snd::EncodeWav(snd::Tone(kRate, 1, 440.0f, seconds, 0.5f)); };
    auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
      fs::create_directories(path.parent_path());
      testutil::WriteText(path.string(), std::string(bytes.begin(), bytes.end()));
    };
    write("speech/keeper/keeper_greet.ogg", wav(1.0f));
    write("speech/keeper/keeper_hum.ogg", wav(3.0f));
    write("speech/hero/hero_short.ogg", wav(0.2f));
    // Both keeper lines share the same three records, so the 3.0 s hum also has phonemes only up
    // to 0.9 s.
    testutil::WriteText("speech/keeper/keeper_greet.lipsync", kGreetLipSync);
    testutil::WriteText("speech/keeper/keeper_hum.lipsync", kGreetLipSync);
    fs::create_directories("loca");
    base::FileArchive builder;
    // The archive is packed from the loose files written above and has to exist before Open looks
    // for it. The folders below "speech" become the paths seen later, such as
    // "[SPEECH]/keeper/keeper_greet.ogg".
    ASSERT_TRUE(builder.Build("loca/speech.dat2", "speech"));
    ASSERT_TRUE(base::LocaArchives::Get().Open("."));
    // The output is chosen before the sound system is created and initialised, so that it starts
    // on the loopback device and needs no sound hardware.
    snd::SetOutput(snd::Output::Loopback);
    sound = std::make_unique<sfx::cl_SoundSystem>();
    ASSERT_TRUE(sound->InitDefault());
    sfx::ChannelSettings settings;
    settings.volume = 1.0f;
    settings.priority = 1;
    ASSERT_TRUE(sound->CreateChannel("SPEECH", settings));
  }

  // Each body becomes the main function of a fresh module (s1, s2 and so on), so a second script
  // can start while an earlier one is still parked. The body runs up to its first wait inside this
  // call, which is why tests can read its output straight afterwards.
  ahead::tRefPtr<CSS::Thread> Run(const std::string& body) {
    // Appended, not summed: GCC's release build warns about the sum.
    std::string module = "s";
    module += std::to_string(++m_modules);
    return gameapitest::StartMain(module, body);
  }
  // One game step: scripts first, then the stage, the actions and the sound. What an action
  // changes is therefore seen by polling scripts in the following frame, one reason why the timing
  // checks allow a frame or two of slack.
  void Frame(float dt = 0.1f) {
    CSS::GetContext().UpdateThreads(dt);
    stage->Update(dt);
    session->actionMgr.Update(dt);
    if (sound) {
      sound->Update(dt);
      // Rendering is what moves playback on, as no hardware pulls the samples. The buffer is
      // stereo: 0.1 s gives 4410 frames, and the extra two floats make that 4411 and keep it from
      // being empty for a tiny step.
      std::vector<float> mix(size_t(dt * 44100.0f) * 2 + 2);
      snd::Render(mix.data(), int32_t(mix.size() / 2));
    }
  }
  // Game seconds until the script says something (at most `limit`), -1 when it did not.
  float SecondsUntilSaid(Lines& said, float limit = 20.0f) {
    // The output is taken before the first step, so text that is already there counts as 0
    // seconds. TakeSaid empties the log, so `said` holds only the lines of the step that ended the
    // wait and is empty when -1 comes back.
    for (float t = 0.0f; t <= limit; t += 0.05f) {
      said = TakeSaid();
      if (!said.empty()) return t;
      Frame(0.05f);
    }
    return -1.0f;
  }
  // Gives -1 both without a sound system and when no sound has that name, so a missing sound
  // cannot pass for one at volume 0.
  float SoundVolume(const char* name) const {
    const sfx::SoundInstance* found = sound ? sound->FindSound(name) : nullptr;
    return found ? found->volume : -1.0f;
  }

  // Null until StartSpeech has run; Frame, SoundVolume and TearDown all cope with that.
  std::unique_ptr<sfx::cl_SoundSystem> sound;
  cl_Character* hero = nullptr;
  cl_Character* keeper = nullptr;
  int m_modules = 0;
};

// ---- speech -----------------------------------------------------------------------------

TEST_F(SpeechTest, LinesWithoutSpeechFilesLastByTheirTextOrTheTimeOption) {
  // An option word the native does not know is skipped: "slowly" leaves the 3.0 after it without
  // effect, while "loud" does not keep the later "time" from setting 0.75 s. An unknown speaker
  // still gets a duration, 3.9 s from the text.
  const struct {
    const char* call;
    const char* expect;
  } cases[] = {
      {"SaysNoWait(\"keeper\", \"#ten_chars\")", "3.500000"},
      {"SaysNoWait(\"keeper\", \"#ten_chars\", \"time\", 3.0)", "3.000000"},
      {"SaysNoWait(\"keeper\", \"#ten_chars\", \"slowly\", 3.0)", "3.500000"},
      {"SaysNoWait(\"keeper\", \"#ten_chars\", \"loud\", \"time\", 0.75)", "0.750000"},
      {"SaysNoWait(\"nobody\", \"#keeper_greet\")", "3.900000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    testutil::TraceCapture trace;
    auto thread = Run(std::string("Debugout(") + c.call + ");");
    EXPECT_EQ(TakeSaid(), (Lines{c.expect}));
    EXPECT_TRUE(trace.Contains("SFX for \"")) << trace.All();
    // Ends the line just started, so that the next case does not run into a speaker who is still
    // talking.
    session->actionMgr.Reset();
  }
  // The developers' trace of every line, from warning level 2.
  for (int level : {1, 2}) {
    g_Debug_ScriptWarningLevel = level;
    testutil::TraceCapture trace;
    auto thread = Run("SaysNoWait(\"keeper\", \"#ten_chars\");");
    EXPECT_EQ(trace.Contains(": Says(keeper,#ten_chars)"), level == 2) << trace.All();
    session->actionMgr.Reset();
  }
  g_Debug_ScriptWarningLevel = 0;
  // A waiting line parks its script for that long.
  auto thread = Run("Says(\"keeper\", \"#ten_chars\"); Debugout(\"on\");");
  Lines said;
  // The tolerance of 0.11 s covers two steps of 0.05 s, the grid on which SecondsUntilSaid
  // measures.
  EXPECT_NEAR(SecondsUntilSaid(said), 3.5f, 0.11f);
  EXPECT_EQ(said, (Lines{"on"}));
}

TEST_F(SpeechTest, TheKeepersLinePlaysOnSpeechWithHerMouthAndResumesAfterItsLength) {
  StartSpeech();
  auto thread = Run("Debugout(Says(\"keeper\", \"#keeper_greet\"));");
  // A speaker's voice is registered as "speech_" plus the label, so there is one name per
  // character. The tests use it to see whether a line sounds, which file it plays and how loud it
  // is.
  ASSERT_NE(sound->FindSound("speech_keeper"), nullptr);
  EXPECT_EQ(sound->FindSound("speech_keeper")->file, "[SPEECH]/keeper/keeper_greet.ogg");
  EXPECT_TRUE(sfx::ChannelIsPlaying("SPEECH"));
  const CharacterMouth* mouth = keeper->GetFace()->GetMouth();
  ASSERT_NE(mouth, nullptr);
  EXPECT_TRUE(mouth->IsPlaying());
  // Worked through: the last record ends at 900 ms, and (0.9 + 0.99) x 20 = 37.8 is cut to 37
  // frames.
  EXPECT_EQ(mouth->GetFrames().size(), 37u) << "(0.9 s + 0.99) x 20";
  EXPECT_EQ(keeper->GetCurrentAction(), session->actionMgr.GetActions().front());
  // The mouth's clock runs with the character; its frame under the clock drives the bones.
  for (int i = 0; i < 8; ++i) Frame(0.05f);
  EXPECT_NEAR(mouth->GetClock(), 0.4f, 0.06f);
  // After eight steps the clock is near 0.4 s, inside the "m" record from 0.3 to 0.5 s. Even at
  // the edges of the tolerance, 0.34 and 0.46 s, the same record applies.
  EXPECT_EQ(mouth->GetFrames()[size_t(mouth->FindFrame(mouth->GetClock()))].pose,
            CharacterMouth::PoseOfLabel("m"));
  Lines said;
  // The 0.4 s already stepped through is added back, because the helper counts from zero.
  EXPECT_NEAR(SecondsUntilSaid(said) + 0.4f, 1.5f, 0.11f) << "length 1.0 + 0.5";
  EXPECT_EQ(said, (Lines{"1.500000"}));
  // The 37 frames at 20 a second reach to 1.85 s, beyond the line's 1.5 s, so it is the end of the
  // line that stops the mouth and not the end of its frames.
  EXPECT_FALSE(mouth->IsPlaying());
  EXPECT_EQ(keeper->GetCurrentAction(), nullptr);
}

TEST_F(SpeechTest, ASecondLineOfTheSpeakerEndsTheFirstAndKeepsItsMouth) {
  StartSpeech();
  auto first = Run("Says(\"keeper\", \"#keeper_greet\"); Debugout(\"first over\");");
  Frame();
  auto second = Run("SaysNoWait(\"keeper\", \"#keeper_hum\");");
  // The name is the same as before but the file is new: the second line has taken over the
  // speaker's one voice.
  EXPECT_EQ(sound->FindSound("speech_keeper")->file, "[SPEECH]/keeper/keeper_hum.ogg");
  Lines said;
  EXPECT_NEAR(SecondsUntilSaid(said), 0.0f, 0.06f) << "the first line's script goes on";
  EXPECT_EQ(said, (Lines{"first over"}));
  // 0.1 s and then 1.6 s have passed, more than the first line's 1.5 s but less than the 1.85 s of
  // mouth frames of the second. If the first line's end still reached the mouth, it would be shut
  // by now.
  for (int i = 0; i < 16; ++i) Frame();  // past the first line's end, within the second's mouth
  EXPECT_TRUE(keeper->GetFace()->GetMouth()->IsPlaying());
  EXPECT_NE(sound->FindSound("speech_keeper"), nullptr);
}

TEST_F(SpeechTest, DeltaShortensTheLineButNeverBelowHalfASecond) {
  StartSpeech();
  // The hero's 0.2 s with -0.1: 0.5 s at least, then the half second after it.
  auto thread = Run("Debugout(SaysNoWait(\"hero\", \"#hero_short\"));");
  EXPECT_EQ(TakeSaid(), (Lines{"1.000000"}));
  // The hero is the player's character, so his own voice is not lowered by his talking.
  EXPECT_FLOAT_EQ(SoundVolume("speech_hero"), 1.0f);
}

TEST_F(SpeechTest, HerBackgroundLineIsLoweredWhileTheHeroSpeaksAndComesBack) {
  StartSpeech();
  // The hum lasts 3.0 s and so outlives the hero's 1.0 s reply, which leaves time to see her
  // volume go down to 0.5 and come back.
  auto background = Run("SaysBackground(\"keeper\", \"#keeper_hum\");");
  EXPECT_FLOAT_EQ(SoundVolume("speech_keeper"), 1.0f);
  EXPECT_FALSE(session->actionMgr.IsSequenceRunning()) << "a background line holds no sequence";
  auto reply = Run("Says(\"hero\", \"#hero_short\"); Debugout(\"done\");");
  EXPECT_FLOAT_EQ(SoundVolume("speech_keeper"), 0.5f);
  Lines said;
  EXPECT_NEAR(SecondsUntilSaid(said), 1.0f, 0.11f);
  EXPECT_FLOAT_EQ(SoundVolume("speech_keeper"), 1.0f) << "his end gives her line back";
  // A line she starts while he speaks starts low; without the tweak at full volume.
  for (const bool tweak : {true, false}) {
    // The loop ends with the tweak off; SetUp turns it on again for the next test.
    PlayerVolumeTweak() = tweak;
    // His line is started first and does not wait, so hers begins while he is speaking. The volume
    // is read without a frame in between, which shows that it is right from the start and not
    // corrected later.
    auto again = Run("SaysNoWait(\"hero\", \"#hero_short\"); SaysNoWait(\"keeper\", \"#keeper_greet\");");
    EXPECT_FLOAT_EQ(SoundVolume("speech_keeper"), tweak ? 0.5f : 1.0f);
    session->actionMgr.Reset();
  }
}

TEST_F(SpeechTest, AClickSkipsTheLineAndStopsTheMouthAndThoughtsMoveNoMouth) {
  StartSpeech();
  auto thread = Run("Says(\"keeper\", \"#keeper_hum\"); Debugout(\"skipped\");");
  const CharacterMouth* mouth = keeper->GetFace()->GetMouth();
  Frame();
  ASSERT_TRUE(mouth->IsPlaying());
  base::InputEvent click;
  click.type = base::InputEvent::BUTTON_DOWN;
  click.button = 0;
  click.time = 100000;
  // The click goes to the session as the window would send it, and true means that it was used up
  // by skipping the line.
  EXPECT_TRUE(session->OnMouseButtonDown(click));
  // No frame has run since the click, so the mouth has to be stopped by the skip itself.
  EXPECT_FALSE(mouth->IsPlaying());
  Lines said;
  EXPECT_NEAR(SecondsUntilSaid(said), 0.0f, 0.11f);
  EXPECT_EQ(said, (Lines{"skipped"}));
  // Twelve frames are 1.2 s, enough for the one-second fade-out. The voice has to be gone before
  // the next line, which uses the same sound name.
  for (int i = 0; i < 12; ++i) Frame();
  EXPECT_FALSE(sfx::IsPlaying("speech_keeper")) << "the line's sound fades out in a second";

  auto thought = Run("Debugout(Thinks(\"keeper\", \"#keeper_greet\"));");
  EXPECT_NE(sound->FindSound("speech_keeper"), nullptr) << "a thought is heard";
  Frame();
  EXPECT_FALSE(mouth->IsPlaying());
  // One frame of 0.1 s has already run, so 1.4 s are left of the 1.0 + 0.5 s.
  EXPECT_NEAR(SecondsUntilSaid(said), 1.4f, 0.11f);
  EXPECT_EQ(said, (Lines{"1.500000"}));
}

// The demo's lines (tools/speech_lines): each Ogg voice and its lip-sync from one
// syllable table, so the mouth's last phoneme ends with the voice.
TEST_F(SpeechTest, TheDemosLinesAndTheirLipSyncEndTogether) {
  ASSERT_TRUE(base::LocaArchives::Get().Open(QUARVEL_SOURCE_DIR "/data"));
  for (const char* line : {"keeper/keeper_greet", "hero/hero_reply"}) {
    SCOPED_TRACE(line);
    uint32_t size = 0;
    // LoadFile hands over a buffer that the caller gives back with FreeBuffer, and null when the
    // file is not found. `size` is used again for the lip-sync file, so the voice has to be
    // decoded before that second load.
    uint8_t* ogg = base::LocaArchives::Get().LoadFile((std::string("[SPEECH]/") + line + ".ogg").c_str(), &size);
    ASSERT_NE(ogg, nullptr);
    snd::Pcm pcm;
    int32_t error = 0;
    EXPECT_TRUE(snd::DecodeMemory(ogg, size, true, pcm, &error));
    base::FileArchive::FreeBuffer(ogg);
    const float seconds = float(pcm.Frames()) / float(pcm.rate);
    uint8_t* text = base::LocaArchives::Get().LoadFile((std::string("[SPEECH]/") + line + ".lipsync").c_str(), &size);
    ASSERT_NE(text, nullptr);
    // No character is needed here: only the parsed frames and the duration are looked at, and no
    // bones are moved.
    CharacterMouth mouth(nullptr);
    mouth.StartFromBuffer(reinterpret_cast<const char*>(text), int32_t(size));
    base::FileArchive::FreeBuffer(text);
    EXPECT_GT(seconds, 1.5f);
    EXPECT_NEAR(mouth.GetDuration(), seconds - 0.1f, 0.02f) << "a breath after the last phoneme";
    size_t open = 0;
    // Counts the frames whose pose is not 0. More than half have to be, so a lip-sync file with
    // the right length but an idle mouth would not pass.
    for (const LipSyncFrame& frame : mouth.GetFrames()) open += frame.pose != 0;
    EXPECT_GT(open, mouth.GetFrames().size() / 2);
  }
}

// The demo's greeting: she looks at him, smiles, waves (the script waits for the
// clip), speaks her line with her mouth moving, and he thinks his reply.
TEST_F(SpeechTest, TheKeepersGreetingRunsInOrder) {
  StartSpeech();
  // StartSpeech is wanted for its sound system and channel. Open is then called again on the
  // demo's data, as this scene is about the demo's own voices and not the test tones.
  ASSERT_TRUE(base::LocaArchives::Get().Open(QUARVEL_SOURCE_DIR "/data"));
  std::vector<uint8_t> table;
  std::string error;
  const std::vector<uint8_t> csv = testutil::ReadBytes(QUARVEL_SOURCE_DIR "/data/loca/texts.csv");
  ASSERT_TRUE(base::BuildTextTableFromCsv(std::string(csv.begin(), csv.end()), table, &error))
      << error;
  // The demo's texts are loaded after those from SetUp, since the script's lines use the keys of
  // the demo's table.
  ASSERT_TRUE(base::TextTable::Get().LoadMemory(table.data(), table.size()));
  fs::create_directories("scripts/dialogs");
  fs::copy_file(QUARVEL_SOURCE_DIR "/data/scripts/dialogs/keeper_greeting.cis", "scripts/dialogs/keeper_greeting.cis");
  // The path is relative to "scripts", and the functions are then reached under the file's base
  // name, as keeper_greeting::KeeperGreeting.
  ASSERT_TRUE(CSS::GetContext().CompileFile("dialogs/keeper_greeting.cis", true)) << ::testing::PrintToString(TakeSaid());
  auto thread = Run("keeper_greeting::KeeperGreeting(); Debugout(\"greeted\");");
  CharacterFace* face = keeper->GetFace();
  // The look has to be set already when Run returns, before any frame: the script gets that far
  // without waiting.
  ASSERT_NE(face->GetLookTarget(), nullptr);
  EXPECT_EQ(*face->GetLookTarget(), "hero");
  EXPECT_EQ(sound->FindSound("speech_keeper"), nullptr) << "she waves first";
  float t = 0.0f;
  // `t` is game time since the script began and goes on counting in the second loop, so the limits
  // of 4 s and 12 s are both measured from the start. The loop stops on the frame in which her
  // voice appears.
  for (; t < 4.0f && !sound->FindSound("speech_keeper"); t += 0.05f) Frame(0.05f);
  EXPECT_NEAR(t, 1.85f, 0.25f) << "after the wave (2 s, its fade-out overlapping)";
  ASSERT_NE(sound->FindSound("speech_keeper"), nullptr);
  EXPECT_TRUE(face->GetMouth()->IsPlaying());
  for (const auto& layer : face->GetEmotes()->GetLayers())
    if (layer->label == "smile") {
      EXPECT_NEAR(layer->weight, 1.0f, 0.01f);
    }
  for (; t < 12.0f && !sound->FindSound("speech_hero"); t += 0.05f) Frame(0.05f);
  ASSERT_NE(sound->FindSound("speech_hero"), nullptr);
  EXPECT_FALSE(face->GetMouth()->IsPlaying());
  EXPECT_FALSE(hero->GetFace()->GetMouth()->IsPlaying()) << "a thought";
  Lines said;
  // His thought has only just begun, so the script must stay parked for the rest of it. "greeted"
  // coming at once would mean that the thought was not waited for.
  EXPECT_GT(SecondsUntilSaid(said), 1.5f);
  EXPECT_EQ(said, (Lines{"greeted"}));
}

TEST_F(SpeechTest, PlaySpeechOnlyPlaysTheFileWithoutAnAction) {
  StartSpeech();
  // The result is the bare length of the file, 1.0 s, without the half second that a spoken line
  // adds.
  EXPECT_NEAR(gameapi::PlaySpeechOnly("keeper", "#keeper_greet"), 1.0f, 0.01f);
  EXPECT_NE(sound->FindSound("SpeakOnly"), nullptr);
  EXPECT_TRUE(session->actionMgr.GetActions().empty());
  // A text without a voice file gives a negative result instead of a length guessed from the text,
  // and null arguments do the same.
  EXPECT_LT(gameapi::PlaySpeechOnly("keeper", "#ten_chars"), 0.0f);
  EXPECT_LT(gameapi::PlaySpeechOnly(nullptr, nullptr), 0.0f);
}

// ---- animations -------------------------------------------------------------------------

TEST_F(SpeechTest, PlayAnimationTimesAndRefusals) {
  // The wave lasts 2 s at speed 1, so speed 0.5 gives 4.0 s and speed 2 gives 1.0 s; that one is
  // passed as an int and accepted. Refused calls return 0, and the first case shows that four
  // arguments are one too few.
  const struct {
    const char* call;
    const char* expect;
    const char* message;  // null: none
  } cases[] = {
      {"PlayAnimationNoWait(\"keeper\", \"wave\", 1.0, 0.2)", "0.000000", "too few parameters for PlayAnimation"},
      {"PlayAnimationNoWait(\"keeper\", \"wave\", 0.5, 0.2, 0.2)", "4.000000", nullptr},
      {"PlayAnimationNoWait(\"keeper\", \"wave\", 2, 0.2, 0.2)", "1.000000", nullptr},
      {"PlayAnimationNoWait(\"keeper\", \"wave\", 0.0, 0.2, 0.2)", "0.000000", "must be above 0"},
      {"PlayAnimationNoWait(\"keeper\", \"wave\", -1.0, 0.2, 0.2)", "0.000000", "must be above 0"},
      {"PlayAnimationNoWait(\"nobody\", \"wave\", 1.0, 0.2, 0.2)", "0.000000", "Character 'nobody' does not exist."},
      {"PlayAnimationNoWait(\"bare\", \"wave\", 1.0, 0.2, 0.2)", "0.000000", "animation wave not found"},
  };
  ASSERT_NE(stage->AddCharacter("walker", "bare", true), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    testutil::TraceCapture trace;
    auto thread = Run(std::string("Debugout(") + c.call + ");");
    EXPECT_EQ(TakeSaid(), (Lines{c.expect}));
    if (c.message) {
      EXPECT_TRUE(trace.Contains(c.message)) << trace.All();
    }
  }
}

TEST_F(SpeechTest, PlayAnimationWaitsForTheClipAndNeverForWhatCannotPlay) {
  auto wave = Run("PlayAnimation(\"keeper\", \"wave\", 1.0, 0.1, 0.1); Debugout(\"waved\");");
  Frame();
  Lines said;
  const float waited = SecondsUntilSaid(said);
  // The clip's 2 s less the overlap of its fades. The lower limit catches a script that did not
  // wait, the upper one a script that hung on after the clip.
  EXPECT_GT(waited, 1.5f);
  EXPECT_LT(waited, 2.3f);
  EXPECT_EQ(said, (Lines{"waved"}));

  ASSERT_NE(stage->AddCharacter("walker", "bare", true), nullptr);
  // Each of these calls has nothing to play. A script parked on a clip that does not start would
  // not wake up, so "on" has to come within half a second.
  for (const char* call : {"PlayAnimation(\"nobody\", \"wave\", 1.0, 0.1, 0.1)",
                           "PlayAnimation(\"bare\", \"wave\", 1.0, 0.1, 0.1)",
                           "PlayAnimation(\"keeper\", \"wave\", 0.0, 0.1, 0.1)",
                           "PlayAnimation(\"keeper\", \"\", 1.0, 0.1, 0.1)", "PlayAnimation(\"keeper\")"}) {
    SCOPED_TRACE(call);
    auto thread = Run(std::string(call) + "; Debugout(\"on\");");
    EXPECT_GE(SecondsUntilSaid(said, 0.5f), 0.0f);
    EXPECT_EQ(said, (Lines{"on"}));
  }
}

TEST_F(SpeechTest, DefaultAndTalkAnimationsAndSpeedsWithTheirWarnings) {
  auto thread = Run("SetDefaultAnimation(\"keeper\", \"idle\", \"wave\", false);"
                    "SetDefaultTalkAnimationNoLoop(\"keeper\", \"wave\", \"\");"
                    "SetAnimationSpeed(\"keeper\", \"wave\", 0.5);");
  EXPECT_EQ(keeper->GetLayer(cl_Character::IDLE).GetAnimation(), keeper->FindAnimation("wave"));
  EXPECT_EQ(keeper->GetLayer(cl_Character::TALK).GetAnimation(), keeper->FindAnimation("wave"));
  // The speed is kept per animation name on the character, apart from the layers set above.
  EXPECT_FLOAT_EQ(keeper->animationSpeeds["wave"], 0.5f);

  // An unknown character is reported at both levels by the shared lookup, and the native adds its
  // own warning at level 1. An unknown animation is reported by the warning alone.
  const struct {
    const char* call;
    const char* always;  // reported at every level (null: nothing)
    const char* warning; // traced at level 1 only
  } cases[] = {
      {"SetAnimationSpeed(\"keeper\", \"juggle\", 2.0)", nullptr,
       "SetAnimationSpeed: animation juggle unknown for character keeper."},
      {"SetAnimationSpeed(\"nobody\", \"wave\", 2.0)", nullptr, "SetAnimationSpeed: character nobody does not exist."},
      {"SetDefaultAnimation(\"nobody\", \"idle\", \"wave\")", "Character 'nobody' does not exist.",
       "ERROR: character nobody doest not exist."},
      {"SetDefaultTalkAnimationNoLoop(\"nobody\", \"wave\", \"x\")", "Character 'nobody' does not exist.",
       "ERROR: character nobody doest not exist."},
  };
  for (int level : {0, 1}) {
    g_Debug_ScriptWarningLevel = level;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.call) + " at level " + std::to_string(level));
      testutil::TraceCapture trace;
      auto run = Run(std::string(c.call) + ";");
      if (c.always) {
        EXPECT_TRUE(trace.Contains(c.always)) << trace.All();
      }
      EXPECT_EQ(trace.Contains(c.warning), level == 1) << trace.All();
    }
  }
  // Uses count and not the index operator, which would itself create the entry it is looking for.
  EXPECT_EQ(keeper->animationSpeeds.count("juggle"), 0u);
}

// ---- faces ------------------------------------------------------------------------------

TEST_F(SpeechTest, GuckstDuTurnsHerHeadToTheHeroAndLetsGo) {
  const CharacterLookAt* look = keeper->GetFace()->GetLookAt();
  ASSERT_NE(look, nullptr);
  // The first number is the time to turn, the second how long she keeps looking. Six frames make
  // 0.6 s, past the 0.5 s turn and still inside the hold, so the weight is full.
  auto thread = Run("GuckstDu(\"keeper\", \"hero\", 0.5, 1.0);");
  EXPECT_EQ(look->GetTargetLabel(), "hero");
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_NEAR(look->GetWeightH(), 1.0f, 0.01f);
  const Vector3 at = look->GetLookPoint();
  EXPECT_NEAR(at.x, hero->locator.position.x, 1.0f);
  // After the hold she lets go.
  for (int i = 0; i < 40; ++i) Frame();
  EXPECT_LT(look->GetWeightH(), 0.01f);

  // An empty target fades the look out over the default 2 s; a locator is a target.
  auto locator = Run("GuckstDu(\"keeper\", \"post\", 0.1);");
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_NEAR(look->GetWeightH(), 1.0f, 0.01f);
  auto away = Run("GuckstDu(\"keeper\");");
  // Ten frames are 1 s, half of the default 2 s, hence a weight of 0.5; a single frame is worth
  // 0.05. Eleven more bring it to 2.1 s, past the end of the fade.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR(look->GetWeightH(), 0.5f, 0.06f);
  for (int i = 0; i < 11; ++i) Frame();
  EXPECT_NEAR(look->GetWeightH(), 0.0f, 0.01f);

  testutil::TraceCapture trace;
  auto unknown = Run("GuckstDu(\"keeper\", \"nowhere\"); GuckstDu(\"nobody\", \"hero\");");
  EXPECT_TRUE(trace.Contains("Can't find a Locator or Character named 'nowhere'.")) << trace.All();
  EXPECT_TRUE(trace.Contains("Character nobody does not exist.")) << trace.All();
}

TEST_F(SpeechTest, EmoteFadesInAfterItsDelay) {
  // With a delay of 1.0 s and a fade of 0.5 s the layer is full at 1.5 s. The checks fall at 0.9 s
  // (still waiting), 1.3 s (about 0.6 of the way) and 1.8 s (full).
  auto thread = Run("Emote(\"keeper\", \"smile\", 1.0, 0.5, 1.0);");
  const CharacterEmotes* emotes = keeper->GetFace()->GetEmotes();
  ASSERT_NE(emotes, nullptr);
  const auto weight = [&] {
    for (const auto& layer : emotes->GetLayers())
      if (layer->label == "smile") return layer->weight;
    return -1.0f;
  };
  for (int i = 0; i < 9; ++i) Frame();
  EXPECT_LT(weight(), 0.01f) << "still in its delay";
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_GT(weight(), 0.2f);
  EXPECT_LT(weight(), 0.9f);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_NEAR(weight(), 1.0f, 0.01f);

  testutil::TraceCapture trace;
  // 0.0 / 0.0 makes a NaN, which is refused as not being a float. The last call leaves out
  // required arguments. None of the three may touch the smile that is already at full weight.
  auto bad = Run("Emote(\"nobody\", \"smile\", 1.0, 0.5); Emote(\"keeper\", \"smile\", 0.0 / 0.0, 0.5);"
                 "Emote(\"keeper\");");
  EXPECT_TRUE(trace.Contains("Character 'nobody' does not exist.")) << trace.All();
  EXPECT_TRUE(trace.Contains("wrong parameter 3 - 'float' expected.")) << trace.All();
  EXPECT_NEAR(weight(), 1.0f, 0.01f) << "no NaN reached the layer";
}

// ---- bad input --------------------------------------------------------------------------

TEST_F(SpeechTest, EveryNativeTakesBadArgumentsWithoutHarm) {
  StartSpeech();
  // Every list is tried on every native, so most calls have wrong types in some places: nil, an
  // array, a structure, NaN, a number near the float limit, the largest int and a very long
  // string.
  const char* const argumentLists[] = {
      "",
      "none",
      "way",
      "st",
      "\"keeper\", none, none, none, none, none",
      "\"keeper\", way, st, 0.0 / 0.0, 0.0 / 0.0, 0.0 / 0.0",
      "\"keeper\", \"wave\", 100000000000000000000000000000000.0, -1.0, 2147483647",
      "lng, lng, lng, lng, lng",
      "\"keeper\", \"#keeper_greet\", \"time\"",
      "\"keeper\", \"#keeper_greet\", \"time\", 0.0 / 0.0",
      "\"keeper\", \"#keeper_greet\", \"time\", -5.0",
      "\"keeper\", \"#keeper_greet\", \"time\", \"time\", \"time\"",
      "\"hero\", \"keeper\", -1.0, 0.0 / 0.0",
  };
  // Defines the names the lists refer to. `lng` starts as one character and is doubled 13 times,
  // which makes 2^13 = 8192 characters.
  const std::string prelude =
      "auto none; auto way; SetSize(way, 2); struct st; st.x = 1;\n"
      "string lng = \"k\"; int i; for (i = 0; i < 13; i++) lng += lng;\n";
  for (const char* name : gameapitest::kAnimationNatives) {
    for (const char* args : argumentLists) {
      SCOPED_TRACE(std::string(name) + "(" + args + ")");
      testutil::TraceCapture quiet;
      auto thread = Run(prelude + name + "(" + args + "); Debugout(\"on\");");
      Lines said;
      // At 0.2 s a character, 8192 characters last over 1600 s, far beyond the 12 s allowed here.
      // Such a case passes only if its single "speak" action has a finite, positive time left, so
      // that it will come to an end.
      if (SecondsUntilSaid(said, 12.0f) < 0.0f) {
        // Only a line of thousands of characters may take that long, and it ends.
        const auto& actions = session->actionMgr.GetActions();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions.front()->name, "speak");
        EXPECT_TRUE(std::isfinite(actions.front()->timer) && actions.front()->timer > 0.0f);
      } else {
        // The typed native's own mismatch reports come before.
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), "on");
      }
      // Takes away the long line and whatever else still runs, so that each call starts with no
      // action pending.
      session->actionMgr.Reset();
    }
  }
  // The look-at and the emote layers hold numbers after all that.
  for (int i = 0; i < 5; ++i) Frame();
  // A NaN that got into a weight would stay there through later blends, so one look after all the
  // calls is enough to find it.
  EXPECT_TRUE(std::isfinite(keeper->GetFace()->GetLookAt()->GetWeightH()));
  for (const auto& layer : keeper->GetFace()->GetEmotes()->GetLayers()) EXPECT_TRUE(std::isfinite(layer->weight));
}

}  // namespace

}  // namespace speech_natives_test
