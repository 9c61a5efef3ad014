/*
 * Arranges child windows inside the toolkit's container widgets. Reading a layout element creates
 * the children, and the sheet and menu then derive their own size from them. The scroll area works
 * at drawing time instead: it measures its client window, settles the sliders and scroll position,
 * then draws the client shifted and clipped. Its event handling turns slider and wheel input back
 * into a scroll position, which the next Reposition brings into range.
 */
#include "editor/toolkit/containers.h"

#include <algorithm>
#include <cmath>

namespace base {

void CreateChildren(cl_Window& parent, PackedTree::Node element) {
  for (int32_t i = 0, n = PackedTree::ChildCount(element); i < n; ++i)
    parent.CreateChild(PackedTree::Child(element, i));
}

// ---- sheet ---------------------------------------------------------------------------

bool cl_Sheet::ReadAttributes(PackedTree::Node element) {
  cl_Window::ReadAttributes(element);
  if (!PackedTree::IsElement(element)) return false;
  if (!m_frame) m_frame = CreateChildByType("Frame");
  // The frame starts 20 below the sheet's top, which leaves a strip for the title bar.
  m_frame->m_x = 0.0f;
  m_frame->m_y = 20.0f;
  if (!m_titleBar && PackedTree::FindAttribute(element, "text")) {
    m_titleBar = CreateChildByType("TitleBar");
    // The bar reads the sheet's own element to get its text and button attributes. That also
    // copies the sheet's label and position, which the next lines replace.
    m_titleBar->ReadAttributes(element);
    m_titleBar->m_label = "TitleBar";
    m_titleBar->m_x = m_titleBar->m_y = 0.0f;
  }
  CreateChildren(*m_frame, element);
  float right = 0.0f, bottom = 0.0f;
  // The frame ends 16 past the furthest child edge. A single child at 10,5 sized 50 by 20 gives a
  // frame of 76 by 41 and, with the 20 on top, a sheet of 76 by 61. This replaces any size given
  // in the layout.
  for (const cl_Window* child : m_frame->m_children) {
    right = std::max(right, child->m_x + child->m_w);
    bottom = std::max(bottom, child->m_y + child->m_h);
  }
  m_frame->m_w = right + 16.0f;
  m_frame->m_h = bottom + 16.0f;
  m_w = m_frame->m_x + m_frame->m_w;
  m_h = m_frame->m_y + m_frame->m_h;
  return true;
}

void cl_Sheet::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  // From here on the sheet's size leads and its parts follow, so a sheet resized after loading
  // carries its bar and frame along.
  if (m_titleBar) m_titleBar->m_w = m_w;
  if (m_frame) {
    m_frame->m_w = m_w - m_frame->m_x;
    m_frame->m_h = m_h - m_frame->m_y;
    // Has to come before DrawChildren. A minimized sheet keeps its height and draws without the
    // frame.
    m_frame->Show(!m_minimized);
  }
  UpdateRect(px, py);
  DrawChildren(px, py);
}

// ---- scroll area ---------------------------------------------------------------------

cl_ScrollArea::cl_ScrollArea() {
  // Created in the constructor, so m_client is valid in every method and the entries have a parent
  // before any layout is read.
  m_client = AddChild(new cl_Window());
  m_client->m_label = "ClientWindow";
}

void cl_ScrollArea::GetSelectedChildren(WindowList& out) { m_client->GetSelectedChildren(out); }

bool cl_ScrollArea::ReadAttributes(PackedTree::Node element) {
  // Reading an empty element makes the slider's handle.
  auto makeSlider = [this]() {
    cl_Window* made = CreateChildByType("Slider");
    cl_Slider* slider = dynamic_cast<cl_Slider*>(made);
    if (!slider) {
      RemoveChild(made, false);
      slider = static_cast<cl_Slider*>(AddChild(new cl_Slider()));
    }
    slider->ReadAttributes(PackedTree::Node(nullptr));
    // Sliders start disabled. Reposition enables the vertical one when the content is too tall.
    slider->Enable(false);
    return slider;
  };
  if (!m_horizontal) m_horizontal = makeSlider();
  if (!m_vertical) m_vertical = makeSlider();
  return true;
}

