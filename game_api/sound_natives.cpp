// Sound natives: samples and streams by name on the named channels, pauses, stops,
// fades and pans of sounds and channels, the per-channel playlists (a stream list and
// a sound list per channel), global effects, the adaptive music and the user's
// volume options. Each is a thin call into `sfx::`; what a script may pass is settled
// here, so the sound system never sees a number that is not one.
#include <cmath>

#include "foundation/system.h"
#include "foundation/variant.h"
#include "game/action_mgr.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "game_api/speech.h"
#include "platform/sound.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

// These two values go to `sfx::` as the first argument. PlaySound gets one with each file, and the
// playlist templates below take one as Kind to pick the channel's list.
constexpr int32_t kSample = 0;
constexpr int32_t kStream = 2;

// A string argument a script must give: "default" when missing or not a string.
const char* Name(t_Interface& call, int32_t number) { return GetStringArg(call, number, "default", true); }

// A float argument: not a number counts as missing, so no NaN reaches a volume, pan
// or time of the sound system.
float Number(t_Interface& call, int32_t number, float defaultValue, bool required) {
  // GetFloatArg has already reported a missing or wrongly typed argument and returned the default,
  // so the author sees one message and not two. Only NaN is replaced here; the range is left
  // alone, so a volume of 3.0 is passed on as 3.0.
  const float value = GetFloatArg(call, number, defaultValue, required);
  if (!std::isnan(value)) return value;
  if (required) ReportScriptArgumentError(call, "wrong parameter %d - 'float' expected.", number);
  return defaultValue;
}

// Not a number counts as 0.
float Clamp01(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }
// Unlike Clamp01 this keeps the range, so a pan of -0.6 stays -0.6. It serves the floats that do
// not come through Number: the option values and the arguments of typed natives.
float NanToZero(float v) { return std::isnan(v) ? 0.0f : v; }
// Typed natives get a null pointer for a missing or non-string argument.
const char* Text(const char* text) { return text ? text : ""; }

// ---- volumes and speech ----

void ApplyMasterVolume(float v) {
  // The adaptive music has its own volume factor, so the master value is sent there as well as to
  // the sound system.
  sfx::SetMasterVolume(v);
  sfx::PSaiSetVolumeFactor2(v);
}

// The five volume options in the order they are applied: what each sets before its
// channels, the channels, and what it sets after them.
struct VolumeGroup {
  const char* option;
  // Null when the group has nothing to set before its channels.
  void (*first)(float);
  // Slots a row does not fill are null and get skipped. The ambient row uses all six, so a seventh
  // channel needs a larger array.
  const char* channels[6];
  // Receives the same value as the channels, after them.
  void (*last)(float);
};
// With the music option at 0.7, its row sets MUSIC, MUSIC2 and MUSIC_FX to 0.7 and then calls
// PSaiSetVolumeFactor3(0.7). The master row has no channels, so only its first function runs.
constexpr VolumeGroup kVolumeGroups[] = {
    {"Sfx/MasterVolume/Value", &ApplyMasterVolume, {}, nullptr},
    {"Sfx/SfxVolume/Value", nullptr, {"PLAYER", "GUI"}, nullptr},
    {"Sfx/MusicVolume/Value", nullptr, {"MUSIC", "MUSIC2", "MUSIC_FX"}, &sfx::PSaiSetVolumeFactor3},
    {"Sfx/AmbientVolume/Value",
     nullptr,
     {"AMBIENT", "AMBIENT2", "AMBIENT3", "AMBIENT4", "AMBIENT5", "AMBIENT6"},
     nullptr},
    {"Sfx/SpeechVolume/Value", nullptr, {"SPEECH"}, nullptr},
};

