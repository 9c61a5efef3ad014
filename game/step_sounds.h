// Footstep sounds by the ground under a character: a scene's "stepmask" layer
// labels surfaces with key colours, and each walking character's table holds
// the sounds of a default entry and of one entry per key colour.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vector.h"

class cl_Scene;
class cl_Layer;

struct StepSoundEntry {
  std::string leftSound;
  std::string rightSound;
  // Kept for the movement controller's use; the footstep itself ignores them.
  float leftValue = 0.0f;
  float rightValue = 0.0f;
  float leftVolume = 0.0f;
  float rightVolume = 0.0f;
  bool enabled = false;  // set once a script fills the entry
};

class StepSoundTable {
 public:
  // Entry 0 is the default; 1 to 12 belong to the key colours.
  static constexpr int kEntryCount = 13;

  StepSoundTable();

  // An index outside 0 to 12 changes nothing. Null sound names count as empty.
  void SetEntry(int index, const char* leftSound, float leftValue, float leftVolume, const char* rightSound,
                float rightValue, float rightVolume);
  // Null for an index outside the table.
  const StepSoundEntry* Entry(int index) const;

  // The entry of an opaque ARGB key colour; any other colour gives 0.
  static int SlotForColour(uint32_t colour);
  const StepSoundEntry& EntryForColour(uint32_t colour) const;
  // The entry for the ground under the position in the scene: the default without
  // a scene or without its "stepmask" layer.
  const StepSoundEntry& EntryAt(cl_Scene* scene, const Vector3& position);
  // The entry at a point of the mask in virtual-screen units (1280 x 720).
  const StepSoundEntry& EntryAtMaskPoint(const cl_Layer& mask, float x, float y) const;

  uint32_t value = 0xffffffffu;
  StepSoundEntry entries[kEntryCount];
  // Used for positions off the mask when set; nothing sets it yet.
  const StepSoundEntry* overrideEntry = nullptr;
  float lastX = 0.0f, lastY = 0.0f;  // the last look-up point on the mask
};

// Plays a step of the entry for the ground under the position: a left step as
// "walk1", a right one as "walk2", in group "PLAYER", at the entry's volume times
// the walk weight (clamped to [0, 1]). False when nothing was played.
bool PlayFootstep(StepSoundTable& table, cl_Scene* scene, const Vector3& position, float weight, bool left);
