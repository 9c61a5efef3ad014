/*
 * Turns an XML soundtrack into continuous PCM on one voice. The first call that needs the
 * soundtrack parses it and decodes each segment into memory, and after that the themes stay
 * unchanged, so plain pointers into them remain valid. Control calls mostly just record a wish in
 * the pending, stop and intensity fields. The feeder tops up the voice's queue and asks for
 * another segment whenever one runs out, and that is when the wishes take effect. Immediate
 * changes instead flush the queue and restart the frame count that feeding and fading share with
 * the voice.
 */
#include "backend/music.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "backend/snd.h"
#include "backend/sys/paths.h"
#include "foundation/random.h"
#include "foundation/trace.h"
#include "foundation/xml.h"

namespace music {

namespace {

constexpr float kLeadSeconds = 0.5f;  // how far ahead of the play position the voice is fed
// Smallest piece worth queueing, unless it completes a segment; it keeps very frequent updates
// from queueing slivers of a few frames.
constexpr float kMinChunkSeconds = 0.05f;
constexpr float kFadeSeconds = 0.05f;  // the fade of an immediate change
constexpr size_t kMaxSoundtrackBytes = 4u << 20;

// Cuts at the last slash: "music/town.xml" gives "music", and a path without a slash gives an
// empty string.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// Only proves that the file opens. Parsing and decoding wait for the first call that needs the
// themes, which leaves room to choose the error mode in between. On failure *out stays null; on
// success the caller owns the core and hands it back to Release.
Result Core::Create(Core** out, const char* soundtrackPath) {
  if (!out) return ERR_INVALID;
  *out = nullptr;
  if (!soundtrackPath || !*soundtrackPath) return ERR_INVALID;
  const std::string path = sys::ResolvePath(sys::NormalizePath(soundtrackPath));
  std::ifstream probe(path, std::ios::binary);
  if (!probe) return ERR_FILE;
  Core* core = new Core();
  core->m_path = path;
  *out = core;
  return OK;
}

void Core::Release(Core* core) { delete core; }

Core::~Core() {
  if (m_voice >= 0) snd::PcmVoiceDestroy(m_voice);
}

// The mode is read only while the soundtrack loads, so a change after that has no effect.
Result Core::setErrorHandling(int32_t mode) {
  if (mode != 0 && mode != 1 && mode != 3) return ERR_INVALID;
  m_errorMode = mode;
  return OK;
}

Result Core::setLogLevel(int32_t level) {
  m_logLevel = level;
  return OK;
}

void Core::Fault(const std::string& text) {
  if (m_errorMode != 3) base::Trace("music: soundtrack \"%s\": %s", m_path.c_str(), text.c_str());
}

// Returns true even when themes or segments were dropped, so the caller must look at faults as
// well; false always comes with fatal set. New faults are appended to the list, while themes is
// cleared first. Files are neither opened nor checked here.
bool Core::Parse(const char* text, std::vector<Theme>& themes, int32_t& rate, int32_t& channels,
                 std::vector<std::string>& faults, bool& fatal) {
  themes.clear();
  fatal = false;
  TiXmlDocument doc;
  if (!base::ParseTinyXml(doc, text ? text : "")) {
    faults.push_back(std::string("not readable as XML (") + doc.ErrorDesc() + ")");
    fatal = true;
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root || std::string(root->Value()) != "Soundtrack") {
    faults.push_back("no <Soundtrack> element");
    fatal = true;
    return false;
  }
  rate = 0;
  channels = 0;
  if (root->QueryIntAttribute("rate", &rate) != TIXML_SUCCESS || rate < 1 || rate > 384000 ||
      root->QueryIntAttribute("channels", &channels) != TIXML_SUCCESS || channels < 1 || channels > 2) {
    faults.push_back("the soundtrack needs a rate of 1..384000 Hz and 1 or 2 channels");
    fatal = true;
    return false;
  }
  std::set<int32_t> ids;
  for (const TiXmlElement* t = root->FirstChildElement("Theme"); t; t = t->NextSiblingElement("Theme")) {
    Theme theme;
    const char* name = t->Attribute("name");
    theme.name = name ? name : "";
    const char* type = t->Attribute("type");
    if (t->QueryIntAttribute("id", &theme.id) != TIXML_SUCCESS) {
      faults.push_back("theme \"" + theme.name + "\" has no numeric id");
      continue;
    }
    // The id is claimed before the type is checked, so a theme rejected just below still makes a
    // later one with the same id a duplicate.
    if (!ids.insert(theme.id).second) {
      faults.push_back("theme id " + std::to_string(theme.id) + " is used twice");
      continue;
    }
    if (!type || (std::string(type) != "base" && std::string(type) != "event")) {
      faults.push_back("theme " + std::to_string(theme.id) + " is neither base nor event");
      continue;
    }
    theme.base = std::string(type) == "base";
    for (const TiXmlElement* s = t->FirstChildElement("Segment"); s; s = s->NextSiblingElement("Segment")) {
      Segment segment;
      const char* file = s->Attribute("file");
      if (!file || !*file) {
        faults.push_back("a segment of theme " + std::to_string(theme.id) + " names no file");
        continue;
      }
      segment.file = file;
      double intensity = 0.5;
      // A missing attribute leaves the 0.5 set above and is no fault; text that is not a number,
      // an infinity or a value such as 1.2 drops the segment.
      const int q = s->QueryDoubleAttribute("intensity", &intensity);
      if (q == TIXML_WRONG_TYPE || !std::isfinite(intensity) || intensity < 0.0 || intensity > 1.0) {
        faults.push_back("segment \"" + segment.file + "\" has an intensity outside 0..1");
        continue;
      }
      segment.intensity = static_cast<float>(intensity);
      const char* role = s->Attribute("role");
      if (role && std::string(role) == "intro")
        segment.role = 1;
      else if (role && std::string(role) == "outro")
        segment.role = 2;
      else if (role) {
        faults.push_back("segment \"" + segment.file + "\" has an unknown role");
        continue;
      }
      theme.segments.push_back(std::move(segment));
    }
    themes.push_back(std::move(theme));
  }
  return true;
}

// Runs once. The state is set to Failed first, so each early return below leaves the core failed
// and no later call tries again; only the last line makes it Ready.
void Core::Load() {
  m_state = State::Failed;
  std::ifstream in(m_path, std::ios::binary);
  std::string text;
  if (in) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // An oversized file, or a size that cannot be determined, leaves text empty and so ends in the
    // same "cannot be read" fault as a file that did not open.
    if (size >= 0 && static_cast<size_t>(size) <= kMaxSoundtrackBytes) {
      text.resize(static_cast<size_t>(size));
      in.read(text.data(), size);
    }
  }
  if (text.empty()) {
    Fault("cannot be read");
    return;
  }
  std::vector<std::string> faults;
  bool fatal = false;
  std::vector<Theme> themes;
  Parse(text.c_str(), themes, m_rate, m_channels, faults, fatal);
  bool faulty = !faults.empty();
  for (const std::string& f : faults) Fault(f);
  // Mode 0 gives up only after all the parse faults have been traced; in the decoding loop below
  // it stops at the first one.
  if (fatal || (faulty && m_errorMode == 0)) return;

