// Character and walking natives: putting characters on the stage, their scripts,
// showing and hiding them, props, and walks along locators that park the calling
// script until the character arrives.
#include <string>
#include <vector>

#include "foundation/string.h"
#include "game/action_mgr.h"
#include "game/character.h"
#include "game/completion_event.h"
#include "game/movement_ctrl.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/script_api_shared.h"
#include "game/script_functions.h"
#include "game/session.h"
#include "game/stage.h"
#include "game_api/attach.h"
#include "game_api/native_tables.h"
#include "game_api/script_args.h"
#include "game_api/speech_settings.h"
#include "script/run/named.h"
#include "script/run/var_array.h"

using CSS::t_Interface;
using CSS::Var;

// One shared position for the whole program, made on the first call. Callers get a reference, so
// what SetCustomTextBubblePos writes is seen by every later reader.
CustomBubblePosition& GetCustomBubblePosition() {
  static CustomBubblePosition position;
  return position;
}

// Starts switched on. The reference lets UsePlayerCharacterVolumeTweak assign straight through the
// call.
bool& PlayerVolumeTweak() {
  static bool on = true;
  return on;
}

namespace gameapi {

// Shared with the animation natives. With `report` the error is written here, so callers need only
// test for null.
cl_Character* FindCharacterOrReport(const char* label, bool report) {
  cl_Character* character = FindStageCharacter(label);
  if (!character && report) ScriptErrorOutput("Character '%s' does not exist.\n", label ? label : "");
  return character;
}

namespace {

// Creates the character, places it, loads its script if needed and then runs its PrepareCharacter.
// The order matters: the script function starts when the character already stands at its place.
void AddCharacter(t_Interface& call, Var&) {
  const char* label = GetStringArg(call, 1, "default", true);
  const char* actor = GetStringArg(call, 2, "default", true);
  const char* locatorName = GetStringArg(call, 3, "default", true);
  const bool onWalkMesh = GetBoolArg(call, 4, true, false);
  base::cl_Locator at;
  const bool found = FindPlacementTransform(locatorName, at);
  cl_Stage* stage = GetSessionStage();
  if (!stage) {
    ScriptErrorOutput("AddCharacter: no stage.");
    return;
  }
  // A missing locator is reported but does not stop the call; the character is still created and
  // placed with whatever transform the lookup left in `at`.
  if (!found) ScriptErrorOutput("AddCharacter: could not find locator %s.", locatorName);
  cl_Character* character = stage->AddCharacter(actor, label, onWalkMesh);
  if (!character) {
    ScriptErrorOutput("Could not create %s (Actor=%s).", label, actor);
    return;
  }
  character->SetPosition(at, 1, Vector3());
  CSS::Context& context = CSS::GetContext();
  // The module goes by the character's label, so "visitor" compiles "dialogs/visitor.cis". When
  // the module is already known, the file is not compiled again.
  if (!context.FindModule(label)) {
    const std::string file = std::string("dialogs/") + label + ".cis";
    // Most characters have no script of their own: a missing file is no error (faults
    // inside one still are).
    context.CompileFile(file.c_str(), false);
  }
  if (HasScriptFunction(label, "PrepareCharacter")) StartScriptFunction(label, "PrepareCharacter");
}

// Starts the function by module and name without asking whether it exists; a null for either makes
// the call do nothing.
void CallCharacter(const char* module, const char* function) {
  if (module && function) StartScriptFunction(module, function);
}

// Takes any number of labels. An unknown one is reported and the loop goes on, so the labels after
// it still take effect. The word "all" covers every character on the stage, which means a
// character with that label cannot be addressed alone.
void SetVisible(t_Interface& call, bool visible) {
  cl_Stage* stage = GetSessionStage();
  for (int32_t n = 1; n <= call.argc; ++n) {
    const char* label = GetStringArg(call, n, "default", true);
    // Without a stage the remaining arguments are still read, but nothing is shown or hidden.
    if (!stage) continue;
    if (std::string_view(label) == "all") {
      for (cl_Character* character : stage->characters) character->visible = visible;
    } else if (cl_Character* character = stage->FindCharacter(label)) {
      character->visible = visible;
    } else {
      ReportScriptArgumentError(call, "Unknown character %s.", label);
    }
  }
}

void ShowCharacter(t_Interface& call, Var&) { SetVisible(call, true); }
void HideCharacter(t_Interface& call, Var&) { SetVisible(call, false); }

// "WalkTo" and "WalkToNoWait": a label, locator names (an array, or arguments up to
// the first that is no non-empty string), then end facing, gait, curved, stoppable.
void Walk(t_Interface& call, bool wait) {
  const char* label = GetStringArg(call, 1, "default", true);
  cl_Character* character = FindStageCharacter(label);
  if (!character) {
    ScriptErrorOutput("Character '%s' does not exist.\n", label);
    ScriptErrorOutput("Character %s does not exist.", label);
    return;
  }
  cl_Stage* stage = GetSessionStage();
  std::vector<const char*> names;
  // Number, counted from 1, of the first argument after the locators. Both branches below must
  // leave it there, since the four options are read relative to it.
  int32_t numeric = 2;
  // GetArg counts from 0, so this is the second argument.
  const Var* second = call.GetArg(1);
  // IsKindOf gives null for any other kind of extension, and the call is then read as a plain list
  // of names.
  CSS::VarArray* array = second && second->Target().IsExtension()
                             ? static_cast<CSS::VarArray*>(CSS::VarExtension::IsKindOf(
                                   second->Target().GetExtension(), &CSS::VarArray::s_Class))
                             : nullptr;
  if (array) {
    for (int32_t i = 0; i < array->Count(); ++i) {
      const Var* element = array->At(i);
      // An element that is no string stays in the list as "" and goes through the locator lookup
      // like the others; it is not skipped.
      const char* name = element ? element->Target().GetCString() : nullptr;
      names.push_back(name ? name : "");
    }
    // The array fills just one argument, however many names it holds.
    numeric = 3;
  } else {
    while (numeric <= call.argc) {
      const Var* arg = call.GetArg(numeric - 1);
      const char* name = arg && arg->Target().IsString() ? arg->Target().GetCString() : nullptr;
      // The first argument that is no non-empty string ends the names. For "hero", "door", 1, 1
      // the loop stops at argument 3, so facing is 1, gait is argument 4 and also 1, and curved
      // and stoppable take their defaults.
      if (!name || !*name) break;
      names.push_back(name);
      ++numeric;
    }
  }
  std::vector<cl_MovementCtrl::Target> targets;
  const int32_t facing = GetIntArg(call, numeric, 0, false);
  const int32_t gait = GetIntArg(call, numeric + 1, 0, false);
  const bool curved = GetIntArg(call, numeric + 2, 0, false) != 0;
  const bool stoppable = GetBoolArg(call, numeric + 3, false, false);
  // Gait 1 walks and 2 runs; any other number sets no flag. The same mode goes to every target of
  // the walk.
  const uint32_t mode = gait == 1 ? WayPoint::FLAG_WALK : (gait == 2 ? WayPoint::FLAG_RUN : 0u);
  // All names are resolved before anything moves. One unknown locator cancels the whole walk, so
  // the character never goes only part of the way.
  for (const char* name : names) {
    const SceneLocator* locator = stage && stage->scene ? stage->scene->FindLocator(name) : nullptr;
    if (!locator) {
      ScriptErrorOutput("Locator '%s' does not exist.\n", name);
      ScriptErrorOutput("Locator %s does not exist.", name);
      return;
    }
    targets.emplace_back(locator, mode);
  }
  cl_MovementCtrl* movement = character->GetMovementCtrl();
  if (!movement) return;
  cl_Session* session = cl_Session::GetCurrent();
  // The plain walk has no completion event and does not park the script. The stoppable option was
  // read but plays no part here, as it belongs to the action.
  if (!wait || !session || !call.thread) {
    movement->WalkTo(targets, nullptr, curved, facing, true);
    return;
  }
  cl_GameAction* action = session->actionMgr.WaitForCompletion(call.thread);
  // No action means no parked script, but the character still walks.
  if (!action) {
    movement->WalkTo(targets, nullptr, curved, facing, true);
    return;
  }
  // The action is filled in before WalkTo gets its completion event, so it is complete however
  // soon the walk ends.
  action->name = "walk";
  action->args[0] = label;
  action->stoppable = stoppable;
  movement->WalkTo(targets, CreateGameActionCompletionEvent(action), curved, facing, true);
}

void WalkTo(t_Interface& call, Var&) { Walk(call, true); }
void WalkToNoWait(t_Interface& call, Var&) { Walk(call, false); }

// Always answers with a structure holding xpos and ypos. Without a session, a stage or a label
// both are 0, which a script cannot tell from a real position at 0, 0.
Var GetObjectPosition(const char* label) {
  float x = 0.0f, y = 0.0f;
  cl_Session* session = cl_Session::GetCurrent();
  if (session && session->stage && label) session->GetObjectPosition(label, x, y);
  // The reference pointer holds the new structure while its members are set and until `out` has
  // taken it over.
  ahead::tRefPtr<CSS::t_Named> position(new CSS::t_Named);
  position->GetOrCreateMember("xpos")->SetFloat(x);
  position->GetOrCreateMember("ypos")->SetFloat(y);
  Var out;
  out.SetExtension(position.Get());
  return out;
}

// The bool from the attach function is dropped, so a script gets no answer on whether the prop was
// hung.
void AttachObject(const char* owner, const char* bone, const char* object, const char* actor, float scale) {
  AttachObjectToCharacter(owner, bone, object, actor, scale);
}

void DetachObject(const char* owner, const char* object) { DetachObjectFromCharacter(owner, object); }

void SetAvoidanceRange(float range) {
  cl_Stage* stage = GetSessionStage();
  // A range that is no number would poison every avoidance test.
  if (stage && std::isfinite(range)) stage->avoidanceRadius = range;
}

// Setting a position also switches the custom placement on; this native offers no way to switch it
// off.
void SetCustomTextBubblePos(float x, float y) {
  CustomBubblePosition& position = GetCustomBubblePosition();
  position.on = true;
  position.x = x;
  position.y = y;
}

void UsePlayerCharacterVolumeTweak(bool on) { PlayerVolumeTweak() = on; }

// Does nothing without a stage, since the stage is what runs the function.
void RunInBackground(t_Interface& call, Var&) {
  cl_Stage* stage = GetSessionStage();
  const Var* arg = call.GetArg(0);
  const char* function = arg ? arg->GetCString() : nullptr;
  if (stage && function) stage->RunBackgroundScript(function);
}

// The ListRow natives check their own arguments; the TypedRow ones receive them already converted
// to the C++ parameter types. The sample arguments belong to the signature beside them and must
// change with it.
const NativeRow kRows[] = {
    ListRow<&AddCharacter>(
        "AddCharacter", "void AddCharacter(string label, string actor, string locator, [bool onWalkMesh]...)",
        "\"visitor\", \"male\", \"door\", true"),
    TypedRow<&CallCharacter>("CallCharacter", "void CallCharacter(string, string)",
                             "\"keeper\", \"PrepareCharacter\""),
    ListRow<&ShowCharacter>("ShowCharacter", "void ShowCharacter(string label...)", "\"keeper\""),
    ListRow<&HideCharacter>("HideCharacter", "void HideCharacter(string label...)", "\"keeper\""),
    ListRow<&WalkTo>("WalkTo",
                     "void WalkTo(string label, string/array locators..., [int facing, int gait, int curved, "
                     "bool stoppable])",
                     "\"hero\", \"door\", 1, 1"),
    ListRow<&WalkToNoWait>(
        "WalkToNoWait",
        "void WalkToNoWait(string label, string/array locators..., [int facing, int gait, int curved])",
        "\"hero\", \"keeper_a\", 1, 1"),
    TypedRow<&GetObjectPosition>("GetObjectPosition", "value GetObjectPosition(string)", "\"door\""),
    TypedRow<&AttachObject>("AttachObject", "void AttachObject(string, string, string, string, float)",
                            "\"hero\", \"R_Hand\", \"parcel\", \"male\", 0.5"),
    TypedRow<&DetachObject>("DetachObject", "void DetachObject(string, string)", "\"hero\", \"parcel\""),
    TypedRow<&SetAvoidanceRange>("SetAvoidanceRange", "void SetAvoidanceRange(float)", "60.0"),
    TypedRow<&SetCustomTextBubblePos>("SetCustomTextBubblePos", "void SetCustomTextBubblePos(float, float)",
                                      "640.0, 200.0"),
    TypedRow<&UsePlayerCharacterVolumeTweak>("UsePlayerCharacterVolumeTweak",
                                             "void UsePlayerCharacterVolumeTweak(bool)", "true"),
    ListRow<&RunInBackground>("RunInBackground", "void RunInBackground(string function...)",
                              "\"OnEnterScene\""),
};

}  // namespace

std::span<const NativeRow> CharacterNativeRows() { return kRows; }

}  // namespace gameapi