void cl_ScrollArea::MeasureContent(float ox, float oy) {
  Rect bounds;
  // These bounds come from the previous layout pass, so a change in the entries is noticed one
  // pass later.
  m_client->GetBounds(bounds);
  m_contentW = bounds.right - bounds.left;
  m_contentH = bounds.bottom - bounds.top;
  if (std::sqrt(m_contentW * m_contentW + m_contentH * m_contentH) > 0.0f) return;
  // Nothing laid out yet: one pass with nothing shown places the entries. The clip
  // holds no entry's corner, so none prints, and is empty on the device.
  const Rect nothing{ox, oy, ox + 0.5f, oy + 0.5f};
  // The client gets the same clip as the device, and the device clip is lifted again as soon as
  // the pass is over.
  m_client->m_clip = nothing;
  SetClip(&nothing);
  m_client->Reposition(ox, oy);
  SetClip(nullptr);
  m_client->GetBounds(bounds);
  m_contentW = bounds.right - bounds.left;
  m_contentH = bounds.bottom - bounds.top;
}

void cl_ScrollArea::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  UpdateRect(px, py);
  const float ox = px + m_x, oy = py + m_y;
  // Measured first, because the slider state, scroll range and handle positions below all depend
  // on the content size.
  MeasureContent(ox, oy);
  float clientW = m_w, clientH = m_h;
  m_client->m_w = clientW;
  m_client->m_h = clientH;
  if (m_horizontal) m_horizontal->Enable(false);
  // An enabled slider takes 18 off the client's width below, so entries do not run underneath it.
  if (m_vertical) m_vertical->Enable(m_contentH > m_h);
  if (m_horizontal && !m_horizontal->HasFlag(DISABLED)) clientH -= 18.0f;
  if (m_vertical && !m_vertical->HasFlag(DISABLED)) clientW -= 18.0f;
  m_client->m_w = clientW;
  m_client->m_h = clientH;

  // The furthest scroll is the part that does not fit: content 500 high in an area of 200 gives
  // 300.
  const float maxX = std::max(m_contentW - m_w, 0.0f), maxY = std::max(m_contentH - m_h, 0.0f);
  // A scroll position that is not a number starts again at the top.
  if (!std::isfinite(m_scrollX)) m_scrollX = 0.0f;
  if (!std::isfinite(m_scrollY)) m_scrollY = 0.0f;
  m_scrollX = std::clamp(m_scrollX, 0.0f, maxX);
  // This is where positions set by the wheel or a slider are brought into range. Content that has
  // shrunk pulls the position back here too.
  m_scrollY = std::clamp(m_scrollY, 0.0f, maxY);

  if (m_horizontal) {
    cl_Slider& s = *m_horizontal;
    s.SetRect(2.0f, clientH, clientW - 4.0f, 16.0f);
    if (m_contentW > m_w && s.m_handle) {
      cl_Window& handle = *s.m_handle;
      // The handle's share of the slider matches the visible share of the content, but is at least
      // 16. A slider 196 wide over content 400 wide in an area of 200 gets a handle of 98.
      handle.m_w = std::min(std::max(s.m_w * m_w / m_contentW, 16.0f), m_w);
      const float room = s.m_w - handle.m_w;
      handle.m_x = room > 0.0f && maxX > 0.0f ? room * m_scrollX / maxX : 0.0f;
      handle.m_y = 0.0f;
    }
  }
  if (m_vertical) {
    cl_Slider& s = *m_vertical;
    s.SetRect(clientW, 2.0f, 16.0f, clientH - 4.0f);
    if (m_contentH > m_h && s.m_handle) {
      cl_Window& handle = *s.m_handle;
      handle.m_h = kVerticalHandle;
      const float room = s.m_h - handle.m_h;
      // Maps the scroll position to the handle's travel: with 100 of room and a range of 300, a
      // scroll of 150 puts the handle at 50.
      handle.m_y = room > 0.0f && maxY > 0.0f ? room * m_scrollY / maxY : 0.0f;
      handle.m_x = 0.0f;
    }
  }

  const Rect clip{ox + 3.0f, oy + 3.0f, ox + clientW - 1.0f, oy + clientH - 1.0f};
  m_client->m_clip = clip;
  SetClip(&clip);
  // Only the client is moved by the scroll. The clip was computed from the unshifted origin, so
  // the visible window stays in place while the entries pass under it.
  m_client->Reposition(ox - m_scrollX, oy - m_scrollY);
  // Lifted before the sliders are drawn, since they lie outside the client's clip.
  SetClip(nullptr);
  if (m_horizontal) m_horizontal->Reposition(ox, oy);
  if (m_vertical) m_vertical->Reposition(ox, oy);
}