// Keeps no copy of the options: each call looks up all five again and sends their values on,
// changed or not.
void SFXUpdateVolumes() {
  for (const VolumeGroup& group : kVolumeGroups) {
    const base::Variant* option = base::cl_System::FindOption(group.option);
    // An option that is not found counts as full volume, 1.0, while one that holds NaN counts as
    // 0. Other values are passed on without clamping.
    const float value = option ? NanToZero(option->AsFloat()) : 1.0f;
    if (group.first) group.first(value);
    for (const char* channel : group.channels)
      if (channel) sfx::SetChannelVolume(channel, value);
    if (group.last) group.last(value);
  }
}

void SFXFadeMasterVolume(t_Interface& call, Var&) {
  // Arguments are read in separate statements so that errors are reported in argument order; C++
  // does not fix the order in which the arguments of one call are evaluated. The natives below
  // follow the same pattern. A missing time is reported and counts as 0 seconds.
  const float volume = Number(call, 1, 0.0f, true);
  const float time = Number(call, 2, 0.0f, true);
  sfx::FadeMasterVolume(volume, time);
}

// The speaker's line as the sound "SpeakOnly" on "SPEECH": no lip-sync, no action.
// When the player speaks, the others' speech sounds dip to half.
void SFXSpeakOnly(const char* speaker, const char* text) { PlaySpeechOnly(Text(speaker), Text(text)); }

void SFXSpeakOnlyStop() { StopSpeakOnlySound(); }

// ---- single sounds and channels ----

// Arguments 1-4 of both play natives: file, sound name, channel, volume.
struct PlayArgs {
  // The three strings are borrowed from the script's arguments, or are the literal "default". They
  // are not copied here, so use them within the native call and do not store them.
  const char* file;
  const char* name;
  const char* channel;
  sfx::SoundParams params;
};

PlayArgs ReadPlay(t_Interface& call) {
  // Braced initialisers are evaluated from left to right, so missing strings are reported in the
  // order 1, 2, 3. Each becomes "default" and the play call still goes ahead. The empty braces
  // leave the params at their initial values until the lines below set them.
  PlayArgs a{Name(call, 1), Name(call, 2), Name(call, 3), {}};
  // From here on the arguments are optional, and one that is missing or of the wrong kind is
  // replaced without a report: volume 1, pan 0, no loop.
  a.params.volume = Number(call, 4, 1.0f, false);
  a.params.pan = Number(call, 5, 0.0f, false);
  a.params.loop = GetBoolArg(call, 6, false, false) ? 1 : 0;
  return a;
}

void SFXPlaySound(t_Interface& call, Var& result) {
  PlayArgs a = ReadPlay(call);
  // Only this native has a seventh argument, so it is read here and not in the shared ReadPlay.
  a.params.noEffects = GetBoolArg(call, 7, false, false) ? 1 : 0;
  // The script receives the float that PlaySound returns; SFXPlayStream drops it.
  result.SetFloat(sfx::PlaySound(kSample, a.file, a.name, a.channel, a.params));
}

// Streams never go through the effects. Without a pan they play centred, as samples do.
void SFXPlayStream(t_Interface& call, Var&) {
  PlayArgs a = ReadPlay(call);
  // Set after ReadPlay, which leaves this field alone. A seventh argument from the script is not
  // read and changes nothing.
  a.params.noEffects = 1;
  sfx::PlaySound(kStream, a.file, a.name, a.channel, a.params);
}

void SFXIsPlaying(t_Interface& call, Var& result) { result.SetBool(sfx::IsPlaying(Name(call, 1))); }

void SFXPauseSound(t_Interface& call, Var&) {
  const char* name = Name(call, 1);
  // The flag must be a script boolean. If it is missing or of another kind, that is reported and
  // false is used, so the call goes out with pause off.
  const bool pause = GetBoolArg(call, 2, false, true);
  sfx::PauseSound(name, pause, Number(call, 3, 0.0f, false));
}

void SFXStopSound(t_Interface& call, Var&) {
  const char* name = Name(call, 1);
  // The time is optional: without it 0 seconds is passed and nothing is reported.
  sfx::StopSound(name, Number(call, 2, 0.0f, false));
}

