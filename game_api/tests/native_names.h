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

inline constexpr const char* kCutsceneNatives[] = {
    "BeginCutscene", "EndCutscene", "IsCutscene", "BeginSkip", "EndSkip", "StopSkip", "IsDialog", "EndDialog",
    "Fade", "Transit", "GameOver", "SetGameValue", "RemoveGameValue", "NeedsToBeSaved", "IsSavegame",
    "Autosave", "Quicksave", "Quickload", "CanQuickload", "Loadgame", "Savegame", "SetGameProperty",
    "HasGameProperty", "RemoveGameProperty", "TokenSetDefaultValues"};

}  // namespace gameapitest
