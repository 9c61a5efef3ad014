#pragma once
// The game natives' tables, one per group; RegisterGameScriptFunctions binds them all.

#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/natives.h"

class cl_Character;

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

inline void BindList(CSS::Context& context, const char* name, ListNative::Body body) {
  context.BindFunction(name, new ListNative(body));
}

// The stage character of that label; a missing one is reported to the script author
// ("Character '%s' does not exist.\n") when `report`.
cl_Character* FindCharacterOrReport(const char* label, bool report);

void RegisterCharacterNatives(CSS::Context& context);
void RegisterPlacementNatives(CSS::Context& context);
void RegisterCutsceneNatives(CSS::Context& context);
void RegisterStateNatives(CSS::Context& context);
void RegisterAnimationNatives(CSS::Context& context);
void RegisterLookNatives(CSS::Context& context);
// The 38 "SFX" natives; bound after the game natives.
void RegisterSoundScriptFunctions(CSS::Context& context);

}  // namespace gameapi
