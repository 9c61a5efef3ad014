#pragma once
// The game's own screens as GUI types ("Diary", "SaveLoad", "XmlViewer", "Logos"), the
// "Blinker" animator and the diary's natives. Runs once at start-up, after the GUI has
// registered its own types and before the game natives.

namespace CSS {
class Context;
}

void RegisterGameWidgets();
// The same with the natives bound into `context` (the start-up hook's form).
void RegisterGameWidgets(CSS::Context& context);
// Puts RegisterGameWidgets first into the game frame's script hook, the binder already
// there after it, and the game natives (InstallGameScriptApi) after both. Installing it again, or
// over hooks saved after an install, changes nothing.
void InstallGameWidgets();
