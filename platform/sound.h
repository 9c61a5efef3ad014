#pragma once
// The only way the program reaches sound and music: free functions over the sound
// system, the music adapter and the playlist controller. Each is neutral (nothing
// happens, false, -1 or a default record) while its object does not exist.

#include <cstdint>

#include "foundation/variant.h"
#include "platform/sound_system.h"

namespace sfx {

class Playlist;

cl_SoundSystem* GetSoundSystem();

// Starts music ("msx\psai\soundtrack.pcb"; strict error handling when the setting
// "PsaiDevelopmentMode" is true) and then sound; the result of the sound start-up.
bool Startup(base::Variant& settings);
void Shutdown(float fadeTime);
void Update(float dt);
void FadeMasterVolume(float volume, float time);
void SetMasterVolume(float volume);
// false silences every channel (the setting survives), true restores it.
void SetMuted(bool audible);
// Type 0 a 2D sample, 2 a stream, 3 a 3D sample: the sample's length in seconds, 0 for
// a stream, -1 on failure.
float PlaySound(int32_t type, const char* file, const char* name, const char* channel,
                const SoundParams& params);
bool PauseSound(const char* name, bool pause, float time);
bool StopSound(const char* name, float time);
bool FadeSoundVolume(const char* name, float volume, float time);
bool SetSoundPan(const char* name, float pan, float time);
bool IsPlaying(const char* name);
bool CreateChannel(const char* name, const ChannelSettings& settings);
bool PauseChannel(const char* channel, bool pause, float time);
bool StopChannel(const char* channel, float time);
bool StopAllNamed(float time);
bool FadeChannelVolume(const char* channel, float volume, float time);
bool SetChannelVolume(const char* channel, float volume);
const ChannelSettings& GetChannel(const char* channel);
bool ChannelIsPlaying(const char* channel);
void AddFx(int32_t type, const float* params);
void RemoveFx(int32_t type);
void RemoveAllFx();
// Engine coordinates (left-handed): each z is negated for the output.
bool SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy, float uz);

// Music.
void PSaiUpdate();
bool PSaiTriggerTheme(int32_t themeId, float intensity);
void PSaiSetIntensity(float intensity);
void PSaiSetVolume(float volume);
void PSaiSetVolumeFactor2(float volume);
void PSaiSetVolumeFactor3(float volume);  // the music option; stored × 0.7
void PSaiStop(bool immediately);
void PSaiReturnToBaseTheme(bool immediately);

// Playlists.
bool AddToPlaylist(int32_t type, const char* file, const char* channel, float volume, float pan);
void RemoveFromPlaylist(int32_t type, const char* file, const char* channel);
bool SetPlaylistTimes(int32_t type, float minimum, float maximum, const char* channel);
void ClearPlaylist(int32_t type, const char* channel, bool stop, float time);
void ClearAllPlaylists(bool stop, float time);
Playlist* SetPlaylistForerunTime(int32_t type, const char* channel, float seconds);
Playlist* SetPlaylistRandom(int32_t type, const char* channel, bool random);
Playlist* SetPlaylistLoop(int32_t type, const char* channel, bool loop);
void LogPlaylist(int32_t type, const char* channel);

}  // namespace sfx
