#pragma once
// The script names of the character, walking and placement natives, for the tests and
// the fuzz target that call every one of them.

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

inline constexpr const char* kAnimationNatives[] = {
    "SetAnimationSpeed", "PlayAnimationNoWait", "PlayAnimation", "SetDefaultAnimation",
    "SetDefaultTalkAnimationNoLoop", "Says", "SaysNoWait", "SaysBackground", "Thinks", "Emote", "GuckstDu"};

}  // namespace gameapitest
