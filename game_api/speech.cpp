/*
 * Speaks a character's line and, for PlaySpeech, keeps a game action alive for as long as the line
 * lasts. PlaySpeech first completes the speaker's previous "speak" action, then gets a new one
 * from the session, starts the sound and sets the action's timer from the sound's length, or from
 * the text when nothing plays. The character receives the action at the end, which is how the
 * speaker's next line finds it. PlaySpeechOnly goes through the file lookup and the sound alone.
 */
#include "game_api/speech.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/archive.h"
#include "foundation/string.h"
#include "foundation/system.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/character_face.h"
#include "game/script_api_shared.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/speech_settings.h"
#include "platform/sound.h"

namespace gameapi {

namespace {

// An empty player name matches nobody, so a line without a speaker never counts as the player's.
bool IsPlayer(const char* speaker) {
  const base::String player = GetPlayerCharacterName();
  return speaker && player.Length() > 0 && std::strcmp(player.CStr(), speaker) == 0;
}

// "[SPEECH]/keeper/greet.ogg" → "[SPEECH]/keeper/greet.lipsync"; the extension is
// looked for after the last folder only.
std::string LipSyncName(const base::String& speechFile) {
  std::string name(speechFile.CStr());
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  // In "a.b/greet" the dot at 1 lies before the slash at 3, so nothing is cut and the name becomes
  // "a.b/greet.lipsync".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return name + ".lipsync";
}

// The line's "delta" column as seconds; 0 when absent or no number.
float DeltaSeconds(const char* text) {
  const char* delta = base::TextTable::Get().GetColumnText(text, "delta");
  if (!delta) return 0.0f;
  char* end = nullptr;
  const float value = std::strtof(delta, &end);
  // Text after the number is ignored, so "0.3s" gives 0.3; strtof also accepts "inf" and "nan",
  // which become 0 here.
  return end != delta && std::isfinite(value) ? value : 0.0f;
}

void StartLipSync(cl_Character* speaker, const base::String& speechFile) {
  CharacterFace* face = speaker ? speaker->GetFace() : nullptr;
  if (!face) return;
  uint32_t size = 0;
  uint8_t* bytes = base::LocaArchives::Get().LoadFile(LipSyncName(speechFile).c_str(), &size);
  if (!bytes) return;
  face->StartLipSyncFromBuffer(reinterpret_cast<const char*>(bytes), int32_t(size));
  base::FileArchive::FreeBuffer(bytes);
}

}  // namespace

float SilentSpeechSeconds(const char* text, float requested) {
  if (requested != -1.0f) return requested;
  base::UnicodeString shown;
  base::cl_System::GetText(text, shown);
  // Ten displayed characters last 1.5 + 0.2 * 10 = 3.5 seconds.
  return kSilentBaseSeconds + kSecondsPerCharacter * float(shown.Length());
}

float PlaySpeechOnly(const char* speaker, const char* text) {
  if (!speaker || !text) return -1.0f;
  if (IsPlayer(speaker)) FadeCharacterSpeech(speaker, 0.5f);
  base::String file;
  base::cl_System::GetSpeechFileName(speaker, text, file);
  return sfx::PlaySound(0, file.CStr(), "SpeakOnly", "SPEECH", sfx::SoundParams{});
}

float PlaySpeech(CSS::Thread* thread, const char* speaker, const char* text, float duration, const char* kind,
                 bool noWait) {
  CustomBubblePosition& bubble = GetCustomBubblePosition();
  cl_Session* session = cl_Session::GetCurrent();
  // Leaving here keeps a pending bubble position for the next line, as it is used up only further
  // down.
  if (!session) return 0.0f;
  const char* who = speaker ? speaker : "";
  const char* line = text ? text : "";
  const std::string how = kind ? kind : "says";
  // A duration that is no number would never time out and hold the script for ever.
  if (!std::isfinite(duration) || (duration < 0.0f && duration != -1.0f)) duration = -1.0f;

  // A speaker who is not found still gets a sound and an action; the lip sync and the hand-over
  // from an earlier line are skipped.
  cl_Character* character = FindStageCharacter(who);
  // One line at a time per speaker: the line before ends here, so its later end can
  // neither stop this line's sound nor close this line's mouth.
  if (cl_GameAction* before = character ? character->GetCurrentAction() : nullptr; before && before->name == "speak")
    session->actionMgr.CompleteAction(before->number);

  cl_GameAction* action = session->actionMgr.WaitForCompletion(noWait ? nullptr : thread);
  action->name = "speak";
  action->args[0] = who;
  action->args[1] = line;
  action->args[3] = how.c_str();
  if (how == "saysbackground") action->background = true;
  if (bubble.on) {
    action->customBubbleOffset = true;
    action->bubbleOffsetX = bubble.x;
    action->bubbleOffsetY = bubble.y;
    // The position serves one line only; left on, it would move the next speaker's bubble as well.
    bubble.on = false;
  }

  base::String file;
  base::cl_System::GetSpeechFileName(who, line, file);
  float seconds = -1.0f;
  const std::string sound = SpeechSoundName(who);
  float volume = 1.0f;
  if (IsPlayer(who)) {
    FadeCharacterSpeech(who, 0.5f);
  } else if (PlayerVolumeTweak() && sfx::IsPlaying(SpeechSoundName(GetPlayerCharacterName().CStr()).c_str())) {
    volume = 0.5f;
  }
  sfx::SoundParams params;
  params.volume = volume;
  const float length = sfx::PlaySound(0, file.CStr(), sound.c_str(), "SPEECH", params);
  // A sound that plays decides the time, and the requested duration is then ignored.
  if (length >= 0.0f) {
    seconds = length + DeltaSeconds(line);
    // A negative delta can shorten the line: 2.0 seconds with -1.8 leaves 0.2, raised to 0.5, so
    // the timer gets 1.0.
    if (seconds < 0.5f) seconds = 0.5f;
    if (how != "thinks") StartLipSync(character, file);
    action->timer = seconds + kAfterSpeechSeconds;
  } else {
    base::String key;
    base::GetTextKey(line, key);
    base::Trace("SFX for \"%s\" not found", key.CStr());
    action->timer = SilentSpeechSeconds(line, duration);
  }
  // Taken before the minimum below, so a silent line asked to last 0 seconds reports 0 and not
  // 1e-6.
  const float lasts = action->timer;
  // A line of no time finishes at the next update instead of never.
  if (action->timer <= 0.0f) action->timer = 1e-6f;
  if (character) character->SetCurrentAction(action);
  return lasts;
}

}  // namespace gameapi
