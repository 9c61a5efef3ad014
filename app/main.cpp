// The program's entry: the start-up sequence with what exists of the libraries
// above the foundation plugged into its hooks. It takes no arguments.
#include "app/editor_hooks.h"
#include "app/headless_platform.h"
#include "app/session_hooks.h"
#include "app/startup.h"
#include "backend/splash.h"
#include "backend/sys/message_box.h"
#include "foundation/archive.h"
#include "foundation/resource_mgr.h"
#include "foundation/trace.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "graphics/mesh_import.h"
#include "gui/gui_main.h"
#include "platform/cursor_mgr.h"
#include "platform/platform.h"

namespace {

splash::SplashScreen* g_splash = nullptr;

void ShowSplash(const char* title, const char* imagePath) {
  if (!g_splash) g_splash = new splash::SplashScreen();
  g_splash->Show(title, imagePath);
}

void CloseSplash() {
  delete g_splash;
  g_splash = nullptr;
}

void OpenLocaArchives() { base::LocaArchives::Get().Open(); }

// Without a display nobody can close a window: the stand-in platform runs the
// start-up and the program ends by itself once the first state is chosen.
bool HeadlessVideo() { return !sys::DisplayAvailable(); }

base::i_Platform* CreatePlatform() {
  if (HeadlessVideo()) return new app::cl_HeadlessPlatform();
  return win32dx9::CreatePlatform();
}

// The scripts' cursors are drawn once start-up has made the cursor visible.
void ShowCursor(bool visible) { win32dx9::GetCursorMgr().SetVisible(visible); }

base::cl_Module* CreateApplication() {
  auto* frame = static_cast<cl_GameFrame*>(CreateGameFrame());
  // With the real window the program runs until the player closes it or quits.
  frame->SetQuitWhenStarted(HeadlessVideo());
  return frame;
}

}  // namespace

int main() {
  app::StartupHooks hooks;
  hooks.createPlatform = &CreatePlatform;
  hooks.createApplication = &CreateApplication;
  hooks.registerGameOptions = &RegisterGameOptions;
  hooks.isDeveloperFlagOn = &IsGameDeveloperFlagOn;
  hooks.startScripts = &StartGameScripts;
  hooks.showSplash = &ShowSplash;
  hooks.closeSplash = &CloseSplash;
  hooks.openLocaArchives = &OpenLocaArchives;
  hooks.connectDeveloperLink = &app::ConnectDeveloperLink;
  hooks.closeDeveloperLink = &app::CloseDeveloperLink;
  // Meshes and skeletons: resource types of the graphics library.
  base::cl_ResourceMgr::SetCreatedHook(&base::RegisterMeshResourceTypes);
  hooks.releaseOverlay = &ahead::ReleaseGuiOverlay;
  hooks.showCursor = &ShowCursor;
  app::InstallEditorHooks();
  app::InstallSessionHooks();
  return app::RunProgram(hooks);
}
