// The content tools run for real and what they write is read back by the engine's own
// readers: the text table by the table reader, the sounds by the decoder and the music
// core, each measured.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/music.h"
#include "backend/snd.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/text_table.h"
#include "game/scene.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "testing/data_copy.h"

// Each test starts a content tool as a child process, lets it write into its own scratch folder
// and then loads the result through the engine's readers. RunTool turns the child's end into one
// number, so a test can tell success from refusal before it opens any output. Sounds and music
// segments pass through one measuring routine, which reduces decoded samples to length, loudness
// and pitch that are compared with tables of expected ranges. The scene test loads the same scene
// twice, compiled and from XML, and compares the labels.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program with its arguments; its exit status, -1 when it did not exit.
int RunTool(std::vector<std::string> args) {
  // The pointers refer into the strings of args, which is taken by value, so they are writable and
  // stay valid until the function returns. The vector has to end with a null pointer, as that is
  // how the child finds the end of its arguments.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn takes argv[0] as a path and does not search PATH. It returns an error number
  // rather than setting errno, so 0 is the success case.
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // An exit status lies in 0..255, so -1 for a child ended by a signal cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::u16string Text(const base::TextTable& table, const char* ref) {
  base::UnicodeString out;
  table.GetText(ref, out);
  return std::u16string(out.CStr(), static_cast<size_t>(out.Length()));
}

TEST(LocaBuilder, MakesATableTheEngineReads) {
  testutil::ScratchDir dir;
  const std::string out = dir / "loca.bin";
  ASSERT_EQ(RunTool({LOCA_BUILDER, QUARVEL_TOOL_TESTS "/sample.csv", out}), 0);
  base::TextTable table;
  ASSERT_TRUE(table.LoadFile(out.c_str()));
  // Rows and columns are counted without the key and the text itself: the two columns are "delta"
  // and "lipsync", numbered from 0.
  EXPECT_EQ(table.GetKeyCount(), 3);
  EXPECT_EQ(table.GetColumnCount(), 2);
  EXPECT_EQ(table.FindColumn("delta"), 0);
  EXPECT_EQ(table.FindColumn("lipsync"), 1);
  EXPECT_EQ(Text(table, "#Menu_Start"), u"Start");
  EXPECT_EQ(Text(table, "#ErrorMsg_Header"), u"Fehler");
  EXPECT_EQ(Text(table, "#intro_01"), u"Hello, \"hero\"") << "quotes doubled inside a quoted field";
  EXPECT_STREQ(table.GetColumnText("#intro_01", "delta"), "0.5");
  EXPECT_STREQ(table.GetColumnText("#intro_01", "lipsync"), "lips/intro_01.txt");
  EXPECT_EQ(table.GetColumnText("#Menu_Start", "delta"), nullptr) << "an empty field";

  // A file it cannot read leaves nothing behind.
  const std::string none = dir / "none.bin";
  EXPECT_NE(RunTool({LOCA_BUILDER, dir / "missing.csv", none}), 0);
  EXPECT_FALSE(fs::exists(none));
}

// Peak and rms run over the samples of all channels together, while frames counts per channel. The
// crossing count compares neighbours in the vector, so it gives a pitch for mono sound.
struct Measured {
  int32_t rate = 0, channels = 0;
  int64_t frames = 0;
  float peak = 0.0f, rms = 0.0f;
  float crossingsPerSecond = 0.0f;  // upward zero crossings: a pure tone's frequency
};

Measured Measure(const std::vector<float>& samples, int32_t rate, int32_t channels) {
  Measured m;
  m.rate = rate;
  m.channels = channels;
  m.frames = channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  // The squares are summed in double, since a float total would lose small terms over a long
  // sound.
  double sum = 0.0;
  int crossings = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    m.peak = std::max(m.peak, std::fabs(samples[i]));
    sum += double(samples[i]) * samples[i];
    // Strictly below zero before and at or above it now counts each rise once: in -0.1, 0, 0.1 the
    // step to 0 counts, the step to 0.1 does not.
    if (i > 0 && samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++crossings;
  }
  m.rms = samples.empty() ? 0.0f : float(std::sqrt(sum / double(samples.size())));
  if (m.frames > 0) m.crossingsPerSecond = float(crossings) * float(rate) / float(m.frames);
  return m;
}

