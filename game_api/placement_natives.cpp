// Character placement, direction and property natives: occluders, removal, scale,
// beaming, stopping, turning and aligning, directions, positions, the player,
// switches, step sounds, blocked zones, the custom light and named float properties.
#include <tinyxml.h>

#include <cmath>
#include <string_view>

#include "foundation/camera.h"
#include "foundation/trace.h"
#include "game/action_mgr.h"
#include "game/actor.h"
#include "game/actor_tasks.h"
#include "game/character.h"
#include "game/character_anim_layer.h"
#include "game/completion_event.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/movement_path.h"
#include "game/scene.h"
#include "game/script_api_shared.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "script/run/var_string.h"

using CSS::t_Interface;
using CSS::Var;

namespace gameapi {

namespace {

// Scripts give and receive angles in degrees while the engine calls here work in radians. Turn and
// AlignTo convert on the way in, Degrees converts on the way out.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

// Shared lookup for the natives that expect the character to be there. It can return null, so each
// caller tests the result before touching the character.
cl_Character* Find(const char* label) { return FindCharacterOrReport(label, true); }

// Also bound as RemoveZOccluder further down, since AddZOccluder makes an ordinary stage
// character. A missing stage is reported; a null label is passed over silently.
void RemoveCharacter(const char* label) {
  cl_Stage* stage = GetSessionStage();
  if (!stage) {
    ScriptErrorOutput("RemoveCharacter: no stage.");
    return;
  }
  if (label) stage->RemoveCharacter(label);
}

// Creates the character with the label serving both as its name and as its actor, then puts it
// into a fixed starting state: full size, default locator, no avoidance, ignored.
void AddZOccluder(const char* label) {
  cl_Stage* stage = GetSessionStage();
  if (!stage) {
    ScriptErrorOutput("AddCharacter: no stage.");
    return;
  }
  // Both error texts below print the name with %s, so a null label has to become a real string
  // first.
  const char* name = label ? label : "";
  cl_Character* occluder = stage->AddCharacter(name, name, true);
  if (!occluder) {
    ScriptErrorOutput("Could not create ZOccluder%s (Actor=%s).", name, name);
    return;
  }
  // An actor of another type is reported but stays on the stage, and the set-up below still runs
  // for it.
  if (!occluder->IsOccluder())
    ScriptErrorOutput("Could not create ZOccluder%s (Actor %s is not of type occluder).", name, name);
  // The scale lives in two places, the field and the "scale" property. Both are written together
  // here and in SetCharacterScale; GetCharacterScale reads the field.
  occluder->scale = 1.0f;
  occluder->SetFloatProperty("scale", 1.0f);
  occluder->SetPosition(base::cl_Locator(), 1, Vector3());
  occluder->SetAvoidance(false);
  occluder->SetIgnored(true);
}

void SetCharacterScale(const char* label, float scale) {
  cl_Character* character = Find(label);
  // A scale that is no size would make the figure vanish or poison its bounds.
  if (!character || !std::isfinite(scale)) return;
  // Change the field and the property as a pair. With one of them left behind, GetCharacterScale
  // and GetPropertyFloat(label, "scale", ...) could give a script two different answers.
  character->scale = scale;
  character->SetFloatProperty("scale", scale);
}

// An unknown character yields 1.0, the neutral size, so a script that multiplies by the result is
// not thrown off.
float GetCharacterScale(const char* label) {
  const cl_Character* character = Find(label);
  return character ? character->scale : 1.0f;
}

// Places a character at a named target at once. The heading argument is optional and defaults to
// 1. The target is resolved before the character, and nothing moves unless both were found,
// because the locator holds no usable place when the target lookup fails.
void BeamTo(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const char* target = GetStringArg(call, 2, "default", true);
  const int32_t heading = GetIntArg(call, 3, 1, false);
  base::cl_Locator at;
  const bool found = FindPlacementTransform(target, at);
  cl_Character* character = Find(label);
  if (character && found) character->SetPosition(at, heading, Vector3());
}

// A character may have no movement controller; Stop and HardStop then do nothing.
void Stop(const char* label) {
  if (cl_Character* character = Find(label))
    if (cl_MovementCtrl* movement = character->GetMovementCtrl()) movement->Stop();
}

void HardStop(const char* label) {
  if (cl_Character* character = Find(label))
    if (cl_MovementCtrl* movement = character->GetMovementCtrl()) movement->HardStop();
}

// Shared body of TurnTo and TurnToNoWait. The angle is absolute, not relative to the present
// facing: it is turned into a direction by rotating +Z about the Y axis, so 0 faces along +Z.
void Turn(t_Interface& call, bool wait) {
  const char* label = GetStringArg(call, 1, "default", true);
  const float angle = GetFloatArg(call, 2, 0.0f, true);
  GetFloatArg(call, 3, 1.2f, false);  // a turn speed the controller sets itself
  cl_Character* character = Find(label);
  cl_MovementCtrl* movement = character ? character->GetMovementCtrl() : nullptr;
  // These checks must stay ahead of WaitForCompletion. A thread made to wait for a turn that is
  // then refused would have nothing to complete its action.
  if (!movement || !std::isfinite(angle)) return;
  const Vector3 direction = Vector3(0.0f, 0.0f, 1.0f).RotatedY(angle * kDegToRad);
  cl_Session* session = cl_Session::GetCurrent();
  // An action exists only when waiting was asked for and there is both a session and a calling
  // thread. Otherwise the same turn is started without a completion event and the script carries
  // on.
  cl_GameAction* action = wait && session && call.thread ? session->actionMgr.WaitForCompletion(call.thread) : nullptr;
  if (!action) {
    movement->TurnTo(direction, nullptr);
    return;
  }
  // Name and argument describe the pending action. The completion event made from it goes to the
  // controller along with the direction, which ties the end of the turn to the waiting thread.
  action->name = "walk";
  action->args[0] = label;
  movement->TurnTo(direction, CreateGameActionCompletionEvent(action));
}

void TurnTo(t_Interface& call, Var&) { Turn(call, true); }
// The script signature promises a float, so a fixed 0.0 is returned; it carries no information
// about the turn.
void TurnToNoWait(t_Interface& call, Var& result) {
  Turn(call, false);
  result.SetFloat(0.0f);
}

// Faces the character at once, where Turn hands the movement controller a direction to turn to. 90
// degrees becomes about 1.5708 radians.
void AlignTo(const char* label, float angle) {
  cl_Character* character = Find(label);
  HeadingInterpolator* heading = character ? character->GetHeading() : nullptr;
  const float target = base::WrapAngle(angle * kDegToRad);
  // The test is made on the converted and wrapped value, so a NaN from the script cannot get into
  // the interpolator, where it would stay as the heading.
  if (!heading || !std::isfinite(target)) return;
  // Start, current and target all get the same angle and t is set to its end, so a turn already in
  // progress is dropped and there is nothing left to interpolate.
  heading->target = heading->start = heading->current = target;
  heading->t = 1.0f;
}

// Yaw of a direction in degrees, shared by the three direction getters. A yaw that is not finite
// becomes 0, so scripts do not receive NaN.
float Degrees(const Vector3& v) {
  const float yaw = v.GetYaw() * kRadToDeg;
  return std::isfinite(yaw) ? yaw : 0.0f;
}

// The difference runs from the object to the camera; swapping the operands would turn the answer
// by half a turn. Without a stage or scene the result is 0, which a script cannot tell from a real
// direction of 0.
float GetDirectionToCamera(const char* name) {
  cl_Stage* stage = GetSessionStage();
  if (!stage || !stage->scene) return 0.0f;
  return Degrees(stage->scene->camera.position - GetObjectTransform(name).position);
}

float GetDirectionTo(const char* from, const char* to) {
  return Degrees(GetObjectTransform(to).position - GetObjectTransform(from).position);
}

// Rotates +Z by the object's own rotation, the same axis that Turn takes as angle 0, so angles
// read here and angles given to TurnTo share one zero.
float GetDirectionOf(const char* name) {
  return Degrees(GetObjectTransform(name).rotation.Rotate(Vector3(0.0f, 0.0f, 1.0f)));
}

// Moves a character relative to the camera as seen from above: dz goes towards the camera, dx
// sideways, dy straight up or down in world space.
void TranslateCameraRelative(const char* label, float dx, float dy, float dz) {
  cl_Character* character = Find(label);
  if (!character) {
    if (g_Debug_ScriptWarningLevel == 1)
      base::Trace("TranslateCameraRelative: Character %s not found", label ? label : "");
    return;
  }
  cl_Stage* stage = GetSessionStage();
  if (!stage || !stage->scene) return;
  const Vector3 to = stage->scene->camera.position - character->locator.position;
  // Height is left out, so a high or low camera does not shorten the step. Normalising makes dz
  // and dx distances in world units, whatever the distance to the camera.
  Vector2 f(to.x, to.z);
  f.Normalize();
  // The sideways axis is f turned by a quarter: (f.y, -f.x). With the camera straight along +Z, f
  // is (0, 1), so dz = 10 adds 10 to z and dx = 5 adds 5 to x.
  const Vector3 moved(character->locator.position.x + dz * f.x + dx * f.y, character->locator.position.y + dy,
                      character->locator.position.z + dz * f.y - dx * f.x);
  // One bad component discards the whole move; a NaN stored in the locator would spoil each later
  // step that builds on it.
  if (std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z))
    character->locator.position = moved;
}

// Rewinds the idle layer to time 0. Called for several characters together, it starts their idle
// animations from the same point.
void SyncIdle(const char* label) {
  if (cl_Character* character = Find(label)) character->GetLayer(cl_Character::IDLE).SetTime(0.0f);
}

void AllowVerticalMovement(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const bool on = GetBoolArg(call, 2, false, true);
  cl_Stage* stage = GetSessionStage();
  // Asks the stage directly instead of going through Find, and an unknown label simply changes
  // nothing.
  if (cl_Character* character = stage ? stage->FindCharacter(label) : nullptr) stage->SetVertical(character, on);
}

void SetPlayerCharacter(const char* label) {
  if (cl_Stage* stage = GetSessionStage()) stage->SetPlayerCharacter(label ? label : "");
}

// Returns a general script value, so the name is wrapped in a string object and attached to the
// Var as an extension.
Var GetPlayerCharacterLabel() {
  Var out;
  out.SetExtension(new CSS::VarString(GetPlayerCharacterName().CStr()));
  return out;
}

// 0 is also the answer for a missing stage, a null or unknown label, or a character without an
// actor.
int GetCharacterGender(const char* label) {
  cl_Stage* stage = GetSessionStage();
  cl_Character* character = stage && label ? stage->FindCharacter(label) : nullptr;
  return character && character->actor ? character->actor->GetGender() : 0;
}

// Bypasses Find on purpose of its contract: absence is a normal answer here, so the stage is
// queried directly and the result is 1 or 0.
int CharacterExists(const char* label) {
  cl_Stage* stage = GetSessionStage();
  return stage && label && stage->FindCharacter(label) ? 1 : 0;
}

float GetCharacterPosX(const char* label) {
  const cl_Character* character = Find(label);
  return character ? character->locator.position.x : 0.0f;
}
float GetCharacterPosY(const char* label) {
  const cl_Character* character = Find(label);
  return character ? character->locator.position.y : 0.0f;
}
float GetCharacterPosZ(const char* label) {
  const cl_Character* character = Find(label);
  return character ? character->locator.position.z : 0.0f;
}

// Projects the character's position to the screen and then maps that point into scene coordinates.
// It returns false, leaving the output untouched, when the character, stage or scene is missing;
// ScenePosX and ScenePosY turn that into -1.
bool ScenePos(const char* label, Vector2& out) {
  const cl_Character* character = Find(label);
  cl_Stage* stage = GetSessionStage();
  if (!character || !stage || !stage->scene) return false;
  float x = 0.0f, y = 0.0f, depth = 0.0f;
  stage->scene->camera.WorldToScreen(x, y, depth, character->locator.position);
  out = stage->scene->ScreenToScene(Vector2(x, y));
  return true;
}
float ScenePosX(const char* label) {
  Vector2 p;
  return ScenePos(label, p) ? p.x : -1.0f;
}
float ScenePosY(const char* label) {
  Vector2 p;
  return ScenePos(label, p) ? p.y : -1.0f;
}

void SetCharacterShadow(const char* label, bool on) {
  if (cl_Character* character = Find(label)) character->SetShadow(on);
}
void IgnoreCharacter(const char* label, bool on) {
  if (cl_Character* character = Find(label)) character->SetIgnored(on);
}
void AvoidCharacter(const char* label, bool on) {
  if (cl_Character* character = Find(label)) character->SetAvoidance(on);
}

// Script arguments are numbered from 1, and here the slot comes first and the label second, unlike
// the other natives that take their arguments from the call. Left and right foot each take a sound
// name and two numbers.
void SetStepSound(t_Interface& call, Var&) {
  const int32_t slot = GetIntArg(call, 1, 0, true);
  const char* label = GetStringArg(call, 2, "default", true);
  const char* left = GetStringArg(call, 3, "", true);
  const float leftValue = GetFloatArg(call, 4, 0.0f, true);
  const float leftVolume = GetFloatArg(call, 5, 0.0f, true);
  const char* right = GetStringArg(call, 6, "", true);
  const float rightValue = GetFloatArg(call, 7, 0.0f, true);
  const float rightVolume = GetFloatArg(call, 8, 0.0f, true);
  cl_Character* character = Find(label);
  cl_MovementCtrl* movement = character ? character->GetMovementCtrl() : nullptr;
  // The table ignores slots outside itself.
  if (movement)
    movement->stepSounds.SetEntry(slot, left, leftValue, leftVolume, right, rightValue, rightVolume);
}

// Common body of AllowZone and BlockZone: reads the current mask, changes a single bit, stores the
// mask as a property and rebuilds the walk mesh.
void ChangeZone(const char* label, int zone, bool blocked) {
  cl_Character* character = Find(label);
  if (!character) return;
  // The mask has 32 bits, and shifting a 32-bit value by a negative count or by 32 and more is
  // undefined, so the range must be checked before the shift.
  if (zone < 0 || zone > 31) {
    ScriptErrorOutput("Zone %d of %s is outside 0..31; nothing changed.", zone, label);
    return;
  }
  TiXmlElement* properties = character->GetProperties();
  if (!properties) return;
  uint32_t mask = character->GetBlockedZonesMask();
  // Zone 3 is bit value 8. Blocking it turns a mask of 5 into 13, allowing it again gives 5;
  // repeating either call leaves the mask as it is.
  const uint32_t bit = uint32_t(1) << zone;
  mask = blocked ? (mask | bit) : (mask & ~bit);
  // The attribute is a signed integer, so a mask with zone 31 blocked is written as a negative
  // number while keeping its bit pattern.
  properties->SetAttribute("BlockedZonesMask", int(mask));
  // Has to follow the write, so that the rebuild takes place with the new mask already in the
  // properties.
  character->RebuildWalkMesh();
}
void AllowZone(const char* label, int zone) { ChangeZone(label, zone, false); }
void BlockZone(const char* label, int zone) { ChangeZone(label, zone, true); }

// A colour share to a byte: clamped first, so 2.0 or -0.1 cannot wrap round.
int ColourByte(float share) {
  const float value = share * 255.0f;
  // Written as a negated comparison so that NaN also ends up as 0; converting NaN to int would be
  // undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127.
  return int(value);
}

// Stores a light of the character's own as a CustomLight element in its properties. Arguments 2 to
// 4 are the ambient colour, 5 to 7 the direction and 8 to 10 the directional colour.
void SetCustomLight(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  int ambient[3], directional[3];
  float direction[3];
  for (int i = 0; i < 3; ++i) ambient[i] = ColourByte(GetFloatArg(call, 2 + i, 0.0f, true));
  for (int i = 0; i < 3; ++i) direction[i] = GetFloatArg(call, 5 + i, 0.0f, true);
  for (int i = 0; i < 3; ++i) directional[i] = ColourByte(GetFloatArg(call, 8 + i, 0.0f, true));
  Vector3 d(direction[0], direction[1], direction[2]);
  // Tested before normalising, since one NaN or infinite component would spread through the length
  // into the other two.
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) d = Vector3();
  d.Normalize();
  cl_Character* character = Find(label);
  if (!character) {
    base::Trace("ERROR: SetCustomLight - character %s does not exist", label);
    return;
  }
  TiXmlElement* properties = character->GetProperties();
  if (!properties) return;
  // An existing light is removed first, so repeated calls replace it instead of piling up
  // elements. RemoveChild deletes the node, so the pointer must not be used afterwards.
  if (TiXmlElement* old = properties->FirstChildElement("CustomLight")) properties->RemoveChild(old);
  TiXmlElement light("CustomLight");
  light.SetAttribute("ambient_r", ambient[0]);
  light.SetAttribute("ambient_g", ambient[1]);
  light.SetAttribute("ambient_b", ambient[2]);
  light.SetDoubleAttribute("directional_x", double(d.x));
  light.SetDoubleAttribute("directional_y", double(d.y));
  light.SetDoubleAttribute("directional_z", double(d.z));
  light.SetAttribute("directional_r", directional[0]);
  light.SetAttribute("directional_g", directional[1]);
  light.SetAttribute("directional_b", directional[2]);
  // InsertEndChild stores a copy of the element, which is why a local can be passed, and why all
  // attributes have to be set before this call.
  properties->InsertEndChild(light);
}

