#include "app/startup.h"

#include <string>

#include "app/startup_report.h"
#include "backend/sys/instance_lock.h"
#include "backend/sys/message_box.h"
#include "backend/sys/paths.h"
#include "backend/sys/user_folders.h"
#include "foundation/file_helpers.h"
#include "foundation/module.h"
#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "game_api/diary.h"
#include "game_api/game_widgets.h"
#include "platform/exception_handler.h"
#include "platform/platform.h"
#include "script/debug/devlink.h"
#include "script/run/context.h"

namespace app {

namespace {

constexpr const char* kDeveloperFile = "dev_config.xml";

bool FlagOn(const StartupHooks& hooks, const char* name) {
  return hooks.isDeveloperFlagOn && hooks.isDeveloperFlagOn(name);
}

// Developer settings count only when the options have a "Tweakables" node, and the
// developer file only from version 2 on. The user's own file wins; without one, a game
// may ship its developer options in its data folder (the demo does, so that a game
// maker sees the scripts' messages and errors from the first start).
void LoadDeveloperSettings(const StartupHooks& hooks, base::cl_System& system) {
  base::Variant* tweakables = system.GetSettings().FindChild("Tweakables");
  if (!tweakables) return;
  base::Variant developer;
  std::string path = std::string(system.GetUserFolder().CStr()) + "/" + kDeveloperFile;
  const bool own = base::FileExists(path.c_str());
  if (!own) path = std::string(system.GetWorkingFolder().CStr()) + "/" + kDeveloperFile;
  bool valid = false;
  if (base::FileExists(path.c_str()) && base::Variant::LoadXml(developer, path.c_str())) {
    int version = 0;
    developer.GetAttributeInt("Version", version);
    valid = version >= 2;
  }
  if (valid && !own)
    base::Trace("Developer options from the data folder's %s (a %s in the user folder replaces them)",
                kDeveloperFile, kDeveloperFile);
  if (hooks.registerGameOptions) hooks.registerGameOptions(tweakables, valid ? &developer : nullptr);
}

}  // namespace

bool ConnectDeveloperLink(const char* program, float version, const char* folder, int flag) {
  base::SetTraceLogHook(&ZUZ::SendLogMessage);
  return ZUZ::Connect(program, version, folder, flag != 0);
}

void CloseDeveloperLink() {
  base::SetTraceLogHook(nullptr);
  ZUZ::Close();
}

void InitUserFolders(base::cl_System& system) {
  const std::string documents = sys::DocumentsFolder();
  if (documents.empty()) return;
  const std::string user = documents + "/Quarvel";
  base::EagerMkdir((user + "/Savegames").c_str());
  base::EagerMkdir((user + "/Screenshots").c_str());
  system.SetUserFolder(user.c_str());
}

int RunProgram(const StartupHooks& hooks) {
  // The crash reporter joins the platform's set-up and shutdown. Reaching it through
  // its accessor also keeps its global handler, installed before main, in the program.
  win32dx9::PlatformHooks platformHooks;
  platformHooks.crashReporterInit = [](const char* reportFileName) {
    GetExceptionHandler()->Init();
    GetExceptionHandler()->SetReportFileName(reportFileName);
  };
  platformHooks.crashReporterShutdown = [] { GetExceptionHandler()->Shutdown(); };
  platformHooks.resetScriptContext = [] {
    CSS::GetContext().Reset(true, true);
    // The diary's layouts hold the paper that the scripts defined: it goes with them.
    gameapi::GuiDiary::Get().ClearLayouts();
  };
  win32dx9::SetPlatformHooks(platformHooks);
  // The game's screens and natives, after the binders the caller installed.
  InstallGameWidgets();

  sys::InstanceLock instance;
  if (instance.Acquire(INSTANCE_NAME) == sys::InstanceLock::Result::AlreadyRunning) {
    TraceAlreadyRunning();
    return EXIT_SECOND_INSTANCE;
  }

  if (hooks.isDeveloperFlagOn) base::SetDeveloperFlagHook(hooks.isDeveloperFlagOn);
  int status = EXIT_NORMAL;
  {
    ahead::tRefPtr<base::cl_System> system(new base::cl_System());
    InitUserFolders(*system);
    system->LoadSettings("config.xml", 2, 2);
    LoadDeveloperSettings(hooks, *system);

    if (hooks.showSplash) {
      const std::string image = std::string(system->GetWorkingFolder().CStr()) + "/loca/splash.bmp";
      hooks.showSplash("Quarvel", image.c_str());
    }
    if (hooks.openLocaArchives) hooks.openLocaArchives();
    if (hooks.createPlatform) system->SetPlatform(hooks.createPlatform());
    std::string notData;
    const bool inDataFolder = TraceStartupReport(*system, &notData);
    system->SetApplicationTitle("Quarvel");
    if (FlagOn(hooks, "Debug_ConnectZUZ") && hooks.connectDeveloperLink)
      hooks.connectDeveloperLink(INSTANCE_NAME, 1.0f, sys::CurrentFolder().c_str(), 0);

    base::Variant settings;
    settings.SetElement("Settings");
    settings.Attribute("PsaiDevelopmentMode")->SetInt(FlagOn(hooks, "PsaiDevelopmentMode") ? 1 : 0);

    base::Trace("Initializing resource table...\n");
    base::Trace("Running application...\n");
    if (inDataFolder)
      system->SetApplicationModule(hooks.createApplication ? hooks.createApplication() : nullptr);

    if (!inDataFolder) {
      // Nothing to show: no window, one clear message and a failure status.
      if (hooks.closeSplash) hooks.closeSplash();
      sys::ShowMessageBox("Quarvel", notData, sys::MessageIcon::Error);
      status = EXIT_INIT_FAILED;
    } else if (system->Init(settings)) {
      if (hooks.closeSplash) hooks.closeSplash();
      if (hooks.bringMainWindowToFront) hooks.bringMainWindowToFront();
      if (FlagOn(hooks, "Debug_KeysEnabled") && base::FileExists("editor/editor_resources.xml"))
        system->LoadResourceGroup("editor/editor_resources.xml");
      if (hooks.startScripts) hooks.startScripts();
      if (hooks.showCursor) hooks.showCursor(true);
      system->Run();
    } else {
      status = EXIT_INIT_FAILED;
    }

    // The way out, in this order, also after a failed initialisation.
    if (hooks.releaseOverlay) hooks.releaseOverlay();
    // Options read outside a data folder lack the game's defaults: they are not saved.
    if (inDataFolder) system->SaveSettings("config.xml");
    instance.Release();
    // The game's screens, and the widgets and pictures the scripts hold, go while the
    // graphics device is still there (the platform's shutdown resets the scripts before
    // the device goes): a line about resources outliving the device then means a leak.
    system->SetApplicationModule(nullptr);
    system->Shutdown();
    if (hooks.closeDeveloperLink) hooks.closeDeveloperLink();
    settings.Clear();
    if (hooks.closeSplash) hooks.closeSplash();
    system = nullptr;
  }
  return status;
}

}  // namespace app
