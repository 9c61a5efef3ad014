#pragma once
// The session's part of the game frame: the states "Game", "Diary", "Transit" and
// "Continue" push a session, and the natives the first scene needs are bound.

namespace app {

// Adds the session's hooks to the frame's hooks, keeping the others.
void InstallSessionHooks();

}  // namespace app
