#include "game_api/game_natives.h"

#include "game/game_frame.h"
#include "game_api/game_widgets.h"
#include "game_api/native_tables.h"

void RegisterGameScriptFunctions(CSS::Context& context) {
  gameapi::RegisterCharacterNatives(context);
  // Binds the game's "Stop" over the library's.
  gameapi::RegisterPlacementNatives(context);
  gameapi::RegisterCutsceneNatives(context);
  gameapi::RegisterStateNatives(context);
  gameapi::RegisterAnimationNatives(context);
  gameapi::RegisterLookNatives(context);
  gameapi::RegisterSoundScriptFunctions(context);
}

namespace {

// What was installed before: bound first, so that the game's natives win a name both bind.
void (*g_registerBefore)(CSS::Context&) = nullptr;

void RegisterAfterOthers(CSS::Context& context) {
  RegisterGameWidgets();
  if (g_registerBefore) g_registerBefore(context);
  RegisterGameScriptFunctions(context);
}

}  // namespace

void InstallGameScriptApi() {
  GameFrameHooks hooks = GetGameFrameHooks();
  if (hooks.registerScriptApi == &RegisterAfterOthers) return;
  g_registerBefore = hooks.registerScriptApi;
  hooks.registerScriptApi = &RegisterAfterOthers;
  SetGameFrameHooks(hooks);
}
