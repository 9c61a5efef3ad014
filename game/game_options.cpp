/*
 * Keeps the developer settings and tuning values as plain globals and fills them from two option
 * trees. Two tables tie each option key to the address of its global and to a kind, and
 * RegisterGameOptions walks them, leaving ReadOption to parse each attribute's text and store it
 * by kind. ResetGameOptions supplies the built-in values, first during static initialisation and
 * again on every later call. A number that does not parse leaves its global as it was, so the
 * defaults have to be in place before the trees are read.
 */
#include "game/game_options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/string.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "game/actor.h"

// No initialisers here: the defaults live in ResetGameOptions. A new setting needs a default
// there, a row in one of the tables and an extern in the header.
bool g_Editor_LazyCompile;
bool g_Editor_UseLayerDrag;
bool g_Debug_ConnectZUZ;
bool g_LOD_SeparateFilesForCharacters;
bool g_Debug_KeysEnabled;
bool g_Debug_CreditsFrame;
bool g_Debug_ShowDebugHotspots;
bool g_Debug_FPS_Log;
int g_Debug_FPS_LogTime;
int g_Debug_ScriptWarningLevel;
std::string g_Debug_CharacterViewerInitActor;
bool g_Debug_FastTextureConversion;
bool g_Debug_ShowMsgBox;
int g_Debug_Max_LODLevel;
bool g_Debug_EnableNormalDisplay;
bool g_PsaiDevelopmentMode;
bool g_PARTICLESYSTEM_EditorMode;
bool g_ForceActorLoad;
std::string g_QuickLaunch;
std::string g_StartScene;
float g_Debug_LocatorDisplayScale;
std::string g_Editor_Name;
std::string g_Editor_Actor;
bool g_NoSplash;

float g_FunStuff_BigHeadMode;
float g_Animation_StartWalkTurnThreshold;
float g_Movement_MinRunPathLen;
float g_Movement_MinRunDist;
float g_Movement_MaxRunAng;
float g_Movement_MaxRunChckDist;
float g_Movement_CtrlNodeDist;
float g_Movement_CtrlRunBreakDist;
float g_Movement_RunStopDist;
float g_Movement_WalkStopDist;
float g_Movement_StartStillCurveTension;
float g_Movement_StartWalkCurveTension;
float g_Movement_StartRunCurveTension;
float g_Movement_SidestepMaxAng;
float g_Movement_SidestepMaxDist;
float g_Movement_TurnThreshold;
float g_Movement_PathCurveFactor = 1.5f;  // the walk mesh's curves read it from the start

