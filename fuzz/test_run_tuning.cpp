// Fuzzes the test run's tuning: the bytes before the first NUL are a scene description,
// the first byte after it picks whether the scene has a water effect and a live rain
// layer, and the rest are input records, 8 bytes each (mode, event type, held keys,
// dx, dy), each run through the mode's step and overlay without a device. Nothing
// written may be a non-finite number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "editor/test_run_tuning.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "graphics/dynamic_light.h"
#include "platform/render_state.h"

namespace {

constexpr size_t kMaxEvents = 128;

// Where the tree holds a non-finite number: "child index/.../attribute".
void NonFinite(const base::Variant& node, const std::string& at, std::set<std::string>& out) {
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const base::Variant* a = node.AttributeAt(i);
    if (a && (a->IsFloat() || a->IsDouble()) && !std::isfinite(a->AsDouble()))
      out.insert(at + (node.AttributeName(i) ? node.AttributeName(i) : ""));
  }
  for (int i = 0; i < node.Count(); ++i)
    if (const base::Variant* c = node.ChildAt(i); c && c->IsElement())
      NonFinite(*c, at + std::to_string(i) + "/", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    base::SetTraceOutput([](const char*) {});
    return true;
  }();
  (void)quiet;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::string xml(reinterpret_cast<const char*>(data), nul ? size_t(nul - data) : size);
  cl_Scene scene;
  if (!base::Variant::LoadXmlText(scene.description, xml.c_str())) return 0;
  const uint8_t* p = nul ? nul + 1 : data + size;
  const uint8_t* end = data + size;
  const uint8_t setup = p < end ? *p++ : 0;
  if (setup & 1) scene.InitWaterFx();
  if (setup & 2) {
    auto* rain = new cl_RainLayer(&scene);
    rain->label = "RainLayer";
    rain->intensity = float(setup);
    scene.rain.emplace_back(rain);
  }
  // What the description brought in may be anything; what a step writes may not.
  std::set<std::string> before, after;
  NonFinite(scene.description, "", before);
  grSetGroundFog(175.0f, 1.0f);
  grSetClampLightSize(0.0f, 10000.0f);
  gfx::GetDynamicLightSettings() = gfx::DynamicLightSettings();
  for (size_t n = 0; p + 8 <= end && n < kMaxEvents; p += 8, ++n) {
    const int mode = p[0] % (editor::kTuningModes + 1);
    base::InputEvent e;
    e.type = p[1] % 6;
    const uint16_t held = uint16_t(p[2] | (p[3] << 8));
    editor::TuningKeys k;
    bool* keys[] = {&k.ctrl, &k.shift, &k.r, &k.g, &k.b, &k.x, &k.y, &k.z, &k.i, &k.a};
    for (int b = 0; b < 10; ++b) *keys[b] = (held >> b) & 1;
    std::memcpy(&e.dx, p + 4, 2);
    std::memcpy(&e.dy, p + 6, 2);
    editor::ApplyTuningStep(mode, e, k, scene);
    editor::TuningOverlay(mode, k, scene);
    editor::TuningModeTitle(mode);
  }
  NonFinite(scene.description, "", after);
  for (const std::string& at : after)
    if (!before.count(at)) std::abort();
  float a = 0, b = 0;
  grGetGroundFog(a, b);
  if (!std::isfinite(a) || !std::isfinite(b)) std::abort();
  grGetClampLightSize(a, b);
  if (!std::isfinite(a) || !std::isfinite(b)) std::abort();
  if (!std::isfinite(scene.groundFogHeight) || !std::isfinite(scene.clampLightWidth)) std::abort();
  return 0;
}
