#pragma once
// The script names of the character, walking, placement and cutscene natives, for the
// tests and the fuzz target that call every one of them.

namespace gameapitest {

inline constexpr const char* kCharacterNatives[] = {
    "AddCharacter", "CallCharacter", "ShowCharacter", "HideCharacter", "WalkTo", "WalkToNoWait",
    "GetObjectPosition", "AttachObject", "DetachObject", "SetAvoidanceRange", "SetCustomTextBubblePos",
    "UsePlayerCharacterVolumeTweak", "RunInBackground", "RemoveCharacter", "SetPlayerCharacter",
    "GetPlayerCharacterLabel", "GetCharacterGender", "CharacterExists", "AddZOccluder", "RemoveZOccluder",
    "SetCharacterScale", "GetCharacterScale", "BeamTo", "AllowVerticalMovement", "TurnTo", "TurnToNoWait",
    "AlignTo", "GetDirectionToCamera", "GetDirectionTo", "GetDirectionOf", "TranslateCameraRelative",
    "SyncIdle", "Stop", "HardStop", "GetCharacterPosX", "GetCharacterPosY", "GetCharacterPosZ", "ScenePosX",
    "ScenePosY", "SetCharacterShadow", "SFXSetCharacterStepsound", "IgnoreCharacter", "AvoidCharacter",
    "LoadActor", "SetCustomLight", "RemoveCustomLight", "AllowZone", "BlockZone", "SetPropertyFloat",
    "GetPropertyFloat"};

// The 38 sound natives in the order they are bound.
inline constexpr const char* kSoundNatives[] = {
    "SFXUpdateVolumes", "SFXFadeMasterVolume", "SFXSpeakOnly", "SFXSpeakOnlyStop", "SFXPlaySound",
    "SFXPlayStream", "SFXIsPlaying", "SFXPauseSound", "SFXStopSound", "SFXFadeSoundVolume", "SFXSetSoundPan",
    "SFXPauseChannel", "SFXStopChannel", "SFXFadeChannelVolume", "SFXChannelIsPlaying", "SFXAddStreamToPlaylist",
    "SFXRemoveStreamFromPlaylist", "SFXSetStreamPlaylistTimes", "SFXClearStreamPlaylist",
    "SFXSetStreamPlaylistForerunTime", "SFXStreamPlaylistSetLoop", "SFXStreamPlaylistSetRandom",
    "SFXAddSoundToPlaylist", "SFXRemoveSoundFromPlaylist", "SFXSetSoundPlaylistTimes", "SFXClearSoundPlaylist",
    "SFXSetSoundPlaylistForerunTime", "SFXSoundPlaylistSetLoop", "SFXSoundPlaylistSetRandom", "SFXLogPlaylist",
    "SFXAddFx", "SFXRemoveFx", "SFXRemoveAllFx", "SFXPSaiSetTheme", "SFXPSaiSetIntensity", "SFXPSaiSetVolume",
    "SFXPSaiStop", "SFXPSaiReturnToBaseTheme"};

inline constexpr const char* kAnimationNatives[] = {
    "SetAnimationSpeed", "PlayAnimationNoWait", "PlayAnimation", "SetDefaultAnimation",
    "SetDefaultTalkAnimationNoLoop", "Says", "SaysNoWait", "SaysBackground", "Thinks", "Emote", "GuckstDu"};

inline constexpr const char* kStateNatives[] = {
    "DebugGetStartScene", "DisplayGetResolutionCount", "DisplayGetResolution", "DisplayGetFPSCount",
    "DisplayGetFPS", "DisplaySet", "DisplayGetCurrentResolution", "DisplayGetCurrentFPS", "DisplayUpdateGamma",
    "DisplaySetGFXQuality", "DisplayGetGFXQuality", "HasLoadingTasks", "ShowCredits", "GameState_Pop",
    "GameState_Push", "GameState_Change", "GameState_Clear", "Game_Quit", "GetMousePos", "GetMouseX", "GetMouseY",
    "UnloadActors", "GetGameSpeed", "SetGameSpeed", "LoadDialog", "Log", "GetOptionValue", "SetOptionValue",
    "IsBlending", "GetSceneScaling", "GetSystemTime", "SetHotspotState", "InitObjectValues", "FindObject",
    "GetValue", "SetValue", "GetGameValue", "Random", "GameGetFirstAttribute", "GameGetNextAttribute",
    "GetConfig", "GetSceneName"};

inline constexpr const char* kCutsceneNatives[] = {
    "BeginCutscene", "EndCutscene", "IsCutscene", "BeginSkip", "EndSkip", "StopSkip", "IsDialog", "EndDialog",
    "Fade", "Transit", "GameOver", "SetGameValue", "RemoveGameValue", "NeedsToBeSaved", "IsSavegame",
    "Autosave", "Quicksave", "Quickload", "CanQuickload", "Loadgame", "Savegame", "SetGameProperty",
    "HasGameProperty", "RemoveGameProperty", "TokenSetDefaultValues"};

inline constexpr const char* kLookNatives[] = {
    "SetLayerState", "TranslateLayer", "SetBackgroundLayerToFront", "GetVideoFrame", "ZoomOut", "TrackCharacter",
    "SetBlur", "SetShadow", "TriggerFlash", "DisableSceneRender", "SetDynamicLight", "GetDynamicLight",
    "SetDynamicLightColor", "GetDynamicLightColorRed", "GetDynamicLightColorGreen", "GetDynamicLightColorBlue",
    "SetDynamicLightAmbient", "GetDynamicLightAmbientRed", "GetDynamicLightAmbientGreen",
    "GetDynamicLightAmbientBlue", "SetDynamicLightSize", "GetDynamicLightSizeX", "GetDynamicLightSizeY",
    "GetDynamicLightSizeZ", "SetDynamicLightColorScale", "GetDynamicLightColorScale", "SetDynamicLightSizeScale",
    "GetDynamicLightSizeScale", "SetDynamicLightSource", "GuiCreateCursor", "GuiSetCursor", "GuiForceCursor"};

}  // namespace gameapitest
