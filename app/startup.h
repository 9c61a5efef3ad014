// The program's spine: single instance, the system object, the user folder,
// options and developer settings, splash, platform, application module, main
// loop, and the way out in a fixed order. The libraries above the foundation
// plug in through hooks, so the same sequence runs headless in tests.
#pragma once

namespace base {
class cl_Module;
class cl_System;
class i_Platform;
class Variant;
}  // namespace base

namespace app {

// Every hook may be null: start-up then skips that step.
struct StartupHooks {
  // The platform that opens the window and runs the main loop. Without one the
  // system's initialisation fails.
  base::i_Platform* (*createPlatform)() = nullptr;
  // The application module (the game frame); returned without a reference.
  base::cl_Module* (*createApplication)() = nullptr;
  // Declares the developer and tuning settings: the "Tweakables" node and the
  // developer tree, or null when there is no valid developer file.
  void (*registerGameOptions)(base::Variant* tweakables, base::Variant* developer) = nullptr;
  bool (*isDeveloperFlagOn)(const char* name) = nullptr;
  void (*showSplash)(const char* title, const char* imagePath) = nullptr;
  // Closes the splash; called again on the way out, so it must allow that.
  void (*closeSplash)() = nullptr;
  void (*openLocaArchives)() = nullptr;
  // The developer link: connect (program name, version, folder, flag) and close.
  bool (*connectDeveloperLink)(const char* program, float version, const char* folder, int flag) = nullptr;
  void (*closeDeveloperLink)() = nullptr;
  void (*bringMainWindowToFront)() = nullptr;
  // Starts the script functions that load the GUI's resources and the diary's layouts.
  void (*startScripts)() = nullptr;
  void (*showCursor)(bool visible) = nullptr;
  // Releases the GUI's global overlay widget before the options are saved.
  void (*releaseOverlay)() = nullptr;
};

// Exit status of the program.
enum ExitStatus {
  EXIT_NORMAL = 0,
  EXIT_SECOND_INSTANCE = 0,  // another copy runs: nothing was touched
  EXIT_INIT_FAILED = 1,
};

// The name of the single-instance lock.
inline constexpr const char* INSTANCE_NAME = "VEMRA";

// Runs the program from the single-instance check to the last release.
int RunProgram(const StartupHooks& hooks);

// The scripts' developer link as the program opens it (every trace line goes to the tool
// while it is open) and closes it: the hooks for `connectDeveloperLink` and
// `closeDeveloperLink`.
bool ConnectDeveloperLink(const char* program, float version, const char* folder, int flag);
void CloseDeveloperLink();

// Makes "Quarvel" with "Savegames" and "Screenshots" in the user's documents
// folder and makes it the system's user folder; without a documents folder the
// user folder stays the working folder.
void InitUserFolders(base::cl_System& system);

}  // namespace app
