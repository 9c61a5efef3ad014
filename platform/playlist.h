#pragma once
// Playlists: sound files played one after another on one channel, with a random wait
// between two entries, in random or in fixed order, looping or not. The controller
// owns them all and is the sound module the sound system updates.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_system.h"

namespace sfx {

struct PlaylistEntry {
  std::string file;
  float volume = 1.0f;
  float pan = 0.0f;
};

class Playlist {
 public:
  Playlist(const char* channel, int32_t type);

  void AddEntry(const char* file, float volume, float pan);
  void RemoveEntry(const char* file);
  void SetTimes(float minimum, float maximum);
  void SetForerunTime(float seconds) { m_nextCheck = seconds; }
  void SetRandom(bool random) { m_random = random; }
  void SetLoop(bool loop) { m_loop = loop; }
  void Log() const;
  void Update(float dt);

  const std::string& GetChannel() const { return m_channel; }
  const std::string& GetSoundName() const { return m_soundName; }
  const std::string& GetCurrentSound() const { return m_currentSound; }
  int32_t GetType() const { return m_type; }
  const std::vector<PlaylistEntry>& GetEntries() const { return m_entries; }

 private:
  std::vector<PlaylistEntry> m_entries;
  std::string m_channel;
  std::string m_soundName;
  std::string m_currentSound;
  int32_t m_type = 0;
  float m_nextStart = -1.0f;
  float m_clock = 0.0f;
  float m_nextCheck = 0.0f;
  float m_minWait = 0.0f;
  float m_maxWait = 0.0f;
  bool m_random = true;
  bool m_loop = true;
  int32_t m_nextIndex = 0;
};

class cl_PlaylistCtrl : public i_SoundModule {
 public:
  // Registers itself with the sound system (when given) until destroyed.
  explicit cl_PlaylistCtrl(cl_SoundSystem* system);
  ~cl_PlaylistCtrl() override;
  cl_PlaylistCtrl(const cl_PlaylistCtrl&) = delete;
  cl_PlaylistCtrl& operator=(const cl_PlaylistCtrl&) = delete;

  static cl_PlaylistCtrl* GetInstance() { return s_instance; }

  Playlist* GetPlaylist(const char* channel, int32_t type, bool create);
  void Update(float dt) override;
  // Null channel with type 4: every playlist.
  void Clear(const char* channel, int32_t type, bool stop, float fadeTime);
  void LogPlaylist(const char* channel, int32_t type);
  size_t Count() const { return m_playlists.size(); }

 private:
  static cl_PlaylistCtrl* s_instance;
  cl_SoundSystem* m_system = nullptr;
  std::list<std::unique_ptr<Playlist>> m_playlists;
};

}  // namespace sfx
