/*
 * Builds a widget tree fitted to the screen and passes time, drawing and input into it. Create
 * makes an outer frame that covers the screen and a centred design frame inside it; without a
 * frame the per-frame calls do nothing. Keys go to the active widget, or to the frame when there
 * is none. Mouse events go to the widget under the cursor, except that a pressed widget keeps them
 * until the release. Those remembered widgets are weak references, so strong locals hold a widget
 * while its handlers run.
 */
#include "gui/gui_module.h"

#include <algorithm>

#include "gui/gui_listener.h"
#include "gui/gui_main.h"
#include "gui/gui_widget.h"
#include "platform/cursor_mgr.h"

namespace ahead {

GuiModule::GuiModule() = default;

// Someone else may still hold the frame, and its "module" value is a raw pointer to this object,
// so it is cleared before the object goes.
GuiModule::~GuiModule() {
  if (m_frame) {
    if (CSS::Var* module = m_frame->Properties().FindMember("module")) module->SetNil();
  }
}

GuiWidget* GuiModule::GetActiveWidget() const { return static_cast<GuiWidget*>(m_active.Get()); }
GuiWidget* GuiModule::GetHovered() const { return static_cast<GuiWidget*>(m_hovered.Get()); }
GuiWidget* GuiModule::GetPressed() const { return static_cast<GuiWidget*>(m_pressed.Get()); }

GuiWidget* GuiModule::Create(const char* script, float screenWidth, float screenHeight, float designWidth,
                             float designHeight) {
  // The smaller ratio lets the whole design fit. A 1024x768 design on 1920x1080 gives min(1.875,
  // 1.40625) = 1.40625, so the frame is about 1365.3x768 design units and the design frame starts
  // at x = 170.7, y = 0.
  const float fit = std::min(screenWidth / designWidth, screenHeight / designHeight);
  tRefPtr<GuiWidget> frame = GuiMain::Get().CreateWidget("Frame");
  tRefPtr<GuiWidget> design = GuiMain::Get().CreateWidget("Frame");
  if (!frame || !design) return nullptr;
  frame->SetSize(screenWidth / fit, screenHeight / fit);
  frame->SetBoolValue("wheel", true);
  frame->SetBoolValue("pick", true);
  frame->SetFloatValue("scale", fit);
  if (CSS::Var* cell = frame->Properties().GetOrCreateMember("module")) cell->SetPointer(this);
  if (CSS::Var* cell = design->Properties().GetOrCreateMember("xsize")) cell->SetInt(int32_t(designWidth));
  if (CSS::Var* cell = design->Properties().GetOrCreateMember("ysize")) cell->SetInt(int32_t(designHeight));
  design->SetPosition((screenWidth / fit - designWidth) * 0.5f, (screenHeight / fit - designHeight) * 0.5f);
  design->SetParent(frame.Get(), false);
  m_frame = frame;
  // Attached last, when both frames are linked and m_frame is set.
  LScript::Attach(script, frame.Get());
  return m_frame.Get();
}

void GuiModule::Update(float timeFactor, float dt) {
  if (m_frame) m_frame->Update(timeFactor, dt);
}

void GuiModule::Render() {
  if (!m_frame) return;
  SetGuiRenderStates();
  m_frame->Draw(0.0f, 0.0f, 1.0f, 1.0f);
}

void GuiModule::Activate() {
  if (m_frame) m_frame->Show(true);
}

void GuiModule::Deactivate() {
  if (m_frame) m_frame->Show(false);
}

void GuiModule::Shutdown() {
  if (!m_frame) return;
  tRefPtr<GuiWidget> frame = std::move(m_frame);
  // Listeners go first, while "module" still points here; the local reference keeps the frame
  // valid after Close so that the pointer can be cleared.
  frame->ClearListeners(frame.Get());
  GuiWidget::Close(frame.Get());
  if (CSS::Var* module = frame->Properties().FindMember("module")) module->SetNil();
}

bool GuiModule::SetActiveWidget(GuiWidget* widget) {
  GuiWidget* current = GetActiveWidget();
  if (current == widget) return true;
  tRefPtr<GuiWidget> old(current);
  // Switched before the callbacks, so GetActiveWidget already gives the new widget inside
  // Deactivate. The strong reference keeps the old one alive until it has been told.
  m_active = widget;
  if (old) old->Deactivate(widget);
  if (widget) widget->Activate();
  return true;
}

bool GuiModule::HandleEvent(base::InputEvent event) {
  if (!m_frame) return false;
  tRefPtr<GuiWidget> frame = m_frame;
  GuiEventData data;
  const bool key = event.type == base::InputEvent::KEY_DOWN || event.type == base::InputEvent::KEY_UP;
  if (key) {
    if (GuiWidget* active = GetActiveWidget()) {
      tRefPtr<GuiWidget> hold(active);
      // An active widget takes the key alone: its answer is final, and the frame does not get the
      // event even when that answer is false.
      return active->HandleInput(event);
    }
    data.key = event.key;
    if (event.type == base::InputEvent::KEY_DOWN) {
      data.character = event.character;
      return frame->SendEvent(GUI_KEY_DOWN, nullptr, data);
    }
    return frame->SendEvent(GUI_KEY_UP, nullptr, data);
  }
  // Relies on the order of the enumerators: types after MOUSE_WHEEL are not handled here.
  if (event.type > base::InputEvent::MOUSE_WHEEL) return false;

  GuiMain& gui = GuiMain::Get();
  gui.CheckDragPicture();
  tRefPtr<GuiWidget> w(frame->PickAt(event.x, event.y, GuiWidget::PICK_INPUT));
  // While a picture is dragged, a press drops it and presses no widget; the other mouse events
  // carry on to the normal routing below.
  if (win32dx9::GetCursorMgr().GetDragImage()) {
    if (event.type == base::InputEvent::BUTTON_DOWN) {
      gui.Drop(event);
      return true;
    }
    if (event.type == base::InputEvent::MOUSE_MOVE) gui.DragMove(float(event.x), float(event.y));
  }
  switch (event.type) {
    case base::InputEvent::BUTTON_DOWN: {
      UpdateHover(w.Get(), event);
      tRefPtr<GuiWidget> pressed(GetPressed());
      return pressed ? pressed->HandleInput(event) : false;
    }
    case base::InputEvent::BUTTON_UP: {
      bool r = false;
      // The widget must handle the release before UpdateHover clears m_pressed, which would lose
      // the receiver.
      if (tRefPtr<GuiWidget> pressed{GetPressed()}) r = pressed->HandleInput(event);
      UpdateHover(w.Get(), event);
      return r;
    }
    case base::InputEvent::MOUSE_MOVE: {
      UpdateHover(w.Get(), event);
      tRefPtr<GuiWidget> target(GetPressed() ? GetPressed() : GetHovered());
      if (target) target->HandleInput(event);
      return false;
    }
    case base::InputEvent::MOUSE_WHEEL: {
      // Picked again with its own mode, since the widget that takes the wheel need not be the one
      // that takes clicks.
      tRefPtr<GuiWidget> w2(frame->PickAt(event.x, event.y, GuiWidget::PICK_WHEEL));
      if (w2) w2->HandleInput(event);
      return false;
    }
    default:
      return false;
  }
}

void GuiModule::UpdateHover(GuiWidget* w, const base::InputEvent& event) {
  const float x = float(event.x), y = float(event.y);
  switch (event.type) {
    case base::InputEvent::BUTTON_DOWN:
      // The first press wins: a second button pressed meanwhile goes to the same widget.
      if (!m_pressed.IsAlive() && w) m_pressed = w;
      return;
    case base::InputEvent::BUTTON_UP:
      if (m_pressed.IsAlive()) m_pressed = nullptr;
      return;
    case base::InputEvent::MOUSE_MOVE:
      break;
    default:
      return;
  }
  tRefPtr<GuiWidget> hovered(GetHovered());
  tRefPtr<GuiWidget> pressed(GetPressed());
  // While a widget is pressed, only that one can be hovered. Press A and move onto B: A loses its
  // hover and B gets none. Move back and A is hovered again; release over B and the next move
  // hovers B.
  if (!pressed) {
    if (w == hovered.Get()) return;
    m_hovered = w;
    if (hovered) hovered->SetHover(false, x, y);
    if (w) w->SetHover(true, x, y);
  } else if (w == pressed.Get()) {
    if (hovered == pressed.Get()) return;
    m_hovered = pressed.Get();
    if (hovered) hovered->SetHover(false, x, y);
    pressed->SetHover(true, x, y);
  } else {
    if (hovered) hovered->SetHover(false, x, y);
    m_hovered = nullptr;
  }
}

}  // namespace ahead
