#include "app/startup_report.h"

#include <string>

#include "app/headless_platform.h"
#include "foundation/file_helpers.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "script/run/context.h"

namespace app {

bool TraceStartupReport(const base::cl_System& system, std::string* problem) {
  const char* data = system.GetWorkingFolder().CStr();
  const base::i_Platform* platform = system.GetPlatform();
  const char* mode = !platform                                            ? "without a platform"
                     : dynamic_cast<const cl_HeadlessPlatform*>(platform) ? "headless (no display found)"
                                                                          : "with a display";
  base::Trace("Data folder: %s, user folder: %s, running %s", data, system.GetUserFolder().CStr(), mode);

  // Started from another folder, the game finds none of its content; say where it
  // looked. A script archive may stand in for the script sources.
  const std::string firstScript = std::string(CSS::Context::kScriptFolder) + "System/MainInclude.cis";
  const bool scripts = base::FileExists(firstScript.c_str()) || base::FileExists(CSS::Context::kArchivePath);
  std::string missingFiles;
  for (const char* missing : {scripts ? nullptr : firstScript.c_str(),
                              base::FileExists("game_resources.xml") ? nullptr : "game_resources.xml"}) {
    if (!missing) continue;
    base::Trace("No %s in the data folder %s: the game must be started in its data folder (scripts/run does)",
                missing, data);
    missingFiles += missingFiles.empty() ? missing : std::string(" and ") + missing;
  }
  // Without its first script there is no game here at all; without the resource list a
  // game still runs (its fallback screen says what went wrong).
  if (scripts) return true;
  if (problem)
    *problem = std::string("Quarvel was started in ") + data + ", which is not a game's data folder (" +
               missingFiles +
               " missing). Start quarvel from inside the game's data folder; scripts/run does.";
  return false;
}

void TraceAlreadyRunning() { base::Trace("Quarvel is already running for this user: this copy ends"); }

}  // namespace app
