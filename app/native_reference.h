// The reference of the natives that start-up binds for the game's scripts, kept in
// docs/natives.md: listed from the running binding table, so the page cannot drift
// from what the scripts can call. `tools/native_reference` rewrites the page and a
// test fails while it differs.
#pragma once

#include <string>
#include <vector>

namespace CSS {
class Context;
}

namespace app {

struct NativeEntry {
  std::string name;
  // From the binding: script types of the result and the parameters ("string",
  // "int", "float", "bool", "value", "function", "thread"); "..." for a native that
  // reads its arguments itself.
  std::string signature;
  bool typed = false;      // false: the binding does not tell its parameters
  bool fromTable = false;  // the signature is the game's native table's row
};

// The natives bound in `context`, by name.
std::vector<NativeEntry> ListNatives(const CSS::Context& context);

// Runs start-up headless in a scratch folder (with its own home, user and runtime
// folders, restored afterwards) and lists the natives bound when the game's scripts
// would start.
std::vector<NativeEntry> NativesBoundAtStartup();

// The whole reference page for `natives`. Descriptions are kept from `current` (the
// page as it stands), and so are the hand-written signatures of the library's natives
// that read their own arguments; a native new to the page gets a placeholder
// description.
std::string RenderNativeReference(const std::vector<NativeEntry>& natives, const std::string& current);

// The placeholder a native new to the page gets.
inline constexpr const char* kUndescribed = "(not described yet)";

}  // namespace app
