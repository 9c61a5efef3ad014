// The lines start-up adds for whoever starts the game: where it runs (data folder,
// user folder, display or headless), what it could not find in the data folder, and
// why a second copy ends at once.
#pragma once

#include <string>

namespace base {
class cl_System;
}

namespace app {

// "Data folder: ..., user folder: ..., running with a display" (or "headless"), then
// one line for each of the game's start files ("scripts/System/MainInclude.cis",
// "game_resources.xml") that the data folder lacks. False without the first script (nor
// a script archive): the working folder is no game's data folder, and `problem` gets one
// sentence for the player.
bool TraceStartupReport(const base::cl_System& system, std::string* problem = nullptr);

// The line a second copy leaves before it ends.
void TraceAlreadyRunning();

}  // namespace app
