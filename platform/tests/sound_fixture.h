/*
 * Plays sounds through the sound system and turns what comes out into numbers a test can compare.
 * SetUp writes the WAV files and enters the scratch folder, Start opens the system on them, and
 * Run or Blocks then alternate updates with rendering, so sound time advances by rendered frames
 * and not by the clock. Extra samples have to be written before Start, because the archive is
 * packed there. TearDown also undoes the process-wide changes, which are the output choice and the
 * working folder.
 */
#pragma once
// A sound system on the loopback device in a scratch working folder: sounds are
// generated into "resources/sfx" (packed into "data/sfx.dat2" by the start-up), and
// the test drives mixing and updates in exact blocks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "backend/snd.h"
#include "foundation/random.h"
#include "platform/psai_interface.h"
#include "platform/sound.h"
#include "platform/sound_system.h"

namespace soundtest {

constexpr int32_t kRate = 44100;

struct Level {
  double left = 0.0;
  double right = 0.0;
  // Averages power, not amplitude: 0.3 and 0.4 give sqrt(0.25 / 2), about 0.354.
  double Both() const { return std::sqrt((left * left + right * right) / 2.0); }
};

// The ratio is one of amplitudes, hence the factor 20: 0.5 gives about -6 dB. A ratio of 0 gives
// minus infinity, which still passes a "less than" check.
inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    folder = std::filesystem::temp_directory_path() / ("quarvel_sound_" + std::to_string(rd()));
    std::filesystem::create_directories(folder / "resources/sfx");
    std::filesystem::create_directories(folder / "data");
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // The fixture sounds: a steady tone, a short one, a click, and three tiny ones.
    AddSound("tone.wav", snd::Tone(kRate, 1, 440.0f, 4.0f, 0.5f));
    AddSound("short.wav", snd::Tone(kRate, 1, 660.0f, 0.2f, 0.5f));
    AddSound("click.wav", snd::Tone(kRate, 1, 1000.0f, 0.01f, 0.9f, true));
    for (int i = 0; i < 3; ++i)
      AddSound("entry" + std::to_string(i) + ".wav", snd::Tone(kRate, 1, 300.0f + 100.0f * i, 0.1f, 0.5f));
    // A fixed seed makes random choices repeat from run to run.
    base::Random::Seed(7);
  }
  void TearDown() override {
    // Music goes before the sound system, and both go before the folder with their files is left
    // and deleted.
    music.reset();
    system.reset();
    // The output choice outlives the system, so a later test that never calls Start would
    // otherwise inherit the loopback.
    snd::SetOutput(snd::Output::Default);
    std::filesystem::current_path(previous);
    std::error_code ec;
    // With the error code, a folder that cannot be removed does not throw out of TearDown.
    std::filesystem::remove_all(folder, ec);
  }

  void AddSound(const std::string& name, const snd::Pcm& pcm) {
    WriteBytes(folder / "resources/sfx" / name, snd::EncodeWav(pcm));
  }

  // The sound system on the loopback device with the given channels at volume 1.
  void Start(std::initializer_list<const char*> channels = {"PLAYER", "AMBIENT", "SPEECH"}) {
    // The output has to be chosen before the system opens it.
    snd::SetOutput(snd::Output::Loopback);
    system = std::make_unique<sfx::cl_SoundSystem>();
    ASSERT_TRUE(system->InitDefault());
    for (const char* name : channels) {
      sfx::ChannelSettings settings;
      settings.volume = 1.0f;
      settings.value = 0.5f;
      settings.priority = 1;
      settings.freeSamples = 1;
      ASSERT_TRUE(system->CreateChannel(name, settings));
    }
  }

  // Mixes `seconds` in blocks of `block` seconds, updating the sound system (and
  // music) before each; the level of the whole span.
  Level Run(double seconds, double block = 0.05) {
    // Rounds to the nearest frame: 0.05 s is 2205 frames. A block must come to at least one frame,
    // or the loop below makes no progress.
    const int32_t frames = static_cast<int32_t>(block * kRate + 0.5);
    int64_t total = static_cast<int64_t>(seconds * kRate + 0.5);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    double l = 0.0, r = 0.0;
    int64_t n = 0;
    while (total > 0) {
      // The last block may be shorter, and the update gets the time of the frames really mixed, so
      // the two stay in step.
      const int32_t now = static_cast<int32_t>(std::min<int64_t>(frames, total));
      system->Update(static_cast<float>(now) / kRate);
      sfx::PSaiUpdate();
      EXPECT_TRUE(snd::Render(out.data(), now));
      for (int32_t i = 0; i < now; ++i) {
        l += double(out[2 * i]) * out[2 * i];
        r += double(out[2 * i + 1]) * out[2 * i + 1];
      }
      n += now;
      total -= now;
    }
    // The lower bound of 1 makes an empty span read as silence instead of dividing by zero.
    return {std::sqrt(l / std::max<int64_t>(n, 1)), std::sqrt(r / std::max<int64_t>(n, 1))};
  }

  // Per block: which of `frequencies` is strongest in the left channel (-1 for silence)
  // and the block's level.
  struct Block {
    int tone = -1;
    double level = 0.0;
  };
  std::vector<Block> Blocks(double seconds, const std::vector<float>& frequencies, double block = 0.025,
                            int extraUpdates = 0) {
    const int32_t frames = static_cast<int32_t>(block * kRate + 0.5);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    std::vector<Block> blocks;
    // Unlike in Run the last block is a full one, so the span is rounded up to whole blocks.
    for (int64_t left = static_cast<int64_t>(seconds * kRate + 0.5); left > 0; left -= frames) {
      system->Update(static_cast<float>(block));
      for (int i = 0; i <= extraUpdates; ++i) sfx::PSaiUpdate();
      EXPECT_TRUE(snd::Render(out.data(), frames));
      Block b;
      double sum = 0.0, best = 0.0;
      for (int32_t i = 0; i < frames; ++i) sum += double(out[2 * i]) * out[2 * i];
      b.level = std::sqrt(sum / frames);
      // Correlates the block with a sine and a cosine of each frequency, so the phase at which the
      // block starts does not matter. A block of 0.025 s separates tones about 40 Hz apart; closer
      // ones blur together.
      for (size_t k = 0; k < frequencies.size(); ++k) {
        double re = 0.0, im = 0.0;
        for (int32_t i = 0; i < frames; ++i) {
          const double a = 2.0 * M_PI * frequencies[k] * i / kRate;
          re += out[2 * i] * std::cos(a);
          im += out[2 * i] * std::sin(a);
        }
        const double power = re * re + im * im;
        if (power > best) {
          best = power;
          b.tone = static_cast<int>(k);
        }
      }
      // Residue in a near-silent block would still have a strongest tone, so such a block is
      // reported as silence.
      if (b.level < 1e-4) b.tone = -1;
      blocks.push_back(b);
    }
    return blocks;
  }

  sfx::SoundParams Params(float volume = 1.0f, float pan = 0.0f, bool loop = false, bool noEffects = false) {
    sfx::SoundParams p;
    p.volume = volume;
    p.pan = pan;
    p.loop = loop ? 1 : 0;
    p.noEffects = noEffects ? 1 : 0;
    return p;
  }

  std::filesystem::path folder;
  std::filesystem::path previous;
  std::unique_ptr<sfx::cl_SoundSystem> system;
  // Stays empty unless a test fills it; Run calls the music update either way.
  std::unique_ptr<sfx::cl_PSaiInterface> music;
};

}  // namespace soundtest
