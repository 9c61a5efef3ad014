#pragma once
// The game natives' tables, one per group; RegisterGameScriptFunctions binds them all.

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/natives.h"

class cl_Character;
class cl_Scene;

namespace gameapi {

// A list-form native: the whole argument list and the result cell.
class ListNative : public CSS::NativeFunction {
 public:
  using Body = void (*)(CSS::t_Interface& call, CSS::Var& result);
  explicit ListNative(Body body) : m_body(body) {}
  void Call(CSS::t_Interface& call, CSS::Var& result) override { m_body(call, result); }

 private:
  Body m_body;
};

// One bound native: its script name, its form, a maker of its function object, its
// script signature (as the reference shows it) and a sample of valid arguments as
// script text, which the tests call it with.
struct NativeRow {
  const char* name;
  bool list;  // list form: reads its own arguments
  CSS::NativeFunction* (*make)();
  const char* signature;
  const char* sample;
};

template <auto F>
CSS::NativeFunction* MakeTyped() {
  return new CSS::detail::function_adapter<decltype(F)>(F);
}
template <ListNative::Body F>
CSS::NativeFunction* MakeList() {
  return new ListNative(F);
}
template <auto F>
constexpr NativeRow TypedRow(const char* name, const char* signature, const char* sample) {
  return {name, false, &MakeTyped<F>, signature, sample};
}
template <ListNative::Body F>
constexpr NativeRow ListRow(const char* name, const char* signature, const char* sample) {
  return {name, true, &MakeList<F>, signature, sample};
}

// Binds every row, in order; a later row or binding of a name replaces an earlier one.
void BindNativeRows(CSS::Context& context, std::span<const NativeRow> rows);

// The game natives in the order they are bound, then the sound natives.
std::span<const NativeRow> GameNativeTable();
std::span<const NativeRow> SoundNativeTable();
// The row of that name in either table; null for none.
const NativeRow* FindNativeRow(const char* name);
// The row's sample split into its arguments (at the commas outside strings and
// brackets). A sample may name `obj`, a structure its caller declares.
std::vector<std::string> SampleArguments(const NativeRow& row);

// Each group's rows.
std::span<const NativeRow> StateNativeRows();
std::span<const NativeRow> CharacterNativeRows();
std::span<const NativeRow> CutsceneNativeRows();
std::span<const NativeRow> LookNativeRows();
std::span<const NativeRow> PlacementNativeRows();
std::span<const NativeRow> AnimationNativeRows();
std::span<const NativeRow> ValueNativeRows();
std::span<const NativeRow> SceneNativeRows();

// The current session's scene; null without either.
cl_Scene* RunningScene();
// A number that is not finite would be stored, drawn or saved as it is: false, with the
// native's name and the number's place told to the script author.
bool AllFinite(const char* native, std::initializer_list<float> values);
// A layer state of the running scene kept in the game state at
// "Scenes/<scene>/Layers/<layer>" (so it survives saving) and faded to over `seconds`
// (at once for 0 or less). Marks the game for saving in every case.
void SetLayerStatePersistent(const char* layer, float value, float seconds);

// The stage character of that label; a missing one is reported to the script author
// ("Character '%s' does not exist.\n") when `report`.
cl_Character* FindCharacterOrReport(const char* label, bool report);

// The 38 "SFX" natives' rows; bound after the game natives.
void RegisterSoundScriptFunctions(CSS::Context& context);

}  // namespace gameapi
