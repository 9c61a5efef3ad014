// Makes the demo's spoken lines: each line is a row of syllables from one table, and
// that table gives both the voice (a consonant noise and a voiced vowel per syllable,
// Ogg Vorbis) and the lip-sync text ("phn <start ms> <end ms> <weight %> <label>"),
// so the mouth moves exactly with the sound. Packs them into "loca/speech.dat2" below
// the data folder as "<speaker>/<key>.ogg" and "<speaker>/<key>.lipsync".
//
//   speech_lines <data folder>
//
// The output is the same on every run (fixed Ogg stream serial, fixed file times), so
// the tree's archive can be compared with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "tools/ogg_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kRate = 22050;
constexpr double kQuality = 0.2;  // Vorbis quality 0..1: a small file for a synthetic voice

// One syllable: an optional consonant, then a voiced vowel; labels from the mouth's
// phoneme table. A syllable without vowel time is a pause.
struct Syllable {
  const char* text;
  const char* consonant;
  const char* vowel;
  int consonantMs;
  int vowelMs;
  float pitch;  // of the speaker's voice
};

const Syllable kSyllables[] = {
    {"wel", "w", "EH", 70, 170, 1.05f},  {"come", "k", "AH", 60, 150, 0.95f}, {"home", "h", "OW", 70, 260, 1.0f},
    {"tra", "t", "AE", 50, 140, 1.1f},   {"vel", "v", "EH", 60, 120, 1.0f},   {"ler", "l", "ER", 60, 200, 0.9f},
    {"the", "DH", "AH", 50, 90, 1.0f},   {"lamps", "l", "AE", 60, 220, 1.1f}, {"are", "", "AA", 0, 150, 1.0f},
    {"lit", "l", "IH", 60, 140, 1.05f},  {"for", "f", "AO", 70, 130, 1.0f},   {"you", "y", "UW", 60, 280, 0.9f},
    {"i", "", "AY", 0, 200, 1.1f},       {"have", "h", "AE", 60, 140, 1.0f},  {"ne", "n", "EH", 60, 110, 1.05f},
    {"ver", "v", "ER", 60, 140, 0.95f},  {"been", "b", "IY", 50, 170, 1.0f},  {"here", "h", "IY", 60, 260, 0.9f},
    {",", "", "", 200, 0, 1.0f},         {".", "", "", 350, 0, 1.0f},         {"?", "", "", 300, 0, 1.0f},
};

struct Line {
  const char* speaker;
  const char* key;
  float voice;  // the speaker's fundamental in Hz
  const char* syllables;
};

// The keeper's greeting and the hero's (thought) reply; their texts are rows of
// "loca/texts.csv".
const Line kLines[] = {
    {"keeper", "keeper_greet", 215.0f, "wel come home , tra vel ler . the lamps are lit for you"},
    {"hero", "hero_reply", 120.0f, "home ? i have ne ver been here"},
};

const Syllable* FindSyllable(const std::string& text) {
  for (const Syllable& s : kSyllables)
    if (text == s.text) return &s;
  return nullptr;
}

// Harmonic weights per vowel: open vowels are loud in the low harmonics, closed ones
// in the upper; enough to tell them apart by ear.
float HarmonicWeight(const char* vowel, int harmonic) {
  const bool open = std::strchr("AO", vowel[0]) != nullptr;
  const float centre = open ? 3.0f : 6.0f;
  const float d = (float(harmonic) - centre) / 2.5f;
  return std::exp(-d * d) / float(harmonic);
}

struct Speech {
  std::vector<float> samples;
  std::string lipSync;
};

bool MakeLine(const Line& line, Speech& out) {
  std::minstd_rand noise(7);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
  std::ostringstream sync;
  std::istringstream words(line.syllables);
  std::string word;
  double phase = 0.0;
  const auto ms = [](size_t samples) { return int(samples * 1000 / kRate); };
  while (words >> word) {
    const Syllable* s = FindSyllable(word);
    if (!s) {
      std::fprintf(stderr, "speech_lines: syllable '%s' of %s is not in the table\n", word.c_str(), line.key);
      return false;
    }
    const size_t consonant = size_t(s->consonantMs) * kRate / 1000;
    const size_t vowel = size_t(s->vowelMs) * kRate / 1000;
    const size_t start = out.samples.size();
    if (!*s->vowel) {  // a pause: silence, the mouth at rest
      out.samples.resize(start + consonant, 0.0f);
      continue;
    }
    for (size_t i = 0; i < consonant; ++i) {
      const float envelope = std::sin(float(M_PI) * float(i) / float(consonant));
      out.samples.push_back(0.12f * envelope * spread(noise));
    }
    if (*s->consonant) sync << "phn " << ms(start) << ' ' << ms(start + consonant) << " 100 " << s->consonant << "\r\n";
    const double f0 = line.voice * s->pitch;
    for (size_t i = 0; i < vowel; ++i) {
      const float t = float(i) / float(vowel);
      const float envelope = std::min(1.0f, t * 8.0f) * std::min(1.0f, (1.0f - t) * 5.0f);
      // The pitch falls a little over the syllable, as speech does.
      phase += 2.0 * M_PI * f0 * (1.0 - 0.08 * t) / kRate;
      float v = 0.0f;
      for (int h = 1; h <= 10; ++h) v += HarmonicWeight(s->vowel, h) * float(std::sin(phase * h));
      out.samples.push_back(0.45f * envelope * v);
    }
    sync << "phn " << ms(start + consonant) << ' ' << ms(start + consonant + vowel) << " 100 " << s->vowel
         << "\r\n";
  }
  out.samples.resize(out.samples.size() + kRate / 10, 0.0f);  // a breath after the last word
  out.lipSync = sync.str();
  return true;
}

bool WriteOgg(const fs::path& path, const std::vector<float>& samples) {
  return oggwriter::WriteOgg(path, samples, kRate, kQuality, "speech_lines");
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// The archive's stamp counts file times; fixed times keep it the same.
bool FixTime(const fs::path& path) {
  const struct timespec times[2] = {{1767225600, 0}, {1767225600, 0}};  // 2026-01-01
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
    return 2;
  }
  const fs::path data = argv[1];
  std::error_code ec;
  const fs::path work = fs::temp_directory_path() / ("speech_lines_" + std::to_string(getpid()));
  fs::remove_all(work, ec);
  bool ok = true;
  for (const Line& line : kLines) {
    Speech speech;
    const fs::path folder = work / line.speaker;
    fs::create_directories(folder, ec);
    ok = ok && MakeLine(line, speech) && WriteOgg(folder / (std::string(line.key) + ".ogg"), speech.samples) &&
         WriteText(folder / (std::string(line.key) + ".lipsync"), speech.lipSync);
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work, ec))
    ok = ok && FixTime(entry.path());
  fs::create_directories(data / "loca", ec);
  base::FileArchive archive;
  ok = ok && archive.Build((data / "loca/speech.dat2").c_str(), work.c_str());
  fs::remove_all(work, ec);
  if (!ok) {
    std::fprintf(stderr, "speech_lines: the speech archive was not written\n");
    return 1;
  }
  std::printf("speech_lines: %s written\n", (data / "loca/speech.dat2").c_str());
  return 0;
}
