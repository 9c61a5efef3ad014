// Animation, speech and expression natives: one-shot clips with and without waiting,
// default and talk animations, clip speeds, spoken and thought lines, emotes and
// where a character looks.
#include <cmath>
#include <string_view>

#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/action_mgr.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/character_face.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/script_api_shared.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "game_api/speech.h"
#include "graphics/skeleton.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

// The raw argument `index` (from 0) as the clip natives read it: no kind check, no
// report; a string's absence reads as "".
const char* RawString(const t_Interface& call, int32_t index) {
  // Counts from 0, while GetStringArg and its kin in this file count from 1. A missing argument
  // and one that has no text both give "", so callers can test `*name` without a null check.
  const Var* arg = call.GetArg(index);
  const char* text = arg ? arg->Target().GetCString() : nullptr;
  return text ? text : "";
}

// Same counting as RawString. A missing argument reads as 0, which PlayAnimation later refuses
// when it stands for the speed.
float RawFloat(const t_Interface& call, int32_t index) {
  const Var* arg = call.GetArg(index);
  return arg ? arg->Target().GetFloat() : 0.0f;
}

// A non-finite fade would leave the layer's weight a NaN for good.
float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// "PlayAnimationNoWait" and "PlayAnimation": the clip's play time (duration over
// speed), 0.0 when nothing plays. A waiting call parks its script only when the clip
// really started; a refused play completes its action at once.
float PlayAnimation(t_Interface& call, bool wait) {
  // Five arguments must be there; further ones are never read. This return comes before any action
  // is made, so a waiting call goes straight on as well.
  if (call.argc < 5) {
    ScriptErrorOutput("too few parameters for PlayAnimation");
    return 0.0f;
  }
  const char* label = RawString(call, 0);
  const char* name = RawString(call, 1);
  const float speed = RawFloat(call, 2);
  // The fades are repaired to 0 here, but the speed is kept raw, because a bad speed refuses the
  // whole call below.
  const float fadeIn = FiniteOr(RawFloat(call, 3), 0.0f);
  const float fadeOut = FiniteOr(RawFloat(call, 4), 0.0f);
  cl_Character* character = FindCharacterOrReport(label, true);
  // Without a character there is nothing to wait for.
  if (!character) return 0.0f;
  // Stays null for an empty clip name. Such a call still reaches PlayActionAnimation, yet it has
  // no length to report and nothing to wait for.
  const base::Animation* clip = nullptr;
  if (*name) {
    // A character without an actor has no clips, so a non-empty name ends as "not found" there
    // too.
    clip = character->actor ? character->actor->GetAnimation(name) : nullptr;
    if (!clip) {
      ScriptErrorOutput("animation %s not found", name);
      return 0.0f;
    }
  }
  // Written as a negated comparison so that NaN is caught too: every comparison with NaN is false.
  // Infinity passes the first test and needs the second. After this the division by speed cannot
  // divide by zero.
  if (!(speed > 0.0f) || !std::isfinite(speed)) {
    ScriptErrorOutput("PlayAnimation: speed %g of %s for %s must be above 0", double(speed), name, label);
    return 0.0f;
  }
  const bool playing = character->PlayActionAnimation(name, speed, fadeIn, fadeOut);
  float seconds = 0.0f;
  if (playing && clip) {
    // A clip of 3.0 seconds at speed 1.5 gives 2.0 seconds. A very small speed can push the
    // quotient to infinity, which is reported as 0.
    seconds = clip->length / speed;
    if (!std::isfinite(seconds)) seconds = 0.0f;
  }
  cl_Session* session = cl_Session::GetCurrent();
  // The clip has already been started at this point. Without a wait, a session or a calling thread
  // there is nobody to park, so only the play time goes back.
  if (!wait || !session || !call.thread) return seconds;
  cl_GameAction* action = session->actionMgr.WaitForCompletion(call.thread);
  action->name = "play_animation";
  action->args[0] = label;
  // From here exactly one side must complete the action. A started clip hands it to the character;
  // otherwise it is finished on the spot, since no clip would ever end to release the script.
  if (playing && clip) {
    character->SetCurrentAction(action);
  } else {
    action->Finish();
  }
  return seconds;
}

// Only this variant hands the seconds to the script. The waiting one drops them and leaves its
// result untouched, in line with the "void" in its table row.
void PlayAnimationNoWait(t_Interface& call, Var& result) { result.SetFloat(PlayAnimation(call, false)); }
void PlayAnimationWait(t_Interface& call, Var&) { PlayAnimation(call, true); }

