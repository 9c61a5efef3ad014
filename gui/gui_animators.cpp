/*
 * Changes or closes a widget over time. Init checks that the widget exists and reads the
 * parameters, Update advances by dt and returns false at the end, and Finish can bring that end
 * forward. The parameters come from the animator's own table, so each Init calls the base Init
 * first, which merges the caller's properties into it. The widget is held weakly and looked up
 * again where it is needed, since it may be gone by then.
 */
#include "gui/gui_animators.h"

#include <cmath>

#include "gui/gui_main.h"
#include "gui/gui_text.h"
#include "gui/gui_widget.h"

namespace ahead {

namespace {

// A parameter of the animator's own table; `fallback` when absent or not a number a
// step can use.
float Param(GuiAnimator& a, const char* name, float fallback) {
  const CSS::Var* v = a.Properties().FindMember(name);
  if (!v || v->IsNil()) return fallback;
  // A NaN or infinite parameter would spread into the speeds and on into the widget.
  const float f = v->GetFloat();
  return std::isfinite(f) ? f : fallback;
}

// A duration: 1 s when missing or not above 0.
float Duration(GuiAnimator& a) {
  const float t = Param(a, "time", 1.0f);
  // The result is used as a divisor, so it must stay above 0.
  return t > 0.0f ? t : 1.0f;
}

// A step that cannot move anything sensibly counts as none.
float Step(float dt) { return std::isfinite(dt) ? dt : 0.0f; }

// Moves `value` by `dt * speed`; true (speed cleared) once it reaches or passes `target`.
bool Approach(float& value, float& speed, float target, float dt) {
  // From 0 to 100 at 50 a second, steps of 0.6 s give 30, 60, 90 and then 120, which is cut back
  // to 100. A speed of 0 reports true at once, so an axis that starts on its target, or has
  // arrived, stays put.
  value += dt * speed;
  if ((speed > 0.0f && value >= target) || (speed < 0.0f && value <= target)) {
    value = target;
    speed = 0.0f;
  }
  return speed == 0.0f;
}

}  // namespace

// ---- Mover ---------------------------------------------------------------------------

bool GuiMover::Init(GuiWidget* widget, CSS::t_Named* properties) {
  GuiAnimator::Init(widget, properties);
  if (!GetWidget()) return false;
  m_delay = Param(*this, "delay", 0.0f);
  m_targetX = Param(*this, "xpos", 0.0f);
  m_targetY = Param(*this, "ypos", 0.0f);
  m_finished = false;
  m_starting = true;
  return true;
}

void GuiMover::Write() {
  if (GuiWidget* w = GetWidget()) {
    w->SetFloatValue("xpos", m_x);
    w->SetFloatValue("ypos", m_y);
  }
}

bool GuiMover::Update(float, float dt) {
  GuiWidget* w = GetWidget();
  if (m_finished || !w) return false;
  dt = Step(dt);
  // The step that uses up the delay does not move, and its surplus is dropped: a delay of 0.5 with
  // steps of 0.3 starts moving on the third step.
  if (m_delay > 0.0f) {
    m_delay -= dt;
    return true;
  }
  // The start is read only after the delay, so a widget moved while waiting slides from its new
  // place.
  if (m_starting) {
    m_x = w->GetFloatValue("xpos", 0.0f);
    m_y = w->GetFloatValue("ypos", 0.0f);
    const float time = Duration(*this);
    m_speedX = (m_targetX - m_x) / time;
    m_speedY = (m_targetY - m_y) / time;
    m_starting = false;
  }
  // Both calls run before the results are combined; written inside the &&, the second axis would
  // stand still until the first arrived.
  const bool doneX = Approach(m_x, m_speedX, m_targetX, dt);
  const bool doneY = Approach(m_y, m_speedY, m_targetY, dt);
  m_finished = doneX && doneY;
  Write();
  return !m_finished;
}

void GuiMover::Finish(bool cancel) {
  if (m_finished || cancel) return;
  m_x = m_targetX;
  m_y = m_targetY;
  m_finished = true;
  Write();
}

// ---- Alpha ---------------------------------------------------------------------------

bool GuiAlpha::Init(GuiWidget* widget, CSS::t_Named* properties) {
  GuiAnimator::Init(widget, properties);
  if (!GetWidget()) return false;
  m_finished = false;
  m_target = Param(*this, "alpha", 0.0f);
  // -1 marks a start not read yet; the first step after the delay takes it from the widget.
  m_current = -1.0f;
  m_time = Duration(*this);
  m_delay = Param(*this, "delay", 0.0f);
  return true;
}

bool GuiAlpha::Update(float, float dt) {
  GuiWidget* w = GetWidget();
  if (m_finished || !w) return false;
  dt = Step(dt);
  if (m_delay > 0.0f) {
    m_delay -= dt;
    return true;
  }
  if (m_current == -1.0f) {
    m_current = w->GetAlpha();
    m_speed = (m_target - m_current) / m_time;
  }
  m_current += dt * m_speed;
  // A speed of 0, as when the widget already has the target alpha, meets neither comparison and so
  // needs its own test.
  if ((m_speed > 0.0f && m_current >= m_target) || (m_speed < 0.0f && m_current <= m_target) ||
      m_speed == 0.0f) {
    m_current = m_target;
    m_finished = true;
  }
  w->SetFloatValue("alpha", m_current);
  return !m_finished;
}

void GuiAlpha::Finish(bool cancel) {
  if (m_finished || cancel) return;
  m_current = m_target;
  m_finished = true;
  if (GuiWidget* w = GetWidget()) w->SetFloatValue("alpha", m_current);
}

// ---- Zoomer --------------------------------------------------------------------------

bool GuiZoomer::Init(GuiWidget* widget, CSS::t_Named* properties) {
  GuiAnimator::Init(widget, properties);
  GuiWidget* w = GetWidget();
  if (!w) return false;
  // A flag kept as a float: 0 while running, 1 once done.
  m_finished = 0.0f;
  m_current = w->GetFloatValue("scale", 1.0f);
  m_target = Param(*this, "scale", 0.0f);
  // With nothing to change the speed would be 0, on which Update could never end, so the animator
  // is refused.
  if (m_current == m_target) return false;
  m_speed = (m_target - m_current) / Duration(*this);
  return true;
}

bool GuiZoomer::Update(float, float dt) {
  GuiWidget* w = GetWidget();
  if (m_finished != 0.0f || !w) return false;
  m_current += Step(dt) * m_speed;
  if ((m_speed > 0.0f && m_current >= m_target) || (m_speed < 0.0f && m_current <= m_target)) {
    m_current = m_target;
    m_finished = 1.0f;
  }
  w->SetFloatValue("scale", m_current);
  return m_finished == 0.0f;
}

void GuiZoomer::Finish(bool cancel) {
  if (m_finished != 0.0f || cancel) return;
  m_current = m_target;
  m_finished = 1.0f;
  if (GuiWidget* w = GetWidget()) w->SetFloatValue("scale", m_current);
}

// ---- Remover -------------------------------------------------------------------------

bool GuiRemover::Init(GuiWidget* widget, CSS::t_Named* properties) {
  GuiAnimator::Init(widget, properties);
  if (!GetWidget()) return false;
  m_timeLeft = Param(*this, "time", 0.0f);
  return true;
}

bool GuiRemover::Update(float, float dt) {
  m_timeLeft -= Step(dt);
  if (m_timeLeft > 0.0f) return true;
  if (GuiWidget* w = GetWidget()) {
    tRefPtr<GuiWidget> hold(w);
    // The base Init clears the weak reference, so if Close leads back into this animator,
    // GetWidget is null and the widget is not closed twice. The local reference keeps the widget
    // alive until Close returns.
    GuiAnimator::Init(nullptr, nullptr);
    GuiWidget::Close(w);
  }
  return false;
}

void GuiRemover::Finish(bool cancel) {
  if (cancel) return;
  if (GuiWidget* w = GetWidget()) {
    tRefPtr<GuiWidget> hold(w);
    GuiAnimator::Init(nullptr, nullptr);
    GuiWidget::Close(w);
  }
}

// ---- Timer ---------------------------------------------------------------------------

bool GuiTimer::Init(GuiWidget* widget, CSS::t_Named* properties) {
  GuiAnimator::Init(widget, properties);
  if (!GetWidget()) return false;
  m_timeLeft = Param(*this, "time", 0.0f);
  m_finished = false;
  return true;
}

bool GuiTimer::Update(float, float dt) {
  if (m_finished || !GetWidget()) return false;
  m_timeLeft -= Step(dt);
  // Strictly below 0: a timer with exactly 0 left runs on to the next step.
  if (m_timeLeft < 0.0f) m_finished = true;
  return !m_finished;
}

}  // namespace ahead

// ---- registration ----------------------------------------------------------------------

namespace ahead {

namespace {
template <class T>
GuiAnimator* MakeAnimator() {
  return new T;
}
GuiWidget* MakeText() { return new GuiText; }
}  // namespace

void RegisterTextAndAnimatorTypes() {
  GuiMain& gui = GuiMain::Get();
  gui.RegisterWidgetType("Text", &MakeText);
  gui.RegisterAnimatorType("Timer", &MakeAnimator<GuiTimer>);
  gui.RegisterAnimatorType("Zoomer", &MakeAnimator<GuiZoomer>);
  gui.RegisterAnimatorType("Alpha", &MakeAnimator<GuiAlpha>);
  gui.RegisterAnimatorType("Mover", &MakeAnimator<GuiMover>);
  gui.RegisterAnimatorType("Remover", &MakeAnimator<GuiRemover>);
}

}  // namespace ahead
