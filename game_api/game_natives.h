#pragma once
// Binds the game's natives into the script context; the game frame calls it at start-up
// through its registerScriptApi hook, after the standard library and the GUI.

namespace CSS {
class Context;
}

void RegisterGameScriptFunctions(CSS::Context& context);
// Puts RegisterGameScriptFunctions into the game frame's hooks, after whatever binder is
// there already; installing it again changes nothing.
void InstallGameScriptApi();
