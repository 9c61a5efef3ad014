#pragma once
// Savegame files: one folder under the user folder, slot names that stay inside it,
// and the reset of all sound that a load (and the end of a game) begins with. The
// session's own savegame operations are declared with it (game/session.h).

#include <string>
#include <vector>

#include "foundation/string.h"

// The information record's version; a savegame of any other is refused.
constexpr int32_t kSavegameVersion = 20111202;
constexpr size_t kMaxSlotName = 64;

// The user folder's "Savegames": every savegame path starts here.
base::String SavegameFolder();
// Letters, digits, "_" and "-", one to 64 of them: names that cannot leave the folder.
bool IsSlotName(const char* name);
// "<folder>/<name><extension>" (extension with its dot); empty for a name that is no slot name.
base::String SavegamePath(const char* name, const char* extension);
// The numbered slot's name, "%04dsav".
base::String NumberedSlotName(uint32_t slot);

// The savegames as the save/load screen lists them, newest first, by slot name: what
// "Continue" tries in turn. The game's script API installs the lister; without one
// there are none.
using SavegameLister = std::vector<std::string> (*)();
void SetSavegameLister(SavegameLister lister);
std::vector<std::string> ListSavegames();
// The first of them that the session accepts and whose scene loads (each refused one
// traced); empty for none.
std::string NewestLoadableSavegame();

// Stops every sound channel, playlist, effect and the music, at once.
void ResetSoundChannels();
