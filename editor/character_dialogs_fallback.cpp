// Stand-ins until the character-list dialogs are in the build: each says so in the
// trace and changes nothing. The real bodies replace these at link time.
#include "editor/character_dialogs.h"

#include "foundation/trace.h"

__attribute__((weak)) void OpenNewCharacterDialog(base::cl_Window*, const base::Variant&) {
  base::Trace("editor: NewCharacter is not in this build");
}

__attribute__((weak)) void OpenSetupCharacterDialog(base::cl_Window*, const char*) {
  base::Trace("editor: SetupCharacter is not in this build");
}

__attribute__((weak)) bool RemoveCharacterEntry(const char* label) {
  base::Trace("editor: removing character %s is not in this build", label ? label : "");
  return false;
}
