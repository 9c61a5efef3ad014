/*
 * Finds the footstep sound for a spot on the ground and plays it. A world position is projected to
 * the screen and then into the scene, the mask pixel there gives a key colour, and the colour
 * selects one of the table's entries. PlayFootstep takes the left or right sound of that entry and
 * scales its volume by the walk weight. Any step that cannot be resolved falls back to a default
 * entry, so a look-up always returns a usable reference.
 */
#include "game/step_sounds.h"

#include <cmath>

#include "game/scene.h"
#include "game/scene_layer.h"
#include "platform/sound.h"

namespace {

// The key colours in entry order: entry i + 1 belongs to kKeyColours[i].
constexpr uint32_t kKeyColours[StepSoundTable::kEntryCount - 1] = {
    0xff000000u,  // black
    0xffff0000u,  // red
    0xff00ff00u,  // green
    0xff0000ffu,  // blue
    0xffffff00u,  // yellow
    0xffff00ffu,  // magenta
    0xff00ffffu,  // cyan
    0xffffffffu,  // white
    0xff800000u,  // dark red
    0xff008000u,  // dark green
    0xff000080u,  // dark blue
    0xff808000u,  // olive
};

constexpr uint32_t kOffMask = 0xff000000u;  // a pixel outside the mask reads as black

bool InUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN too

}  // namespace

// Entry 0 stays disabled here, so a fresh table is silent until SetEntry fills something.
StepSoundTable::StepSoundTable() {
  entries[0].leftValue = 0.15f;
  entries[0].rightValue = 0.65f;
}

void StepSoundTable::SetEntry(int index, const char* leftSound, float leftValue, float leftVolume,
                              const char* rightSound, float rightValue, float rightVolume) {
  if (index < 0 || index >= kEntryCount) return;
  // The whole entry is replaced and enabled, even when both names are empty.
  StepSoundEntry& e = entries[index];
  e.leftSound = leftSound ? leftSound : "";
  e.rightSound = rightSound ? rightSound : "";
  e.leftValue = leftValue;
  e.rightValue = rightValue;
  e.leftVolume = leftVolume;
  e.rightVolume = rightVolume;
  e.enabled = true;
}

const StepSoundEntry* StepSoundTable::Entry(int index) const {
  return index >= 0 && index < kEntryCount ? &entries[index] : nullptr;
}

int StepSoundTable::SlotForColour(uint32_t colour) {
  // The alpha byte takes part in the match: 0xffff0000 gives slot 2, while 0x00ff0000 matches
  // nothing and gives 0.
  for (int i = 0; i < kEntryCount - 1; ++i)
    if (kKeyColours[i] == colour) return i + 1;
  return 0;
}

const StepSoundEntry& StepSoundTable::EntryForColour(uint32_t colour) const {
  return entries[SlotForColour(colour)];
}

const StepSoundEntry& StepSoundTable::EntryAtMaskPoint(const cl_Layer& mask, float x, float y) const {
  // Written as a negation so that NaN coordinates also take the default entry.
  if (!(x >= mask.x && y >= mask.y)) return entries[0];
  // Far points and the pixel look-up in floats: no int conversion can overflow.
  const float column = std::floor(x), row = std::floor(y - mask.y);
  const base::PixelBuffer24& pixels = mask.stepPixels;
  uint32_t colour = kOffMask;
  if (pixels.data != nullptr && column >= 0.0f && column < static_cast<float>(pixels.width) &&
      row < static_cast<float>(pixels.height)) {
    const uint8_t* p = pixels.Pixel(static_cast<int32_t>(column), static_cast<int32_t>(row));
    // The bytes lie in the order blue, green, red: 0x00, 0x80, 0xff becomes 0xffff8000, which is
    // no key colour and so gives the default.
    colour = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
  }
  return EntryForColour(colour);
}

const StepSoundEntry& StepSoundTable::EntryAt(cl_Scene* scene, const Vector3& position) {
  const cl_Layer* mask = scene ? scene->FindSpecialFx("stepmask") : nullptr;
  if (mask == nullptr) return entries[0];
  float sx = 0.0f, sy = 0.0f, depth = 0.0f;
  scene->camera.WorldToScreen(sx, sy, depth, position);
  const Vector2 p = scene->ScreenToScene(Vector2(sx, sy));
  const float u = p.x / scene->width, v = p.y / scene->height;
  // A scene without a size ends up here too, because the division gives infinity or NaN and both
  // fail the range test. lastX and lastY then keep the previous look-up.
  if (!InUnitRange(u) || !InUnitRange(v)) return overrideEntry ? *overrideEntry : entries[0];
  lastX = u * static_cast<float>(mask->stepPixels.width);
  lastY = v * mask->h;
  return EntryAtMaskPoint(*mask, lastX, lastY);
}

bool PlayFootstep(StepSoundTable& table, cl_Scene* scene, const Vector3& position, float weight, bool left) {
  const StepSoundEntry& entry = table.EntryAt(scene, position);
  if (!entry.enabled) return false;
  const float factor = weight > 0.0f ? (weight < 1.0f ? weight : 1.0f) : 0.0f;  // NaN counts as 0
  const std::string& sound = left ? entry.leftSound : entry.rightSound;
  // An entry volume of 0.8 at a walk weight of 0.5 plays at 0.4.
  const float volume = (left ? entry.leftVolume : entry.rightVolume) * factor;
  sfx::SoundParams params;
  // A script's volume beyond the device's range would wrap when made a byte.
  params.volume = volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f;
  // A negative result from the sound layer means that nothing was started.
  return sfx::PlaySound(0, sound.c_str(), left ? "walk1" : "walk2", "PLAYER", params) >= 0.0f;
}
