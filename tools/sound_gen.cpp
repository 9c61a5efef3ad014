// Makes the demo's sounds from generated tones: effects and footsteps for
// "resources/sfx" (packed into "data/sfx.dat2" by the game at start-up), two playlist
// tracks, the harbour's sea and gulls, and a small soundtrack (two themes at two
// intensities; the village theme a tune) for the music core; and the character
// viewer's spoken test line with its lip-sync.
//
//   sound_gen <data folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/snd.h"
#include "backend/soundtrack_writer.h"
#include "backend/sys/files.h"
#include "tools/ogg_writer.h"

namespace {

bool Write(const std::filesystem::path& path, const snd::Pcm& pcm) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::vector<uint8_t> wav = snd::EncodeWav(pcm);
  if (!sys::WriteFileAtomic(path.c_str(), wav.data(), wav.size())) {
    std::fprintf(stderr, "sound_gen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// A chord of tones, each decaying: bells and chimes.
snd::Pcm Chime(int32_t rate, std::initializer_list<float> frequencies, float seconds, float decay) {
  snd::Pcm pcm = snd::Tone(rate, 1, 0.0f, seconds, 0.0f, true);
  for (size_t i = 0; i < pcm.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    for (float f : frequencies) v += std::sin(2.0 * M_PI * f * t);
    pcm.samples[i] = static_cast<float>(0.3 * v / frequencies.size() * std::exp(-decay * t));
  }
  return pcm;
}

// A footstep on stone: a short crunch of noise over a low thud. The noise is a fixed
// linear congruential sequence, so every run writes the same bytes.
snd::Pcm StoneStep(int32_t rate) {
  snd::Pcm pcm = snd::Tone(rate, 1, 0.0f, 0.18f, 0.0f, true);
  uint32_t seed = 0x5eed1234u;
  for (size_t i = 0; i < pcm.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<double>(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    const double thud = std::sin(2.0 * M_PI * 90.0 * t) * std::exp(-30.0 * t);
    pcm.samples[i] = static_cast<float>(0.25 * noise * std::exp(-40.0 * t) + 0.2 * thud);
  }
  return pcm;
}

// ---- the harbour ----

// The same noise on every run: a fixed linear congruential sequence in -1..1.
struct Noise {
  uint32_t seed;
  double Next() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
  }
};

// Surf: low-passed noise swelling twice per loop. The last half second is blended
// into the first, so the loop has no seam where it starts again.
snd::Pcm SeaLoop(int32_t rate, float seconds) {
  const size_t n = static_cast<size_t>(seconds * rate);
  const size_t blend = static_cast<size_t>(rate / 2);
  Noise noise{0x5ea5ea01u};
  std::vector<double> x(n + blend);
  double low = 0.0, lower = 0.0;
  for (double& v : x) {
    low += 0.08 * (noise.Next() - low);
    lower += 0.02 * (low - lower);
    v = low - 0.6 * lower;  // the hiss of the foam over the rumble
  }
  snd::Pcm pcm = snd::Tone(rate, 1, 0.0f, seconds, 0.0f, true);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    double v = x[i];
    if (i < blend) {
      const double w = static_cast<double>(i) / static_cast<double>(blend);
      v = x[i] * w + x[n + i] * (1.0 - w);
    }
    const double swell = 0.55 + 0.45 * std::sin(2.0 * M_PI * 2.0 * t);
    pcm.samples[i] = static_cast<float>(std::clamp(2.2 * v * swell, -0.9, 0.9));
  }
  return pcm;
}

// A gull's cry: calls gliding down from `high` to `low` Hz, rich in overtones, with a
// short rise and a fall.
snd::Pcm GullCry(int32_t rate, int calls, float high, float low, float call) {
  const float gap = 0.12f;
  snd::Pcm pcm = snd::Tone(rate, 1, 0.0f, calls * (call + gap), 0.0f, true);
  for (int c = 0; c < calls; ++c) {
    const size_t start = static_cast<size_t>(c * (call + gap) * rate);
    double phase = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(call * rate); ++i) {
      const double t = static_cast<double>(i) / rate / call;  // 0..1 through the call
      const double f = high + (low - high) * t * t;
      phase += 2.0 * M_PI * f / rate;
      const double envelope = std::min(1.0, t * 12.0) * std::pow(1.0 - t, 1.5);
      const double v = std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase);
      pcm.samples[start + i] = static_cast<float>(0.35 * envelope * v);
    }
  }
  return pcm;
}

