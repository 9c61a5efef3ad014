// Fuzzes the game options: an XML tree from the input is both the developer node and,
// through its "Tweakables" child when it has one, the tuning node. Every float setting
// must stay finite whatever the file says.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/trace.h"
#include "foundation/variant.h"
#include "game/game_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  base::Variant tree;
  if (!base::Variant::LoadXmlText(tree, text.c_str())) return 0;
  base::Variant* tweakables = tree.FindChild("Tweakables");
  ResetGameOptions();
  RegisterGameOptions(tweakables ? tweakables : &tree, &tree);
  for (float v :
       {g_Movement_MaxRunAng, g_Movement_MinRunDist, g_Movement_PathCurveFactor, g_FunStuff_BigHeadMode,
        g_Debug_LocatorDisplayScale, g_Movement_SidestepMaxAng, g_Movement_TurnThreshold})
    if (!std::isfinite(v)) std::abort();
  IsGameDeveloperFlagOn("Debug_KeysEnabled");
  IsGameDeveloperFlagOn(g_QuickLaunch.c_str());
  return 0;
}