void SFXFadeSoundVolume(t_Interface& call, Var&) {
  const char* name = Name(call, 1);
  // The target volume is required, but forgetting it does not cancel the call: the error is
  // reported and the fade goes to 0.
  const float volume = Number(call, 2, 0.0f, true);
  sfx::FadeSoundVolume(name, volume, Number(call, 3, 0.0f, false));
}

void SFXSetSoundPan(t_Interface& call, Var&) {
  const char* name = Name(call, 1);
  // A missing pan is reported and becomes 0, the centre. Negative values pass unchanged, as in the
  // table's example of -0.5.
  const float pan = Number(call, 2, 0.0f, true);
  sfx::SetSoundPan(name, pan, Number(call, 3, 0.0f, false));
}

void SFXPauseChannel(t_Interface& call, Var&) {
  const char* channel = Name(call, 1);
  // Follows the same rule as SFXPauseSound: without a real boolean the error is reported and false
  // is passed.
  const bool pause = GetBoolArg(call, 2, false, true);
  sfx::PauseChannel(channel, pause, Number(call, 3, 0.0f, false));
}

void SFXStopChannel(t_Interface& call, Var&) {
  // Leaving the channel out does not address all channels: the error is reported and the call goes
  // to the one named "default".
  const char* channel = Name(call, 1);
  sfx::StopChannel(channel, Number(call, 2, 0.0f, false));
}

void SFXFadeChannelVolume(t_Interface& call, Var&) {
  const char* channel = Name(call, 1);
  // As with single sounds, a missing volume is reported and the channel is faded to 0.
  const float volume = Number(call, 2, 0.0f, true);
  sfx::FadeChannelVolume(channel, volume, Number(call, 3, 0.0f, false));
}

void SFXChannelIsPlaying(t_Interface& call, Var& result) {
  result.SetBool(sfx::ChannelIsPlaying(Name(call, 1)));
}

// ---- playlists: each stream native has a twin for the channel's sound list ----

template <int32_t Kind>
void AddToPlaylist(const char* file, const char* channel, float volume, float pan) {
  // Typed natives receive plain values and not the call, so the checks of Name and Number do not
  // apply. Null strings become empty and NaN becomes 0 here, without a report.
  sfx::AddToPlaylist(Kind, Text(file), Text(channel), NanToZero(volume), NanToZero(pan));
}

// Kind is fixed by the table row that instantiates the template, so the script never passes it. A
// change to one of these templates affects both the stream native and its sound twin.
template <int32_t Kind>
void RemoveFromPlaylist(t_Interface& call, Var&) {
  const char* file = Name(call, 1);
  sfx::RemoveFromPlaylist(Kind, file, Name(call, 2));
}

template <int32_t Kind>
void SetPlaylistTimes(t_Interface& call, Var&) {
  const char* channel = Name(call, 1);
  const float shortest = Number(call, 2, 0.0f, true);
  const float longest = Number(call, 3, 0.0f, true);
  // The script gives the channel first, but this call takes it last. The stream example "MUSIC",
  // 2.0, 5.0 becomes SetPlaylistTimes(kStream, 2.0, 5.0, "MUSIC").
  sfx::SetPlaylistTimes(Kind, shortest, longest, channel);
}

template <int32_t Kind>
void ClearPlaylist(t_Interface& call, Var&) {
  const char* channel = Name(call, 1);
  // Here false is passed on when the flag is missing, after a report, so the list is cleared
  // without a request to stop. The time that follows is optional and defaults to 0.
  const bool stop = GetBoolArg(call, 2, false, true);
  sfx::ClearPlaylist(Kind, channel, stop, Number(call, 3, 0.0f, false));
}

template <int32_t Kind>
void SetPlaylistForerunTime(t_Interface& call, Var&) {
  const char* channel = Name(call, 1);
  // The time is required here, unlike the optional fade times: leaving it out is reported and sets
  // 0.
  sfx::SetPlaylistForerunTime(Kind, channel, Number(call, 2, 0.0f, true));
}

