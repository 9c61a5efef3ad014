#include "game_api/game_natives.h"

#include "game/game_frame.h"
#include "game_api/native_tables.h"

void RegisterGameScriptFunctions(CSS::Context& context) {
  gameapi::RegisterCharacterNatives(context);
  // Binds the game's "Stop" over the library's.
  gameapi::RegisterPlacementNatives(context);
}

void InstallGameScriptApi() {
  GameFrameHooks hooks = GetGameFrameHooks();
  hooks.registerScriptApi = &RegisterGameScriptFunctions;
  SetGameFrameHooks(hooks);
}
