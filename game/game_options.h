#pragma once
// The developer settings and the movement and animation tuning values: globals with
// built-in defaults, read once at start-up from the options' "Tweakables" node and the
// developer file, and never written back. Their users read them directly.

#include <string>

namespace base {
class Variant;
}

// ---- developer settings (read only with a developer tree) ----------------------------
extern bool g_Editor_LazyCompile;
extern bool g_Editor_UseLayerDrag;
extern bool g_Debug_ConnectZUZ;
extern bool g_LOD_SeparateFilesForCharacters;
extern bool g_Debug_KeysEnabled;
extern bool g_Debug_CreditsFrame;
extern bool g_Debug_ShowDebugHotspots;
extern bool g_Debug_FPS_Log;
extern int g_Debug_FPS_LogTime;
extern int g_Debug_ScriptWarningLevel;
extern std::string g_Debug_CharacterViewerInitActor;
extern bool g_Debug_FastTextureConversion;
extern bool g_Debug_ShowMsgBox;
extern int g_Debug_Max_LODLevel;
extern bool g_Debug_EnableNormalDisplay;
extern bool g_PsaiDevelopmentMode;
extern bool g_PARTICLESYSTEM_EditorMode;
extern bool g_ForceActorLoad;
extern std::string g_QuickLaunch;
extern std::string g_StartScene;
extern float g_Debug_LocatorDisplayScale;
extern std::string g_Editor_Name;
extern std::string g_Editor_Actor;
extern bool g_NoSplash;

// ---- tuning values (always read from "Tweakables") --------------------------------------
extern float g_FunStuff_BigHeadMode;
extern float g_Animation_StartWalkTurnThreshold;
extern float g_Movement_MinRunPathLen;
extern float g_Movement_MinRunDist;
extern float g_Movement_MaxRunAng;  // radians
extern float g_Movement_MaxRunChckDist;
extern float g_Movement_CtrlNodeDist;
extern float g_Movement_CtrlRunBreakDist;
extern float g_Movement_RunStopDist;
extern float g_Movement_WalkStopDist;
extern float g_Movement_StartStillCurveTension;
extern float g_Movement_StartWalkCurveTension;
extern float g_Movement_StartRunCurveTension;
extern float g_Movement_SidestepMaxAng;  // radians
extern float g_Movement_SidestepMaxDist;
extern float g_Movement_TurnThreshold;
extern float g_Movement_PathCurveFactor;

// Reads the developer table when `developer` is given, then the tuning table from
// `tweakables` (either may be null). Absent keys keep their values; a value that is
// not a number, or is out of range, keeps it too and is traced.
void RegisterGameOptions(base::Variant* tweakables, base::Variant* developer);
// Every setting back to its built-in default (start-up runs once; tests run often).
void ResetGameOptions();
// Whether the developer setting of that name is on: the flags and bools above by
// their option key; unknown names are off. Start-up's and the foundation's hook.
bool IsGameDeveloperFlagOn(const char* name);
