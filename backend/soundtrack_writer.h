#pragma once
// Writes a soundtrack of generated tones (one WAV file per segment plus the soundtrack
// file, in the format the music core reads): the demo's music and the tests' fixtures.

#include <cstdint>
#include <string>
#include <vector>

namespace music {

struct ToneSegment {
  std::string file;
  float frequency = 440.0f;
  float seconds = 1.0f;
  float intensity = 0.5f;
  const char* role = nullptr;  // "intro", "outro" or none
  int32_t rate = 0;            // 0: the soundtrack's rate
};

struct ToneTheme {
  int32_t id = 0;
  std::string name;
  bool base = false;
  std::vector<ToneSegment> segments;
};

// Creates `folder` when needed; false (with a trace line) when a file cannot be written.
bool WriteToneSoundtrack(const std::string& folder, const std::string& fileName, int32_t rate,
                         int32_t channels, const std::vector<ToneTheme>& themes, float amplitude = 0.5f);

}  // namespace music