// Properties without a CustomLight element are left unchanged, so calling this twice does no harm.
void RemoveCustomLight(const char* label) {
  cl_Character* character = Find(label);
  TiXmlElement* properties = character ? character->GetProperties() : nullptr;
  if (!properties) return;
  if (TiXmlElement* old = properties->FirstChildElement("CustomLight")) properties->RemoveChild(old);
}

void SetPropertyFloat(const char* label, const char* name, float value) {
  cl_Character* character = Find(label);
  if (character && name && *name) character->SetFloatProperty(name, value);
}

// A real getter: the attribute, else the third argument; it never writes.
float GetPropertyFloat(const char* label, const char* name, float fallback) {
  const cl_Character* character = Find(label);
  float value = fallback;
  // The local takes whatever the lookup writes, and it is returned only on success; a failed
  // lookup gives back the caller's fallback itself.
  if (character && name && character->GetFloatProperty(name, value)) return value;
  return fallback;
}

// The loading is wrapped in a task and handed to the game frame, so this native does not itself
// wait for the actor. If no task could be made, nothing is added.
void LoadActor(const char* name) {
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  if (!frame || !name) return;
  if (base::i_Task* task = CreateActorLoadTask(name)) frame->AddTask(task);
}

// Each row binds a script name to a function, with its signature and sample arguments. TypedRow
// takes functions with plain parameters; ListRow takes those that read their arguments from the
// call, which optional arguments and access to the calling thread require. Keep the signature text
// in step with the argument positions read in the function.
const NativeRow kRows[] = {
    TypedRow<&RemoveCharacter>("RemoveCharacter", "void RemoveCharacter(string)", "\"visitor\""),
    TypedRow<&SetPlayerCharacter>("SetPlayerCharacter", "void SetPlayerCharacter(string)", "\"hero\""),
    TypedRow<&GetPlayerCharacterLabel>("GetPlayerCharacterLabel", "value GetPlayerCharacterLabel()", ""),
    TypedRow<&GetCharacterGender>("GetCharacterGender", "int GetCharacterGender(string)", "\"keeper\""),
    TypedRow<&CharacterExists>("CharacterExists", "int CharacterExists(string)", "\"keeper\""),
    TypedRow<&AddZOccluder>("AddZOccluder", "void AddZOccluder(string)", "\"wall\""),
    TypedRow<&RemoveCharacter>("RemoveZOccluder", "void RemoveZOccluder(string)", "\"wall\""),
    TypedRow<&SetCharacterScale>("SetCharacterScale", "void SetCharacterScale(string, float)",
                                 "\"keeper\", 1.0"),
    TypedRow<&GetCharacterScale>("GetCharacterScale", "float GetCharacterScale(string)", "\"keeper\""),
    ListRow<&BeamTo>("BeamTo", "void BeamTo(string label, string target, [int heading]...)",
                     "\"hero\", \"start\", 1"),
    ListRow<&AllowVerticalMovement>(
        "AllowVerticalMovement", "void AllowVerticalMovement(string label, bool on...)", "\"hero\", false"),
    ListRow<&TurnTo>("TurnTo", "void TurnTo(string label, float angle...)", "\"hero\", 90.0"),
    ListRow<&TurnToNoWait>("TurnToNoWait", "float TurnToNoWait(string label, float angle...)",
                           "\"hero\", 90.0"),
    TypedRow<&AlignTo>("AlignTo", "void AlignTo(string, float)", "\"hero\", 90.0"),
    TypedRow<&GetDirectionToCamera>("GetDirectionToCamera", "float GetDirectionToCamera(string)", "\"hero\""),
    TypedRow<&GetDirectionTo>("GetDirectionTo", "float GetDirectionTo(string, string)",
                              "\"hero\", \"keeper\""),
    TypedRow<&GetDirectionOf>("GetDirectionOf", "float GetDirectionOf(string)", "\"hero\""),
    TypedRow<&TranslateCameraRelative>("TranslateCameraRelative",
                                       "void TranslateCameraRelative(string, float, float, float)",
                                       "\"hero\", 0.0, 0.0, 10.0"),
    TypedRow<&SyncIdle>("SyncIdle", "void SyncIdle(string)", "\"keeper\""),
    TypedRow<&Stop>("Stop", "void Stop(string)", "\"keeper\""),
    TypedRow<&HardStop>("HardStop", "void HardStop(string)", "\"keeper\""),
    TypedRow<&GetCharacterPosX>("GetCharacterPosX", "float GetCharacterPosX(string)", "\"hero\""),
    TypedRow<&GetCharacterPosY>("GetCharacterPosY", "float GetCharacterPosY(string)", "\"hero\""),
    TypedRow<&GetCharacterPosZ>("GetCharacterPosZ", "float GetCharacterPosZ(string)", "\"hero\""),
    TypedRow<&ScenePosX>("ScenePosX", "float ScenePosX(string)", "\"hero\""),
    TypedRow<&ScenePosY>("ScenePosY", "float ScenePosY(string)", "\"hero\""),
    TypedRow<&SetCharacterShadow>("SetCharacterShadow", "void SetCharacterShadow(string, bool)",
                                  "\"hero\", true"),
    ListRow<&SetStepSound>("SFXSetCharacterStepsound",
                           "void SFXSetCharacterStepsound(int slot, string label, string left, float, float, "
                           "string right, float, float...)",
                           "0, \"hero\", \"step_l.wav\", 0.5, 0.0, \"step_r.wav\", 0.5, 0.0"),
    TypedRow<&IgnoreCharacter>("IgnoreCharacter", "void IgnoreCharacter(string, bool)", "\"keeper\", false"),
    TypedRow<&AvoidCharacter>("AvoidCharacter", "void AvoidCharacter(string, bool)", "\"keeper\", true"),
    TypedRow<&LoadActor>("LoadActor", "void LoadActor(string)", "\"female\""),
    ListRow<&SetCustomLight>("SetCustomLight",
                             "void SetCustomLight(string label, float ar, float ag, float ab, float dx, "
                             "float dy, float dz, float dr, float dg, float db...)",
                             "\"hero\", 0.2, 0.2, 0.3, 0.0, -1.0, 0.0, 0.9, 0.8, 0.6"),
    TypedRow<&RemoveCustomLight>("RemoveCustomLight", "void RemoveCustomLight(string)", "\"hero\""),
    TypedRow<&AllowZone>("AllowZone", "void AllowZone(string, int)", "\"hero\", 3"),
    TypedRow<&BlockZone>("BlockZone", "void BlockZone(string, int)", "\"hero\", 3"),
    TypedRow<&SetPropertyFloat>("SetPropertyFloat", "void SetPropertyFloat(string, string, float)",
                                "\"hero\", \"weight\", 2.5"),
    TypedRow<&GetPropertyFloat>("GetPropertyFloat", "float GetPropertyFloat(string, string, float)",
                                "\"hero\", \"weight\", 0.0"),
};

}  // namespace

// The span refers to the table without copying it; the table has static storage, so the view stays
// valid for the whole run.
std::span<const NativeRow> PlacementNativeRows() { return kRows; }

}  // namespace gameapi