// The village theme: a plucked tune over a drone, 3.2 s; the lively form plays it twice
// as fast an octave up, at the same length.
snd::Pcm VillageTune(int32_t rate, bool lively) {
  static const float kTune[] = {392.0f, 440.0f, 494.0f, 392.0f, 330.0f, 392.0f, 294.0f, 392.0f};
  const float seconds = 3.2f;
  const int notes = lively ? 16 : 8;
  const double length = seconds / notes;
  snd::Pcm pcm = snd::Tone(rate, 1, 0.0f, seconds, 0.0f, true);
  for (size_t i = 0; i < pcm.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const int note = std::min(static_cast<int>(t / length), notes - 1);
    const double at = t - note * length;
    const double f = kTune[note % 8] * (lively ? 2.0 : 1.0);
    const double pluck = (std::sin(2.0 * M_PI * f * at) + 0.3 * std::sin(4.0 * M_PI * f * at)) *
                         std::exp(-(lively ? 9.0 : 5.0) * at) * std::min(1.0, at * 200.0);
    // Each segment fades in and out over 50 ms, so segments join without a click.
    const double edge = std::min(1.0, std::min(t, seconds - t) * 20.0);
    const double drone = 0.25 * std::sin(2.0 * M_PI * 98.0 * t);
    pcm.samples[i] = static_cast<float>((0.3 * pluck + 0.3 * drone) * edge);
  }
  return pcm;
}

// The harbour's ambience: the sea loop and two gull cries for its playlist.
bool WriteHarbourSounds(const std::filesystem::path& sfx, int32_t rate) {
  bool ok = Write(sfx / "sea_loop.wav", SeaLoop(rate, 3.0f));
  ok &= Write(sfx / "gull1.wav", GullCry(rate, 2, 1500.0f, 950.0f, 0.32f));
  ok &= Write(sfx / "gull2.wav", GullCry(rate, 3, 1800.0f, 1200.0f, 0.2f));
  return ok;
}

// The soundtrack's village segments become the tune (written over the tones that name
// them in the soundtrack file).
bool WriteVillageTheme(const std::filesystem::path& psai, int32_t rate) {
  return Write(psai / "village_calm.wav", VillageTune(rate, false)) &&
         Write(psai / "village_tense.wav", VillageTune(rate, true));
}


// ---- the character viewer's speech test ----

struct SpokenLine {
  std::vector<float> samples;
  std::string lipSync;
};

// "Testing the viewer": syllables of a noise onset and a voiced vowel, with the
// lip-sync text that moves the mouth with them ("phn <start ms> <end ms> <weight %>
// <label>", labels of the mouth's phoneme table).
SpokenLine EditorTestLine(int32_t rate) {
  const struct {
    const char* consonant;
    int consonantMs;
    const char* vowel;
    int vowelMs;
    double pitch;
  } kSyllables[] = {{"t", 60, "EH", 160, 140.0}, {"s", 80, "IH", 140, 150.0}, {"DH", 50, "AH", 110, 135.0},
                    {"v", 60, "IY", 180, 145.0}, {"", 0, "ER", 220, 125.0}};
  SpokenLine line;
  Noise noise{0x7e57u};
  double phase = 0.0;
  char row[64];
  const auto ms = [rate](size_t samples) { return int(samples * 1000 / size_t(rate)); };
  line.samples.resize(size_t(rate) / 10, 0.0f);  // a breath before the first word
  for (const auto& s : kSyllables) {
    const size_t start = line.samples.size(), consonant = size_t(s.consonantMs * rate / 1000);
    const size_t vowel = size_t(s.vowelMs * rate / 1000);
    for (size_t i = 0; i < consonant; ++i) {
      line.samples.push_back(float(0.12 * noise.Next() * std::sin(M_PI * double(i) / double(consonant))));
    }
    if (consonant) {
      std::snprintf(row, sizeof row, "phn %d %d 100 %s\r\n", ms(start), ms(start + consonant), s.consonant);
      line.lipSync += row;
    }
    for (size_t i = 0; i < vowel; ++i) {
      const double t = double(i) / double(vowel);
      const double envelope = std::min(1.0, t * 8.0) * std::min(1.0, (1.0 - t) * 5.0);
      phase += 2.0 * M_PI * s.pitch * (1.0 - 0.08 * t) / rate;
      line.samples.push_back(float(0.4 * envelope * (std::sin(phase) + 0.5 * std::sin(2.0 * phase))));
    }
    std::snprintf(row, sizeof row, "phn %d %d 100 %s\r\n", ms(start + consonant), ms(start + consonant + vowel),
                  s.vowel);
    line.lipSync += row;
  }
  line.samples.resize(line.samples.size() + size_t(rate) / 10, 0.0f);
  return line;
}

