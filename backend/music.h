#pragma once
// The adaptive-music core: a soundtrack of themes, each made of segments recorded at
// several intensities, played back to back without a gap on one code-fed `snd` voice.
// The game asks for a theme at an intensity; the core picks, at every segment end, the
// segment of the current theme whose intensity is nearest (ties drawn from the
// engine's generator). Another theme, a return to the base theme and a stop take
// effect at the end of the segment playing, or at once with a short fade when asked
// to happen immediately.
//
// Soundtrack file (XML, whatever its name; segment files are found relative to its
// folder and may not leave it):
//
//   <Soundtrack rate="22050" channels="1">
//     <Theme id="1" name="Village" type="base">          type: base or event
//       <Segment file="village_in.wav" role="intro"/>     played first when the theme starts
//       <Segment file="village_low.wav" intensity="0.2"/>
//       <Segment file="village_high.wav" intensity="0.9"/>
//       <Segment file="village_out.wav" role="outro"/>    played last when the music stops
//     </Theme>
//   </Soundtrack>
//
// Every segment must have the soundtrack's rate and channel count (1 or 2); intensity
// is 0..1 (0.5 when absent); theme ids are unique. A theme needs at least one segment
// without a role.
//
// Error handling (setErrorHandling, before the first update):
//   0  any fault in the soundtrack fails the load; the trace names the fault;
//   1  faulty segments and themes are left out, each fault traced once; the rest plays;
//   3  as 1, without trace lines.
// A soundtrack that cannot be read or parsed fails in every mode.
//
// update() never waits: it reads how far the voice has played and tops the voice's
// queue up to half a second ahead, so calling it more often changes nothing. The
// soundtrack is loaded by the first update() (or isReadyToPlay()).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace music {

enum Result : int32_t {
  OK = 0,
  ERR_FILE = 1,       // soundtrack missing or unreadable
  ERR_FORMAT = 2,     // soundtrack malformed or (mode 0) faulty
  ERR_NOT_READY = 3,  // not loaded yet, or the load failed
  ERR_UNKNOWN_THEME = 4,
  ERR_INVALID = 5,  // an argument out of range
};

struct Segment {
  std::string file;
  float intensity = 0.5f;
  int32_t role = 0;  // 0 normal, 1 intro, 2 outro
  std::vector<float> samples;
  int64_t frames = 0;
};

struct Theme {
  int32_t id = 0;
  std::string name;
  bool base = false;
  std::vector<Segment> segments;
};

class Core {
 public:
  static Result Create(Core** out, const char* soundtrackPath);
  static void Release(Core* core);

  Result update();
  Result triggerMusicTheme(int32_t themeId, float intensity);
  int32_t getCurrentThemeId() const { return m_current; }
  Result setVolume(float volume);
  Result returnToBaseTheme(bool immediately);
  Result stopMusic(bool immediately);
  bool isReadyToPlay();
  Result setLogLevel(int32_t level);
  Result setErrorHandling(int32_t mode);

  // For the trace and tests.
  const std::vector<Theme>& Themes() const { return m_themes; }
  int32_t Rate() const { return m_rate; }
  int32_t Channels() const { return m_channels; }
  bool LoadFailed() const { return m_state == State::Failed; }
  const std::string& Path() const { return m_path; }
  // Parses a soundtrack from text without decoding its segments; false (and the
  // fault) when malformed. Used by the loader and the fuzz target.
  static bool Parse(const char* text, std::vector<Theme>& themes, int32_t& rate, int32_t& channels,
                    std::vector<std::string>& faults, bool& fatal);

  ~Core();

 private:
  Core() = default;
  enum class State { Created, Ready, Failed };
  struct Piece {
    int64_t start;  // voice frame where it begins
    const Segment* segment;
    int64_t offset;
    int64_t frames;
  };
  void Load();
  void Fault(const std::string& text);
  void Feed();
  const Segment* NextSegment();
  const Theme* FindTheme(int32_t id) const;
  void FadeOutNow();
  bool EnsureVoice();

  std::string m_path;
  State m_state = State::Created;
  int32_t m_errorMode = 1;
  int32_t m_logLevel = 0;
  std::vector<Theme> m_themes;
  int32_t m_rate = 0;
  int32_t m_channels = 0;

  int32_t m_voice = -1;
  float m_volume = 1.0f;
  int32_t m_current = -1;  // theme being played
  float m_intensity = 0.5f;
  int32_t m_pending = -1;  // theme that takes over at the next boundary
  float m_pendingIntensity = 0.5f;
  bool m_stopPending = false;
  bool m_outroDone = false;
  int32_t m_lastBase = -1;
  bool m_playing = false;              // feeding
  const Segment* m_segment = nullptr;  // being fed
  int64_t m_segmentPos = 0;
  bool m_introNext = false;
  int64_t m_fed = 0;
  std::vector<Piece> m_pieces;
  std::vector<float> m_scratch;
};

}  // namespace music
