/*
 * Draws the editor's window types in the grey skin and registers them under the names that layouts
 * use for their elements. Layout and drawing are one pass: Reposition leaves a hidden window
 * alone, refreshes the rectangle of a visible one from its parent's offset, paints it, and passes
 * the offset on to its children where it has them drawn. Rectangles only gather in the skin, so
 * the root ends the pass with a flush. Buttons, title bars and menu folders take their size from
 * the caption while attributes are read, whereas the text entry resizes in Update when its bound
 * text changes.
 */
#include "editor/toolkit/system_gui.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/toolkit/skin.h"
#include "foundation/text_encoding.h"

using base::cl_Window;
using base::InputEvent;
using base::PackedTree;

namespace {

// The caption of a window: its text looked up in the text table.
base::UnicodeString CaptionOf(const cl_Window& w) { return skin::Caption(w.m_text.CStr()); }

// Measures the looked-up text rather than the key, so a size derived from it fits what
// PrintCaption prints.
float CaptionWidth(const cl_Window& w) { return skin::WideWidth(CaptionOf(w).CStr()); }

void PrintCaption(const cl_Window& w, float x, float y, uint32_t color) {
  skin::PrintWide(x, y, CaptionOf(w).CStr(), color);
}

// The opening of every skinned drawing: false when the window is hidden.
bool Begin(cl_Window& w, float px, float py) {
  // Returning before UpdateRect leaves a hidden window with its last rectangle; DispatchToChildren
  // skips hidden children, so that rectangle gets no input through it.
  if (w.m_flags & cl_Window::HIDDEN) return false;
  w.UpdateRect(px, py);
  return true;
}

}  // namespace

// ---- root ----------------------------------------------------------------------------

cl_SystemGUI::cl_SystemGUI() {
  // cl_Window::CreateChildByType passes an element's name to the root's CreateWindow, so these
  // strings must match the names in the layouts. When no window comes back for a name, a plain
  // cl_Window takes its place.
  Register<base::cl_Menu>("Menu");
  Register<base::cl_Sheet>("Sheet");
  Register<cl_SystemEdit>("Edit");
  Register<cl_SystemButton>("Button");
  Register<cl_SystemCloseButton>("CloseButton");
  Register<cl_SystemMinimizeButton>("MinimizeButton");
  Register<cl_SystemMaximizeButton>("MaximizeButton");
  Register<cl_SystemTitleBar>("TitleBar");
  Register<cl_SystemFrame>("Frame");
  Register<cl_SystemSliderHandle>("SliderHandle");
  Register<cl_SystemSlider>("Slider");
  Register<cl_SystemStaticText>("Text");
  Register<cl_SystemStaticImage>("Image");
  Register<cl_SystemTreeToggle>("TreeToggle");
  Register<base::cl_TreeCtrl>("TreeCtrl");
  Register<cl_SystemGroup>("Group");
  Register<cl_SystemMenuEntry>("MenuEntry");
  Register<cl_SystemMenuFolder>("MenuFolder");
  Register<cl_SystemScrollArea>("ScrollArea");
  Register<cl_SystemStringCtrl>("StringCtrl");
  Register<cl_SystemCheckBox>("CheckBox");
  Register<cl_SystemRadioButton>("RadioButton");
}

void cl_SystemGUI::Reposition(float px, float py) {
  cl_GUI::Reposition(px, py);
  // Without this, rectangles gathered since the last text, picture or clip change would still be
  // waiting when the pass ends.
  skin::Flush();
}

// ---- edit ----------------------------------------------------------------------------

void cl_SystemEdit::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  skin::SunkenFrame(m_left, m_top, m_right, m_bottom, skin::kWhite);
  // Follows the frame so that what the base class draws lands on the white fill. It takes the
  // parent's offset, as Begin did, not this window's own corner.
  cl_Edit::Reposition(px, py);
}

// ---- buttons -------------------------------------------------------------------------