TEST(SoundGen, MakesTheDemoSoundsAndTheSoundtrack) {
  testutil::ScratchDir dir;
  ASSERT_EQ(RunTool({SOUND_GEN, dir.path().string()}), 0);

  // Each effect and track: its length, its loudest sample and its energy; the click
  // is a pure tone, so its pitch too.
  const struct {
    const char* file;
    float seconds, peakMin, peakMax, rmsMin;
    float pitch;  // 0: a chord, not measured
  } sounds[] = {
      {"resources/sfx/click.wav", 0.02f, 0.55f, 0.61f, 0.3f, 1500.0f},
      {"resources/sfx/bell.wav", 0.8f, 0.15f, 0.31f, 0.03f, 0.0f},
      {"resources/sfx/step.wav", 0.15f, 0.1f, 0.31f, 0.03f, 0.0f},
      {"resources/sfx/step_stone.wav", 0.18f, 0.2f, 0.5f, 0.03f, 0.0f},
      {"resources/sfx/step_wood.wav", 0.2f, 0.15f, 0.31f, 0.03f, 0.0f},
      {"music/ambient_wind.wav", 1.5f, 0.15f, 0.31f, 0.06f, 0.0f},
      {"music/ambient_birds.wav", 0.6f, 0.15f, 0.31f, 0.03f, 0.0f},
      {"resources/sfx/sea_loop.wav", 3.0f, 0.6f, 0.9f, 0.1f, 0.0f},
      {"resources/sfx/gull1.wav", 0.88f, 0.35f, 0.5f, 0.05f, 0.0f},
      {"resources/sfx/gull2.wav", 0.96f, 0.35f, 0.5f, 0.05f, 0.0f},
      {"resources/sfx/thunder.wav", 3.0f, 0.5f, 0.9f, 0.05f, 0.0f},
  };
  for (const auto& s : sounds) {
    SCOPED_TRACE(s.file);
    snd::Pcm pcm;
    int32_t error = -1;
    ASSERT_TRUE(snd::DecodeFile((dir.path() / s.file).c_str(), pcm, &error)) << snd::ErrorString(error);
    const Measured m = Measure(pcm.samples, pcm.rate, pcm.channels);
    EXPECT_EQ(m.rate, 11025);
    EXPECT_EQ(m.channels, 1);
    // The tolerance of one frame absorbs rounding: 0.02 s at 11025 Hz is 220.5 frames, so 220 and
    // 221 both pass.
    EXPECT_NEAR(double(m.frames), s.seconds * 11025.0, 1.0);
    EXPECT_GE(m.peak, s.peakMin);
    EXPECT_LE(m.peak, s.peakMax);
    EXPECT_GE(m.rms, s.rmsMin) << "not silent";
    if (s.pitch > 0.0f) {
      // In a clip of 220 frames one crossing is worth about 50 Hz (11025 / 220), so the 10 %
      // margin, 150 Hz for the click, allows for about three crossings.
      EXPECT_NEAR(m.crossingsPerSecond, s.pitch, s.pitch * 0.1f);
    }
  }

  // The character viewer's speech test: Ogg Vorbis in the archive's sources, with a
  // lip-sync whose phonemes end within the sound.
  {
    snd::Pcm pcm;
    ASSERT_TRUE(snd::DecodeFile((dir.path() / "resources/sfx/sfx/editor/editortest.ogg").c_str(), pcm, nullptr));
    const Measured m = Measure(pcm.samples, pcm.rate, pcm.channels);
    EXPECT_GE(m.rms, 0.03f);
    // The lip-sync lies under "sfx", the sound under "resources/sfx/sfx"; both paths have to match
    // the tool's output.
    std::ifstream sync(dir.path() / "sfx/editor/editortest.lipsync");
    std::string phn, label;
    int start = 0, end = 0, weight = 0, rows = 0;
    while (sync >> phn >> start >> end >> weight >> label) {
      EXPECT_EQ(phn, "phn");
      EXPECT_LT(start, end);
      // Milliseconds become frames before the comparison: an end of 400 ms at 11025 Hz is frame
      // 4410.
      EXPECT_LE(end * pcm.rate / 1000, m.frames) << label;
      ++rows;
    }
    // The loop stops at the first row that does not parse and does not run at all for an absent
    // file, so this count is what catches both.
    EXPECT_GE(rows, 5);
  }

  // The soundtrack loads in the strictest mode (any fault fails it): two themes, the
  // first the base. The village theme is a tune of 3.2 s whose lively form sits an
  // octave higher; the danger theme a calm and a tense tone at their pitches.
  music::Core* core = nullptr;
  ASSERT_EQ(music::Core::Create(&core, (dir.path() / "msx/psai/soundtrack.pcb").c_str()), music::OK);
  ASSERT_EQ(core->setErrorHandling(0), music::OK);
  ASSERT_TRUE(core->isReadyToPlay());
  EXPECT_EQ(core->Rate(), 11025);
  EXPECT_EQ(core->Channels(), 1);
  const struct {
    int32_t id;
    const char* name;
    bool base;
    float seconds, peak;
    float pitches[2];  // 0: a tune, not measured
  } themes[] = {{1, "Village", true, 3.2f, 0.4f, {0.0f, 0.0f}}, {2, "Danger", false, 1.0f, 0.3f, {311.0f, 466.0f}}};
  const std::vector<music::Theme>& loaded = core->Themes();
  // The sizes are asserted, not just expected, because the loops below index two themes and two
  // segments.
  ASSERT_EQ(loaded.size(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(themes[t].name);
    EXPECT_EQ(loaded[t].id, themes[t].id);
    EXPECT_EQ(loaded[t].name, themes[t].name);
    EXPECT_EQ(loaded[t].base, themes[t].base);
    ASSERT_EQ(loaded[t].segments.size(), 2u);
    float crossings[2] = {};
    for (size_t i = 0; i < 2; ++i) {
      const music::Segment& segment = loaded[t].segments[i];
      const Measured m = Measure(segment.samples, core->Rate(), core->Channels());
      crossings[i] = m.crossingsPerSecond;
      EXPECT_NEAR(segment.intensity, i == 0 ? 0.2f : 0.8f, 1e-6f) << segment.file;
      EXPECT_NEAR(double(m.frames), themes[t].seconds * 11025.0, 1.0) << segment.file;
      EXPECT_NEAR(m.peak, themes[t].peak, 0.05f) << segment.file;
      EXPECT_GT(m.rms, 0.05f) << segment.file;
      if (themes[t].pitches[i] > 0.0f) {
        // At 1.0 s one crossing equals 1 Hz, so the margin is three crossings.
        EXPECT_NEAR(m.crossingsPerSecond, themes[t].pitches[i], 3.0f) << segment.file;
      }
    }
    // An octave doubles the crossings and 466 against 311 gives about 1.5, so both themes clear
    // 1.3.
    EXPECT_GT(crossings[1], crossings[0] * 1.3f) << "the tense segment is higher";
  }
  music::Core::Release(core);
}

TEST(SceneCompiler, WritesTheFileTheGameOpensInsteadOfTheXml) {
  testutil::ScratchDir dir;
  fs::create_directories(dir.path() / "Scenes");
  fs::create_directories(dir.path() / "data");
  datacopy::CopyDataPart("Scenes/house", dir.path() / "Scenes/house");
  ASSERT_EQ(RunTool({SCENE_COMPILER, "house", dir.path().string()}), 0);
  // Only "house" was copied, so "cellar" has no source here.
  EXPECT_NE(RunTool({SCENE_COMPILER, "cellar", dir.path().string()}), 0);
  EXPECT_NE(RunTool({SCENE_COMPILER, "../house", dir.path().string()}), 0);
  EXPECT_EQ(RunTool({SCENE_COMPILER}), 2);
  EXPECT_FALSE(fs::exists(dir.path() / "data/cellar.dat"));

  // The loaders below get just a scene name, so the scratch folder must be the current one. That
  // setting belongs to the whole process; the checks up to its restoring are EXPECTs, which do not
  // return early.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  gfx::RegisterPictureLoaders();
  base::RegisterMeshImporters();
  // Joins the labels in a fixed order, layers, then lights, then hot spots, so a missing, extra or
  // reordered element changes the string.
  auto labels = [](const cl_Scene& scene) {
    std::string s;
    for (const LayerList* list : {&scene.backgroundElements, &scene.stageElements, &scene.dynamicLight})
      for (const auto& layer : *list) s += std::string(layer->label.CStr()) + ",";
    for (const auto& light : scene.lights) s += std::string(light->label.CStr()) + ",";
    for (const auto& spot : scene.hotSpots) s += std::string(spot->label.CStr()) + ",";
    return s;
  };
  cl_Scene compiled, xml;
  EXPECT_TRUE(compiled.OpenCompiled("house"));
  EXPECT_NE(compiled.navMesh, nullptr);
  EXPECT_TRUE(xml.LoadProjectFile("house"));
  xml.LoadXml(true);
  EXPECT_EQ(labels(compiled), labels(xml));
  // Two scenes that both came out empty would be equal; the literal list rules that out.
  EXPECT_EQ(labels(compiled), "room,chest,candlelight,ambient,candle,exit,chest,");
  fs::current_path(old);
}

}  // namespace
