#pragma once
// The developer toggle keys: one table, read by the editor and by a running game, each
// key flipping a display switch that the scene and character drawing read.

#include <cstdint>

#include "foundation/module.h"

namespace editor {

struct ToggleKey {
  uint8_t scanCode;     // DirectInput numbering
  const char* letter;   // as the status line and the guide show it
  const char* meaning;  // for the guide
  bool* (*target)();    // the switch it flips
};

// H, N, L, B, S, O in the status line's order (the last has no status text).
extern const ToggleKey kToggleKeys[6];

// True when a key press without Ctrl, with "Debug_KeysEnabled", flipped a switch.
bool HandleToggleKey(const base::InputEvent& event);

// The key's switch; N flips the walk mesh and the movement debug together.
bool IsToggleOn(uint8_t scanCode);

}  // namespace editor
