#pragma once
// The test run's eighteen tuning modes: a step that turns a mouse move with held keys
// into new values of the scene description (and the running effect), and an overlay
// that shows them. The steps keep nothing between events; only the dynamic-light
// direction latches live here, for the whole program like the pass they steer.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/module.h"

class cl_Scene;

namespace editor {

// Scan codes the test run reads.
enum TestRunKey : uint8_t {
  kKeyEscape = 0x01,
  kKeyTab = 0x0F,
  kKeyE = 0x12,
  kKeyR = 0x13,
  kKeyY = 0x15,
  kKeyI = 0x17,
  kKeyA = 0x1E,
  kKeyG = 0x22,
  kKeyZ = 0x2C,
  kKeyX = 0x2D,
  kKeyB = 0x30,
  kKeyF2 = 0x3C,
  kKeyLeftCtrl = 0x1D,
  kKeyRightCtrl = 0x9D,
  kKeyLeftShift = 0x2A,
  kKeyRightShift = 0x36,
  kKeyUp = 0xC8,
  kKeyDown = 0xD0,
};

// What is held while a step or overlay runs.
struct TuningKeys {
  bool ctrl = false, shift = false;
  bool r = false, g = false, b = false, x = false, y = false, z = false, i = false, a = false;
};
using KeyProbe = bool (*)(int32_t key);
TuningKeys ReadTuningKeys(KeyProbe probe);

inline constexpr int kTuningModes = 18;
// The menu's button label of a mode (1..18), null outside.
const char* TuningModeLabel(int mode);
// The mode of a menu label (case-sensitive), 0 for none.
int TuningModeOfLabel(const char* label);
// The overlay title of a mode ("" when it shows none); mode 17's follows the direction.
std::string TuningModeTitle(int mode);

// One step of a mode for an input event; true when it wrote something (the scene then
// counts as changed). Untouched values keep their stored text.
bool ApplyTuningStep(int mode, const base::InputEvent& event, const TuningKeys& keys, cl_Scene& scene);

// The menu's choice of mode 17 points the debug light down the x axis again.
void ResetDebugDirection();

struct OverlayLine {
  float x = 0.0f, y = 0.0f;
  std::string text;
  uint32_t colour = 0;
};
inline constexpr uint32_t kOverlayWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kOverlayTitle = 0xFFFF8080u;
inline constexpr uint32_t kOverlayHighlight = 0xFF80FF80u;
// The title and value lines of a mode. Reads the description, never changes it.
std::vector<OverlayLine> TuningOverlay(int mode, const TuningKeys& keys, const cl_Scene& scene);

}  // namespace editor
