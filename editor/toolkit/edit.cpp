/*
 * Turns a Variant into windows and carries clicks and key presses back into it. Fill walks the
 * value and binds entries and toggles by raw pointer into m_value, so a replaced value needs a
 * rebuild before those pointers are used again. The REBUILD flag covers the gap: SetValue and a
 * toggle click set it, Bound and the mouse handlers keep off the old data while it stands, and the
 * next Reposition of a visible edit runs Rebuild. cl_EditBusy counts the scopes in which the
 * entries must not be deleted; Rebuild then only sets the flag.
 */
#include "editor/toolkit/edit.h"

#include <algorithm>

#include "editor/toolkit/buttons.h"
#include "editor/toolkit/containers.h"
#include "foundation/label_dictionary.h"
#include "foundation/text_encoding.h"
#include "foundation/trace.h"

namespace base {

namespace {

// Scan codes of the edit keys (DirectInput numbering).
constexpr uint8_t kKeyBackspace = 14;
constexpr uint8_t kKeyReturn = 28;
constexpr uint8_t kKeyDelete = 211;
constexpr uint8_t kKeyLeft = 203;
constexpr uint8_t kKeyRight = 205;

// Both the distance between entries and the height of a tree node's own line, so a closed node
// takes the same room as a string.
constexpr float kEntryStep = 20.0f;
constexpr float kTreeIndent = 36.0f;

bool IsNamed(const Variant& v, const char* name) { return v.IsElement() && SafeStrCmp(v.GetName(), name) == 0; }

bool HasChildren(const Variant& node) { return node.Count() > 0; }

// The byte a typed character stands for in 8-bit text, or 0 when it has none: control
// characters and characters outside Windows-1252 would put stray bytes into labels,
// file names and scripts.
unsigned char TypedByte(uint16_t character) {
  // Control ranges are refused by character code, before conversion. Testing the converted byte
  // instead would lose wanted characters: the euro sign, U+20AC, converts to 0x80.
  if (character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0)) return 0;
  const unsigned char byte = UnicodeToCp1252(char16_t(character));
  if (byte == '?' && character != u'?') return 0;
  return byte;
}

}  // namespace

// Works on a copy of the text and assigns it back only on a change. With "abc" and the caret at 1,
// Backspace gives "bc" and caret 0. Return is refused before the clamp, so it leaves both text and
// caret untouched.
bool ApplyKeyEdit(String& text, int32_t& caret, const InputEvent& event) {
  if (event.type != InputEvent::KEY_DOWN || event.key == kKeyReturn) return false;
  const int32_t length = text.Length();
  caret = std::clamp(caret, 0, length);
  std::string s(text.CStr(), size_t(length));
  bool changed = false;
  switch (event.key) {
    case kKeyBackspace:
      if (caret > 0) {
        s.erase(size_t(caret - 1), 1);
        --caret;
        changed = true;
      }
      break;
    case kKeyDelete:
      if (caret < length) {
        s.erase(size_t(caret), 1);
        changed = true;
        break;
      }
      // A key with nothing to do, such as Delete at the end of the text or Left at caret 0, ends
      // up in the typed-character branch, where its character must still pass TypedByte to be
      // inserted.
      [[fallthrough]];
    case kKeyLeft:
      if (event.key == kKeyLeft && caret > 0) {
        --caret;
        break;
      }
      [[fallthrough]];
    case kKeyRight:
      if (event.key == kKeyRight && caret < length) {
        ++caret;
        break;
      }
      [[fallthrough]];
    default:
      if (event.character != 0) {
        if (const unsigned char byte = TypedByte(event.character)) {
          s.insert(size_t(caret), 1, char(byte));
          ++caret;
          changed = true;
        }
      }
      break;
  }
  if (changed) text.Assign(s.data(), int32_t(s.size()));
  return changed;
}

// ---- edit ----------------------------------------------------------------------------

cl_EditBusy::cl_EditBusy(cl_Window* edit) : m_edit(edit) {
  // The cast yields null for a null pointer or a window that is no cl_Edit; such a scope counts
  // nothing.
  if (auto* e = dynamic_cast<cl_Edit*>(edit)) ++e->m_busy;
}

