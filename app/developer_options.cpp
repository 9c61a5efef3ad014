#include "app/developer_options.h"

#include <set>
#include <string>

#include "foundation/variant.h"

namespace app {

namespace {
const char* const kFlags[] = {"Debug_ConnectZUZ", "Debug_KeysEnabled", "Debug_ShowMsgBox",
                              "PsaiDevelopmentMode"};

std::set<std::string>& FlagsOn() {
  static std::set<std::string> on;
  return on;
}
}  // namespace

void RegisterDeveloperOptions(base::Variant*, base::Variant* developer) {
  FlagsOn().clear();
  if (!developer) return;
  for (const char* flag : kFlags) {
    int value = 0;
    if (developer->GetAttributeInt(flag, value) && value == 1) FlagsOn().insert(flag);
  }
}

bool IsDeveloperFlagOn(const char* name) { return name && FlagsOn().count(name) != 0; }

void ResetDeveloperOptions() { FlagsOn().clear(); }

}  // namespace app