  const std::string folder = FolderOf(m_path);
  for (Theme& theme : themes) {
    std::vector<Segment> good;
    for (Segment& segment : theme.segments) {
      std::string path;
      snd::Pcm pcm;
      int32_t error = 0;
      // The order matters: the path is confined to the folder before the decoder opens it, and
      // rate and channels are compared only once there is decoded data.
      if (!sys::ResolveInside(folder, segment.file, path)) {
        Fault("segment \"" + segment.file + "\" lies outside the soundtrack's folder");
      } else if (!snd::DecodeFile(path.c_str(), pcm, &error)) {
        Fault("segment \"" + segment.file + "\" cannot be decoded (" + snd::ErrorString(error) + ")");
      } else if (pcm.rate != m_rate || pcm.channels != m_channels) {
        Fault("segment \"" + segment.file + "\" has " + std::to_string(pcm.rate) + " Hz, " +
              std::to_string(pcm.channels) + " channel(s); the soundtrack has " + std::to_string(m_rate) +
              " Hz, " + std::to_string(m_channels));
      } else {
        segment.frames = pcm.Frames();
        segment.samples = std::move(pcm.samples);
        good.push_back(std::move(segment));
        // Skips the fault handling at the end of the loop body, which the three failing branches
        // fall into.
        continue;
      }
      faulty = true;
      if (m_errorMode == 0) return;
    }
    theme.segments = std::move(good);
    // An intro or outro alone does not count. Dropping such themes here means that NextSegment
    // finds at least one normal segment in every theme that was kept.
    const bool playable = std::any_of(theme.segments.begin(), theme.segments.end(),
                                      [](const Segment& s) { return s.role == 0; });
    if (!playable) {
      Fault("theme " + std::to_string(theme.id) + " has no segment to play");
      if (m_errorMode == 0) return;
      continue;
    }
    m_themes.push_back(std::move(theme));
  }
  if (m_themes.empty()) {
    Fault("has no theme to play");
    return;
  }
  m_state = State::Ready;
}

// The first call does the whole load, decoding included, and can take a while; later calls just
// report the state.
bool Core::isReadyToPlay() {
  if (m_state == State::Created) Load();
  return m_state == State::Ready;
}

// The pointer stays good for the life of the core, because the theme list does not change after
// loading. Null means that no loaded theme has this id.
const Theme* Core::FindTheme(int32_t id) const {
  for (const Theme& t : m_themes)
    if (t.id == id) return &t;
  return nullptr;
}

// Setting the gain doubles as a test of whether the voice still exists. A new voice counts its
// frames from zero, so m_fed and the pieces are reset with it, but m_segment and m_segmentPos are
// kept and the music goes on from where feeding had got to. On failure m_playing is untouched, so
// the next Feed tries again.
bool Core::EnsureVoice() {
  if (m_voice >= 0 && snd::PcmVoiceSetGain(m_voice, m_volume)) return true;
  m_voice = -1;
  if (!snd::IsInitialised()) return false;
  m_voice = snd::PcmVoiceCreate(m_rate, m_channels);
  if (m_voice < 0) return false;
  snd::PcmVoiceSetGain(m_voice, m_volume);
  m_fed = 0;
  m_pieces.clear();
  return true;
}

// Called by Feed at each segment boundary, and the only place where deferred wishes are carried
// out. A stop comes before a change of theme, then the intro, then the choice by intensity. Null
// tells Feed to queue nothing more.
const Segment* Core::NextSegment() {
  const Theme* theme = FindTheme(m_current);
  // A stop can take two calls: the first returns the outro and sets m_outroDone, the second, once
  // the outro has been fed, ends the music. Without an outro the first call ends it.
  if (m_stopPending) {
    // The theme's outro (when it has one) closes the music.
    if (theme && !m_outroDone) {
      m_outroDone = true;
      for (const Segment& s : theme->segments)
        if (s.role == 2) return &s;
    }
    m_stopPending = false;
    m_playing = false;
    m_current = -1;
    return nullptr;
  }
  // This happens when the boundary is fed, not when it is heard, so the current theme id can
  // change up to half a second before the listener notices.
  if (m_pending >= 0) {
    m_current = m_pending;
    m_intensity = m_pendingIntensity;
    m_pending = -1;
    m_introNext = true;
    theme = FindTheme(m_current);
  }
  if (!theme) {
    m_playing = false;
    m_current = -1;
    return nullptr;
  }
  if (m_introNext) {
    m_introNext = false;
    for (const Segment& s : theme->segments)
      if (s.role == 1) return &s;
  }
  // The segment nearest the intensity; among equally near ones a random pick.
  float best = 2.0f;
  std::vector<const Segment*> nearest;
  for (const Segment& s : theme->segments) {
    if (s.role != 0) continue;
    const float d = std::fabs(s.intensity - m_intensity);
    // The small tolerance lets distances that differ only by float rounding count as equal. With
    // segments at 0.2 and 0.9, intensity 0.5 gives distances 0.3 and 0.4 and picks the first; 0.55
    // gives 0.35 twice, so both stay in the list and one is drawn.
    if (d < best - 1e-6f) {
      best = d;
      nearest.clear();
    }
    if (d <= best + 1e-6f) nearest.push_back(&s);
  }
  if (nearest.empty()) return nullptr;
  // A single candidate returns without drawing from the generator, so the random sequence advances
  // only on real ties.
  if (nearest.size() == 1) return nearest.front();
  const int32_t count = static_cast<int32_t>(nearest.size());
  return nearest[static_cast<size_t>(std::clamp(base::Random::Int(count), 0, count - 1))];
}

// Keeps m_fed close to half a second ahead of the played count. At 22050 Hz the lead is 11025
// frames and the smallest piece 1102. Both counts must start from the same zero, which is why
// m_fed is reset wherever the voice is created or flushed.
void Core::Feed() {
  if (!m_playing || !EnsureVoice()) return;
  const int64_t played = snd::PcmVoicePlayedFrames(m_voice);
  const int64_t target = played + static_cast<int64_t>(kLeadSeconds * static_cast<float>(m_rate));
  const int64_t minChunk =
      std::max<int64_t>(1, static_cast<int64_t>(kMinChunkSeconds * static_cast<float>(m_rate)));
  while (m_playing && m_fed < target) {
    if (!m_segment || m_segmentPos >= m_segment->frames) {
      m_segment = NextSegment();
      m_segmentPos = 0;
      if (!m_segment) break;
      if (m_segment->frames <= 0) continue;
    }
    const int64_t left = m_segment->frames - m_segmentPos;
    const int64_t n = std::min(left, target - m_fed);
    // The rest of a segment is queued however short it is, so that the next segment can follow
    // without a gap. With 500 frames due and 5000 left it waits; with only 300 left it queues
    // them.
    if (n < minChunk && n < left) break;  // wait until a worthwhile piece is due
    const float* data = m_segment->samples.data() + m_segmentPos * m_channels;
    // When the voice refuses the data, no position has moved yet, so the next call offers the same
    // frames again.
    if (!snd::PcmVoiceQueue(m_voice, data, static_cast<int32_t>(n))) break;
    m_pieces.push_back({m_fed, m_segment, m_segmentPos, n});
    m_fed += n;
    m_segmentPos += n;
  }
  // Pieces well behind the play position are of no more use.
  while (m_pieces.size() > 1 && m_pieces[1].start <= played) m_pieces.erase(m_pieces.begin());
}

// Uses the piece list to find which segment frame is being heard, copies a short ramp from there
// and puts it in place of everything queued. If no piece covers the played position, the queue is
// simply flushed. Callers set the theme state themselves afterwards.
void Core::FadeOutNow() {
  if (m_voice < 0) return;
  const int64_t played = snd::PcmVoicePlayedFrames(m_voice);
  const Piece* at = nullptr;
  for (const Piece& p : m_pieces)
    if (played >= p.start && played < p.start + p.frames) at = &p;
  m_scratch.clear();
  if (at) {
    // What is heard now, ramped down over a short fade.
    const int64_t pos = at->offset + (played - at->start);
    // The fade is cut short at the segment's end. For a piece with start 1000 and offset 4000, a
    // played count of 1200 means segment frame 4200.
    const int64_t n = std::min<int64_t>(at->segment->frames - pos,
                                        static_cast<int64_t>(kFadeSeconds * static_cast<float>(m_rate)));
    for (int64_t i = 0; i < n; ++i) {
      // The gain falls in equal steps and reaches exactly 0 on the last frame; with n = 4 it runs
      // 0.75, 0.5, 0.25, 0.
      const float g = 1.0f - static_cast<float>(i + 1) / static_cast<float>(n);
      for (int32_t c = 0; c < m_channels; ++c)
        m_scratch.push_back(at->segment->samples[static_cast<size_t>((pos + i) * m_channels + c)] * g);
    }
  }
  snd::PcmVoiceFlush(m_voice);
  m_pieces.clear();
  m_fed = 0;
  if (!m_scratch.empty()) {
    const int32_t frames = static_cast<int32_t>(m_scratch.size() / static_cast<size_t>(m_channels));
    snd::PcmVoiceQueue(m_voice, m_scratch.data(), frames);
    // New music is queued behind the fade. The fade itself gets no entry in m_pieces, since it
    // belongs to no segment.
    m_fed = frames;
  }
  m_segment = nullptr;
  m_segmentPos = 0;
}

// Must come more often than every half second while music plays, or the queue runs dry.
Result Core::update() {
  if (!isReadyToPlay()) return ERR_NOT_READY;
  Feed();
  return OK;
}

// Starts at once when nothing is playing; otherwise it leaves the segment being fed alone and
// records what the next boundary should do. Intensity is clamped to 0..1, but NaN and infinities
// are refused.
Result Core::triggerMusicTheme(int32_t themeId, float intensity) {
  if (!isReadyToPlay()) return ERR_NOT_READY;
  const Theme* theme = FindTheme(themeId);
  if (!theme) return ERR_UNKNOWN_THEME;
  if (!std::isfinite(intensity)) return ERR_INVALID;
  intensity = std::clamp(intensity, 0.0f, 1.0f);
  // Remembered even if the theme is replaced before it is heard, so that returnToBaseTheme has a
  // target.
  if (theme->base) m_lastBase = themeId;
  // A new request cancels a stop that has not finished; an outro already being fed still plays to
  // its end.
  m_stopPending = false;
  m_outroDone = false;
  if (!m_playing) {
    m_current = themeId;
    m_intensity = intensity;
    m_pending = -1;
    m_playing = true;
    m_introNext = true;
    m_segment = nullptr;
  } else if (themeId == m_current && m_pending < 0) {
    // Used at the next choice of segment; the current one is not cut.
    m_intensity = intensity;
  } else if (themeId == m_current) {
    m_pending = -1;  // staying after all
    m_intensity = intensity;
  } else {
    // A later request for yet another theme overwrites this one, so only the newest is played.
    m_pending = themeId;
    m_pendingIntensity = intensity;
  }
  Feed();
  return OK;
}

// Works before loading and without a voice: the value is kept and EnsureVoice applies it. Negative
// values become 0, and there is no upper limit.
Result Core::setVolume(float volume) {
  if (!std::isfinite(volume)) return ERR_INVALID;
  m_volume = std::max(volume, 0.0f);
  if (m_voice >= 0) snd::PcmVoiceSetGain(m_voice, m_volume);
  return OK;
}

// The target is the base theme triggered last, and until there has been one the call fails. The
// intensity in use carries over to it.
Result Core::returnToBaseTheme(bool immediately) {
  if (!isReadyToPlay()) return ERR_NOT_READY;
  if (m_lastBase < 0) return ERR_UNKNOWN_THEME;
  m_stopPending = false;
  if (!m_playing) {
    return triggerMusicTheme(m_lastBase, m_intensity);
  }
  // With the base theme already current, even an immediate return cuts nothing and only drops a
  // waiting change.
  if (m_lastBase == m_current) {
    m_pending = -1;
    return OK;
  }
  if (immediately) {
    FadeOutNow();
    m_current = m_lastBase;
    m_pending = -1;
    m_introNext = true;
    Feed();
    return OK;
  }
  m_pending = m_lastBase;
  m_pendingIntensity = m_intensity;
  return OK;
}

// Either way m_lastBase survives, so returnToBaseTheme can start the music again. A deferred stop
// keeps m_playing set, because Feed must go on until NextSegment has dealt with the outro.
Result Core::stopMusic(bool immediately) {
  if (!isReadyToPlay()) return ERR_NOT_READY;
  if (!m_playing) return OK;
  m_pending = -1;
  if (immediately) {
    // Once m_playing is cleared nothing more is fed, and the queued fade plays out by itself.
    FadeOutNow();
    m_playing = false;
    m_current = -1;
    m_stopPending = false;
    return OK;
  }
  m_stopPending = true;
  m_outroDone = false;
  return OK;
}

}  // namespace music