cl_EditBusy::~cl_EditBusy() {
  if (auto* e = dynamic_cast<cl_Edit*>(m_edit.Get())) --e->m_busy;
}

void cl_Edit::SetValue(const Variant& value) {
  // Only the flag is set, so several new values before one draw cost a single rebuild.
  m_value = value;
  m_flags |= REBUILD;
}

bool cl_Edit::ReadAttributes(PackedTree::Node element) {
  // An element without children keeps a value that was set earlier; only a void one is turned into
  // an empty string.
  if (PackedTree::ChildCount(element) == 0) {
    if (m_value.IsVoid()) m_value.SetString("");
  } else {
    PackedTree::ToVariant(element, m_value);
  }
  cl_Window::ReadAttributes(element);
  m_typeName = LabelDictionary::GetText(PackedTree::LabelId(element));
  if (m_typeName == "Edit") m_flags |= SELECTABLE;
  // Must precede the first Rebuild, because Fill builds a tree node's children only where "_open"
  // is 1.
  Variant closed;
  closed.SetInt(0);
  m_value.SetAttributeDeep("_open", closed);
  Rebuild();
  return true;
}

void cl_Edit::Rebuild() {
  if (m_busy > 0) {
    m_flags |= REBUILD;
    return;
  }
  cl_EditBusy busy(this);
  // Cleared first: a rebuild asked for during the fill (by a "SelectionChanged" the
  // fill sends) comes at the next draw.
  m_flags &= ~REBUILD;
  float scrollX = 0.0f, scrollY = 0.0f;
  // The offsets are read before DeleteChildren destroys the old scroll area and handed to the new
  // one at the end, so opening a node does not send the view back to the top.
  if (m_scrollArea) scrollX = m_scrollArea->m_scrollX, scrollY = m_scrollArea->m_scrollY;
  // Focus held by a window inside the edit moves to the edit itself, since that window is about to
  // be deleted. For a scalar value the new first child takes it over after the fill.
  if (HasFocus() && GetFocusWindow() != this) SetFocus();
  DeleteChildren();
  m_scrollArea = nullptr;
  m_content = this;
  if (IsNamed(m_value, "List") || IsNamed(m_value, "Tree")) {
    cl_Window* made = CreateChildByType("ScrollArea");
    m_scrollArea = dynamic_cast<cl_ScrollArea*>(made);
    // The window made for the type name need not be a cl_ScrollArea; in that case it is removed
    // and a plain one takes its place.
    if (!m_scrollArea) {
      RemoveChild(made, false);
      m_scrollArea = static_cast<cl_ScrollArea*>(AddChild(new cl_ScrollArea()));
    }
    m_scrollArea->ReadAttributes(nullptr);
    m_scrollArea->m_w = m_w;
    m_scrollArea->m_h = m_h;
    m_content = m_scrollArea->m_client;
  }
  float cx = 4.0f, cy = 2.0f;
  Fill(*m_content, m_value, cx, cy);
  if (GetFocusWindow() == this && m_value.IsScalar() && !m_children.empty()) m_children.front()->SetFocus();
  if (m_scrollArea) {
    m_scrollArea->ClearContentSize();
    m_scrollArea->SetScroll(scrollX, scrollY);
  }
}

