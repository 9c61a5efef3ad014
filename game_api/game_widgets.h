#pragma once
// The game's own screens as widget types of the scripted GUI. Called once at start-up,
// after the GUI has registered its own types and before the game natives are bound.

void RegisterGameWidgets();