template <int32_t Kind>
void SetPlaylistLoop(t_Interface& call, Var&) {
  const char* channel = Name(call, 1);
  // A missing flag is reported and still changes the setting, to no looping.
  sfx::SetPlaylistLoop(Kind, channel, GetBoolArg(call, 2, false, true));
}

template <int32_t Kind>
void SetPlaylistRandom(t_Interface& call, Var&) {
  const char* channel = Name(call, 1);
  // A missing flag is reported and turns random order off.
  sfx::SetPlaylistRandom(Kind, channel, GetBoolArg(call, 2, false, true));
}

void SFXLogPlaylist(t_Interface& call, Var&) { sfx::LogPlaylist(kStream, Name(call, 1)); }

// ---- effects and adaptive music ----

void SFXAddFx(t_Interface& call, Var&) {
  const int32_t type = GetIntArg(call, 1, 0, true);
  float params[12];
  // Script arguments 2 to 13 fill params[0] to params[11]. Those not given become 0 without a
  // report, so the effect gets twelve defined numbers: the example 1, 0.5, 0.5 gives type 1 with
  // two values of 0.5 and ten zeros.
  for (int32_t i = 0; i < 12; ++i) params[i] = Number(call, 2 + i, 0.0f, false);
  // The array is local, so the pointer is valid only until this native returns.
  sfx::AddFx(type, params);
}

// A missing type is reported and the call still goes out, with type 0.
void SFXRemoveFx(t_Interface& call, Var&) { sfx::RemoveFx(GetIntArg(call, 1, 0, true)); }

void SFXRemoveAllFx() { sfx::RemoveAllFx(); }

void SFXPSaiSetTheme(t_Interface& call, Var&) {
  const int32_t theme = GetIntArg(call, 1, 0, true);
  const float intensity = Clamp01(Number(call, 2, 0.0f, true));
  // The default is the marker for "no change", and a NaN from the script also ends up as -1.0
  // through Number. The value must stay unclamped until the test below, since Clamp01 would turn
  // the marker into 0.
  const float volume = Number(call, 3, -1.0f, false);
  sfx::PSaiTriggerTheme(theme, intensity);
  // Exactly -1.0 (or nothing) leaves the music's volume as it is.
  if (volume != -1.0f) sfx::PSaiSetVolume(Clamp01(volume));
  // Runs last, so the theme and a new volume are both set before the update. Example: 1, 0.2, 0.8
  // triggers theme 1 at intensity 0.2, sets the volume to 0.8 and then updates. A volume of -0.5
  // is not the marker and is clamped to 0.
  sfx::PSaiUpdate();
}

void SFXPSaiSetIntensity(t_Interface& call, Var&) {
  // Clamped to 0 to 1, so 1.5 is sent as 1. A missing value is reported and sent as 0.
  sfx::PSaiSetIntensity(Clamp01(Number(call, 1, 0.0f, true)));
}

// Here -1.0 has no special meaning, unlike in SFXPSaiSetTheme: it is clamped to 0.
void SFXPSaiSetVolume(t_Interface& call, Var&) { sfx::PSaiSetVolume(Clamp01(Number(call, 1, 0.0f, true))); }

void SFXPSaiStop(bool immediately) { sfx::PSaiStop(immediately); }

void SFXPSaiReturnToBaseTheme(bool immediately) { sfx::PSaiReturnToBaseTheme(immediately); }