void cl_Edit::Fill(cl_Window& container, Variant& node, float& cursorX, float& cursorY) {
  if (container.Depth() >= kMaxDepth) {
    Trace("GUI edit '%s': tree nested deeper than %d, cut", m_label.CStr(), kMaxDepth);
    return;
  }
  if (IsNamed(node, "String")) {
    auto* entry = dynamic_cast<cl_StringCtrl*>(container.CreateChildByType("StringCtrl"));
    if (!entry) return;
    // Creates the attribute if it is absent. Bind would otherwise get null and fall back to the
    // entry's own m_value, and typed text would never reach the node.
    node.Attribute("value");
    entry->Bind(node.FindAttribute("value"));
    String label;
    if (const Variant* l = node.FindAttribute("label")) l->ToString(label);
    entry->m_label = label;
    entry->m_x = cursorX;
    entry->m_y = cursorY;
    cursorY += kEntryStep;
    // The event runs a handler that may destroy the entry, so the reference is checked before
    // entry or container is touched again.
    cl_WindowRef alive(entry);
    int on = 0;
    if (node.GetAttributeInt("selected", on) && on) {
      entry->m_flags ^= SELECTED;
      entry->SendSelectionChanged();
    }
    if (!alive) return;
    if (node.GetAttributeInt("locked", on) && on) entry->m_flags ^= LOCKED;
    if (node.GetAttributeInt("invisible", on) && on) entry->m_flags ^= INVISIBLE;
    container.MoveToFront(entry);
    return;
  }
  if (IsNamed(node, "List")) {
    m_flags |= SELECTABLE;
    // Positions start afresh inside the container. Three strings land at y 3, 23 and 43, and the
    // container's height becomes 63.
    float x = 4.0f, y = 3.0f;
    for (int i = 0; i < node.Count(); ++i) Fill(container, *node.ChildAt(i), x, y);
    container.m_h = y;
    return;
  }
  if (IsNamed(node, "Tree")) {
    m_flags |= SELECTABLE;
    auto* tree = dynamic_cast<cl_TreeCtrl*>(container.CreateChildByType("TreeCtrl"));
    if (!tree) return;
    // Set before ReadAttributes, which binds the node's toggle and entry through it.
    tree->m_node = &node;
    if (const Variant* l = node.FindAttribute("label")) l->ToString(tree->m_label);
    if (!node.FindAttribute("_open")) node.Attribute("_open")->SetInt(0);
    tree->m_x = cursorX;
    tree->m_y = cursorY;
    tree->ReadAttributes(nullptr);
    if (tree->m_toggle) tree->m_toggle->Show(HasChildren(node));
    // Children are placed relative to their node, below its own line. An open node with two
    // strings ends at y = 20 + 2 * 20 = 60, which becomes its height and moves the caller's cursor
    // down by 60; a closed one takes 20.
    float x = kTreeIndent, y = kEntryStep;
    if (HasChildren(node) && node.FindAttribute("_open")->AsInt() == 1)
      for (int i = 0; i < node.Count(); ++i) Fill(*tree, *node.ChildAt(i), x, y);
    Rect bounds;
    tree->GetBounds(bounds);
    tree->m_left = bounds.left, tree->m_top = bounds.top;
    tree->m_right = bounds.right, tree->m_bottom = bounds.bottom;
    tree->m_h = y;
    cursorY += y;
    return;
  }
  // A scalar is the single line of an edit whose value it is. One standing inside a
  // list or tree (a stray text in the data) is left out: its entry would be bound to
  // the whole value, and typing into it would free every other entry's text.
  if (node.IsScalar() && &node == &m_value) {
    auto* entry = dynamic_cast<cl_StringCtrl*>(container.CreateChildByType("StringCtrl"));
    if (!entry) return;
    entry->Bind(&m_value);
    entry->m_x = cursorX;
    entry->m_y = cursorY;
    // A single line is for typing: with SELECTABLE off, a click on the entry goes straight to the
    // focus and caret code.
    m_flags &= ~SELECTABLE;
    entry->m_flags |= EDITABLE;
  }
}

void cl_Edit::Reposition(float px, float py) {
  // A hidden edit returns before the rebuild, so the flag stays set until it is shown.
  if (m_flags & HIDDEN) return;
  UpdateRect(px, py);
  if (m_flags & REBUILD) Rebuild();
  DrawChildren(px, py);
}

void cl_Edit::GetValue(Variant& out) {
  out.SetElement("Selection");
  WindowList selected;
  if (m_content->m_flags & SELECTED) selected.push_back(m_content);
  m_content->GetSelectedChildren(selected);
  for (const cl_Window* w : selected) {
    Variant label;
    label.SetString(w->m_label.CStr());
    out.Append(label);
  }
}

// ---- entry ---------------------------------------------------------------------------

Variant* cl_StringCtrl::Bound() {
  // An entry bound to its own m_value does not depend on the edit's data and stays usable during
  // the wait.
  if (m_bound == &m_value) return m_bound;
  cl_Window* edit = GetEdit();
  return edit && (edit->m_flags & REBUILD) ? nullptr : m_bound;
}

void cl_StringCtrl::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  UpdateRect(px, py);
  DrawChildren(px, py);
}

