#pragma once
// The developer toggle keys: one table of scan codes and the display switch each one
// flips, shared by the game's session and the editor. They act only with
// "Debug_KeysEnabled".

#include <cstdint>

struct DeveloperToggleKey {
  uint8_t key;        // DirectInput scan code
  const char* name;   // the key as a developer calls it
  bool* (*flag)();    // the switch it flips
  bool* (*second)();  // a second switch it flips with the first (null: none)
};

// The table, ended by a row with key 0.
const DeveloperToggleKey* GetDeveloperToggleKeys();
// Flips the switches of that key; false when the key has none or developer keys are off.
bool ApplyDeveloperToggleKey(uint8_t key);
