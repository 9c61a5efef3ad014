#include "platform/playlist.h"

#include <algorithm>

#include "foundation/random.h"
#include "foundation/trace.h"
#include "platform/sound.h"

namespace sfx {

cl_PlaylistCtrl* cl_PlaylistCtrl::s_instance = nullptr;

Playlist::Playlist(const char* channel, int32_t type)
    : m_channel(channel ? channel : ""), m_soundName("Playlist_" + m_channel), m_type(type) {}

void Playlist::AddEntry(const char* file, float volume, float pan) {
  if (file) m_entries.push_back({file, volume, pan});
}

void Playlist::RemoveEntry(const char* file) {
  if (!file) return;
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                 [&](const PlaylistEntry& e) { return e.file == file; }),
                  m_entries.end());
}

void Playlist::SetTimes(float minimum, float maximum) {
  m_minWait = minimum;
  m_maxWait = maximum;
}

void Playlist::Log() const {
  base::Trace("*** Playlist log for Channel %s ***", m_channel.c_str());
  base::Trace("*** Registered Sounds: ***");
  for (const PlaylistEntry& e : m_entries) base::Trace("***  %s", e.file.c_str());
  base::Trace("*** Current Sound: %s ***", m_currentSound.c_str());
  base::Trace("*** NextSound in %f seconds ***", static_cast<double>(m_nextStart - m_clock));
  base::Trace("*** Playlist Mode: ***");
  base::Trace("***  Random: %s ***", m_random ? "Yes" : "No");
  base::Trace("***  Loop: %s ***", m_loop ? "Yes" : "No");
}

void Playlist::Update(float dt) {
  m_clock += dt;
  if (m_nextCheck > m_clock) return;
  m_nextCheck = m_clock + 0.25f;
  if (sfx::IsPlaying(m_soundName.c_str())) return;
  if (m_nextStart == -1.0f)
    m_nextStart = m_clock;
  else if (m_nextStart == 0.0f)
    m_nextStart = m_clock + base::Random::Range(m_minWait, m_maxWait);
  if (m_nextStart > m_clock) return;
  if (m_entries.empty()) {
    m_nextStart = 0.0f;
    return;
  }
  const int32_t count = static_cast<int32_t>(m_entries.size());
  int32_t index = 0;
  if (m_random) {
    index = base::Random::RangeInt(0, count - 1);
    if (index < 0) return;
    // The draw may land one past the end; the last entry takes it.
    index = std::min(index, count - 1);
  } else {
    index = m_nextIndex;
    m_nextIndex = index + 1;
    if (index >= count) {
      if (!m_loop) return;  // ended: silent until cleared
      index = 0;
      m_nextIndex = 1;
    }
  }
  const PlaylistEntry& entry = m_entries[static_cast<size_t>(index)];
  SoundParams params;
  params.volume = entry.volume;
  params.pan = entry.pan;
  params.loop = 0;
  params.noEffects = 0;
  if (sfx::PlaySound(m_type, entry.file.c_str(), m_soundName.c_str(), m_channel.c_str(), params) < 0.0f)
    return;
  m_nextStart = 0.0f;
  m_currentSound = entry.file;
}

cl_PlaylistCtrl::cl_PlaylistCtrl(cl_SoundSystem* system) : m_system(system) {
  s_instance = this;
  if (m_system) m_system->AddSoundModule(this);
}

cl_PlaylistCtrl::~cl_PlaylistCtrl() {
  if (m_system) m_system->RemoveSoundModule(this);
  m_playlists.clear();
  if (s_instance == this) s_instance = nullptr;
}

Playlist* cl_PlaylistCtrl::GetPlaylist(const char* channel, int32_t type, bool create) {
  const std::string name = channel ? channel : "";
  for (auto& p : m_playlists)
    if (p->GetChannel() == name && p->GetType() == type) return p.get();
  if (!create) return nullptr;
  m_playlists.push_back(std::make_unique<Playlist>(name.c_str(), type));
  return m_playlists.back().get();
}

void cl_PlaylistCtrl::Update(float dt) {
  for (auto& p : m_playlists) p->Update(dt);
}

void cl_PlaylistCtrl::Clear(const char* channel, int32_t type, bool stop, float fadeTime) {
  const bool all = !channel && type == 4;
  const std::string name = channel ? channel : "";
  for (auto it = m_playlists.begin(); it != m_playlists.end();) {
    Playlist& p = **it;
    if (all || (p.GetChannel() == name && p.GetType() == type)) {
      if (stop) sfx::StopSound(p.GetSoundName().c_str(), fadeTime);
      it = m_playlists.erase(it);
    } else {
      ++it;
    }
  }
}

void cl_PlaylistCtrl::LogPlaylist(const char* channel, int32_t type) {
  if (Playlist* p = GetPlaylist(channel, type, false))
    p->Log();
  else
    base::Trace("LogPlaylist: Playlist for Channel %s not found", channel ? channel : "");
}

}  // namespace sfx