// Each row ties a function to its script name, its signature text and a sample argument list.
// ListRow is for functions that read their arguments from the call, TypedRow for those with plain
// C++ parameters. The texts are written by hand, so when a native's arguments change its signature
// and sample must be changed with it.
const NativeRow kRows[] = {
    TypedRow<&SFXUpdateVolumes>("SFXUpdateVolumes", "void SFXUpdateVolumes()", ""),
    ListRow<&SFXFadeMasterVolume>("SFXFadeMasterVolume",
                                  "void SFXFadeMasterVolume(float volume, float seconds...)", "0.8, 1.0"),
    TypedRow<&SFXSpeakOnly>("SFXSpeakOnly", "void SFXSpeakOnly(string, string)",
                            "\"keeper\", \"#keeper_greet\""),
    TypedRow<&SFXSpeakOnlyStop>("SFXSpeakOnlyStop", "void SFXSpeakOnlyStop()", ""),
    ListRow<&SFXPlaySound>("SFXPlaySound",
                           "float SFXPlaySound(string file, string name, string channel, [float volume], "
                           "[float pan], [bool loop], [bool noEffects]...)",
                           "\"sea_loop.wav\", \"test_sea\", \"AMBIENT\", 0.5, 0.0, false, false"),
    ListRow<&SFXPlayStream>("SFXPlayStream",
                            "void SFXPlayStream(string file, string name, string channel, [float volume], "
                            "[float pan], [bool loop]...)",
                            "\"ambient_wind.wav\", \"test_wind\", \"MUSIC\", 0.5, 0.0, false"),
    ListRow<&SFXIsPlaying>("SFXIsPlaying", "bool SFXIsPlaying(string name...)", "\"test_sea\""),
    ListRow<&SFXPauseSound>("SFXPauseSound",
                            "void SFXPauseSound(string name, bool pause, [float seconds]...)",
                            "\"test_sea\", true, 0.5"),
    ListRow<&SFXStopSound>("SFXStopSound", "void SFXStopSound(string name, [float seconds]...)",
                           "\"test_sea\", 0.5"),
    ListRow<&SFXFadeSoundVolume>("SFXFadeSoundVolume",
                                 "void SFXFadeSoundVolume(string name, float volume, [float seconds]...)",
                                 "\"test_sea\", 0.2, 0.5"),
    ListRow<&SFXSetSoundPan>("SFXSetSoundPan",
                             "void SFXSetSoundPan(string name, float pan, [float seconds]...)",
                             "\"test_sea\", -0.5, 0.5"),
    ListRow<&SFXPauseChannel>("SFXPauseChannel",
                              "void SFXPauseChannel(string channel, bool pause, [float seconds]...)",
                              "\"AMBIENT\", false, 0.5"),
    ListRow<&SFXStopChannel>("SFXStopChannel", "void SFXStopChannel(string channel, [float seconds]...)",
                             "\"AMBIENT2\", 0.5"),
    ListRow<&SFXFadeChannelVolume>(
        "SFXFadeChannelVolume", "void SFXFadeChannelVolume(string channel, float volume, [float seconds]...)",
        "\"AMBIENT\", 0.5, 0.5"),
    ListRow<&SFXChannelIsPlaying>("SFXChannelIsPlaying", "bool SFXChannelIsPlaying(string channel...)",
                                  "\"AMBIENT\""),
    TypedRow<&AddToPlaylist<kStream>>("SFXAddStreamToPlaylist",
                                      "void SFXAddStreamToPlaylist(string, string, float, float)",
                                      "\"ambient_wind.wav\", \"MUSIC\", 0.5, 0.0"),
    ListRow<&RemoveFromPlaylist<kStream>>("SFXRemoveStreamFromPlaylist",
                                          "void SFXRemoveStreamFromPlaylist(string file, string channel...)",
                                          "\"ambient_wind.wav\", \"MUSIC\""),
    ListRow<&SetPlaylistTimes<kStream>>(
        "SFXSetStreamPlaylistTimes",
        "void SFXSetStreamPlaylistTimes(string channel, float shortest, float longest...)",
        "\"MUSIC\", 2.0, 5.0"),
    ListRow<&ClearPlaylist<kStream>>(
        "SFXClearStreamPlaylist",
        "void SFXClearStreamPlaylist(string channel, bool stop, [float seconds]...)", "\"MUSIC\", true, 0.5"),
    ListRow<&SetPlaylistForerunTime<kStream>>(
        "SFXSetStreamPlaylistForerunTime",
        "void SFXSetStreamPlaylistForerunTime(string channel, float seconds...)", "\"MUSIC\", 1.0"),
    ListRow<&SetPlaylistLoop<kStream>>("SFXStreamPlaylistSetLoop",
                                       "void SFXStreamPlaylistSetLoop(string channel, bool loop...)",
                                       "\"MUSIC\", true"),
    ListRow<&SetPlaylistRandom<kStream>>("SFXStreamPlaylistSetRandom",
                                         "void SFXStreamPlaylistSetRandom(string channel, bool random...)",
                                         "\"MUSIC\", false"),
    TypedRow<&AddToPlaylist<kSample>>("SFXAddSoundToPlaylist",
                                      "void SFXAddSoundToPlaylist(string, string, float, float)",
                                      "\"gull1.wav\", \"AMBIENT2\", 0.5, -0.6"),
    ListRow<&RemoveFromPlaylist<kSample>>("SFXRemoveSoundFromPlaylist",
                                          "void SFXRemoveSoundFromPlaylist(string file, string channel...)",
                                          "\"gull1.wav\", \"AMBIENT2\""),
    ListRow<&SetPlaylistTimes<kSample>>(
        "SFXSetSoundPlaylistTimes",
        "void SFXSetSoundPlaylistTimes(string channel, float shortest, float longest...)",
        "\"AMBIENT2\", 3.0, 9.0"),
    ListRow<&ClearPlaylist<kSample>>(
        "SFXClearSoundPlaylist", "void SFXClearSoundPlaylist(string channel, bool stop, [float seconds]...)",
        "\"AMBIENT2\", true, 0.5"),
    ListRow<&SetPlaylistForerunTime<kSample>>(
        "SFXSetSoundPlaylistForerunTime",
        "void SFXSetSoundPlaylistForerunTime(string channel, float seconds...)", "\"AMBIENT2\", 2.0"),
    ListRow<&SetPlaylistLoop<kSample>>("SFXSoundPlaylistSetLoop",
                                       "void SFXSoundPlaylistSetLoop(string channel, bool loop...)",
                                       "\"AMBIENT2\", true"),
    ListRow<&SetPlaylistRandom<kSample>>("SFXSoundPlaylistSetRandom",
                                         "void SFXSoundPlaylistSetRandom(string channel, bool random...)",
                                         "\"AMBIENT2\", true"),
    ListRow<&SFXLogPlaylist>("SFXLogPlaylist", "void SFXLogPlaylist(string channel...)", "\"AMBIENT2\""),
    ListRow<&SFXAddFx>("SFXAddFx", "void SFXAddFx(int type, [float p1], ... [float p12]...)", "1, 0.5, 0.5"),
    ListRow<&SFXRemoveFx>("SFXRemoveFx", "void SFXRemoveFx(int type...)", "1"),
    TypedRow<&SFXRemoveAllFx>("SFXRemoveAllFx", "void SFXRemoveAllFx()", ""),
    ListRow<&SFXPSaiSetTheme>("SFXPSaiSetTheme",
                              "void SFXPSaiSetTheme(int theme, float intensity, [float volume]...)",
                              "1, 0.2, 0.8"),
    ListRow<&SFXPSaiSetIntensity>("SFXPSaiSetIntensity", "void SFXPSaiSetIntensity(float intensity...)",
                                  "0.5"),
    ListRow<&SFXPSaiSetVolume>("SFXPSaiSetVolume", "void SFXPSaiSetVolume(float volume...)", "0.8"),
    TypedRow<&SFXPSaiStop>("SFXPSaiStop", "void SFXPSaiStop(bool)", "false"),
    TypedRow<&SFXPSaiReturnToBaseTheme>("SFXPSaiReturnToBaseTheme", "void SFXPSaiReturnToBaseTheme(bool)",
                                        "false"),
};

}  // namespace

// The span points at the static table, so it stays valid after the call and the caller owns
// nothing.
std::span<const NativeRow> SoundNativeTable() { return kRows; }

// Binds the same rows that SoundNativeTable returns, so a native added to kRows appears in both.
void RegisterSoundScriptFunctions(CSS::Context& context) { BindNativeRows(context, kRows); }

}  // namespace gameapi
