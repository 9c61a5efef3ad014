// The lines start-up adds for whoever starts the game: where it runs (data folder,
// user folder, display or headless), what it could not find in the data folder, and
// why a second copy ends at once.
#pragma once

namespace base {
class cl_System;
}

namespace app {

// "Data folder: ..., user folder: ..., running with a display" (or "headless"), then
// one line for each of the game's start files ("scripts/System/MainInclude.cis",
// "game_resources.xml") that the data folder lacks.
void TraceStartupReport(const base::cl_System& system);

// The line a second copy leaves before it ends.
void TraceAlreadyRunning();

}  // namespace app