// The character of "SetDefaultAnimation" and "SetDefaultTalkAnimationNoLoop".
cl_Character* DefaultAnimationCharacter(const char* label) {
  // The lookup already reports the unknown label as a script error; the trace below comes on top
  // of it from warning level 1 up.
  cl_Character* character = FindCharacterOrReport(label, true);
  if (!character && g_Debug_ScriptWarningLevel >= 1)
    base::Trace("ERROR: character %s doest not exist.", label ? label : "");
  return character;
}

// Character, category and clip are read as required arguments; blend may be left out and is then
// true. All four are read before the character is looked up, so argument reading does not depend
// on the character being there.
void SetDefaultAnimation(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, nullptr, true);
  const char* category = GetStringArg(call, 2, nullptr, true);
  const char* name = GetStringArg(call, 3, nullptr, true);
  const bool blend = GetBoolArg(call, 4, true, false);
  if (cl_Character* character = DefaultAnimationCharacter(label))
    character->SetDefaultAnimationCategory(category, name, blend);
}

// Takes a function name where SetDefaultAnimation takes a category, and hands it to the character
// together with the clip. The lookup and the default for blend are the same.
void SetDefaultTalkAnimationNoLoop(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, nullptr, true);
  const char* name = GetStringArg(call, 2, nullptr, true);
  const char* function = GetStringArg(call, 3, nullptr, true);
  const bool blend = GetBoolArg(call, 4, true, false);
  if (cl_Character* character = DefaultAnimationCharacter(label)) character->PlayTalkAnimation(name, function, blend);
}

// Bound through TypedRow, so it gets plain values instead of the call. Character, clip and speed
// are tested in that order. The first two failures are traced from warning level 1 up and are
// silent below it; a non-finite speed is dropped without a word.
void SetAnimationSpeed(const char* label, const char* name, float speed) {
  cl_Character* character = FindStageCharacter(label);
  if (!character) {
    if (g_Debug_ScriptWarningLevel >= 1)
      base::Trace("SetAnimationSpeed: character %s does not exist.", label ? label : "");
    return;
  }
  if (!character->FindAnimation(name)) {
    if (g_Debug_ScriptWarningLevel >= 1)
      base::Trace("SetAnimationSpeed: animation %s unknown for character %s.", name ? name : "",
                  label ? label : "");
    return;
  }
  // A speed that is no number would stop the clip's clock for good.
  if (std::isfinite(speed)) character->SetAnimationSpeed(name, speed);
}

// The four speaking natives: speaker, text, then options ("time" and a duration).
float Speak(t_Interface& call, const char* kind, bool noWait) {
  const char* speaker = GetStringArg(call, 1, "default", true);
  const char* text = GetStringArg(call, 2, "default", true);
  // Stays at -1 unless the script gives "time", so PlaySpeech can tell a missing duration from a
  // given one.
  float duration = -1.0f;
  for (int32_t n = 3; n <= call.argc; ++n) {
    // The inner ++n steps over the number so that it is not read as an option name. For "keeper",
    // "Fine weather", "time", 0.5 the match is at n = 3, argument 4 gives 0.5, and the loop ends
    // at n = 5. Other words are passed over, and a later "time" overrides an earlier one.
    if (std::string_view(GetStringArg(call, n, "", true)) == "time") duration = GetFloatArg(call, ++n, 0.0f, true);
  }
  if (g_Debug_ScriptWarningLevel >= 2)
    base::Trace("t=%.02f: Says(%s,%s)", double(base::GetTime()), speaker, text);
  return PlaySpeech(call.thread, speaker, text, duration, kind, noWait);
}

// Says and SaysNoWait share the kind "says" and differ only in the noWait flag. The other two keep
// the flag false and change the kind.
void Says(t_Interface& call, Var& result) { result.SetFloat(Speak(call, "says", false)); }
void SaysNoWait(t_Interface& call, Var& result) { result.SetFloat(Speak(call, "says", true)); }
void SaysBackground(t_Interface& call, Var& result) { result.SetFloat(Speak(call, "saysbackground", false)); }
void Thinks(t_Interface& call, Var& result) { result.SetFloat(Speak(call, "thinks", false)); }

// Only the delay may be left out; it is then 0. A character without a face ends the call quietly,
// before the numbers are looked at.
void Emote(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const char* emote = GetStringArg(call, 2, "default", true);
  const float value = GetFloatArg(call, 3, 0.0f, true);
  const float fade = GetFloatArg(call, 4, 0.0f, true);
  const float delay = GetFloatArg(call, 5, 0.0f, false);
  cl_Character* character = FindCharacterOrReport(label, true);
  CharacterFace* face = character ? character->GetFace() : nullptr;
  if (!face) return;
  // One bad number refuses the whole emote, unlike GuckstDu, which puts its defaults in place of
  // bad numbers.
  if (!std::isfinite(value) || !std::isfinite(fade) || !std::isfinite(delay)) {
    ScriptErrorOutput("Emote: %s for %s needs finite numbers.", emote, label);
    return;
  }
  face->PlayEmote(emote, value, fade, delay);
}

