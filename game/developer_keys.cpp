/*
 * Finds a key's row in a table and flips the display switches it points to in place. The search
 * ends at the first match, so a second row for the same key would never act.
 */
#include "game/developer_keys.h"

#include "game/character.h"
#include "game/game_options.h"
#include "game/scene_layer.h"

namespace {

// The table is constexpr, so it holds functions; the switches' addresses are fetched only when a
// key is applied.
bool* LayerOutlines() { return &GetSceneDeveloperDisplay().layerOutlines; }
bool* HotSpots() { return &GetSceneDeveloperDisplay().hotSpots; }
bool* Locators() { return &GetSceneDeveloperDisplay().locators; }
bool* StepMask() { return &GetSceneDeveloperDisplay().stepMask; }
bool* WalkMesh() { return &GetSceneDeveloperDisplay().walkMesh; }
bool* MovementDebug() { return &GetCharacterDeveloperDisplay().movementDebug; }
bool* Occluders() { return &GetCharacterDeveloperDisplay().showOccluders; }

// Scan codes: B 48, H 35, L 38, S 31, N 49, O 24, Space 57.
constexpr DeveloperToggleKey kKeys[] = {
    {48, "B", &LayerOutlines, nullptr},
    {35, "H", &HotSpots, nullptr},
    {57, "Space", &HotSpots, nullptr},
    {38, "L", &Locators, nullptr},
    {31, "S", &StepMask, nullptr},
    {49, "N", &MovementDebug, &WalkMesh},
    {24, "O", &Occluders, nullptr},
    {0, nullptr, nullptr, nullptr},
};

}  // namespace

const DeveloperToggleKey* GetDeveloperToggleKeys() { return kKeys; }

bool ApplyDeveloperToggleKey(uint8_t key) {
  if (!g_Debug_KeysEnabled || key == 0) return false;
  for (const DeveloperToggleKey* k = kKeys; k->key; ++k) {
    if (k->key != key) continue;
    // With movementDebug off and walkMesh on, N turns the first on and leaves the second on: it
    // copies the new value instead of flipping.
    bool* flag = k->flag();
    *flag = !*flag;
    // The pair stays together: both show or neither.
    if (k->second) *k->second() = *flag;
    return true;
  }
  return false;
}