namespace {

void AutoSizeButton(cl_Window& w) {
  // A width or height given in the layout turns automatic sizing off for both directions.
  // Otherwise the picture's size wins over the caption's; without a picture, a caption 60 wide
  // makes a button of 80 by 21.
  if (w.m_w != 0.0f || w.m_h != 0.0f) return;
  if (gfx::cl_Image* image = skin::FindImage(w.m_image.CStr())) {
    w.m_w = float(image->GetWidth());
    w.m_h = float(image->GetHeight());
    return;
  }
  w.m_w = CaptionWidth(w) + 20.0f;
  w.m_h = 21.0f;
}

void DrawButton(base::cl_Button& b) {
  const float L = b.m_left, T = b.m_top, R = b.m_right, B = b.m_bottom;
  // Painted first and one pixel larger on each side, so only a black rim remains visible round the
  // frame drawn over it.
  if (b.m_flags & cl_Window::DEFAULT) skin::FillRect(L - 1, T - 1, R + 1, B + 1, skin::kBlack);
  skin::RaisedFrame(L, T, R, B, b.m_pressed ? skin::kDarkGrey : skin::kLightGrey);
  const base::UnicodeString caption = CaptionOf(b);
  const uint32_t color = (b.m_flags & cl_Window::DISABLED) ? skin::kMidGrey : skin::kBlack;
  // Centring puts the middle of the caption on the middle of the button: L = 100, R = 180 and a
  // caption 30 wide give x = 140 - 15 = 125.
  const float x = (b.m_flags & cl_Window::CAPTION_CENTRED)
                      ? (L + R) / 2.0f - skin::WideWidth(caption.CStr()) / 2.0f
                      : L + 4.0f;
  skin::PrintWide(x, T + 2.0f, caption.CStr(), color);
  // Drawn after the caption, so the picture covers it where they overlap. Pressing shifts the
  // picture one pixel right and down while the caption stays put.
  if (gfx::cl_Image* image = skin::FindImage(b.m_image.CStr())) {
    const float offset = b.m_pressed ? 1.0f : 0.0f;
    skin::DrawImage(*image, L + offset, T + offset, 1.0f);
  }
}

// No caption is printed here: the texture alone tells these buttons apart, and if it is missing
// the bare frame shows.
void DrawCaptionButton(base::cl_Button& b, const char* texture) {
  skin::RaisedFrame(b.m_left, b.m_top, b.m_right, b.m_bottom, b.m_pressed ? skin::kDarkGrey : skin::kLightGrey);
  skin::DrawTexture(texture, b.m_left + 2.0f, b.m_top + 2.0f);
}

}  // namespace

bool cl_SystemButton::ReadAttributes(PackedTree::Node element) {
  // Has to come before the sizing, which looks at the width, height, picture name and caption that
  // the attributes set.
  const bool ok = cl_Button::ReadAttributes(element);
  AutoSizeButton(*this);
  return ok;
}

void cl_SystemButton::Reposition(float px, float py) {
  if (Begin(*this, px, py)) DrawButton(*this);
}

bool cl_SystemMenuEntry::ReadAttributes(PackedTree::Node element) {
  const bool ok = cl_SystemButton::ReadAttributes(element);
  // Applied after the attributes are read, so a layout cannot undo them: choosing an entry closes
  // its panel, and DrawButton prints the caption from the left edge.
  m_flags |= CLOSE_PANEL;
  m_flags &= ~CAPTION_CENTRED;
  return ok;
}

void cl_SystemCloseButton::Reposition(float px, float py) {
  if (Begin(*this, px, py)) DrawCaptionButton(*this, "GUI_check");
}
void cl_SystemMinimizeButton::Reposition(float px, float py) {
  if (Begin(*this, px, py)) DrawCaptionButton(*this, "GUI_minimize");
}
void cl_SystemMaximizeButton::Reposition(float px, float py) {
  if (Begin(*this, px, py)) DrawCaptionButton(*this, "GUI_maximize");
}

// ---- title bar, frame ----------------------------------------------------------------

bool cl_SystemTitleBar::ReadAttributes(PackedTree::Node element) {
  const bool ok = cl_TitleBar::ReadAttributes(element);
  // Replaces a width and height from the layout: a caption 60 wide gives a bar of 80 by 22.
  m_w = CaptionWidth(*this) + 20.0f;
  m_h = 22.0f;
  return ok;
}

void cl_SystemTitleBar::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  // Button positions are relative to the bar and must be set before DrawChildren uses them. On a
  // bar 200 wide the close button goes to x = 182 and the other two share x = 168.
  if (m_closeButton) m_closeButton->m_x = m_w - 18.0f, m_closeButton->m_y = 4.0f;
  if (m_minimizeButton) {
    m_minimizeButton->m_x = m_w - 32.0f, m_minimizeButton->m_y = 4.0f;
    // Minimize and maximize occupy the same spot, so m_minimized shows one and hides the other.
    m_minimizeButton->Show(!m_minimized);
  }
  if (m_maximizeButton) {
    m_maximizeButton->m_x = m_w - 32.0f, m_maximizeButton->m_y = 4.0f;
    m_maximizeButton->Show(m_minimized != 0);
  }
  UpdateRect(px, py);
  skin::RaisedFrame(m_left, m_top, m_right, m_bottom, skin::kBlack);
  PrintCaption(*this, m_left + 4.0f, m_top + 3.0f, skin::kWhite);
  DrawChildren(px, py);
}

