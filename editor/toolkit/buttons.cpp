/*
 * Turns mouse events into clicks and drags for the toolkit's widgets. A press inside a widget is
 * remembered in that widget, and the matching release then triggers the action: an event sent
 * upward, a changed value or a closed panel. Dragged windows share DragStep, which gathers pointer
 * movement as a pending offset that the title bar applies to its parent and the slider handle to
 * itself.
 */
#include "editor/toolkit/buttons.h"

#include <algorithm>

#include "foundation/label_dictionary.h"

namespace base {

// ---- buttons -------------------------------------------------------------------------

bool cl_Button::HandleEvent(const InputEvent& event) {
  if (m_flags & DISABLED) return false;
  if (HitTest(event)) {
    if (IsLeftDown(event)) {
      m_pressed = 1;
      return true;
    }
    if (IsLeftUp(event)) {
      // A release whose press began elsewhere is not a click, so it is declined and may go to
      // another window.
      if (!m_pressed) return false;
      // Cleared before Activate, because the event handlers run inside that call and should find
      // the button already released.
      m_pressed = 0;
      Activate();
      return true;
    }
  } else if (IsLeftUp(event)) {
    m_pressed = 0;  // the press was dragged off the button: cancelled
  }
  return cl_Window::HandleEvent(event);
}

void cl_Button::Activate() {
  Variant event;
  event.SetElement("ButtonPressed");
  // The label is how the receiver tells which button was pressed.
  event.Attribute("ctrl_label")->SetString(m_label.CStr());
  OnEvent(event);
  // The panel hears the press before its close is queued.
  if (m_flags & CLOSE_PANEL)
    if (cl_Window* panel = GetPanel()) panel->Close();
}

bool cl_Button::ReadAttributes(PackedTree::Node element) {
  const bool ok = cl_Window::ReadAttributes(element);
  m_pressed = 0;
  return ok;
}

// Closes the panel whatever CLOSE_PANEL says and sends no ButtonPressed event.
void cl_CloseButton::Activate() {
  if (cl_Window* panel = GetPanel()) panel->Close();
}

namespace {

// Marks both the button's parent and the panel's first child. When that child is a sheet, its next
// Reposition hides or shows the frame accordingly.
void MinimizePanel(cl_Window& button, bool minimized) {
  if (button.m_parent) button.m_parent->SetMinimized(minimized);
  if (cl_Window* panel = button.GetPanel())
    if (cl_Window* first = panel->GetChild(0)) first->SetMinimized(minimized);
}

}  // namespace

void cl_MinimizeButton::Activate() { MinimizePanel(*this, true); }
void cl_MaximizeButton::Activate() { MinimizePanel(*this, false); }

// ---- check box -----------------------------------------------------------------------

namespace {

// The two halves of a click on a toggle: the press inside, then the release that
// reaches it while it is pressed, inside or not.
enum class ClickStep { NONE, PRESSED, RELEASED_INSIDE, RELEASED_OUTSIDE };

// The press must land inside, but the release is matched by the pressed flag alone, so letting go
// anywhere ends the click. The caller owns the flag, and the result tells it where the release
// fell.
ClickStep Click(cl_Window& w, uint8_t& pressed, const InputEvent& event) {
  if (IsLeftDown(event) && w.HitTest(event)) {
    pressed = 1;
    return ClickStep::PRESSED;
  }
  if (IsLeftUp(event) && pressed) {
    pressed = 0;
    return w.HitTest(event) ? ClickStep::RELEASED_INSIDE : ClickStep::RELEASED_OUTSIDE;
  }
  return ClickStep::NONE;
}

}  // namespace

// Only the pointer is kept, so a value passed in must outlive the box. The 16 by 16 size is a
// default set before any layout is read.
cl_CheckBox::cl_CheckBox(Variant* bound) : m_bound(bound ? bound : &m_value) { m_w = m_h = 16.0f; }

bool cl_CheckBox::HandleEvent(const InputEvent& event) {
  const ClickStep step = Click(*this, m_pressed, event);
  // Any nonzero value counts as checked: 5 becomes 0, and 0 becomes 1.
  if (step == ClickStep::RELEASED_INSIDE) m_bound->SetInt(m_bound->AsInt() == 0 ? 1 : 0);
  return step != ClickStep::NONE;  // a release outside is taken too
}

bool cl_CheckBox::ReadAttributes(PackedTree::Node element) {
  const bool ok = cl_Window::ReadAttributes(element);
  if (PackedTree::Node t = PackedTree::FindAttribute(element, "text")) NodeText(t, m_text);
  return ok;
}

// ---- radio button --------------------------------------------------------------------

void cl_RadioButton::Choose() {
  if (m_parent) {
    // Clears every child of the parent, this button included, so its own value must be set to 1
    // after the loop.
    for (cl_Window* sibling : m_parent->m_children) sibling->m_value.SetInt(0);
    m_parent->m_value.SetString(m_label.CStr());
  }
  m_value.SetInt(1);
}

void cl_RadioButton::PublishIfChosen() {
  if (!m_publishOnDraw) return;
  // Cleared whether or not the button is chosen, so this runs once and a later draw cannot
  // overwrite the group's value.
  m_publishOnDraw = 0;
  if (m_value.AsInt() != 0 && m_parent) m_parent->m_value.SetString(m_label.CStr());
}

bool cl_RadioButton::HandleEvent(const InputEvent& event) {
  const ClickStep step = Click(*this, m_pressed, event);
  if (step == ClickStep::RELEASED_INSIDE) Choose();
  // A release outside ends the press but is reported as not taken, unlike the check box.
  return step == ClickStep::PRESSED || step == ClickStep::RELEASED_INSIDE;
}

bool cl_RadioButton::ReadAttributes(PackedTree::Node element) {
  const bool ok = cl_Window::ReadAttributes(element);
  // Set after the base has read the layout, so a width or height given there has no effect on a
  // radio button.
  m_w = m_h = 16.0f;
  return ok;
}

// ---- dragged windows -----------------------------------------------------------------

bool cl_DragableWindow::DragStep(const InputEvent& event) {
  // Tested before any hit test, so a release ends the drag wherever the pointer is.
  if (m_dragging && IsLeftUp(event)) {
    m_dragging = 0;
    return false;  // the caller may still act on the release
  }
  if (IsLeftDown(event) && HitTest(event)) {
    m_dragging = 1;
    m_lastX = float(event.x);
    m_lastY = float(event.y);
    m_pendingX = m_pendingY = 0.0f;
    return true;
  }
  // No hit test here: a pointer that outruns the window keeps dragging it.
  if (m_dragging && event.type == InputEvent::MOUSE_MOVE) {
    // Adds the step since the last event. A press at x 100 followed by moves to 105 and 112 gives
    // 5, then 7, and whatever the caller has not used up stays in the sum.
    m_pendingX += float(event.x) - m_lastX;
    m_pendingY += float(event.y) - m_lastY;
    m_lastX = float(event.x);
    m_lastY = float(event.y);
    return true;
  }
  return false;
}

bool cl_TitleBar::HandleEvent(const InputEvent& event) {
  // The caption buttons are children and come first, otherwise a press on one would start a drag.
  if (DispatchToChildren(event)) return true;
  if (DragStep(event)) {
    if (m_parent) {
      // Dragged windows stay within the layout's range.
      m_parent->m_x = std::clamp(m_parent->m_x + m_pendingX, -kMaxCoordinate, kMaxCoordinate);
      m_parent->m_y = std::clamp(m_parent->m_y + m_pendingY, -kMaxCoordinate, kMaxCoordinate);
    }
    m_pendingX = m_pendingY = 0.0f;
    return true;
  }
  // DragStep has just returned false for this release, so it also gets here at the end of a drag.
  // The event sent is named by the bar's text.
  if (IsLeftUp(event) && HitTest(event)) {
    Variant named;
    named.SetElement(m_text.CStr());
    return OnEvent(named);
  }
  return false;
}

bool cl_TitleBar::ReadAttributes(PackedTree::Node element) {
  int close = 0, minimize = 0;
  PackedTree::GetAttributeInt(element, "close_button", close);
  PackedTree::GetAttributeInt(element, "minimize_button", minimize);
  const bool ok = cl_Window::ReadAttributes(element);
  // The pointer check keeps a second reading from adding another button. Only the value 1 asks for
  // one.
  if (close == 1 && !m_closeButton) m_closeButton = CreateChildByType("CloseButton");
  if (minimize == 1 && !m_minimizeButton) {
    m_minimizeButton = CreateChildByType("MinimizeButton");
    m_maximizeButton = CreateChildByType("MaximizeButton");
    m_maximizeButton->Show(false);
  }
  return ok;
}

bool cl_SliderHandle::HandleEvent(const InputEvent& event) {
  // The release that ends a drag also returns false here, so the handle does not claim it.
  if (!DragStep(event)) return false;
  const cl_Window* p = m_parent;
  if (!p) return true;
  const float mx = float(event.x), my = float(event.y);
  // Each axis: stuck to an end while the pointer is beyond it, else moved by the drag.
  auto axis = [](float& pos, float& pending, float size, float parentSize, float mouse, float low, float high) {
    // With a parent 100 wide and a handle of 16, positions run from 0 to 84: 80 plus a pending 10
    // stops at 84. While the pointer is beyond an end the pending movement is kept, and it is
    // applied once the pointer is back between the edges. A handle as large as its parent stays at
    // 0, so a 16-wide handle in a 16-wide slider moves only vertically.
    if (size < parentSize) {
      if (mouse < low)
        pos = 0.0f;
      else if (mouse >= high)
        pos = parentSize - size;
      else {
        pos = std::clamp(pos + pending, 0.0f, parentSize - size);
        pending = 0.0f;
      }
    } else {
      pos = 0.0f;
    }
  };
  axis(m_x, m_pendingX, m_w, p->m_w, mx, p->m_left, p->m_right);
  axis(m_y, m_pendingY, m_h, p->m_h, my, p->m_top, p->m_bottom);
  return true;
}

bool cl_Slider::ReadAttributes(PackedTree::Node element) {
  const bool ok = cl_Window::ReadAttributes(element);
  // Made once and without needing an element, so a slider read from an empty node still gets its
  // handle.
  if (!m_handle) {
    cl_Window* made = CreateChildByType("SliderHandle");
    m_handle = dynamic_cast<cl_SliderHandle*>(made);
    // A root without the handle type: the handle is a plain one.
    if (!m_handle) {
      RemoveChild(made, false);
      m_handle = static_cast<cl_SliderHandle*>(AddChild(new cl_SliderHandle()));
    }
  }
  return ok;
}

}  // namespace base
