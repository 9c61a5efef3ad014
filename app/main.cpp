// The program's entry: the start-up sequence with what exists of the libraries
// above the foundation plugged into its hooks. It takes no arguments.
#include "app/developer_options.h"
#include "app/headless_platform.h"
#include "app/loader_frame.h"
#include "app/startup.h"
#include "backend/splash.h"
#include "foundation/archive.h"

namespace {

splash::SplashScreen* g_splash = nullptr;

void ShowSplash(const char* title, const char* imagePath)
{
    if (!g_splash) g_splash = new splash::SplashScreen();
    g_splash->Show(title, imagePath);
}

void CloseSplash()
{
    delete g_splash;
    g_splash = nullptr;
}

void OpenLocaArchives()
{
    base::LocaArchives::Get().Open();
}

base::i_Platform* CreatePlatform()
{
    return new app::cl_HeadlessPlatform();
}

}  // namespace

int main()
{
    app::StartupHooks hooks;
    hooks.createPlatform = &CreatePlatform;
    hooks.createApplication = &app::cl_LoaderFrame::Create;
    hooks.registerGameOptions = &app::RegisterDeveloperOptions;
    hooks.isDeveloperFlagOn = &app::IsDeveloperFlagOn;
    hooks.showSplash = &ShowSplash;
    hooks.closeSplash = &CloseSplash;
    hooks.openLocaArchives = &OpenLocaArchives;
    return app::RunProgram(hooks);
}