void cl_SystemFrame::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  skin::RaisedFrame(m_left, m_top, m_right, m_bottom, skin::kLightGrey);
  DrawChildren(px, py);
}

// ---- slider --------------------------------------------------------------------------

void cl_SystemSliderHandle::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  skin::RaisedFrame(m_left, m_top, m_right, m_bottom, skin::kLightGrey);
  skin::DrawTexture("GUI_dot", (m_left + m_right) / 2.0f - 5.0f, (m_top + m_bottom) / 2.0f - 5.0f);
}

void cl_SystemSlider::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  if (m_flags & DISABLED) {
    // Not drawn, and never hit: its rectangles stay empty even after it was shown.
    m_left = m_right = m_top = m_bottom = 0.0f;
    // Emptied by hand because DrawChildren, which would refresh them, is not reached. HitTest
    // needs left <= x < right, which no x meets when both are 0.
    for (cl_Window* child : m_children) child->m_left = child->m_right = child->m_top = child->m_bottom = 0.0f;
    return;
  }
  UpdateRect(px, py);
  skin::FillRect(m_left, m_top, m_right, m_bottom, skin::kBlack);
  // Inset by one pixel, which leaves the black rectangle beneath visible as a border.
  skin::FillRect(m_left + 1, m_top + 1, m_right - 1, m_bottom - 1, m_fillColor);
  DrawChildren(px, py);
}

// ---- static text and image -----------------------------------------------------------

void cl_SystemStaticText::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  base::UnicodeString shown = CaptionOf(*this);
  // The line reads caption, space, value. The value is looked up in the text table too, so a key
  // held as a value shows its text and a value without an entry shows as it is.
  shown.Append(u" ");
  base::String value;
  if (!m_value.IsVoid()) m_value.ToString(value);
  if (!value.IsEmpty()) shown.Append(skin::Caption(value.CStr()));
  skin::PrintWide(m_left, m_top, shown.CStr(), skin::kBlack);
}

void cl_SystemStaticImage::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  // Painted from back to front: a border reaching two pixels outside the rectangle, then the
  // checker, then the picture.
  skin::FillRect(m_left - 2, m_top - 2, m_right + 2, m_bottom + 2, skin::kBlack);
  skin::DrawTexture("GUI_checker", m_left, m_top, true, false);
  gfx::cl_Image* image = m_image.Get();
  // The size test keeps the divisions below from dividing by zero; without a usable picture the
  // checker alone remains.
  if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0) return;
  // Shrunk to fit, keeping its proportions; never enlarged.
  const float s = std::min({m_w / float(image->GetWidth()), m_h / float(image->GetHeight()), 1.0f});
  // A picture of 400 by 100 in a window of 200 by 200 gives min(0.5, 2, 1) = 0.5 and is drawn 200
  // by 100 from the top left corner. A window without width or height gives 0 and draws no
  // picture.
  if (s > 0.0f) skin::DrawImage(*image, m_left, m_top, s);
}

bool cl_SystemStaticImage::OnEvent(base::Variant& event) {
  // Other events end here as unhandled; unlike cl_Window::OnEvent, this does not hand them to the
  // parent.
  if (base::SafeStrCmp(event.GetName(), "SetImage") != 0) return false;
  const base::Variant* ptr = event.FindAttribute("ptr");
  m_image = ptr && ptr->IsPointer() ? static_cast<gfx::cl_Image*>(ptr->AsPointer()) : nullptr;
  return true;
}

// ---- tree toggle, group, menu folder -------------------------------------------------

void cl_SystemTreeToggle::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  skin::FillRect(m_left + 2, m_top + 2, m_right - 2, m_bottom - 2, skin::kWhite);
  skin::FillRect(m_left + 3, m_top + 3, m_right - 3, m_bottom - 3, skin::kLightGrey);
  // Only a bound integer of exactly 1 shows the minus; another number or another type shows the
  // plus.
  skin::Print(m_left + 5, m_top, Bound()->IsInt() && Bound()->AsInt() == 1 ? "-" : "+", skin::kBlack);
}