namespace {

// Pi / 180, the factor from degrees to radians.
constexpr float kDegrees = 0.017453292f;
// Tuning values beyond this are typing errors, not tuning: they would wreck the
// movement arithmetic.
constexpr double kFloatLimit = 1.0e6;

// FLAG is on for exactly 1, BOOL for any non-zero number, so "2" switches a FLAG off and a BOOL
// on. ANGLE is written in degrees and stored in radians.
enum Kind { FLAG, BOOL, INT, FLOAT, ANGLE, STRING };

// The kind must match the type behind `value`: bool for FLAG and BOOL, int for INT, float for
// FLOAT and ANGLE, std::string for STRING. ReadOption casts by kind alone, and the compiler cannot
// catch a wrong pairing.
struct Option {
  const char* key;
  Kind kind;
  void* value;
};

// In the order they are read.
const Option kDeveloper[] = {
    {"Editor_LazyCompile", FLAG, &g_Editor_LazyCompile},
    {"Editor_UseLayerDrag", FLAG, &g_Editor_UseLayerDrag},
    {"Debug_ConnectZUZ", FLAG, &g_Debug_ConnectZUZ},
    {"LOD_SeparateFilesForCharacters", FLAG, &g_LOD_SeparateFilesForCharacters},
    {"Debug_KeysEnabled", FLAG, &g_Debug_KeysEnabled},
    {"Debug_CreditsFrame", FLAG, &g_Debug_CreditsFrame},
    {"Debug_ShowDebugHotspots", FLAG, &g_Debug_ShowDebugHotspots},
    {"Debug_FPS_Log", FLAG, &g_Debug_FPS_Log},
    {"Debug_FPS_LogTime", INT, &g_Debug_FPS_LogTime},
    {"Debug_ScriptWarningLevel", INT, &g_Debug_ScriptWarningLevel},
    {"Debug_CharacterViewerInitActor", STRING, &g_Debug_CharacterViewerInitActor},
    {"Debug_FastTextureConversion", FLAG, &g_Debug_FastTextureConversion},
    {"Debug_ShowMsgBox", FLAG, &g_Debug_ShowMsgBox},
    {"Debug_Max_LODLevel", INT, &g_Debug_Max_LODLevel},
    {"Debug_EnableNormalDisplay", FLAG, &g_Debug_EnableNormalDisplay},
    {"PsaiDevelopmentMode", FLAG, &g_PsaiDevelopmentMode},
    {"PARTICLESYSTEM_EditorMode", BOOL, &g_PARTICLESYSTEM_EditorMode},
    {"ForceActorLoad", FLAG, &g_ForceActorLoad},
    {"QuickLaunch", STRING, &g_QuickLaunch},
    {"StartScene", STRING, &g_StartScene},
    {"Debug_LocatorDisplayScale", FLOAT, &g_Debug_LocatorDisplayScale},
    {"Editor_Name", STRING, &g_Editor_Name},
    {"Editor_Actor", STRING, &g_Editor_Actor},
    {"NoSplash", BOOL, &g_NoSplash},
};

// Only the two ANGLE rows are converted: "60" for Movement_MaxRunAng is stored as about 1.047. The
// two thresholds are FLOAT and stay as written.
const Option kTuning[] = {
    {"FunStuff_BigHeadMode", FLOAT, &g_FunStuff_BigHeadMode},
    {"Animation_StartWalkTurnThreshold", FLOAT, &g_Animation_StartWalkTurnThreshold},
    {"Movement_MinRunPathLen", FLOAT, &g_Movement_MinRunPathLen},
    {"Movement_MinRunDist", FLOAT, &g_Movement_MinRunDist},
    {"Movement_MaxRunAng", ANGLE, &g_Movement_MaxRunAng},
    {"Movement_MaxRunChckDist", FLOAT, &g_Movement_MaxRunChckDist},
    {"Movement_CtrlNodeDist", FLOAT, &g_Movement_CtrlNodeDist},
    {"Movement_CtrlRunBreakDist", FLOAT, &g_Movement_CtrlRunBreakDist},
    {"Movement_RunStopDist", FLOAT, &g_Movement_RunStopDist},
    {"Movement_WalkStopDist", FLOAT, &g_Movement_WalkStopDist},
    {"Movement_StartStillCurveTension", FLOAT, &g_Movement_StartStillCurveTension},
    {"Movement_StartWalkCurveTension", FLOAT, &g_Movement_StartWalkCurveTension},
    {"Movement_StartRunCurveTension", FLOAT, &g_Movement_StartRunCurveTension},
    {"Movement_SidestepMaxAng", ANGLE, &g_Movement_SidestepMaxAng},
    {"Movement_SidestepMaxDist", FLOAT, &g_Movement_SidestepMaxDist},
    {"Movement_TurnThreshold", FLOAT, &g_Movement_TurnThreshold},
    {"Movement_PathCurveFactor", FLOAT, &g_Movement_PathCurveFactor},
};

// Takes a whole decimal number, with spaces or tabs allowed after it. "12 " gives 12; "12x", "1.5"
// and an empty text fail, and `out` is then untouched.
bool ParseInt(const char* text, int& out) {
  if (!text) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Where long has 32 bits an overflow shows only as ERANGE, which is why errno is cleared first;
  // where it has 64, the INT limits catch it.
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  out = int(value);
  return true;
}

// Parses as double so that the limit is checked before narrowing to float: 1000000 passes, 1000001
// fails, and "inf" and "nan" are turned away by isfinite.
bool ParseFloat(const char* text, float& out) {
  if (!text) return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || !std::isfinite(value) || std::fabs(value) > kFloatLimit) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  out = float(value);
  return true;
}

