// The developer flags that start-up asks about. Until the game declares its own
// developer and tuning settings, this stand-in keeps the flags: each is on only
// when the developer tree has that attribute with the integer value 1.
#pragma once

namespace base {
class Variant;
}

namespace app {

// Declares the flags from the developer tree (null: every flag off). The
// tweakables node is for the game's tuning values and is not read here.
void RegisterDeveloperOptions(base::Variant* tweakables, base::Variant* developer);
bool IsDeveloperFlagOn(const char* name);
// Every flag off again.
void ResetDeveloperOptions();

}  // namespace app