void cl_SystemGroup::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  const float L = m_left, T = m_top, R = m_right, B = m_bottom;
  // The black outline lies one pixel right of and below the white one, so the pair looks etched.
  // Both start below the top edge, level with the caption.
  skin::Outline(L + 1, T + 8, R, B, skin::kBlack);
  skin::Outline(L, T + 7, R - 1, B - 1, skin::kWhite);
  const base::UnicodeString caption = CaptionOf(*this);
  // Covers the stretch of outline behind the caption. For a caption 40 wide the patch runs from L
  // + 8 to L + 56 and the text from L + 12 to L + 52, a margin of 4 on either side.
  skin::FillRect(L + 8, T, L + 16 + skin::WideWidth(caption.CStr()), T + 13, skin::kLightGrey);
  skin::PrintWide(L + 12, T, caption.CStr(), skin::kBlack);
  DrawChildren(px, py);
}

bool cl_SystemMenuFolder::ReadAttributes(PackedTree::Node element) {
  const bool ok = cl_MenuFolder::ReadAttributes(element);
  // The extra 30 leaves room for the arrow: a caption 50 wide makes the folder 80 wide, with the
  // text ending at 54 and the arrow starting at 66.
  m_w = CaptionWidth(*this) + 30.0f;
  m_h = 21.0f;
  return ok;
}

void cl_SystemMenuFolder::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  // The first child serves as the submenu. Its left edge meets the folder's right edge, and it
  // must be placed before DrawChildren lays it out.
  if (cl_Window* menu = GetChild(0)) menu->m_x = m_w, menu->m_y = -22.0f;
  UpdateRect(px, py);
  skin::RaisedFrame(m_left, m_top, m_right, m_bottom, skin::kLightGrey);
  PrintCaption(*this, m_left + 4.0f, m_top + 2.0f, skin::kBlack);
  skin::DrawTexture("GUI_folderarrow", m_right - 14.0f, m_top + 6.0f);
  DrawChildren(px, py);
}

void cl_SystemScrollArea::SetClip(const Rect* rect) {
  if (!rect) {
    skin::SetClip(nullptr);
    return;
  }
  const float corners[4] = {rect->left, rect->top, rect->right, rect->bottom};
  skin::SetClip(corners);
}

// ---- entry ---------------------------------------------------------------------------

namespace {

// A missing or void binding reads as empty text, so the callers need no test of their own.
base::String BoundText(base::cl_StringCtrl& entry) {
  base::String text;
  if (base::Variant* bound = entry.Bound(); bound && !bound->IsVoid()) bound->ToString(text);
  return text;
}

// Measures a copy cut after n characters, since skin::Width takes a terminated string. The clamp
// lets a position before the start or past the end count as that end.
float PrefixWidth(const base::String& text, int32_t n) {
  std::string prefix(text.CStr(), size_t(std::clamp(n, 0, text.Length())));
  return skin::Width(prefix.c_str());
}

}  // namespace

void cl_SystemStringCtrl::Update(float dt) {
  cl_StringCtrl::Update(dt);
  if (m_repeatActive) {
    if (GetFocusWindow() != this) {
      m_repeatActive = 0;  // the focus went elsewhere: the held key no longer types here
    } else {
      // A NaN would stick in m_repeatDelay and silence the repeat until the next key press, so a
      // step that is not finite counts as no time.
      m_repeatDelay -= std::isfinite(dt) ? dt : 0.0f;
      if (m_repeatDelay < 0.0f) {
        // The overshoot is not carried over, so an Update types at most one repeat: steps of 0.2 s
        // give 5 a second, not the 12.5 that the interval allows.
        m_repeatDelay = kRepeatInterval;
        EditKey(m_lastKey);
      }
    }
  }
  const base::String text = BoundText(*this);
  // Compared with the text last measured, so a change made to the bound value from elsewhere
  // resizes the entry just as typing does.
  if (Bound() && !(text == m_shownText)) {
    m_shownText = text;
    m_w = skin::Width(text.CStr()) + 16.0f;
    m_h = 16.0f;
  }
}