void ReadOption(const base::Variant& node, const Option& option) {
  base::String text;
  if (!node.GetAttributeString(option.key, text)) return;
  // Any text will do for a string, so this kind has no failure path.
  if (option.kind == STRING) {
    *static_cast<std::string*>(option.value) = text.CStr();
    return;
  }
  // For an ANGLE the limit in ParseFloat applies to the degrees, before the conversion.
  if (option.kind == FLOAT || option.kind == ANGLE) {
    float value = 0.0f;
    if (!ParseFloat(text.CStr(), value)) {
      base::Trace("Option %s: \"%s\" is not a usable number, the built-in value stays", option.key,
                  text.CStr());
      return;
    }
    *static_cast<float*>(option.value) = option.kind == ANGLE ? value * kDegrees : value;
    return;
  }
  // INT, FLAG and BOOL share the integer parser, so a word such as "true" is traced and changes
  // nothing.
  int value = 0;
  if (!ParseInt(text.CStr(), value)) {
    base::Trace("Option %s: \"%s\" is not a usable number, the built-in value stays", option.key,
                text.CStr());
    return;
  }
  if (option.kind == INT)
    *static_cast<int*>(option.value) = value;
  else
    *static_cast<bool*>(option.value) = option.kind == FLAG ? value == 1 : value != 0;
}

}  // namespace

void ResetGameOptions() {
  g_Editor_LazyCompile = false;
  g_Editor_UseLayerDrag = true;
  g_Debug_ConnectZUZ = false;
  g_LOD_SeparateFilesForCharacters = false;
  g_Debug_KeysEnabled = false;
  g_Debug_CreditsFrame = false;
  g_Debug_ShowDebugHotspots = false;
  g_Debug_FPS_Log = false;
  g_Debug_FPS_LogTime = 10;
  g_Debug_ScriptWarningLevel = 0;
  g_Debug_CharacterViewerInitActor = kDefaultActorLabel;
  g_Debug_FastTextureConversion = false;
  g_Debug_ShowMsgBox = false;
  g_Debug_Max_LODLevel = 2;
  g_Debug_EnableNormalDisplay = false;
  g_PsaiDevelopmentMode = false;
  g_PARTICLESYSTEM_EditorMode = false;
  g_ForceActorLoad = false;
  g_QuickLaunch.clear();
  g_StartScene.clear();
  g_Debug_LocatorDisplayScale = 1.0f;
  g_Editor_Name.clear();
  g_Editor_Actor.clear();
  g_NoSplash = false;

  g_FunStuff_BigHeadMode = 1.0f;
  g_Animation_StartWalkTurnThreshold = 100.0f;
  g_Movement_MinRunPathLen = 5.0f;
  g_Movement_MinRunDist = 250.0f;
  // 90 degrees; defaults are given in radians, since they bypass the conversion in ReadOption.
  g_Movement_MaxRunAng = 1.5707964f;
  g_Movement_MaxRunChckDist = 100.0f;
  g_Movement_CtrlNodeDist = 50.0f;
  g_Movement_CtrlRunBreakDist = 100.0f;
  g_Movement_RunStopDist = 150.0f;
  g_Movement_WalkStopDist = 25.0f;
  g_Movement_StartStillCurveTension = 1.0f;
  g_Movement_StartWalkCurveTension = 2.0f;
  g_Movement_StartRunCurveTension = 4.0f;
  // 22.5 degrees.
  g_Movement_SidestepMaxAng = 0.39269909f;
  g_Movement_SidestepMaxDist = 100.0f;
  g_Movement_TurnThreshold = 0.01f;
  // Repeats the initialiser at the global's definition; change both together.
  g_Movement_PathCurveFactor = 1.5f;
}

namespace {
// The defaults are in place before anything reads them.
const bool g_defaultsSet = (ResetGameOptions(), true);
}  // namespace

// Does not reset first: on a second call, a key absent from the new tree keeps what the earlier
// call stored.
void RegisterGameOptions(base::Variant* tweakables, base::Variant* developer) {
  (void)g_defaultsSet;
  if (developer)
    for (const Option& option : kDeveloper) ReadOption(*developer, option);
  if (tweakables)
    for (const Option& option : kTuning) ReadOption(*tweakables, option);
}

// Answers from the global's current value, not from the tree it was read from. The match is
// case-sensitive, and a key of another kind counts as off: "Debug_FPS_LogTime" gives false
// although its default is 10.
bool IsGameDeveloperFlagOn(const char* name) {
  if (!name) return false;
  for (const Option& option : kDeveloper)
    if ((option.kind == FLAG || option.kind == BOOL) && std::strcmp(option.key, name) == 0)
      return *static_cast<const bool*>(option.value);
  return false;
}