bool cl_ScrollArea::HandleEvent(const InputEvent& event) {
  // The sliders are asked directly: a disabled one is never drawn, so never hit.
  if (m_horizontal && m_horizontal->HandleEvent(event)) {
    const cl_Window* handle = m_horizontal->m_handle;
    const float room = handle ? m_horizontal->m_w - handle->m_w : 0.0f;
    // A slider not longer than its handle has nothing to scroll by.
    if (room > 0.0f) m_scrollX = (m_contentW - m_w) * handle->m_x / room;
    return true;
  }
  if (m_vertical && m_vertical->HandleEvent(event)) {
    const cl_Window* handle = m_vertical->m_handle;
    const float room = handle ? m_vertical->m_h - handle->m_h : 0.0f;
    // The reverse of the mapping in Reposition: a handle at 50 of 100 with 300 out of view scrolls
    // to 150.
    if (room > 0.0f) m_scrollY = (m_contentH - m_h) * handle->m_y / room;
    return true;
  }
  if (event.type == InputEvent::MOUSE_WHEEL) {
    if (!HitTest(event)) return false;
    // May leave the valid range for now, and the next Reposition clamps it.
    m_scrollY -= float(event.wheelStep) * kWheelStep;  // a turn up shows earlier entries
    return true;
  }
  return m_client->HandleEvent(event);
}

// ---- menu ----------------------------------------------------------------------------

bool cl_Menu::ReadAttributes(PackedTree::Node element) {
  cl_Window::ReadAttributes(element);
  if (!PackedTree::IsElement(element)) return false;
  if (PackedTree::FindAttribute(element, "text")) {
    // Created before the entries, so it is stacked first and ends up at the top of the menu.
    cl_Window* bar = CreateChildByType("TitleBar");
    bar->ReadAttributes(element);
    bar->m_x = 0.0f;  // the menu's own offset is not the bar's
  }
  CreateChildren(*this, element);
  float y = 0.0f, width = 0.0f;
  for (cl_Window* child : m_children) {
    // Replaces each child's y by the running sum, cut to whole pixels: two entries 20.5 high sit
    // at 0 and 20, and the menu is 40 high.
    child->m_y = y;
    y = std::trunc(y + child->m_h);
    width = std::max(width, std::trunc(child->m_w));
  }
  // Even, and at least 80.
  if (!std::isfinite(width)) width = 0.0f;
  // Clearing the lowest bit rounds down to an even width, so 95 becomes 94. The finite check has
  // to come first, because converting infinity or NaN to an integer is undefined.
  width = float(int64_t(width) & ~int64_t(1));
  if (width <= 80.0f) width = 80.0f;
  for (cl_Window* child : m_children) child->m_w = width;
  m_w = width;
  m_h = y;
  m_flags = POPUP;  // never disabled, hidden or selectable by layout
  return true;
}

// ---- menu folder ---------------------------------------------------------------------

bool cl_MenuFolder::ReadAttributes(PackedTree::Node element) {
  // The base reader is not called, so the folder itself takes only its text from the element.
  if (PackedTree::Node t = PackedTree::FindAttribute(element, "text")) NodeText(t, m_text);
  if (!PackedTree::IsElement(element)) return false;
  if (m_children.empty()) {
    cl_Window* menu = CreateChildByType("Menu");
    // The menu reads the folder's own element, so the folder's child elements become its entries.
    menu->ReadAttributes(element);
    // Must follow the reading, which resets the menu's flags to POPUP and would undo the hiding.
    menu->Show(false);
  }
  return true;
}

bool cl_MenuFolder::HandleEvent(const InputEvent& event) {
  // The menu opens while the pointer is on the folder and stays open while it is on the menu
  // itself. An event that hits neither closes it.
  if (cl_Window* menu = GetChild(0)) {
    if (HitTest(event))
      menu->Show(true);
    else if (!menu->HitTest(event))
      menu->Show(false);
  }
  // Dispatched after the visibility change, so a menu just opened can take this same event and one
  // just closed cannot.
  return DispatchToChildren(event);
}

// ---- group ---------------------------------------------------------------------------

bool cl_Group::ReadAttributes(PackedTree::Node element) {
  // The base result is ignored: a group reports success even for an empty element, which simply
  // adds no children.
  cl_Window::ReadAttributes(element);
  CreateChildren(*this, element);
  return true;
}

}  // namespace base
