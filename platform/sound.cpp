/*
 * Passes sound, music and playlist calls on to three singletons and keeps no state of its own. S,
 * M and P fetch the object anew on each call, so one that is created or destroyed between two
 * calls is noticed at the next. Most functions forward their arguments as they are; the rest flip
 * axes, scale a volume, pick a default or look up a playlist before acting on it. Startup comes
 * first. After it the caller has to drive Update and PSaiUpdate separately, since neither calls
 * the other.
 */
#include "platform/sound.h"

#include "platform/playlist.h"
#include "platform/psai_interface.h"

namespace sfx {

namespace {
cl_SoundSystem* S() { return cl_SoundSystem::GetInstance(); }
cl_PSaiInterface* M() { return cl_PSaiInterface::GetInstance(); }
cl_PlaylistCtrl* P() { return cl_PlaylistCtrl::GetInstance(); }
}  // namespace

cl_SoundSystem* GetSoundSystem() { return S(); }

bool Startup(base::Variant& settings) {
  bool development = false;
  const bool present = settings.GetAttributeBool("PsaiDevelopmentMode", development);
  // The second argument is 0 only when the setting is present and true; a missing setting or a
  // false one gives 1. The result of the music start is not looked at, so sound starts whatever
  // happens here.
  if (cl_PSaiInterface* m = M()) m->Init("msx\\psai\\soundtrack.pcb", present && development ? 0 : 1);
  return S() && S()->InitDefault();
}

void Shutdown(float fadeTime) {
  // Ends sound only; music has its own PSaiStop. With a fade time above 0 the output closes during
  // later Update calls, so those must go on until the fade is over.
  if (S()) S()->Shutdown(fadeTime);
}

void Update(float dt) {
  if (S()) S()->Update(dt);
}

void FadeMasterVolume(float volume, float time) {
  if (S()) S()->FadeMasterVolume(volume, time);
}

void SetMasterVolume(float volume) {
  // Only stores the level for sounds started or faded later. Voices already sounding keep theirs;
  // FadeMasterVolume is the call that moves them.
  if (S()) S()->SetMasterVolume(volume);
}

void SetMuted(bool audible) {
  if (S()) S()->SetMuted(audible);
}

float PlaySound(int32_t type, const char* file, const char* name, const char* channel,
                const SoundParams& params) {
  return S() ? S()->PlaySound(type, file, name, channel, params) : -1.0f;
}

bool PauseSound(const char* name, bool pause, float time) {
  return S() && S()->PauseSound(name, pause, time);
}
bool StopSound(const char* name, float time) { return S() && S()->StopSound(name, time); }
bool FadeSoundVolume(const char* name, float volume, float time) {
  return S() && S()->FadeSoundVolume(name, volume, time);
}
bool SetSoundPan(const char* name, float pan, float time) { return S() && S()->SetSoundPan(name, pan, time); }
bool IsPlaying(const char* name) { return S() && S()->IsPlaying(name); }
bool CreateChannel(const char* name, const ChannelSettings& settings) {
  return S() && S()->CreateChannel(name, settings);
}
bool PauseChannel(const char* channel, bool pause, float time) {
  return S() && S()->PauseChannel(channel, pause, time);
}
bool StopChannel(const char* channel, float time) { return S() && S()->StopChannel(channel, time); }
bool StopAllNamed(float time) { return S() && S()->StopAll(time); }
bool FadeChannelVolume(const char* channel, float volume, float time) {
  return S() && S()->FadeChannelVolume(channel, volume, time);
}
bool SetChannelVolume(const char* channel, float volume) {
  return S() && S()->SetChannelVolume(channel, volume);
}

const ChannelSettings& GetChannel(const char* channel) {
  // Static because a reference is returned and must outlive the call. In the normal case the
  // reference is to the channel's own record, so it follows later volume changes and must not be
  // kept once the channel is removed.
  static const ChannelSettings kDefault{1.0f, 0.0f, 0, 0};
  return S() ? S()->GetChannel(channel) : kDefault;
}

bool ChannelIsPlaying(const char* channel) { return S() && S()->ChannelIsPlaying(channel); }

void AddFx(int32_t type, const float* params) {
  if (S()) S()->AddFx(type, params);
}

void RemoveFx(int32_t type) {
  if (S()) S()->RemoveFx(type);
}

void RemoveAllFx() {
  if (S()) S()->RemoveAllFx();
}

bool SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy, float uz) {
  if (!S()) return false;
  // All three vectors are flipped together, (1, 2, 3) becoming (1, 2, -3); flipping only some
  // would leave the listener facing the wrong way for its position.
  const float position[3] = {px, py, -pz};
  const float forward[3] = {fx, fy, -fz};
  const float up[3] = {ux, uy, -uz};
  return S()->SetListener(position, forward, up);
}

