/*
 * Plays named sounds in named channels and carries out fades, pauses and stops over time through a
 * command queue. PlaySound starts a sample at once, while a stream is opened in the background and
 * gets its voice later in PollPendingStreams. Most other calls queue a SoundCommand, which Update
 * steps each frame with Step and completes with EndAction. Channels, sounds and commands are not
 * locked and belong to the calling thread; Lock() guards the snd calls, which the update thread
 * shares. Init comes first, and Shutdown or the destructor joins that thread before the output
 * closes.
 */
#include "platform/sound_system.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "backend/snd.h"
#include "backend/sys/files.h"
#include "backend/sys/paths.h"
#include "foundation/trace.h"
#include "platform/playlist.h"

namespace sfx {

namespace {

// Id carried by commands that concern the whole system rather than one sound. PlaySound skips it
// when handing out ids, so no sound can be mistaken for the system.
constexpr uint32_t kSystemTarget = 0xFFFFFFFFu;
// Measured in the same unit as the dt given to Update, which looks for ended sounds once the
// summed dt exceeds this value.
constexpr float kReapInterval = 0.25f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A string shorter than the prefix does not match. The casts to unsigned char matter because
// tolower is undefined for negative char values.
bool StartsWithNoCase(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix)
    if (!*s ||
        std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

}  // namespace

cl_SoundSystem* cl_SoundSystem::s_instance = nullptr;

int32_t CombinedVolume(float master, float channel, float sound) {
  master = Clamp01(master);
  channel = Clamp01(channel);
  sound = Clamp01(sound);
  if (master == 0.0f || channel == 0.0f || sound == 0.0f) return 0;
  return static_cast<int32_t>(master * channel * sound * 255.0f + 0.5f);
}

// Maps -1 to 1 onto 0 to 255 by cutting off the fraction: -1 gives 0, the centre 0 gives 127 (from
// 127.5) and 1 gives 255.
int32_t PanValue(float pan) {
  pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  return static_cast<int32_t>((pan + 1.0f) * 0.5f * 255.0f);
}

// Recursive because methods holding it call others that take it again, such as Update calling
// EndAction. As a function static it exists from the first call on.
std::recursive_mutex& cl_SoundSystem::Lock() {
  static std::recursive_mutex lock;
  return lock;
}

cl_SoundSystem::cl_SoundSystem() {
  m_system.id = kSystemTarget;
  s_instance = this;
  m_playlists = new cl_PlaylistCtrl(this);
}

cl_SoundSystem::~cl_SoundSystem() {
  // The thread has to be joined before anything is freed, or it could be inside snd::Update while
  // voices and samples go away. Lock() is not held here, because the thread may need it to finish
  // its round.
  StopThread();
  delete m_playlists;
  m_playlists = nullptr;
  {
    Guard guard(Lock());
    for (auto& [name, channel] : m_channels) {
      for (SoundInstance* s : channel->sounds) {
        if (s->stream)
          snd::StreamClose(s->stream);
        else if (s->voice >= 0)
          snd::StopSound(s->voice);
        // At this point the samples are freed whatever the channel's freeSamples setting says,
        // since nothing can use them again.
        if (s->sample) snd::SampleFree(s->sample);
        delete s;
      }
    }
    m_channels.clear();
    m_sounds.clear();
    for (snd::Sample* sample : m_keptSamples) snd::SampleFree(sample);
    m_keptSamples.clear();
    // Skipped after a completed Shutdown, which has already closed the output and cleared the
    // flag.
    if (m_initialised) snd::Close();
    m_initialised = false;
  }
  m_commands.clear();
  m_pending.clear();
  // Registered modules are owned by the system; one taken out with RemoveSoundModule is no longer
  // deleted here.
  for (i_SoundModule* module : m_modules) delete module;
  m_modules.clear();
  if (s_instance == this) s_instance = nullptr;
}

// ---- start-up ----

bool cl_SoundSystem::InitDefault() {
  // The archive's folder is made when the sources are there, so the archive lands
  // beside the game rather than in the cache folder.
  if (sys::IsFolder("resources/sfx")) sys::CreateFolders("data");
  // A missing archive does not stop the start-up: streams and the files marked [LOCA] or [SPEECH]
  // do not come from it.
  if (!m_archive.OpenOrBuild("data/sfx.dat2", "resources/sfx"))
    base::Trace("sound archive \"data/sfx.dat2\" not available; samples from it will not play");
  return Init(44100, 32, 0.1f);
}

bool cl_SoundSystem::Init(int32_t mixRate, int32_t maxSoftwareChannels, float distanceFactor) {
  {
    Guard guard(Lock());
    m_initialised = snd::Init(mixRate, maxSoftwareChannels);
    if (m_initialised) snd::SetDistanceFactor(distanceFactor);
  }
  m_master = 1.0f;
  m_reapTimer = 0.0f;
  m_mixRate = static_cast<uint32_t>(mixRate);
  if (m_initialised)
    base::Trace("sound: output \"%s\" at %d Hz, %d voices", snd::DeviceName().c_str(), mixRate,
                maxSoftwareChannels);
  else
    base::Trace("sound: no output device (%s); the game runs silent", snd::ErrorString(snd::GetError()));
  // Cleared before the thread starts, since a flag left over from an earlier StopThread would make
  // the new thread leave at once.
  m_stop = false;
  try {
    // The thread runs even when no output was opened. Assigning over a thread that is still
    // joinable ends the program, so a second Init needs a StopThread or Shutdown before it.
    m_thread = std::thread([this] { ThreadMain(); });
  } catch (...) {
    Shutdown(0.0f);
    return false;
  }
  return m_initialised;
}

// Keeps snd::Update running about every 100 ms even when the game loop stalls. Lock() is released
// before the wait, so the main thread can get in between two rounds.
void cl_SoundSystem::ThreadMain() {
  while (!m_stop) {
    {
      Guard guard(Lock());
      snd::Update();
    }
    std::unique_lock<std::mutex> wait(m_wakeLock);
    m_wake.wait_for(wait, std::chrono::milliseconds(100), [this] { return m_stop.load(); });
  }
}

void cl_SoundSystem::StopThread() {
  {
    std::lock_guard<std::mutex> wake(m_wakeLock);
    // Set under m_wakeLock so the change cannot fall between the thread's test of the flag and its
    // going to sleep; the wake-up would then be lost and the join would last until the wait times
    // out. Callers must not hold Lock(), because the thread may be waiting for it and the join
    // would never return.
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool cl_SoundSystem::CreateChannel(const char* name, const ChannelSettings& settings) {
  if (!name) return false;
  auto channel = std::make_unique<SoundChannel>();
  channel->settings = settings;
  auto it = m_channels.find(name);
  if (it != m_channels.end()) {
    // Defining a channel again keeps its sounds and takes the new settings.
    it->second->settings = settings;
    return true;
  }
  base::Trace("sound: channel %s (volume %.2f, priority %d%s)", name, static_cast<double>(settings.volume),
              settings.priority, settings.freeSamples ? ", frees samples" : "");
  m_channels.emplace(name, std::move(channel));
  return true;
}

// ---- finding ----

SoundInstance* cl_SoundSystem::Find(const char* name, SoundChannel** channel) const {
  // Searches channel by channel and returns the first match. The channel argument is written only
  // when a sound is found.
  if (!name) return nullptr;
  for (const auto& [key, c] : m_channels)
    for (SoundInstance* s : c->sounds)
      if (s->name == name) {
        if (channel) *channel = c.get();
        return s;
      }
  return nullptr;
}

const SoundInstance* cl_SoundSystem::FindSound(const char* name) const { return Find(name); }

// Commands hold an id instead of a pointer, so a command may outlive its sound: the lookup then
// gives null and the callers treat the work as done.
SoundInstance* cl_SoundSystem::Target(const SoundCommand& c) const {
  if (c.target == kSystemTarget) return const_cast<SoundInstance*>(&m_system);
  auto it = m_sounds.find(c.target);
  return it == m_sounds.end() ? nullptr : it->second;
}

// ---- commands ----

bool cl_SoundSystem::Queue(std::unique_ptr<SoundCommand> c) {
  if (!c) return true;
  SoundInstance* target = Target(*c);
  // Commands are matched by voice. A target without one, such as a stream still opening or a sound
  // already gone, skips the merging and is simply appended.
  const int32_t voice = target ? target->voice : -1;
  if (voice >= 0) {
    for (auto it = m_commands.begin(); it != m_commands.end();) {
      SoundInstance* q = *it ? Target(**it) : nullptr;
      if (q && q->voice == voice) {
        if ((*it)->action == SoundCommand::STOP)
          return false;  // a stop on the voice blocks what comes after it
        // A new command replaces an older one of the same kind, and a stop replaces both kinds.
        // With a volume fade and a pan fade queued, a second volume fade removes only the first of
        // them, while a stop removes the two.
        if (c->action == SoundCommand::STOP || (*it)->kind == c->kind) {
          it = m_commands.erase(it);
          continue;
        }
      }
      ++it;
    }
  }
  m_commands.push_back(std::move(c));
  return true;
}

// Builds a volume fade down to 0 that ends in a stop. The rate is in levels per unit of time:
// volume 200 over 2 gives -100. A time of 0 gives rate 0, which Step takes as finished at once,
// and it also avoids the division by zero.
std::unique_ptr<SoundCommand> cl_SoundSystem::MakeStop(SoundInstance& s, float time) {
  auto c = std::make_unique<SoundCommand>();
  c->target = s.id;
  c->action = SoundCommand::STOP;
  c->kind = SoundCommand::VOLUME;
  c->targetValue = 0;
  Guard guard(Lock());
  c->rate = time == 0.0f ? 0.0f : -(static_cast<float>(snd::GetVolume(s.voice)) / time);
  return c;
}

std::unique_ptr<SoundCommand> cl_SoundSystem::MakeFade(SoundInstance& s, int32_t target, float time,
                                                       int32_t kind) {
  auto c = std::make_unique<SoundCommand>();
  c->target = s.id;
  c->action = SoundCommand::NOTHING;
  c->kind = kind;
  c->targetValue = target;
  // The rate comes from the level at this moment: from 255 to 55 over 4 gives -50. Without a
  // positive time no rate is worked out.
  if (time > 0.0f) {
    Guard guard(Lock());
    const int32_t now = kind == SoundCommand::PAN ? snd::GetPan(s.voice) : snd::GetVolume(s.voice);
    c->rate = static_cast<float>(target - now) / time;
  }
  return c;
}

bool cl_SoundSystem::Pause(SoundInstance& s, const SoundChannel& channel, bool pause, float time) {
  if (pause) {
    auto c = MakeStop(s, time);
    // Reuses the stop's fade to 0, but the voice is held at the end instead of being removed.
    c->action = SoundCommand::PAUSE;
    Queue(std::move(c));
    return true;
  }
  // The fade before the pause has taken the voice down to 0, so the level to return to is worked
  // out again from the settings.
  const int32_t target = CombinedVolume(m_audible ? m_master : 0.0f, channel.settings.volume, s.volume);
  auto c = MakeFade(s, target, time, SoundCommand::VOLUME);
  // If EndAction succeeds it resets the action and the queue receives a plain fade. If it fails,
  // RESUME stays set and is tried again when the fade ends.
  c->action = SoundCommand::RESUME;
  // The voice comes back at once and fades in from where it stands.
  EndAction(*c);
  Queue(std::move(c));
  return true;
}

// Moves one fade on by dt and returns true when it has reached its end; the action that follows is
// left to EndAction. It calls snd without taking Lock() itself, so the caller must hold it.
bool cl_SoundSystem::Step(SoundCommand& c, float dt) {
  if (c.kind == SoundCommand::NONE) return true;
  SoundInstance* target = Target(c);
  // A value of -1 marks a fade that has not begun. The clamp below keeps later values at 0 or
  // more, so the start level is read from the voice once.
  if (c.current == -1.0f) {
    if (!target) return true;  // the sound is gone: nothing left to fade
    // No voice yet: a stream still opening is read again at the next update.
    if (target->voice < 0 && target->stream) return false;
    // No voice any more (ended, or taken by another sound): nothing to fade, the end
    // action follows at once.
    if (!snd::VoiceExists(target->voice)) return true;
    c.current = static_cast<float>(c.kind == SoundCommand::PAN ? snd::GetPan(target->voice)
                                                               : snd::GetVolume(target->voice));
  }
  // From 200 at rate -100, a dt of 0.5 gives 150. The end test looks at the sign of the rate, so
  // it also works when a long frame jumps past the target.
  c.current = std::clamp(c.current + c.rate * dt, 0.0f, 255.0f);
  const bool finished = c.rate == 0.0f || (c.rate > 0.0f && c.current >= static_cast<float>(c.targetValue)) ||
                        (c.rate < 0.0f && c.current <= static_cast<float>(c.targetValue));
  // On the last step the exact target is set, not the value the step happened to reach.
  const int32_t value = finished ? c.targetValue : static_cast<int32_t>(c.current);
  if (target && target->voice >= 0) {
    if (c.kind == SoundCommand::PAN)
      snd::SetPan(target->voice, value);
    else
      snd::SetVolume(target->voice, value);
  }
  return finished;
}

// Carries out what a command does after its fade. False means it could not be done yet and the
// command should stay queued. A completed pause, resume, stop or shutdown sets the action to
// NOTHING, so it is not carried out twice.
bool cl_SoundSystem::EndAction(SoundCommand& c) {
  SoundInstance* target = Target(c);
  switch (c.action) {
    case SoundCommand::PAUSE:
    case SoundCommand::RESUME: {
      if (!target) return true;
      Guard guard(Lock());
      if (!snd::SetPaused(target->voice, c.action == SoundCommand::PAUSE)) return false;
      c.action = SoundCommand::NOTHING;
      return true;
    }
    case SoundCommand::STOP: {
      if (!target) return true;
      {
        Guard guard(Lock());
        if (target->stream) {
          if (snd::StreamStop(target->stream)) {
            snd::StreamClose(target->stream);
            // Cleared so that RemoveSoundByName does not close the stream a second time; if the
            // stream refused to stop, the pointer stays and it is closed there.
            target->stream = nullptr;
          }
        } else if (target->voice >= 0) {
          snd::SetPaused(target->voice, true);
          snd::FxDisable(target->voice);
          snd::StopSound(target->voice);
        }
      }
      c.action = SoundCommand::NOTHING;
      // Copied because RemoveSoundByName deletes the sound, and a reference to its name would then
      // point into freed memory.
      const std::string name = target->name;
      RemoveSoundByName(name);
      return true;
    }
    case SoundCommand::REMOVE_CHANNEL:
      DeleteChannel(c.name);
      return true;
    case SoundCommand::SHUTDOWN: {
      {
        Guard guard(Lock());
        for (const PendingStream& p : m_pending) {
          auto it = m_sounds.find(p.sound);
          if (it != m_sounds.end() && it->second->stream) {
            snd::StreamStop(it->second->stream);
            snd::StreamClose(it->second->stream);
            it->second->stream = nullptr;
          }
        }
      }
      m_pending.clear();
      // Every channel goes now, inside this action: removal commands queued behind
      // it would never run.
      while (!m_channels.empty()) {
        const std::string name = m_channels.begin()->first;
        // Ids are gathered first because each stop changes the channel's list and may take other
        // sounds of the same name with it; each id is then looked up again before use.
        std::vector<uint32_t> ids;
        for (SoundInstance* s : m_channels.begin()->second->sounds) ids.push_back(s->id);
        for (uint32_t id : ids) {
          auto found = m_sounds.find(id);
          if (found == m_sounds.end()) continue;
          auto stop = MakeStop(*found->second, 0.0f);
          EndAction(*stop);
        }
        DeleteChannel(name);
      }
      if (!m_channels.empty()) return false;
      // Joined without Lock() held and before the output closes, so the thread cannot call
      // snd::Update on a closed output.
      StopThread();
      {
        Guard guard(Lock());
        for (snd::Sample* sample : m_keptSamples) snd::SampleFree(sample);
        m_keptSamples.clear();
        snd::Close();
      }
      m_initialised = false;
      c.action = SoundCommand::NOTHING;
      return true;
    }
    default:
      return true;
  }
}

// Removes the first sound of this name in each channel, together with its pending stream entry,
// its voice and its record.
void cl_SoundSystem::RemoveSoundByName(const std::string& name) {
  for (auto& q : m_commands) {
    SoundInstance* s = q ? Target(*q) : nullptr;
    if (s && s != &m_system && s->name == name) {
      // The commands are blanked, not erased, because this can run from Update's walk while it
      // holds an iterator and a reference into the list. A blanked command counts as finished and
      // the walk drops it.
      q->target = 0;
      q->action = SoundCommand::NOTHING;
      q->kind = SoundCommand::NONE;
    }
  }
  for (auto& [key, channel] : m_channels) {
    auto it = std::find_if(channel->sounds.begin(), channel->sounds.end(),
                           [&](const SoundInstance* s) { return s->name == name; });
    if (it == channel->sounds.end()) continue;
    SoundInstance* s = *it;
    channel->sounds.erase(it);
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const PendingStream& p) { return p.sound == s->id; }),
                    m_pending.end());
    {
      Guard guard(Lock());
      if (s->stream)
        snd::StreamClose(s->stream);
      else if (s->voice >= 0)
        snd::StopSound(s->voice);
      if (s->sample) {
        // With freeSamples set the sample goes with its sound; otherwise it is kept until shutdown
        // or destruction.
        if (channel->settings.freeSamples)
          snd::SampleFree(s->sample);
        else
          m_keptSamples.push_back(s->sample);
      }
    }
    m_sounds.erase(s->id);
    delete s;
  }
}

void cl_SoundSystem::DeleteChannel(const std::string& name) {
  auto it = m_channels.find(name);
  if (it == m_channels.end()) return;
  // The names are copied first, since each removal changes the list being read.
  std::vector<std::string> names;
  for (SoundInstance* s : it->second->sounds) names.push_back(s->name);
  for (const std::string& n : names) RemoveSoundByName(n);
  // Names shared with another channel's sounds may have left some here.
  for (SoundInstance* s : it->second->sounds) {
    Guard guard(Lock());
    if (s->stream)
      snd::StreamClose(s->stream);
    else if (s->voice >= 0)
      snd::StopSound(s->voice);
    if (s->sample) snd::SampleFree(s->sample);
    m_sounds.erase(s->id);
    delete s;
  }
  m_channels.erase(it);
}

// ---- playing ----

float cl_SoundSystem::PlaySound(int32_t type, const char* file, const char* name, const char* channelName,
                                const SoundParams& params) {
  if (!file || !channelName) return -1.0f;
  // These checks come before the old sound of the same name is stopped. Failures further down,
  // such as a file that will not load, happen when the old sound is already gone.
  auto channelIt = m_channels.find(channelName);
  if (channelIt == m_channels.end()) return -1.0f;
  SoundChannel& channel = *channelIt->second;
  const std::string soundName = name ? name : "";
  if (SoundInstance* old = Find(soundName.c_str())) {
    // The same name starts over: the old sound goes at once, not through the queue.
    auto stop = MakeStop(*old, 0.0f);
    EndAction(*stop);
  }
  const float master = m_audible ? m_master : 0.0f;
  const int32_t volume = CombinedVolume(master, channel.settings.volume, params.volume);
  const int32_t pan = PanValue(params.pan);

  auto sound = std::make_unique<SoundInstance>();
  sound->name = soundName;
  sound->file = file;
  sound->volume = params.volume;
  sound->pan = params.pan;
  sound->loop = params.loop;
  sound->noEffects = params.noEffects;
  float result = -1.0f;

  if (type == 2) {
    // A stream's name comes from content: it stays inside the game's folder.
    std::string path;
    if (!sys::ResolveInside("", file, path)) {
      base::Trace("sound: stream \"%s\" lies outside the game's folder", file);
      return -1.0f;
    }
    Guard guard(Lock());
    // Opened without blocking, so this call returns before the stream can play. It has no voice
    // until PollPendingStreams finds it ready, and 0 is returned in place of a length.
    uint32_t mode = snd::kNonBlocking | snd::k2D;
    if (params.loop) mode |= snd::kLoopNormal;
    sound->stream = snd::StreamOpen(path.c_str(), mode);
    if (!sound->stream) return -1.0f;
    sound->length = static_cast<float>(snd::StreamGetLengthMs(sound->stream));
    sound->opening = 1;
    result = 0.0f;
  } else if (type == 0 || type == 3) {
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    // The prefix selects the archive, ignoring case. If neither branch applies because the sound
    // archive is not open, bytes stays null and the call fails.
    if (StartsWithNoCase(file, "[LOCA]") || StartsWithNoCase(file, "[SPEECH]"))
      bytes = base::LocaArchives::Get().LoadFile(file, &size);
    else if (m_archive.IsOpen())
      bytes = m_archive.LoadFile(file, &size);
    if (!bytes) return -1.0f;
    const bool effects = !m_effects.empty() && !params.noEffects;
    // Type 3 asks for a mono 3D voice. A 2D sample asks for a hardware voice only when effects are
    // to be applied to it.
    uint32_t mode = type == 3 ? (snd::kHw3D | snd::kForceMono) : (effects ? snd::kHw2D : snd::k2D);
    mode |= snd::kLoadMemory;
    if (params.loop) mode |= snd::kLoopNormal;
    if (effects) mode |= snd::kEnableFx;
    Guard guard(Lock());
    snd::Sample* sample = snd::SampleLoad(bytes, size, mode);
    // Freed on success and failure alike, right after the load and before the result is tested.
    base::FileArchive::FreeBuffer(bytes);
    if (!sample) {
      base::Trace("\nError at Sample_Load %s. FMOD Error: %s", file, snd::ErrorString(snd::GetError()));
      return -1.0f;
    }
    // Started paused so that effects, pan, volume and priority are in place before anything is
    // heard; the voice is released further down.
    const int32_t voice = snd::PlaySound(sample, true, channel.settings.priority);
    if (voice < 0) {
      // The record does not hold the sample yet, so it has to be freed by hand; the record itself
      // is dropped by its unique_ptr.
      snd::SampleFree(sample);
      return -1.0f;
    }
    sound->sample = sample;
    sound->voice = voice;
    if (!params.noEffects)
      for (const FxSetting& fx : m_effects) snd::FxEnable(voice, fx.type, fx.params);
    // Level and place first, so no block is mixed at the start-up gain.
    snd::SetPan(voice, pan);
    snd::SetVolume(voice, volume);
    snd::SetPriority(voice, channel.settings.priority);
    snd::SetPaused(voice, false);
    const int32_t rate = snd::SampleGetFrequency(sample);
    // Length in samples divided by samples per second: 88200 at 44100 gives 2 seconds. A rate of 0
    // gives length 0 instead of a division by zero.
    sound->length =
        rate > 0 ? static_cast<float>(snd::SampleGetLength(sample)) / static_cast<float>(rate) : 0.0f;
    result = sound->length;
  } else {
    return -1.0f;
  }
  sound->id = m_nextId++;
  // On wrapping round the counter passes over the system's id and 0, which marks blanked commands,
  // and goes on from 1.
  if (m_nextId == kSystemTarget || m_nextId == 0) m_nextId = 1;
  // From here the record is a raw pointer held by both m_sounds and the channel. Whoever deletes
  // it must take it out of both, as RemoveSoundByName does.
  SoundInstance* raw = sound.release();
  m_sounds[raw->id] = raw;
  channel.sounds.push_back(raw);
  if (raw->stream)
    m_pending.push_back(
        {raw->id, static_cast<float>(volume), static_cast<float>(pan), channel.settings.priority});
  return result;
}

bool cl_SoundSystem::PauseSound(const char* name, bool pause, float time) {
  SoundChannel* channel = nullptr;
  SoundInstance* s = Find(name, &channel);
  // A sound with neither a voice nor a stream cannot take commands, so it is reported like an
  // unknown name. The calls below use the same test.
  if (!s || (s->voice < 0 && !s->stream)) return false;
  return Pause(*s, *channel, pause, time);
}

bool cl_SoundSystem::StopSound(const char* name, float time) {
  SoundInstance* s = Find(name);
  if (!s || (s->voice < 0 && !s->stream)) return false;
  Queue(MakeStop(*s, time));
  return true;
}

bool cl_SoundSystem::FadeSoundVolume(const char* name, float volume, float time) {
  SoundChannel* channel = nullptr;
  SoundInstance* s = Find(name, &channel);
  if (!s || (s->voice < 0 && !s->stream)) return false;
  const int32_t target = CombinedVolume(m_audible ? m_master : 0.0f, channel->settings.volume, volume);
  Queue(MakeFade(*s, target, time, SoundCommand::VOLUME));
  // Stored at once although the fade is still to run, so later channel and master fades start from
  // the new volume.
  s->volume = volume;
  return true;
}

bool cl_SoundSystem::SetSoundPan(const char* name, float pan, float time) {
  SoundInstance* s = Find(name);
  if (!s || (s->voice < 0 && !s->stream)) return false;
  Queue(MakeFade(*s, PanValue(pan), time, SoundCommand::PAN));
  s->pan = pan;
  return true;
}

bool cl_SoundSystem::IsPlaying(const char* name) {
  SoundInstance* s = Find(name);
  if (!s || (s->voice < 0 && !s->stream)) return false;
  for (const auto& c : m_commands)
    if (c && c->target == s->id && c->action == SoundCommand::STOP) return false;
  if (s->opening) return true;
  Guard guard(Lock());
  return snd::IsPlaying(s->voice);
}

// ---- channels ----

bool cl_SoundSystem::PauseChannel(const char* name, bool pause, float time) {
  auto it = name ? m_channels.find(name) : m_channels.end();
  if (it == m_channels.end()) return false;
  const std::vector<SoundInstance*> sounds = it->second->sounds;
  for (SoundInstance* s : sounds)
    if (s->voice >= 0 || s->stream) Pause(*s, *it->second, pause, time);
  return true;
}

bool cl_SoundSystem::StopChannel(const char* name, float time) {
  auto it = name ? m_channels.find(name) : m_channels.end();
  if (it == m_channels.end()) return false;
  const std::vector<SoundInstance*> sounds = it->second->sounds;
  for (SoundInstance* s : sounds)
    if (s->voice >= 0 || s->stream) Queue(MakeStop(*s, time));
  return true;
}

// Each sound keeps its own volume within the channel. Opening streams are included, and their
// fades wait in Step until a voice exists.
void cl_SoundSystem::FadeChannelSounds(SoundChannel& channel, float time) {
  const float master = m_audible ? m_master : 0.0f;
  for (SoundInstance* s : channel.sounds)
    if (s->voice >= 0 || s->stream)
      Queue(MakeFade(*s, CombinedVolume(master, channel.settings.volume, s->volume), time,
                     SoundCommand::VOLUME));
}

bool cl_SoundSystem::FadeChannelVolume(const char* name, float volume, float time) {
  auto it = name ? m_channels.find(name) : m_channels.end();
  if (it == m_channels.end()) return false;
  if (volume == it->second->settings.volume) return true;
  it->second->settings.volume = volume;
  FadeChannelSounds(*it->second, time);
  return true;
}

bool cl_SoundSystem::SetChannelVolume(const char* name, float volume) {
  auto it = name ? m_channels.find(name) : m_channels.end();
  if (it == m_channels.end()) return false;
  it->second->settings.volume = volume;
  const float master = m_audible ? m_master : 0.0f;
  // Writes the levels straight to the voices without using the queue; sounds that have no voice
  // yet are passed over.
  Guard guard(Lock());
  for (SoundInstance* s : it->second->sounds) {
    if (s->voice < 0) continue;
    const int32_t v = CombinedVolume(master, volume, s->volume);
    if (snd::GetVolume(s->voice) != v) snd::SetVolume(s->voice, v);
  }
  return true;
}

const ChannelSettings& cl_SoundSystem::GetChannel(const char* name) const {
  static const ChannelSettings kDefault{1.0f, 0.0f, 0, 0};
  auto it = name ? m_channels.find(name) : m_channels.end();
  return it == m_channels.end() ? kDefault : it->second->settings;
}

bool cl_SoundSystem::ChannelIsPlaying(const char* name) {
  auto it = name ? m_channels.find(name) : m_channels.end();
  if (it == m_channels.end()) return false;
  Guard guard(Lock());
  // Only sounds with a voice count, so unlike IsPlaying a stream that is still opening does not
  // make the channel busy.
  for (SoundInstance* s : it->second->sounds)
    if (s->voice >= 0 && snd::IsPlaying(s->voice)) return true;
  return false;
}

bool cl_SoundSystem::RemoveChannel(const char* name) {
  auto it = name ? m_channels.find(name) : m_channels.end();
  if (it == m_channels.end()) return false;
  const std::vector<SoundInstance*> sounds = it->second->sounds;
  std::vector<uint32_t> ids;
  for (SoundInstance* s : sounds) ids.push_back(s->id);
  for (uint32_t id : ids) {
    auto found = m_sounds.find(id);
    if (found == m_sounds.end()) continue;
    auto stop = MakeStop(*found->second, 0.0f);
    EndAction(*stop);
  }
  // The sounds are stopped right here, but the channel itself goes through the queue and is
  // deleted when Update reaches the command.
  auto c = std::make_unique<SoundCommand>();
  c->target = kSystemTarget;
  c->action = SoundCommand::REMOVE_CHANNEL;
  c->kind = SoundCommand::NONE;
  c->name = name;
  Queue(std::move(c));
  return true;
}

bool cl_SoundSystem::StopAll(float time) {
  for (auto& [name, channel] : m_channels) {
    const std::vector<SoundInstance*> sounds = channel->sounds;
    for (SoundInstance* s : sounds)
      if (s->voice >= 0 || s->stream) Queue(MakeStop(*s, time));
  }
  return true;
}

// ---- master, mute, effects, listener ----

void cl_SoundSystem::SetMasterVolume(float volume) { m_master = Clamp01(volume); }

void cl_SoundSystem::FadeMasterVolume(float volume, float time) {
  // The new master is stored at once and the fades then run towards levels computed from it, so a
  // sound started meanwhile begins at the new level.
  m_master = Clamp01(volume);
  for (auto& [name, channel] : m_channels) FadeChannelSounds(*channel, time);
}

void cl_SoundSystem::SetMuted(bool audible) {
  if (audible == m_audible) return;
  // While muted every level is computed with a master of 0, so sounds started or
  // faded meanwhile stay silent too; the master setting itself survives.
  m_audible = audible;
  // With time 0 the voices jump to their levels when the next update steps the commands.
  FadeMasterVolume(m_master, 0.0f);
}

// Keeps one entry per type, a second call replacing the parameters. The caller's array must hold
// at least as many values as fx.params, because that many bytes are copied. Effects are applied
// when a sample starts, so voices already playing do not change.
void cl_SoundSystem::AddFx(int32_t type, const float* params) {
  if (!params) return;
  for (FxSetting& fx : m_effects)
    if (fx.type == type) {
      std::memcpy(fx.params, params, sizeof(fx.params));
      return;
    }
  FxSetting fx;
  fx.type = type;
  std::memcpy(fx.params, params, sizeof(fx.params));
  m_effects.push_back(fx);
}

void cl_SoundSystem::RemoveFx(int32_t type) {
  m_effects.erase(std::remove_if(m_effects.begin(), m_effects.end(),
                                 [&](const FxSetting& fx) { return fx.type == type; }),
                  m_effects.end());
}

void cl_SoundSystem::RemoveAllFx() { m_effects.clear(); }

bool cl_SoundSystem::SetListener(const float position[3], const float forward[3], const float top[3]) {
  if (!m_initialised) return false;
  const float still[3] = {0.0f, 0.0f, 0.0f};
  Guard guard(Lock());
  return snd::SetListener(position, still, forward, top);
}

// ---- update ----

void cl_SoundSystem::Reap() {
  // Names are gathered under the lock and only stops are queued; the walk that follows in the same
  // Update removes the sounds. Opening streams are left out because they have no voice to ask
  // about.
  std::vector<std::string> ended;
  {
    Guard guard(Lock());
    for (auto& [key, channel] : m_channels)
      for (SoundInstance* s : channel->sounds)
        if (!s->opening && !snd::IsPlaying(s->voice)) ended.push_back(s->name);
  }
  for (const std::string& name : ended)
    if (SoundInstance* s = Find(name.c_str())) Queue(MakeStop(*s, 0.0f));
}

void cl_SoundSystem::PollPendingStreams() {
  for (size_t i = 0; i < m_pending.size();) {
    // Copied because the entry is erased below. The index moves on only when an entry stays, since
    // erasing brings the next one into its place.
    const PendingStream entry = m_pending[i];
    auto found = m_sounds.find(entry.sound);
    SoundInstance* s = found == m_sounds.end() ? nullptr : found->second;
    if (!s || !s->stream) {
      ++i;
      continue;
    }
    int32_t state = snd::kStreamFailed;
    int32_t voice = -1;
    {
      Guard guard(Lock());
      state = snd::StreamGetOpenState(s->stream);
      if (state == snd::kStreamOpening) {
        ++i;
        continue;
      }
      if (state == snd::kStreamReady) {
        voice = snd::StreamPlay(s->stream, entry.priority);
        if (voice >= 0) {
          s->voice = voice;
          s->opening = 0;
          s->length = static_cast<float>(snd::StreamGetLengthMs(s->stream));
          snd::SetVolume(voice, static_cast<int32_t>(entry.volume));
          snd::SetPriority(voice, entry.priority);
          snd::SetPan(voice, static_cast<int32_t>(entry.pan));
        }
      }
    }
    m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
    if (voice >= 0) continue;
    // The open (or the start) failed: the sound goes with everything aimed at it.
    m_commands.remove_if([&](const std::unique_ptr<SoundCommand>& c) { return c && c->target == s->id; });
    {
      Guard guard(Lock());
      snd::StreamClose(s->stream);
      s->stream = nullptr;
    }
    const std::string name = s->name;
    RemoveSoundByName(name);
  }
}

void cl_SoundSystem::Update(float dt) {
  if (!m_initialised) return;
  m_reapTimer += dt;
  // With a dt of 0.1 the sum passes 0.25 on the third call. Reaping comes before the walk so that
  // its stops are carried out in the same update.
  if (m_reapTimer > kReapInterval) {
    Reap();
    m_reapTimer = 0.0f;
  }
  // One hold of both locks for the whole walk: a frame steps every fade. The
  // shut-down action runs after it, without them, since it joins the update thread.
  SoundCommand* shutdown = nullptr;
  {
    Guard guard(Lock());
    snd::ScopedLock sndLock;
    for (auto it = m_commands.begin(); it != m_commands.end();) {
      if (!*it) {
        it = m_commands.erase(it);
        continue;
      }
      SoundCommand& c = **it;
      const bool finished = Step(c, dt);
      if (c.action == SoundCommand::SHUTDOWN) {
        // Shuts down once everything queued before it (a fade-out) has finished.
        if (it == m_commands.begin()) shutdown = &c;
        // Nothing behind a shutdown is stepped, while the commands ahead of it go on moving in
        // later updates until it is first in the list.
        break;
      }
      if (finished) {
        // An action that fails ends the walk for this frame; the command stays in place and is
        // tried again at the next update.
        if (!EndAction(c)) break;
        it = m_commands.erase(it);
        continue;
      }
      ++it;
    }
  }
  if (shutdown) {
    if (EndAction(*shutdown)) {
      m_commands.clear();
      m_pending.clear();
    }
    return;
  }
  PollPendingStreams();
  // By index: a module may add or remove modules while it runs.
  for (size_t i = 0; i < m_modules.size(); ++i) m_modules[i]->Update(dt);
}

void cl_SoundSystem::Shutdown(float fadeTime) {
  if (!m_initialised) return;
  // Queued ahead of the shutdown command, so the output closes only after the fade. With a time
  // above 0 this returns at once and later Update calls do the rest.
  FadeMasterVolume(0.0f, fadeTime);
  auto c = std::make_unique<SoundCommand>();
  c->target = kSystemTarget;
  c->action = SoundCommand::SHUTDOWN;
  c->kind = SoundCommand::NONE;
  c->rate = 1.0f;
  c->targetValue = 0;
  Queue(std::move(c));
  if (fadeTime <= 0.0f) {
    Update(0.0f);
    // For example, a pan fade still under way does not move with a dt of 0 and would hold the
    // shutdown back.
    if (m_initialised) {
      // Something ahead of it would not finish: shut down regardless.
      SoundCommand now;
      now.target = kSystemTarget;
      now.action = SoundCommand::SHUTDOWN;
      EndAction(now);
      m_commands.clear();
    }
  }
}

// The system takes ownership and updates modules in the order they were added. A module must be
// added only once, or it would be updated twice a frame and deleted twice.
void cl_SoundSystem::AddSoundModule(i_SoundModule* module) {
  if (module) m_modules.push_back(module);
}

// Takes the module out without deleting it, so the caller owns it again.
void cl_SoundSystem::RemoveSoundModule(i_SoundModule* module) {
  m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
}

}  // namespace sfx
