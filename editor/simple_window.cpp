/*
 * Draws a list row and a scroll bar directly and handles the pointer on them. Reposition both
 * updates the rectangle and draws, and the pointer code measures against that rectangle. A row
 * reports by passing its value element to its parent; the scroll bar sends nothing, and its owner
 * sets the extents and reads the offset from the position.
 */
#include "editor/simple_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "editor/orbit_view.h"
#include "foundation/system.h"
#include "platform/draw.h"

cl_SimpleWindow::cl_SimpleWindow(base::Variant value, base::String label, base::String text, float x, float y,
                                 float width, int style_)
    : style(style_) {
  SetRect(x, y, width, kHeight);
  m_label = std::move(label);
  m_text = std::move(text);
  m_value = std::move(value);
}

float cl_SimpleWindow::ValueAt(float x) const {
  // An empty range (a clip without length) has only its minimum.
  if (!(rangeMax > rangeMin) || !(m_right > m_left)) return rangeMin;
  // With edges 100 and 200 and a range of 0 to 2, x = 150 gives 0.5 and so 1.0; x = 250 is clamped
  // and gives 2.
  const float f = std::clamp((x - m_left) / (m_right - m_left), 0.0f, 1.0f);
  return rangeMin + f * (rangeMax - rangeMin);
}

void cl_SimpleWindow::Reposition(float px, float py) {
  UpdateRect(px, py);
  // Only the drawing is skipped for a row off the screen; its rectangle is already up to date.
  if (!RowVisible(m_bottom, float(editor::ViewScreenHeight()))) return;
  if (!(style & NO_FRAME))
    grDrawRect(int32_t(m_left), int32_t(m_top), int32_t(m_right), int32_t(m_bottom), kSimpleFrameColour);
  float textX = m_left;
  if (style & (CLOSED_FOLDER | OPEN_FOLDER)) {
    grPrint(int32_t(m_left + 3.0f), int32_t(m_top), (style & CLOSED_FOLDER) ? "+" : "-", kSimpleTextColour, 1.0f);
    textX = m_left + kFolderIndent;
    grDrawLineThin(textX, m_top, textX, m_bottom, kSimpleFrameColour);
  }
  if (style & SLIDER) {
    float v = 0.0f;
    m_value.GetAttributeFloat("value", v);
    const float l = m_left + 2.0f, t = m_top + 2.0f, r = m_right - 2.0f, b = m_bottom - 2.0f;
    // The bar is clamped to the range, but the number below shows the stored value as it is. Both
    // use 0 when the element has no "value".
    if (rangeMax > rangeMin) {
      const float f = std::clamp((v - rangeMin) / (rangeMax - rangeMin), 0.0f, 1.0f);
      grDrawFilledRect(l, t, l + (r - l) * f, b, 0xFF000000u);
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.02f", double(v));
    grPrint(int32_t(m_right - grGetTextWidth(number, 1.0f)), int32_t(m_top), number, kSimpleTextColour, 1.0f);
  }
  grPrint(int32_t(textX + kTextInset), int32_t(m_top), m_text.CStr(), kSimpleTextColour, 1.0f);
}

void cl_SimpleWindow::Send(float x) {
  // Stored in the row before the copy is made, so the parent receives the new value.
  if (style & SLIDER) m_value.Attribute("value")->SetFloat(ValueAt(x));
  // The parent may rebuild its rows later, never while this one answers.
  base::Variant event = m_value;
  if (m_parent) m_parent->OnEvent(event);
}

bool cl_SimpleWindow::HandleEvent(const base::InputEvent& event) {
  if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 0 && HitTest(event)) {
    Send(float(event.x));
    return true;
  }
  // The pointer is not captured: a slider follows while button 0 is held over it and stops once
  // the pointer leaves the row.
  if (event.type == base::InputEvent::MOUSE_MOVE && (style & SLIDER) && base::cl_System::IsButtonDown(0) &&
      HitTest(event)) {
    Send(float(event.x));
    return true;
  }
  return false;
}

void cl_SimpleScrollBar::Reposition(float px, float py) {
  UpdateRect(px, py);
  if (!Scrolls()) return;
  const float ratio = visibleExtent / contentExtent, height = m_bottom - m_top;
  // With 100 of 400 visible, a bar 100 high and position 0.5, the thumb is 25 high and starts 37.5
  // below the top; at position 1 it ends at the bottom edge.
  const float top = m_top + (1.0f - ratio) * height * position;
  grDrawFilledRect(m_left + 2.0f, top, m_right - 2.0f, top + ratio * height, kSimpleFrameColour);
}

bool cl_SimpleScrollBar::HandleEvent(const base::InputEvent& event) {
  if (!Scrolls()) return false;
  switch (event.type) {
    case base::InputEvent::BUTTON_DOWN:
      if (event.button != 0 || !HitTest(event)) return false;
      dragging = true;
      return true;
    case base::InputEvent::BUTTON_UP:
      if (event.button == 0) dragging = false;
      // The release ends the drag wherever the pointer is, and is passed on for other windows to
      // see.
      return false;
    case base::InputEvent::MOUSE_MOVE: {
      const float height = m_bottom - m_top;
      if (!dragging || !(height > 0.0f)) return false;
      // Moves by the pointer's step, not to its place: 10 pixels on a bar 100 high add 0.1.
      position = std::clamp(position + float(event.dy) / height, 0.0f, 1.0f);
      return true;
    }
    case base::InputEvent::MOUSE_WHEEL:
      // Only the right edge is tested, so the wheel also scrolls over the content to the left of
      // the bar.
      if (!(float(event.x) < m_right)) return false;
      position = std::clamp(position + (event.wheelStep > 0 ? -kWheelStep : kWheelStep), 0.0f, 1.0f);
      return true;
    default:
      return false;
  }
}