// ---- music ----

void PSaiUpdate() {
  if (M()) M()->Update();
}

bool PSaiTriggerTheme(int32_t themeId, float intensity) {
  return M() && M()->TriggerTheme(themeId, intensity);
}

void PSaiSetIntensity(float intensity) {
  if (M()) M()->RetriggerCurrentTheme(intensity);
}

void PSaiSetVolume(float volume) {
  if (M()) M()->SetVolume(volume);
}

void PSaiSetVolumeFactor2(float volume) {
  if (M()) M()->SetVolumeFactor2(volume);
}

void PSaiSetVolumeFactor3(float volume) {
  // Full volume 1.0 arrives as 0.7 and 0.5 as 0.35; the other two volume calls pass their value
  // unscaled.
  if (M()) M()->SetVolumeFactor3(volume * 0.7f);
}

void PSaiStop(bool immediately) {
  if (M()) M()->Stop(immediately);
}

void PSaiReturnToBaseTheme(bool immediately) {
  if (M()) M()->ReturnToBaseTheme(immediately);
}

// ---- playlists ----

bool AddToPlaylist(int32_t type, const char* file, const char* channel, float volume, float pan) {
  if (!file || !channel || !P()) return false;
  // With true as the last argument the result is used straight away, here and in SetPlaylistTimes.
  // Where false is passed the result may be null and is tested first.
  P()->GetPlaylist(channel, type, true)->AddEntry(file, volume, pan);
  return true;
}

void RemoveFromPlaylist(int32_t type, const char* file, const char* channel) {
  if (P())
    if (Playlist* p = P()->GetPlaylist(channel, type, false)) p->RemoveEntry(file);
}

bool SetPlaylistTimes(int32_t type, float minimum, float maximum, const char* channel) {
  if (!P()) return false;
  P()->GetPlaylist(channel, type, true)->SetTimes(minimum, maximum);
  return true;
}

void ClearPlaylist(int32_t type, const char* channel, bool stop, float time) {
  if (P()) P()->Clear(channel, type, stop, time);
}

void ClearAllPlaylists(bool stop, float time) {
  // Uses the same Clear as a single playlist, with a null channel and type 4 in place of one
  // channel and its type.
  if (P()) P()->Clear(nullptr, 4, stop, time);
}

Playlist* SetPlaylistForerunTime(int32_t type, const char* channel, float seconds) {
  // Changes an existing playlist only. The return value is the playlist that was changed, or null
  // when there is none, and the two setters below work the same way.
  Playlist* p = P() ? P()->GetPlaylist(channel, type, false) : nullptr;
  if (p) p->SetForerunTime(seconds);
  return p;
}

Playlist* SetPlaylistRandom(int32_t type, const char* channel, bool random) {
  Playlist* p = P() ? P()->GetPlaylist(channel, type, false) : nullptr;
  if (p) p->SetRandom(random);
  return p;
}

Playlist* SetPlaylistLoop(int32_t type, const char* channel, bool loop) {
  Playlist* p = P() ? P()->GetPlaylist(channel, type, false) : nullptr;
  if (p) p->SetLoop(loop);
  return p;
}

void LogPlaylist(int32_t type, const char* channel) {
  if (P()) P()->LogPlaylist(channel, type);
}

}  // namespace sfx
