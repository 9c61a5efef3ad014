#pragma once
// Speech: a line plays from the speech archive on the channel "SPEECH" as the sound
// "speech_<speaker>", the other speakers are lowered while the player talks, the
// speaker's face follows the line's ".lipsync", and a game action keeps the calling
// script parked for the line's length.

#include <cstdint>

namespace CSS {
class Thread;
}

namespace gameapi {

// Seconds a line lasts when no speech file plays: 1.5 plus this per character.
constexpr float kSecondsPerCharacter = 0.2f;
constexpr float kSilentBaseSeconds = 1.5f;
// What a line lasts beyond its sound, so the listener takes it in before the next.
constexpr float kAfterSpeechSeconds = 0.5f;

// Plays "[SPEECH]/<speaker>/<key>.ogg" as the sound "SpeakOnly" on "SPEECH" at full
// volume, without action, face or bubble; the player's line first lowers the others.
// The sound's length, -1 when it did not play.
float PlaySpeechOnly(const char* speaker, const char* text);

// Puts a "speak" action for the line on the session's action list (parking `thread`
// unless `noWait`) and plays it. `kind` is "says", "thinks" or "saysbackground";
// `duration` -1 means automatic. The seconds the action lasts (0 without a session).
float PlaySpeech(CSS::Thread* thread, const char* speaker, const char* text, float duration, const char* kind,
                 bool noWait);

// The seconds a line lasts without a sound: the requested duration, or for -1 the
// base plus a share per character (of the displayed text, else of the reference).
float SilentSpeechSeconds(const char* text, float requested);

}  // namespace gameapi
