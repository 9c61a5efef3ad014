// Makes the demo's sounds from generated tones: effects and footsteps for
// "resources/sfx" (packed into "data/sfx.dat2" by the game at start-up), two playlist
// tracks and a small soundtrack (two themes at two intensities) for the music core.
//
//   sound_gen <data folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/snd.h"
#include "backend/soundtrack_writer.h"
#include "backend/sys/files.h"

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
  if (!ok) return 1;
  std::printf("sound_gen: sounds written below %s\n", data.c_str());
  return 0;
}