bool cl_SystemStringCtrl::HandleEvent(const InputEvent& event) {
  // Releasing a key stops the repeat even if it is not the one held in m_lastKey.
  if (event.type == InputEvent::KEY_UP) m_repeatActive = 0;
  if (event.type == InputEvent::KEY_DOWN && GetFocusWindow() == this) {
    // Restarts the blink in its visible half, so the caret shows while typing.
    SetCaretTimer(0.0f);
    EditKey(event);
    // The first repeat waits kRepeatDelay, later ones kRepeatInterval. Should EditKey move the
    // focus away, the next Update cancels the repeat armed here.
    m_repeatDelay = kRepeatDelay;
    m_repeatActive = 1;
    m_lastKey = event;
    return true;
  }
  return cl_StringCtrl::HandleEvent(event);
}

int cl_SystemStringCtrl::CaretFromX(int x) {
  // Clamped because converting a float beyond the range of int is undefined.
  const int r = int(std::clamp(float(x) - m_left, -1.0e9f, 1.0e9f));
  if (r < 0) return 0;
  const base::String text = BoundText(*this);
  // Finds the first prefix that reaches the click, so a click within a character puts the caret
  // after it. With prefix widths 7, 14 and 21, a click 10 pixels in gives 2.
  for (int32_t i = 1; i < text.Length(); ++i)
    if (PrefixWidth(text, i) >= float(r)) return i;
  return text.Length();
}

void cl_SystemStringCtrl::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  DrawChildren(px, py);
  const float L = m_left, T = m_top, R = m_right, B = m_bottom;
  if (m_flags & SELECTED) skin::FillRect(L, T, R, B, skin::kLightGrey);
  // The marks stand outside the entry's rectangle, 16 and 32 pixels to its left, so both can show
  // at once.
  if (m_flags & LOCKED) skin::DrawImage("GUI_lock", L - 16.0f, T);
  if (m_flags & INVISIBLE) skin::DrawImage("GUI_invisible", L - 32.0f, T);
  const base::String text = BoundText(*this);
  const Rect clip = m_parent ? m_parent->m_clip : Rect();
  // A clip without area, as when there is no parent, means no limit. Otherwise the text is printed
  // only if its top left corner lies inside the clip.
  const bool noClip = !(clip.right > clip.left && clip.bottom > clip.top);
  if (noClip || (clip.left <= L && L < clip.right && clip.top <= T && T < clip.bottom))
    skin::Print(L, T, text.CStr(), (m_flags & DISABLED) ? skin::kMidGrey : skin::kBlack);
  if (GetFocusWindow() == this) {
    // The bound text may have become shorter since the caret was placed; this brings the caret
    // back onto it before the prefix is measured.
    SetCaretPosition(std::clamp(GetCaretPosition(), 0, text.Length()));
    // The caret shows in the first half of each second: a timer at 2.3 draws it, at 2.7 it does
    // not.
    if (std::fmod(GetCaretTimer(), 1.0f) < 0.5f) {
      const float c = std::trunc(L + PrefixWidth(text, GetCaretPosition()));
      skin::FillRect(c, T + 1, c + 1, B - 1, skin::kBlack);
    }
  }
}

// ---- check box and radio button ------------------------------------------------------

void cl_SystemCheckBox::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  const float L = m_left, T = m_top, R = m_right, B = m_bottom;
  skin::RaisedFrame(L, T, R, B, skin::kLightGrey);
  // Sits under the tick, which is drawn next and so stays visible while the box is held down.
  if (m_pressed) skin::FillRect(L + 3, T + 3, R - 3, B - 3, skin::kDarkGrey);
  if (m_bound->AsInt() != 0) skin::DrawTexture("GUI_check", L + 3, T + 3);
  PrintCaption(*this, L + 20, T, skin::kBlack);
}

void cl_SystemRadioButton::Reposition(float px, float py) {
  if (!Begin(*this, px, py)) return;
  // Not reached while the button is hidden, because Begin returns first.
  PublishIfChosen();
  const float L = m_left, T = m_top;
  // The button is a fixed 16-pixel square whatever the window's size. The pressed fill is inset by
  // 1 and the dot by 2, so each leaves the one beneath visible at its edge.
  skin::SunkenFrame(L, T, L + 16, T + 16, skin::kWhite);
  if (m_pressed) skin::FillRect(L + 1, T + 1, L + 15, T + 15, skin::kLightGrey);
  if (m_value.AsInt() != 0) skin::RaisedFrame(L + 2, T + 2, L + 14, T + 14, skin::kRadioDot);
  PrintCaption(*this, L + 20, T, skin::kBlack);
}
