#include "game_api/blinker.h"

#include <cmath>

#include "foundation/trace.h"
#include "gui/gui_widget.h"

namespace {

// The animator's own number, or `fallback` when absent; one that is no finite number
// would make the scale NaN for good, so it counts as absent.
float Param(ahead::GuiAnimator& animator, const char* name, float fallback) {
  const CSS::Var* v = animator.Properties().FindMember(name);
  if (!v || v->IsNil()) return fallback;
  float f = fallback;
  if (!v->ToFloat(f) || !std::isfinite(f)) {
    base::Trace("WARNING: Blinker: \"%s\" is no number; %g is used", name, double(fallback));
    return fallback;
  }
  return f;
}

}  // namespace

ahead::GuiAnimator* Blinker::Create() { return new Blinker; }

bool Blinker::Init(ahead::GuiWidget* widget, CSS::t_Named* properties) {
  GuiAnimator::Init(widget, properties);
  if (!GetWidget()) return false;
  m_phase = 0.0f;
  m_frequence = Param(*this, "frequence", 2.0f);
  m_amplitude = Param(*this, "amplitude", 0.5f);
  return true;
}

bool Blinker::Update(float, float dt) {
  ahead::GuiWidget* widget = GetWidget();
  if (!widget) return false;
  if (std::isfinite(dt)) m_phase += dt;
  widget->SetFloatValue("scale", 1.0f + m_amplitude * std::sin(2.0f * 3.1415925f * m_phase));
  return true;
}

void Blinker::Finish(bool cancel) {
  if (cancel) return;
  if (ahead::GuiWidget* widget = GetWidget()) widget->SetFloatValue("scale", 1.0f);
}
