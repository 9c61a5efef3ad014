#pragma once
// The session's part of the game frame: the states "Game", "Diary", "Transit" and
// "Continue" push a session ("Game" from its pending savegame when one is given).

namespace app {

// Adds the session's hooks to the frame's hooks, keeping the others.
void InstallSessionHooks();

}  // namespace app