// The sample goes into the sound archive's sources under the name the viewer plays
// ("sfx/editor/editortest.ogg"); its lip-sync is read as a plain file of the data folder.
bool WriteEditorTestLine(const std::filesystem::path& data, int32_t rate) {
  const SpokenLine line = EditorTestLine(rate);
  std::error_code ec;
  const std::filesystem::path sample = data / "resources/sfx/sfx/editor/editortest.ogg";
  const std::filesystem::path lipSync = data / "sfx/editor/editortest.lipsync";
  std::filesystem::create_directories(sample.parent_path(), ec);
  std::filesystem::create_directories(lipSync.parent_path(), ec);
  if (!oggwriter::WriteOgg(sample, line.samples, rate, 0.2, "sound_gen")) return false;
  if (!sys::WriteFileAtomic(lipSync.c_str(), line.lipSync.data(), line.lipSync.size())) {
    std::fprintf(stderr, "sound_gen: cannot write %s\n", lipSync.c_str());
    return false;
  }
  return true;
}

// Thunder after the lightning: a sharp crack of bright noise, then a low rumble that
// rolls (three slow swells) and dies away over three seconds.
snd::Pcm Thunder(int32_t rate) {
  const float seconds = 3.0f;
  snd::Pcm pcm = snd::Tone(rate, 1, 0.0f, seconds, 0.0f, true);
  Noise noise{0x7b0d3e1fu};
  double low = 0.0, lower = 0.0;
  for (size_t i = 0; i < pcm.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double white = noise.Next();
    low += 0.05 * (white - low);
    lower += 0.01 * (low - lower);
    const double crack = white * std::exp(-t * 18.0);
    const double roll = 0.6 + 0.4 * std::sin(2.0 * M_PI * t * 1.1);
    const double rumble = 6.0 * lower * roll * std::exp(-t * 1.2) * std::min(1.0, t * 20.0);
    pcm.samples[i] = static_cast<float>(std::clamp(0.7 * crack + rumble, -0.9, 0.9));
  }
  return pcm;
}

bool WriteWeatherSounds(const std::filesystem::path& sfx, int32_t rate) {
  return Write(sfx / "thunder.wav", Thunder(rate));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path data = argv[1];
  constexpr int32_t kRate = 11025;  // small files; the tones need no more
  bool ok = true;
  const std::filesystem::path sfx = data / "resources/sfx";
  ok &= Write(sfx / "click.wav", snd::Tone(kRate, 1, 1500.0f, 0.02f, 0.6f));
  ok &= Write(sfx / "bell.wav", Chime(kRate, {660.0f, 990.0f, 1320.0f}, 0.8f, 4.0f));
  ok &= Write(sfx / "step.wav", Chime(kRate, {120.0f, 180.0f}, 0.15f, 25.0f));
  // Footsteps for the step mask's red (stone) and blue (wooden boards) ground.
  ok &= Write(sfx / "step_stone.wav", StoneStep(kRate));
  ok &= Write(sfx / "step_wood.wav", Chime(kRate, {210.0f, 340.0f, 530.0f}, 0.2f, 22.0f));
  ok &= Write(data / "music/ambient_wind.wav", Chime(kRate, {220.0f, 330.0f}, 1.5f, 1.0f));
  ok &= Write(data / "music/ambient_birds.wav", Chime(kRate, {1760.0f, 2640.0f}, 0.6f, 6.0f));

  // Theme 1 (base) and 2 (event), each a calm and a tense segment.
  music::ToneTheme village{1, "Village", true, {}};
  village.segments.push_back({"village_calm.wav", 262.0f, 1.0f, 0.2f});
  village.segments.push_back({"village_tense.wav", 392.0f, 1.0f, 0.8f});
  music::ToneTheme danger{2, "Danger", false, {}};
  danger.segments.push_back({"danger_calm.wav", 311.0f, 1.0f, 0.2f});
  danger.segments.push_back({"danger_tense.wav", 466.0f, 1.0f, 0.8f});
  ok &= music::WriteToneSoundtrack((data / "msx/psai").string(), "soundtrack.pcb", kRate, 1,
                                   {village, danger}, 0.3f);
  ok &= WriteVillageTheme(data / "msx/psai", kRate);
  ok &= WriteHarbourSounds(sfx, kRate);
  ok &= WriteWeatherSounds(sfx, kRate);
  ok &= WriteEditorTestLine(data, kRate);
  if (!ok) return 1;
  std::printf("sound_gen: sounds written below %s\n", data.c_str());
  return 0;
}