// "GuckstDu": the character looks at a locator or character, or (no target) lets go.
void GuckstDu(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const char* target = GetStringArg(call, 2, "", false);
  // The default blend of 2.0 serves both for a missing argument and for one that is not finite;
  // hold does the same with 0.
  const float blend = FiniteOr(GetFloatArg(call, 3, 2.0f, false), 2.0f);
  const float hold = FiniteOr(GetFloatArg(call, 4, 0.0f, false), 0.0f);
  cl_Character* character = FindStageCharacter(label);
  if (!character) {
    ScriptErrorOutput("Character %s does not exist.", label);
    return;
  }
  CharacterFace* face = character->GetFace();
  // Letting go only blends the look weight down to 0. No new target is set, and a character
  // without a face has nothing to do.
  if (!*target) {
    if (face) face->SetLookWeights(0.0f, blend);
    return;
  }
  cl_Stage* stage = GetSessionStage();
  // Locators need a loaded scene, but characters are searched for in either case. Checking the
  // target before the face means a misspelt name is reported even for a character that has no
  // face.
  const bool known = (stage && stage->scene && stage->scene->FindLocator(target)) || FindStageCharacter(target);
  if (!known) {
    ScriptErrorOutput("Can't find a Locator or Character named '%s'.", target);
    return;
  }
  if (!face) return;
  // The target is set before the weight is raised, so the blend towards 1 already aims at the new
  // object.
  face->LookAtObject(target, blend, hold);
  face->SetLookWeights(1.0f, blend);
}

// Each row holds the script name, the signature as text and sample arguments. TypedRow binds
// functions with plain C++ parameters, ListRow those that read the call themselves. A changed
// default or argument order must be changed in the signature text too, as nothing here ties the
// two together.
const NativeRow kRows[] = {
    TypedRow<&SetAnimationSpeed>("SetAnimationSpeed", "void SetAnimationSpeed(string, string, float)",
                                 "\"keeper\", \"wave\", 1.0"),
    ListRow<&PlayAnimationNoWait>("PlayAnimationNoWait",
                                  "float PlayAnimationNoWait(string character, string clip, float speed, "
                                  "float fadeIn, float fadeOut...)",
                                  "\"keeper\", \"wave\", 1.0, 0.2, 0.3"),
    ListRow<&PlayAnimationWait>(
        "PlayAnimation",
        "void PlayAnimation(string character, string clip, float speed, float fadeIn, float fadeOut...)",
        "\"keeper\", \"wave\", 1.0, 0.2, 0.3"),
    ListRow<&SetDefaultAnimation>(
        "SetDefaultAnimation",
        "void SetDefaultAnimation(string character, string category, string clip, [bool blend = true]...)",
        "\"keeper\", \"idle\", \"idle\", true"),
    ListRow<&SetDefaultTalkAnimationNoLoop>("SetDefaultTalkAnimationNoLoop",
                                            "void SetDefaultTalkAnimationNoLoop(string character, string "
                                            "clip, string function, [bool blend = true]...)",
                                            "\"keeper\", \"wave\", \"\", true"),
    ListRow<&Says>("Says", "float Says(string character, string text, [\"time\", float seconds]...)",
                   "\"keeper\", \"#keeper_greet\""),
    ListRow<&SaysNoWait>("SaysNoWait",
                         "float SaysNoWait(string character, string text, [\"time\", float seconds]...)",
                         "\"keeper\", \"#keeper_greet\""),
    ListRow<&SaysBackground>(
        "SaysBackground", "float SaysBackground(string character, string text, [\"time\", float seconds]...)",
        "\"keeper\", \"Fine weather\", \"time\", 0.5"),
    ListRow<&Thinks>("Thinks", "float Thinks(string character, string text, [\"time\", float seconds]...)",
                     "\"hero\", \"#hero_reply\""),
    ListRow<&Emote>("Emote",
                    "void Emote(string character, string emote, float value, float fade, [float delay]...)",
                    "\"keeper\", \"smile\", 1.0, 0.5, 0.3"),
    ListRow<&GuckstDu>(
        "GuckstDu",
        "void GuckstDu(string character, [string target, float blend = 2.0, float hold = 0.0]...)",
        "\"keeper\", \"hero\", 0.8"),
};

}  // namespace

// The span points into the table above, which has static storage, so it stays valid while the
// program runs.
std::span<const NativeRow> AnimationNativeRows() { return kRows; }

}  // namespace gameapi
