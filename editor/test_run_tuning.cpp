/*
 * Two tables drive the tuning: one row per tuned value and one entry per mode. A step picks the
 * mode's rows, reads each value from the renderer (modes 1 and 2) or the scene description, moves
 * and clamps those whose keys are held, writes them to the description and then updates the
 * running effect where the mode has one to update. The overlay walks the same rows with the same
 * readers, so it shows the number the next step starts from. Modes 14 to 17 have no rows and act
 * on the program-wide dynamic light settings instead.
 */
#include "editor/test_run_tuning.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "graphics/dynamic_light.h"
#include "platform/render_state.h"

namespace editor {

namespace {

// Which held key moves a value. A letter's line is highlighted only with Ctrl.
enum class Held : uint8_t { CTRL, SHIFT, R, G, B, X, Y, Z, I, A };
enum class Axis : uint8_t { DX, DY };

// One tuned value: where the mouse moves it and how far it may go. Floats change by
// delta x step (the sign of step says which way); ints by delta / 2, truncated.
struct ValueRow {
  int mode;
  const char* attribute;
  Held key;
  Axis axis;
  // Int rows leave this at 0, since their change does not use it.
  float step;
  bool isInt;
  // Both limits are inclusive and apply only when a step changes the value; a stored number
  // outside them is still shown as it is.
  float lo, hi;
  // May lie outside lo and hi: an absent splashfactor reads as 128, so a first step with dy = 10
  // gives 127.9 and is clamped to 64.
  float fallback;      // what an absent or non-finite value reads as
  // Must agree with isInt, %i for int rows and a floating-point conversion for the rest, because
  // Format passes it straight to snprintf.
  const char* format;  // the overlay line
};

// Fog, clamped light, rain and water move against the mouse; the colours and the
// dynamic light move with it.
const ValueRow kRows[] = {
    {1, "GroundFogHeight", Held::CTRL, Axis::DY, -0.1f, false, 0, 500, 175.0f,
     "(Ctrl) GroundFogHeight: %.3f"},
    {1, "GroundFogWeight", Held::SHIFT, Axis::DX, -0.001f, false, 0, 1, 1.0f, "(Shft) GroundFogWeight: %.3f"},
    {2, "ClampLightHeight", Held::CTRL, Axis::DY, -0.1f, false, 0, 500, 0.0f,
     "(Ctrl) ClampLightHeight: %.3f"},
    {2, "ClampLightWidth", Held::SHIFT, Axis::DX, -0.1f, false, 0, 500, 10000.0f,
     "(Shft) ClampLightWidth: %.3f"},
    {3, "intensity", Held::CTRL, Axis::DY, -0.1f, false, 0, 255, 128.0f, "(Ctrl) Rain Intensity: %.3f"},
    {3, "speed", Held::SHIFT, Axis::DX, -0.001f, false, 0.1f, 15, 8.0f, "(Shft) Rain Speed: %.3f"},
    {4, "splashfactor", Held::CTRL, Axis::DY, -0.01f, false, 1, 64, 128.0f, "(Ctrl) Splash Factor: %.3f"},
    {4, "splashspeed", Held::SHIFT, Axis::DX, -0.001f, false, 0.1f, 15, 8.0f, "(Shft) Splash Speed: %.3f"},
    {5, "ScaleFactor1", Held::CTRL, Axis::DX, -0.01f, false, 1, 64, 1.5f, "(Ctrl) Scale Factor 1: %.3f"},
    {5, "ScaleFactor2", Held::SHIFT, Axis::DY, -0.01f, false, 1, 64, 12.0f, "(Shft) Scale Factor 2: %.3f"},
    {6, "ScrollX", Held::CTRL, Axis::DX, -0.001f, false, -1, 1, 0.4f, "(Ctrl) Scroll X: %.5f"},
    {6, "ScrollY", Held::SHIFT, Axis::DY, -0.001f, false, -1, 1, -0.29f, "(Shft) Scroll Y: %.5f"},
    {7, "SpecSize", Held::CTRL, Axis::DX, -0.001f, false, 0, 1, 0.5f, "(Ctrl) Size: %.3f"},
    {7, "SpecIntensity", Held::SHIFT, Axis::DY, -0.001f, false, 0, 8, 1.0f, "(Shft) Intensity: %.3f"},
    {8, "BckgColorRed", Held::R, Axis::DX, 0, true, 0, 255, 0, "(Ctrl+R) Red: %i"},
    {8, "BckgColorGreen", Held::G, Axis::DX, 0, true, 0, 255, 0, "(Ctrl+G) Green: %i"},
    {8, "BckgColorBlue", Held::B, Axis::DX, 0, true, 0, 255, 0, "(Ctrl+B) Blue: %i"},
    // The dynamic light's fallbacks are those the stage lights with, so that a first
    // step starts from the picture on screen.
    {9, "LightSizeX", Held::X, Axis::DX, 0.001f, false, 0, 5, 0.0f, "(Ctrl+X) X: %.3f"},
    {9, "LightSizeY", Held::Y, Axis::DX, 0.001f, false, 0, 5, 0.0f, "(Ctrl+Y) Y: %.3f"},
    {9, "LightSizeZ", Held::Z, Axis::DX, 0.001f, false, 0, 5, 0.0f, "(Ctrl+Z) Z: %.3f"},
    {10, "ColorRed", Held::R, Axis::DX, 0, true, 0, 255, 255, "(Ctrl+R) Red: %i"},
    {10, "ColorGreen", Held::G, Axis::DX, 0, true, 0, 255, 255, "(Ctrl+G) Green: %i"},
    {10, "ColorBlue", Held::B, Axis::DX, 0, true, 0, 255, 255, "(Ctrl+B) Blue: %i"},
    {11, "AmbientRed", Held::R, Axis::DX, 0, true, 0, 255, 255, "(Ctrl+R) Red: %i"},
    {11, "AmbientGreen", Held::G, Axis::DX, 0, true, 0, 255, 255, "(Ctrl+G) Green: %i"},
    {11, "AmbientBlue", Held::B, Axis::DX, 0, true, 0, 255, 255, "(Ctrl+B) Blue: %i"},
    {12, "LightOffsetY", Held::Y, Axis::DX, 0.1f, false, 0, 250, 1.0f, "(Ctrl+Y) Y: %.3f"},
    {13, "LightPosSclZ", Held::CTRL, Axis::DX, 0.001f, false, 0, 100, 1.0f, "(Ctrl) Position Scale: %.3f"},
    {13, "LightPosOffZ", Held::SHIFT, Axis::DY, 0.001f, false, -100, 100, 1.0f,
     "(Shft) Position Offset: %.3f"},
    {18, "PointLightRange", Held::R, Axis::DX, 0.1f, false, 1, 500, 0.1f, "(Ctrl+R) Range: %.3f"},
    {18, "PointLightOffsetZ", Held::Z, Axis::DX, 0.1f, false, -500, 500, 0.0f,
     "(Ctrl+Z) Position Offset: %.3f"},
    {18, "PointLightColor", Held::I, Axis::DX, 0.001f, false, 0, 1, 0.5f, "(Ctrl+I) Color Intensity: %.3f"},
    {18, "PointLightAmbient", Held::A, Axis::DX, 0.001f, false, 0, 1, 0.5f,
     "(Ctrl+A) Ambient Intensity: %.3f"},
};

// Menu label and overlay title of each mode, 1..18.
struct ModeEntry {
  const char* label;
  // Empty for modes that draw no title line; mode 17's text is worked out from the light direction
  // instead.
  const char* title;
};
// Indexed by mode - 1, so the order is the numbering: "Rain" stands third and is mode 3. Moving an
// entry would detach it from the mode numbers in kRows and in the tests and switch below.
const ModeEntry kModes[kTuningModes] = {
    {"Fog", "Edit Fog"},
    {"Clamped Light", "Edit Clamped Light"},
    {"Rain", "Edit Rain"},
    {"Splash", "Edit Splash"},
    {"WaterScalings", "Water Scalings"},
    {"WaterScrolling", "Water Scrolling"},
    {"WaterSpecular", "Water Specular"},
    {"WaterBckgColor", "Water Background Color"},
    {"DynLghtSize", "Dynamic Light Size"},
    {"DynLghtColor", "Dynamic Light Color"},
    {"DynLghtAmbient", "Dynamic Light Ambient"},
    {"DynLghtPosition", "Dynamic Light Offset"},
    {"DynLghtExperimental", "Dynamic Light Experimental"},
    {"DynLghtShaderStd", ""},
    {"DynLghtShaderZView", ""},
    {"DynLghtShaderLghtOnly", ""},
    {"DynLghtShaderLghtNrml", ""},
    {"DynLghtPointLight", "Dynamic Pointlight"},
};

// Mode 17's X, Y and Z latches: one flip per press.
uint8_t g_directionLatch[3] = {0, 0, 0};

bool IsHeld(Held key, const TuningKeys& k) {
  switch (key) {
    case Held::CTRL:
      return k.ctrl;
    case Held::SHIFT:
      return k.shift;
    case Held::R:
      return k.r;
    case Held::G:
      return k.g;
    case Held::B:
      return k.b;
    case Held::X:
      return k.x;
    case Held::Y:
      return k.y;
    case Held::Z:
      return k.z;
    case Held::I:
      return k.i;
    case Held::A:
      return k.a;
  }
  return false;
}

bool IsHighlighted(Held key, const TuningKeys& k) {
  if (key == Held::CTRL || key == Held::SHIFT) return IsHeld(key, k);
  return k.ctrl && IsHeld(key, k);
}

// Modes whose current values come from the renderer rather than the description; a step still
// writes to both.
bool FromRenderer(int mode) { return mode == 1 || mode == 2; }
bool IsWaterMode(int mode) { return mode >= 5 && mode <= 8; }
bool IsDynamicLightMode(int mode) { return (mode >= 9 && mode <= 13) || mode == 18; }

// The element that holds a mode's values; null when the description lacks it. Only a
// step that writes may add the "Water" element.
const base::Variant* ValueElement(int mode, const base::Variant& root) {
  // Fog and clamped light are attributes of the root itself, so these modes always have an
  // element.
  if (FromRenderer(mode)) return &root;
  if (mode == 3 || mode == 4) return base::Variant::Path(&root, "Rain/RainLayer");
  if (IsWaterMode(mode)) return base::Variant::Path(&root, "SpecialFX/Water");
  if (IsDynamicLightMode(mode)) return root.FindChild("DynamicLight");
  return nullptr;
}

float ReadValue(const ValueRow& row, const base::Variant* element) {
  if (!element) return row.fallback;
  if (row.isInt) {
    int v = 0;
    return element->GetAttributeInt(row.attribute, v) ? float(v) : row.fallback;
  }
  float v = 0.0f;
  // A stored NaN has to be caught here: it would survive the addition in Changed and leave the
  // clamp as the lower limit instead of the fallback.
  return element->GetAttributeFloat(row.attribute, v) && std::isfinite(v) ? v : row.fallback;
}

// The renderer's fog and clamp light, with the scene's defaults where it holds no number.
void ReadRenderer(int mode, float& first, float& second) {
  if (mode == 1)
    grGetGroundFog(first, second);
  else
    grGetClampLightSize(first, second);
  // Each value is replaced on its own, with the same numbers as the fallbacks of the matching rows
  // in kRows.
  if (!std::isfinite(first)) first = mode == 1 ? 175.0f : 0.0f;
  if (!std::isfinite(second)) second = mode == 1 ? 1.0f : 10000.0f;
}

// An int held in a float, kept where the conversion is defined.
int AsInt(float value) { return int(std::fmin(std::fmax(value, -1e9f), 1e9f)); }

// A fog height of 175 with dy = 10 becomes 175 + 10 * -0.1 = 174. For ints, a red of 100 with dx =
// 7 becomes 103, and dx = 1 changes nothing because 1 / 2 is 0. AsInt limits the stored number to
// a billion either way, so adding half of any delta cannot overflow.
float Changed(const ValueRow& row, float value, const base::InputEvent& event) {
  const int delta = row.axis == Axis::DX ? event.dx : event.dy;
  const float v = row.isInt ? float(AsInt(value) + delta / 2) : value + float(delta) * row.step;
  return std::fmin(std::fmax(v, row.lo), row.hi);
}

// Only the first rain entry is considered, and it must match by label and by type. On null the
// step still writes the description; just the running effect is left alone.
cl_RainLayer* LiveRainLayer(cl_Scene& scene) {
  if (scene.rain.empty() || !(scene.rain.front()->label == "RainLayer")) return nullptr;
  return dynamic_cast<cl_RainLayer*>(scene.rain.front().get());
}

// A first filter only: passing it does not mean that a value moves, since each row's own key is
// checked later. Mode 8 needs Ctrl together with a colour letter, the other modes just Ctrl or
// Shift.
bool Gate(int mode, const base::InputEvent& event, const TuningKeys& k) {
  if (event.type != base::InputEvent::MOUSE_MOVE) return false;
  if (mode == 8) return k.ctrl && (k.r || k.g || k.b);
  return k.ctrl || k.shift;
}

// ApplyTuningStep dereferences the rain layer, "SpecialFX" and "DynamicLight" elements without
// testing them again, so it relies on this check having passed first.
bool HasPrecondition(int mode, cl_Scene& scene) {
  const base::Variant& root = scene.description;
  if (mode == 3 || mode == 4) return base::Variant::Path(&root, "Rain/RainLayer") != nullptr;
  // "Water" itself may be absent: values then read as their fallbacks, and the step that writes
  // adds the element.
  if (IsWaterMode(mode)) return scene.waterFx && root.FindChild("SpecialFX");
  if (IsDynamicLightMode(mode)) {
    const base::Variant* light = root.FindChild("DynamicLight");
    return light && light->FindChild("Layer");
  }
  return FromRenderer(mode);
}

// Modes 14, 15 and 16 select view modes 0, 1 and 2; mode 17, the one other caller, selects 3.
void SwitchTechnique(int mode) {
  gfx::DynamicLightSettings& s = gfx::GetDynamicLightSettings();
  if (mode >= 14 && mode <= 16) {
    s.viewMode = mode - 14;
    return;
  }
  s.viewMode = 3;
}

// A fresh press makes that axis the only one set. From (1, 0, 0), X gives (-1, 0, 0) and then Y
// gives (0, 1, 0). If two keys are new in the same call, the later axis wins and both are latched.
void TurnDirection(const TuningKeys& k) {
  float* d = gfx::GetDynamicLightSettings().debugDirection;
  const bool held[3] = {k.x, k.y, k.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (!held[axis]) {
      // Release is noticed only when this function runs again, so the latch is cleared by the next
      // mode 17 event that finds the key up.
      g_directionLatch[axis] = 0;
      continue;
    }
    if (g_directionLatch[axis]) continue;
    // Zero counts as not positive, so an axis that was off starts at +1.
    const float turned = d[axis] > 0.0f ? -1.0f : 1.0f;
    d[0] = d[1] = d[2] = 0.0f;
    d[axis] = turned;
    g_directionLatch[axis] = 1;
  }
}

std::string Format(const char* format, const ValueRow& row, float value) {
  // Longer text would be cut to fit, still terminated.
  char line[128];
  if (row.isInt)
    std::snprintf(line, sizeof line, format, AsInt(value));
  else
    std::snprintf(line, sizeof line, format, double(value));
  return line;
}

}  // namespace

// Either the left or the right key counts as Ctrl or Shift. With no probe, nothing is held.
TuningKeys ReadTuningKeys(KeyProbe probe) {
  TuningKeys k;
  if (!probe) return k;
  k.ctrl = probe(kKeyLeftCtrl) || probe(kKeyRightCtrl);
  k.shift = probe(kKeyLeftShift) || probe(kKeyRightShift);
  k.r = probe(kKeyR), k.g = probe(kKeyG), k.b = probe(kKeyB);
  k.x = probe(kKeyX), k.y = probe(kKeyY), k.z = probe(kKeyZ);
  k.i = probe(kKeyI), k.a = probe(kKeyA);
  return k;
}

const char* TuningModeLabel(int mode) {
  return mode >= 1 && mode <= kTuningModes ? kModes[mode - 1].label : nullptr;
}

int TuningModeOfLabel(const char* label) {
  if (!label) return 0;
  for (int mode = 1; mode <= kTuningModes; ++mode)
    if (std::strcmp(kModes[mode - 1].label, label) == 0) return mode;
  return 0;
}

std::string TuningModeTitle(int mode) {
  if (mode == 0) return "No Edit";
  if (mode != 17) return mode > 0 && mode <= kTuningModes ? kModes[mode - 1].title : "";
  const float* d = gfx::GetDynamicLightSettings().debugDirection;
  static const char* const kFrom[3][2] = {{"Directional from -X", "Directional from +X"},
                                          {"Directional from -Y", "Directional from +Y"},
                                          {"Directional from -Z", "Directional from +Z"}};
  // The vector says where the light travels, so a positive component means it comes from the
  // negative side: (1, 0, 0) reads "Directional from -X". The first axis that is not zero decides.
  for (int axis = 0; axis < 3; ++axis) {
    if (d[axis] > 0.0f) return kFrom[axis][0];
    if (d[axis] < 0.0f) return kFrom[axis][1];
  }
  return "";
}

// The latches are left as they are. As x is now positive, the next fresh X press turns the light
// to -1.
void ResetDebugDirection() {
  float* d = gfx::GetDynamicLightSettings().debugDirection;
  d[0] = 1.0f, d[1] = 0.0f, d[2] = 0.0f;
}

bool ApplyTuningStep(int mode, const base::InputEvent& event, const TuningKeys& keys, cl_Scene& scene) {
  // These modes act on every event, not just mouse moves, and return false because they change
  // render settings and nothing in the scene.
  if (mode >= 14 && mode <= 17) {
    SwitchTechnique(mode);
    if (mode == 17) TurnDirection(keys);
    return false;
  }
  if (mode < 1 || mode > kTuningModes || !HasPrecondition(mode, scene) || !Gate(mode, event, keys))
    return false;

  base::Variant& root = scene.description;
  float renderer[2] = {0.0f, 0.0f};
  if (FromRenderer(mode)) ReadRenderer(mode, renderer[0], renderer[1]);
  // Only the values whose keys are held are read, changed, clamped and written: the
  // others keep their stored text, even one outside the range.
  float values[4] = {};
  bool touched[4] = {};
  // Rows keep their order from kRows, and the switch below depends on it: index 0 is the mode's
  // first row. Four slots are enough because mode 18, the longest, has four rows; a fifth would
  // need larger arrays here.
  const ValueRow* rows[4] = {};
  int count = 0, written = 0;
  // Null only for a water mode without its "Water" element; ReadValue then gives the fallbacks.
  const base::Variant* element = ValueElement(mode, root);
  for (const ValueRow& row : kRows) {
    if (row.mode != mode) continue;
    // Modes 1 and 2 have exactly two rows each, in the order in which ReadRenderer fills its pair,
    // so count indexes both.
    const float read = FromRenderer(mode) ? renderer[count] : ReadValue(row, element);
    rows[count] = &row;
    touched[count] = IsHeld(row.key, keys);
    values[count] = touched[count] ? Changed(row, read, event) : read;
    written += touched[count];
    ++count;
  }
  // The gate can open without moving a value, as with Ctrl alone in mode 9. Leaving here keeps
  // such a move from adding an empty "Water" element or marking the scene as changed.
  if (!written) return false;

  base::Variant* target = nullptr;
  // The element is looked up again because it may not exist yet. The other modes can drop the
  // const: the element lies in this non-const scene's description, and the precondition ruled out
  // null.
  if (IsWaterMode(mode))
    target = &root.FindChild("SpecialFX")->GetOrAddChild("Water");
  else
    target = const_cast<base::Variant*>(element);
  for (int i = 0; i < count; ++i) {
    if (!touched[i]) continue;
    if (rows[i]->isInt)
      target->Attribute(rows[i]->attribute)->SetInt(AsInt(values[i]));
    else
      target->Attribute(rows[i]->attribute)->SetFloat(values[i]);
  }

  switch (mode) {
    case 1:
      // The renderer takes both values at once, so the untouched one goes back as it was read. The
      // scene's own fields change only for held keys.
      grSetGroundFog(values[0], values[1]);
      if (touched[0]) scene.groundFogHeight = values[0];
      if (touched[1]) scene.groundFogWeight = values[1];
      break;
    case 2:
      grSetClampLightSize(values[0], values[1]);
      if (touched[0]) scene.clampLightHeight = values[0];
      if (touched[1]) scene.clampLightWidth = values[1];
      break;
    case 3:
      if (cl_RainLayer* layer = LiveRainLayer(scene)) {
        // The destination moves too, or the layer's update fades the tuned value away.
        if (touched[0]) layer->intensity = layer->destination = values[0];
        if (touched[1]) layer->speed = values[1];
      }
      break;
    case 4:
      if (cl_RainLayer* layer = LiveRainLayer(scene)) {
        if (touched[0]) layer->splashfactor = values[0];
        if (touched[1]) layer->splashspeed = values[1];
        // Follows both assignments so that the rebuild sees the new factor and speed.
        layer->RebuildSplashes();
      }
      break;
    case 5:
    case 6:
    case 7:
    case 8:
      // Has to come after the attributes are written, since no tuned value is handed over here
      // directly.
      scene.InitWaterFx();
      break;
    // The dynamic light modes end with the description; no live object is updated here.
    default:
      break;
  }
  return true;
}

std::vector<OverlayLine> TuningOverlay(int mode, const TuningKeys& keys, const cl_Scene& scene) {
  std::vector<OverlayLine> lines;
  const std::string title = TuningModeTitle(mode);
  if (!title.empty()) lines.push_back({0.0f, 100.0f, title, kOverlayTitle});
  // Without a rain layer the message takes the place of the value lines, which would otherwise
  // show fallbacks that no step could change.
  if ((mode == 3 || mode == 4) && !base::Variant::Path(&scene.description, "Rain/RainLayer")) {
    lines.push_back({150.0f, 100.0f, "Rainlayer not availlable", kOverlayTitle});
    return lines;
  }
  float renderer[2] = {0.0f, 0.0f};
  if (FromRenderer(mode)) ReadRenderer(mode, renderer[0], renderer[1]);
  const base::Variant* element = ValueElement(mode, scene.description);
  // Counts only this mode's rows. It picks the renderer value and also the height: the third line
  // stands at 100 + 15 * 2 = 130.
  int n = 0;
  for (const ValueRow& row : kRows) {
    if (row.mode != mode) continue;
    const float value = FromRenderer(mode) ? renderer[n] : ReadValue(row, element);
    lines.push_back({150.0f, 100.0f + 15.0f * float(n), Format(row.format, row, value),
                     IsHighlighted(row.key, keys) ? kOverlayHighlight : kOverlayWhite});
    ++n;
  }
  // Mode 13 has two rows, at 100 and 115, so this extra line takes the next place at 130. A third
  // row would be drawn at the same height.
  if (mode == 13) {
    const gfx::DynamicLightSettings& s = gfx::GetDynamicLightSettings();
    char line[160];
    // A depth that is not finite is shown as 0. The second number applies scale and offset: depth
    // 0.25, scale 2 and offset 1 give 1 - 2 * 0.25 = 0.5.
    const float depth = std::isfinite(s.lightZ) ? s.lightZ : 0.0f;
    std::snprintf(line, sizeof line, "DynLghtZ: %f / %f\n", double(depth),
                  double(s.zPosOffset - s.zPosScale * depth));
    lines.push_back({100.0f, 130.0f, line, kOverlayWhite});
  }
  return lines;
}

}  // namespace editor
