/*
 * Maps developer keys to display switches through one table. HandleToggleKey finds the pressed
 * key's row and flips its switch, and IsToggleOn reads the same row, so a new row serves both.
 */
#include "editor/editor_keys.h"

#include "game/character.h"
#include "game/game_options.h"
#include "game/scene_layer.h"

namespace editor {

namespace {

bool* HotSpots() { return &GetSceneDeveloperDisplay().hotSpots; }
bool* WalkMesh() { return &GetSceneDeveloperDisplay().walkMesh; }
bool* Locators() { return &GetSceneDeveloperDisplay().locators; }
bool* Boundaries() { return &GetSceneDeveloperDisplay().layerOutlines; }
bool* StepMask() { return &GetSceneDeveloperDisplay().stepMask; }
bool* Occluders() { return &GetCharacterDeveloperDisplay().showOccluders; }

}  // namespace

// Each row holds a function instead of an address, so the display structures are fetched when a
// key is used and not while this table is being initialised.
const ToggleKey kToggleKeys[6] = {
    {0x23, "H", "hotspots (and every hotspot can be picked)", &HotSpots},
    {0x31, "N", "walk mesh and the characters' movement", &WalkMesh},
    {0x26, "L", "locators", &Locators},
    {0x30, "B", "element boundaries, y-sort lines and character boxes (every element can be picked)",
     &Boundaries},
    {0x1F, "S", "step mask", &StepMask},
    {0x18, "O", "occluders and the character passes drawn in colour", &Occluders},
};

bool HandleToggleKey(const base::InputEvent& event) {
  if (event.type != base::InputEvent::KEY_DOWN || (event.modifiers & base::InputEvent::CONTROL) ||
      !g_Debug_KeysEnabled)
    return false;
  for (const ToggleKey& key : kToggleKeys) {
    if (key.scanCode != event.key) continue;
    bool* on = key.target();
    *on = !*on;
    // The movement debug is set to the walk mesh's new value, not flipped by itself. If the two
    // ever differ, the next press brings them together again.
    if (key.scanCode == 0x31) GetCharacterDeveloperDisplay().movementDebug = *on;
    return true;
  }
  return false;
}

// A code that is not in the table reads as off.
bool IsToggleOn(uint8_t scanCode) {
  for (const ToggleKey& key : kToggleKeys)
    if (key.scanCode == scanCode) return *key.target();
  return false;
}

}  // namespace editor