void cl_StringCtrl::SendSelectionChanged() {
  cl_Window* edit = GetEdit();
  // Held across OnEvent, so a handler that calls Rebuild only sets the flag and this entry is not
  // deleted by it while still on the stack.
  cl_EditBusy busy(edit);
  Variant event;
  event.SetElement("SelectionChanged");
  event.Attribute("ctrl_label")->SetString(edit ? edit->m_label.CStr() : "");
  event.Attribute("element_label")->SetString(m_label.CStr());
  OnEvent(event);
}

bool cl_StringCtrl::EditKey(const InputEvent& event) {
  Variant* bound = Bound();
  if (!bound) return false;
  String text;
  bound->ToString(text);
  if (bound->IsVoid()) text = "";
  int32_t caret = GetCaretPosition();
  const bool changed = ApplyKeyEdit(text, caret, event);
  SetCaretPosition(caret);
  // A value of another type becomes a string on the first key handled, even an arrow: the number 5
  // turns into "5". The result is still false then, because the text did not change.
  if (changed || !bound->IsString()) bound->SetString(text.CStr());
  return changed;
}

bool cl_StringCtrl::HandleEvent(const InputEvent& event) {
  if (IsLeftDown(event) && HitTest(event)) {
    cl_Window* edit = GetEdit();
    if (edit && (edit->m_flags & REBUILD)) return false;  // its content is about to change
    if (edit && (edit->m_flags & SELECTABLE)) {
      // Control flips this entry alone and leaves the others as they are, even in an edit without
      // MULTIPLE.
      if (event.modifiers & InputEvent::CONTROL) {
        m_flags ^= SELECTED;
        SendSelectionChanged();
        return true;
      }
      // A plain click on an entry already selected changes nothing and sends no event; it goes on
      // to the caret code below.
      if (!(m_flags & SELECTED)) {
        if (!(edit->m_flags & MULTIPLE)) edit->ClearSelection();
        m_flags |= SELECTED;
        SendSelectionChanged();
        return true;
      }
    }
    if (m_flags & EDITABLE) {
      SetFocus();
      SetCaretPosition(CaretFromX(int(event.x) - 8));
    }
    return false;
  }
  if (event.type == InputEvent::KEY_DOWN && GetFocusWindow() == this) {
    SetCaretTimer(0.0f);
    EditKey(event);
    return false;
  }
  return false;
}

// ---- tree ----------------------------------------------------------------------------

bool cl_TreeToggle::HandleEvent(const InputEvent& event) {
  if (!IsLeftDown(event) || !HitTest(event)) return false;
  cl_Window* edit = GetEdit();
  if (edit && (edit->m_flags & REBUILD) && m_bound != &m_value) return true;  // bound into a value about to go
  // Any nonzero state closes and zero opens. The rebuild is left to the next draw because it would
  // delete this toggle inside its own handler; a second click before that draw is swallowed above.
  m_bound->SetInt(m_bound->AsInt() == 0 ? 1 : 0);
  if (edit) edit->m_flags |= REBUILD;
  return true;
}

bool cl_TreeCtrl::ReadAttributes(PackedTree::Node) {
  // Made only once, so a repeated call binds the existing children anew instead of adding more.
  if (!m_toggle) m_toggle = dynamic_cast<cl_TreeToggle*>(CreateChildByType("TreeToggle"));
  if (!m_entry) m_entry = dynamic_cast<cl_StringCtrl*>(CreateChildByType("StringCtrl"));
  if (m_entry) {
    m_entry->m_x = 16.0f;
    m_entry->m_y = 0.0f;
    m_entry->m_label = m_label;
  }
  // Without a node the toggle and entry keep the bindings they have, at first their own values.
  if (!m_node) return true;
  // Both attributes exist before either is bound: adding one may move the other.
  m_node->Attribute("value");
  m_node->Attribute("_open");
  if (m_entry) {
    if (const Variant* l = m_node->FindAttribute("label")) l->ToString(m_entry->m_label);
    m_entry->Bind(m_node->FindAttribute("value"));
  }
  if (m_toggle) m_toggle->Bind(m_node->FindAttribute("_open"));
  return true;
}

}  // namespace base
