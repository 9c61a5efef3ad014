#pragma once
// The program's one sound engine over `snd`: samples and streams sorted into named
// channels, volume and pan fades run by a queue of commands, effects, the 3D listener,
// and the sound modules (the playlist controller) updated after each sound update.
// An update thread refills the streams every 100 ms; everything else runs on the main
// thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/archive.h"

namespace snd {
struct Sample;
struct Stream;
}  // namespace snd

namespace sfx {

class cl_PlaylistCtrl;

// Objects updated by the sound system after each of its updates.
class i_SoundModule {
 public:
  virtual ~i_SoundModule() = default;
  virtual void Update(float dt) = 0;
};

struct ChannelSettings {
  float volume = 1.0f;
  float value = 0.0f;  // carried for the caller; the sound system does not read it
  int32_t priority = 0;
  uint8_t freeSamples = 0;
};

struct SoundParams {
  float volume = 1.0f;  // 0..1
  float pan = 0.0f;     // -1 left .. 1 right
  uint8_t loop = 0;
  uint8_t noEffects = 0;
};

struct SoundInstance {
  uint32_t id = 0;  // what commands hold: a sound is found again by it, or is gone
  std::string name;
  std::string file;
  float length = 0.0f;  // seconds for a sample, milliseconds for a stream
  int32_t voice = -1;
  snd::Stream* stream = nullptr;
  float volume = 1.0f;
  float pan = 0.0f;
  uint8_t loop = 0;
  uint8_t noEffects = 0;
  uint8_t opening = 0;
  snd::Sample* sample = nullptr;
};

struct SoundChannel {
  std::vector<SoundInstance*> sounds;
  ChannelSettings settings{1.0f, 0.0f, 0, 0};
};

struct SoundCommand {
  enum Action : int32_t { PAUSE = 0, RESUME = 1, STOP = 2, REMOVE_CHANNEL = 3, SHUTDOWN = 4, NOTHING = 5 };
  enum Kind : int32_t { VOLUME = 0, PAN = 1, NONE = 2 };
  uint32_t target = 0;  // sound id; 0 once the sound was removed
  int32_t action = NOTHING;
  int32_t kind = NONE;
  float rate = 0.0f;  // units per second, signed
  int32_t targetValue = 0;
  float current = -1.0f;
  std::string name;  // the channel of a removal
};

struct PendingStream {
  uint32_t sound = 0;
  float volume = 0.0f;  // 0..255
  float pan = 0.0f;     // 0..255
  int32_t priority = 0;
};

struct FxSetting {
  int32_t type = 0;
  float params[12] = {};
};

// The value sent for a sound's volume: 0 when any factor is 0, else ⌊m·c·s·255 + 0.5⌋.
int32_t CombinedVolume(float master, float channel, float sound);
// -1 → 0, 0 → 127, 1 → 255.
int32_t PanValue(float pan);

class cl_SoundSystem {
 public:
  cl_SoundSystem();
  ~cl_SoundSystem();
  cl_SoundSystem(const cl_SoundSystem&) = delete;
  cl_SoundSystem& operator=(const cl_SoundSystem&) = delete;

  static cl_SoundSystem* GetInstance() { return s_instance; }

  bool Init(int32_t mixRate, int32_t maxSoftwareChannels, float distanceFactor);
  bool InitDefault();
  bool CreateChannel(const char* name, const ChannelSettings& settings);
  float PlaySound(int32_t type, const char* file, const char* name, const char* channel,
                  const SoundParams& params);
  bool PauseSound(const char* name, bool pause, float time);
  bool StopSound(const char* name, float time);
  bool FadeSoundVolume(const char* name, float volume, float time);
  bool SetSoundPan(const char* name, float pan, float time);
  bool IsPlaying(const char* name);
  bool PauseChannel(const char* name, bool pause, float time);
  bool StopChannel(const char* name, float time);
  bool FadeChannelVolume(const char* name, float volume, float time);
  bool SetChannelVolume(const char* name, float volume);
  const ChannelSettings& GetChannel(const char* name) const;
  bool ChannelIsPlaying(const char* name);
  bool RemoveChannel(const char* name);
  bool StopAll(float time);
  void SetMasterVolume(float volume);
  float GetMasterVolume() const { return m_master; }
  void FadeMasterVolume(float volume, float time);
  void SetMuted(bool audible);
  bool IsAudible() const { return m_audible; }
  void AddFx(int32_t type, const float* params);
  void RemoveFx(int32_t type);
  void RemoveAllFx();
  bool SetListener(const float position[3], const float forward[3], const float top[3]);
  void Update(float dt);
  void Shutdown(float fadeTime);
  void AddSoundModule(i_SoundModule* module);
  void RemoveSoundModule(i_SoundModule* module);

  bool IsInitialised() const { return m_initialised; }
  cl_PlaylistCtrl* GetPlaylistCtrl() const { return m_playlists; }
  // For tests and the trace.
  size_t ChannelCount() const { return m_channels.size(); }
  size_t CommandCount() const { return m_commands.size(); }
  size_t PendingStreamCount() const { return m_pending.size(); }
  bool HasUpdateThread() const { return m_thread.joinable(); }
  const SoundInstance* FindSound(const char* name) const;

  // The one lock around every call into `snd` (the update thread takes it too).
  static std::recursive_mutex& Lock();

 private:
  using Guard = std::lock_guard<std::recursive_mutex>;
  SoundInstance* Find(const char* name, SoundChannel** channel = nullptr) const;
  SoundInstance* Target(const SoundCommand& c) const;
  // Queues a command (false: refused, and the command dropped).
  bool Queue(std::unique_ptr<SoundCommand> c);
  std::unique_ptr<SoundCommand> MakeStop(SoundInstance& s, float time);
  std::unique_ptr<SoundCommand> MakeFade(SoundInstance& s, int32_t target, float time, int32_t kind);
  bool Pause(SoundInstance& s, const SoundChannel& channel, bool pause, float time);
  bool Step(SoundCommand& c, float dt);
  bool EndAction(SoundCommand& c);
  void RemoveSoundByName(const std::string& name);
  void DeleteChannel(const std::string& name);
  void FadeChannelSounds(SoundChannel& channel, float time);
  void Reap();
  void PollPendingStreams();
  void StartThread();
  void StopThread();
  void ThreadMain();

  static cl_SoundSystem* s_instance;

  std::map<std::string, std::unique_ptr<SoundChannel>> m_channels;
  std::list<std::unique_ptr<SoundCommand>> m_commands;
  std::vector<PendingStream> m_pending;
  std::vector<i_SoundModule*> m_modules;
  std::vector<FxSetting> m_effects;
  std::unordered_map<uint32_t, SoundInstance*> m_sounds;  // by id, every listed sound
  SoundInstance m_system;                                 // the target of commands that concern no sound
  std::vector<snd::Sample*> m_keptSamples;                // of channels that keep them until close
  uint32_t m_nextId = 1;
  float m_master = 0.0f;
  float m_reapTimer = 0.0f;
  uint32_t m_mixRate = 0;
  bool m_initialised = false;
  bool m_audible = true;
  base::FileArchive m_archive;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  cl_PlaylistCtrl* m_playlists = nullptr;
};

}  // namespace sfx
