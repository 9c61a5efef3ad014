/*
 * Keeps the tree of windows that the widgets are built on: it creates them from layout elements,
 * places and draws them, and deletes them. A parent owns the windows in its child list. Loading
 * finds a labelled panel, asks the root for a window of the element's type, adds it to the tree
 * and then has it read its attributes. Reposition turns relative positions into the screen
 * rectangles that hit tests use, so input is judged by the last layout pass. Input travels down
 * the tree, events climb from parent to parent, and the focus is one pointer shared by all
 * windows.
 */
#include "editor/toolkit/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "backend/sys/paths.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/label_dictionary.h"
#include "foundation/trace.h"

namespace base {

// ---- references ----------------------------------------------------------------------

void cl_WindowRef::Set(cl_Window* window) {
  // A window lists the references that point at it so that its destructor can null them. Leaving
  // the old list and joining the new one keeps a set reference in exactly one list.
  if (m_window == window) return;
  if (m_window) {
    auto& refs = m_window->m_refs;
    refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
  }
  m_window = window;
  if (m_window) m_window->m_refs.push_back(this);
}

bool cl_WindowRef::Send(Variant& event) {
  // The window may have been deleted before its answer arrived; its destructor has then nulled the
  // reference.
  if (!m_window) {
    Trace("GUI: answer '%s' to a window that is gone, dropped", EventName(event));
    return false;
  }
  return m_window->OnEvent(event);
}

// ---- helpers -------------------------------------------------------------------------

bool NodeText(PackedTree::Node value, String& out) {
  if (PackedTree::IsEmpty(value)) {
    out = "";
    return false;
  }
  char number[32];
  switch (value[0]) {
    case PackedTree::kString:
      // The length comes from the node's second word, the same word IsEmptyValue tests for an
      // empty string.
      out.Assign(PackedTree::AsString(value), static_cast<int32_t>(value[1]));
      return true;
    case PackedTree::kInt:
      std::snprintf(number, sizeof number, "%d", PackedTree::IntValue(value));
      out = number;
      return true;
    case PackedTree::kFloat:
      // Keeps six significant digits, so 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
      std::snprintf(number, sizeof number, "%g", double(PackedTree::FloatValue(value)));
      out = number;
      return true;
    // The result says whether there is a value, not whether it could be written as text: another
    // kind gives an empty string and still true.
    default:
      out = "";
      return true;
  }
}

namespace {

// Holds the ids of the attribute names, looked up once, so that reading a window searches by id.
struct AttributeIds {
  LabelId x = LabelDictionary::GetId("x");
  LabelId y = LabelDictionary::GetId("y");
  LabelId w = LabelDictionary::GetId("w");
  LabelId h = LabelDictionary::GetId("h");
  LabelId closePanel = LabelDictionary::GetId("close_panel");
  LabelId defaultButton = LabelDictionary::GetId("default");
  LabelId disable = LabelDictionary::GetId("disable");
  LabelId selectable = LabelDictionary::GetId("selectable");
  LabelId text = LabelDictionary::GetId("text");
  LabelId label = LabelDictionary::GetId("label");
  LabelId image = LabelDictionary::GetId("image");
  LabelId value = LabelDictionary::GetId("value");
  LabelId focus = LabelDictionary::GetId("focus");
};

const AttributeIds& Ids() {
  // Built on the first call, not during static initialisation, whose order between source files is
  // not defined.
  static const AttributeIds ids;
  return ids;
}

// A position or size from a layout: a value that is not a number is left out, one
// beyond the limit is held at it, a negative size becomes 0.
void ReadCoordinate(PackedTree::Node element, LabelId id, const char* name, float& field, bool size) {
  float v;
  // A missing attribute leaves the field as it was, so a size set in a constructor survives.
  if (!PackedTree::GetAttributeFloatById(element, id, v)) return;
  // Must precede the range test: a NaN fails both comparisons there and would be stored.
  if (!std::isfinite(v)) {
    Trace("GUI layout: attribute %s is not a number, ignored", name);
    return;
  }
  const float low = size ? 0.0f : -cl_Window::kMaxCoordinate;
  if (v < low || v > cl_Window::kMaxCoordinate) {
    Trace("GUI layout: attribute %s = %g held within [%g, %g]", name, double(v), double(low),
          double(cl_Window::kMaxCoordinate));
    v = std::clamp(v, low, cl_Window::kMaxCoordinate);
  }
  field = v;
}

// An empty string counts as no value, so ReadAttributes leaves m_value untouched for it.
bool IsEmptyValue(PackedTree::Node v) {
  return PackedTree::IsEmpty(v) || (v[0] == PackedTree::kString && v[1] == 0);
}

}  // namespace

// The text serves as both label and value of the new entry; null becomes an empty string.
void AppendStringEntry(Variant& list, const char* text) {
  Variant& entry = list.AppendElement("String");
  entry.Attribute("label")->SetString(text ? text : "");
  entry.Attribute("value")->SetString(text ? text : "");
}

// ---- window --------------------------------------------------------------------------

cl_Window::cl_Window() = default;

// The window that had the focus is not told, which is why cl_SystemStringCtrl checks the focus
// itself before it repeats a key.
void cl_Window::SetFocus() {
  s_focus = this;
  s_caret = -1;
}

// Does not take the window out of its parent's list; RemoveChild and DeleteChildren do that before
// they delete.
cl_Window::~cl_Window() {
  if (s_focus == this) s_focus = nullptr;
  // Nulled directly instead of through Set, which would erase from m_refs while this loop walks
  // it.
  for (cl_WindowRef* ref : m_refs) ref->m_window = nullptr;
  m_refs.clear();
  // However it dies, nothing may keep a stale entry that would delete or feed a later
  // window at the same address.
  cl_GUI::ForgetWindow(this);
  m_parent = nullptr;
  DeleteChildren();
}

// Also true when the focus lies in a window anywhere below this one.
bool cl_Window::HasFocus() const {
  for (const cl_Window* w = s_focus; w; w = w->m_parent)
    if (w == this) return true;
  return false;
}

cl_Window* cl_Window::GetEdit() { return m_parent ? m_parent->GetEdit() : nullptr; }

// A window without a parent falls back on the default GUI, whereas GetEdit and GetPanel give null
// there.
cl_GUI* cl_Window::GetGUI() { return m_parent ? m_parent->GetGUI() : cl_GUI::GetDefault(); }

cl_Window* cl_Window::GetPanel() { return m_parent ? m_parent->GetPanel() : nullptr; }

void cl_Window::Show(bool visible) { SetFlag(HIDDEN, !visible); }

void cl_Window::Enable(bool enabled) { SetFlag(DISABLED, !enabled); }

// Collects from every level below but leaves this window out; GetSelection includes it.
void cl_Window::GetSelectedChildren(WindowList& out) {
  for (cl_Window* child : m_children) {
    if (child->m_flags & SELECTED) out.push_back(child);
    child->GetSelectedChildren(out);
  }
}

// px and py are the parent's corner. With px = 100, py = 50, a window at 10, 5 of size 80 by 20
// gets the rectangle 110, 55, 190, 75.
void cl_Window::UpdateRect(float px, float py) {
  m_left = px + m_x;
  m_top = py + m_y;
  m_right = m_left + m_w;
  m_bottom = m_top + m_h;
}

void cl_Window::DrawChildren(float px, float py) {
  // By index: a child's drawing may append windows (an edit rebuilding) but never
  // removes its siblings.
  for (size_t i = 0; i < m_children.size(); ++i) {
    cl_Window* child = m_children[i];
    if (!(child->m_flags & HIDDEN)) child->Reposition(px + m_x, py + m_y);
  }
}

void cl_Window::Reposition(float px, float py) {
  if (m_flags & HIDDEN) return;
  UpdateRect(px, py);
  DrawChildren(px, py);
}

void cl_Window::Update(float dt) {
  // Hidden and disabled children are updated too, unlike in drawing and input.
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->Update(dt);
}

bool cl_Window::HitTest(const InputEvent& event) const {
  const float mx = float(event.x), my = float(event.y);
  // Right and bottom edges are excluded, so windows that touch are never both hit: with spans 0 to
  // 80 and 80 to 160, x = 80 belongs to the second.
  return m_left <= mx && mx < m_right && m_top <= my && my < m_bottom;
}

bool cl_Window::HandleEvent(const InputEvent& event) {
  if (event.type == InputEvent::MOUSE_MOVE) m_hovered = HitTest(event) ? 1 : 0;
  return DispatchToChildren(event);
}

bool cl_Window::DispatchToChildren(const InputEvent& event) {
  for (size_t i = 0; i < m_children.size(); ++i) {
    cl_Window* child = m_children[i];
    // Skipping a child cuts off everything below it as well. Among the rest, the earliest in the
    // list is asked first, and the first to return true ends the round.
    if (child->m_flags & (DISABLED | HIDDEN)) continue;
    if (child->HandleEvent(event)) return true;
  }
  return false;
}

// Climbs until a window overrides this. The topmost one answers true, so an event nobody wanted
// still counts as handled.
bool cl_Window::OnEvent(Variant& event) { return m_parent ? m_parent->OnEvent(event) : true; }

void cl_Window::Close() {
  // Queued with the root instead of deleted here, so a window can ask for this from within its own
  // handler.
  if (cl_GUI* root = GetGUI()) root->QueueClose(this);
}

bool cl_Window::ReadAttributes(PackedTree::Node element) {
  if (PackedTree::IsEmpty(element) || !PackedTree::IsElement(element)) return false;
  const AttributeIds& ids = Ids();
  ReadCoordinate(element, ids.x, "x", m_x, false);
  ReadCoordinate(element, ids.y, "y", m_y, false);
  ReadCoordinate(element, ids.w, "w", m_w, true);
  ReadCoordinate(element, ids.h, "h", m_h, true);
  if (PackedTree::FindAttributeById(element, ids.closePanel)) m_flags |= CLOSE_PANEL;
  if (PackedTree::FindAttributeById(element, ids.defaultButton)) m_flags |= DEFAULT;
  // Present with any value disables, "0" included: layouts rely on it.
  if (PackedTree::FindAttributeById(element, ids.disable)) m_flags |= DISABLED;
  if (PackedTree::Node s = PackedTree::FindAttributeById(element, ids.selectable)) {
    m_flags |= SELECTABLE;
    String text;
    // Any value makes the window selectable; "multiple" sets a second flag on top.
    if (NodeText(s, text) && text == "multiple") m_flags |= MULTIPLE;
  }
  if (PackedTree::Node t = PackedTree::FindAttributeById(element, ids.text)) NodeText(t, m_text);
  if (PackedTree::Node l = PackedTree::FindAttributeById(element, ids.label)) NodeText(l, m_label);
  if (PackedTree::Node i = PackedTree::FindAttributeById(element, ids.image)) NodeText(i, m_image);
  PackedTree::Node value = PackedTree::FindAttributeById(element, ids.value);
  if (!IsEmptyValue(value)) PackedTree::ToVariant(value, m_value);
  // Takes the focus as soon as it is read, so of several windows with this attribute the last one
  // read keeps it.
  if (PackedTree::FindAttributeById(element, ids.focus)) SetFocus();
  return true;
}

bool cl_Window::LoadChildren(const char* file, const char* panel) {
  // The layout is data of the game's folder: a name that leaves it is refused.
  std::string clean;
  if (!file || !sys::CleanRelativePath(file, clean)) {
    Trace("GUI layout: refused file name '%s'", file ? file : "");
    return false;
  }
  // Lives only for this call, so the windows built from it must not hold on to its nodes.
  PackedTree tree;
  if (!PackedTree::LoadXml(tree, clean.c_str())) return false;
  return LoadChildrenFrom(tree.Root(), panel);
}

bool cl_Window::LoadChildrenFrom(PackedTree::Node root, const char* panel) {
  const LabelId labelId = Ids().label;
  String label;
  for (int32_t i = 0, n = PackedTree::ChildCount(root); i < n; ++i) {
    PackedTree::Node node = PackedTree::Child(root, i);
    if (!PackedTree::IsElement(node)) continue;
    PackedTree::Node l = PackedTree::FindAttributeById(node, labelId);
    if (!l || !NodeText(l, label) || SafeStrCmp(label.Buffer(), panel) != 0) continue;
    // The first element with the label decides, and later ones with the same label are not tried.
    // False here means CreateChild refused it, as it does below the depth limit.
    return CreateChild(node) != nullptr;
  }
  return false;
}

cl_Window::Rect& cl_Window::GetBounds(Rect& rect) {
  // Starts from the window's own rectangle and grows by its visible descendants: a span of 0 to
  // 100 with a child at 90 to 130 gives 0 to 130. A hidden child is left out with all below it.
  rect = Rect{m_left, m_top, m_right, m_bottom};
  for (cl_Window* child : m_children) {
    if (child->m_flags & HIDDEN) continue;
    Rect c;
    child->GetBounds(c);
    rect.left = std::min(rect.left, c.left);
    rect.top = std::min(rect.top, c.top);
    rect.right = std::max(rect.right, c.right);
    rect.bottom = std::max(rect.bottom, c.bottom);
  }
  return rect;
}

cl_Window* cl_Window::GetChild(int i) const {
  // The range is tested before the cast to size_t, so a negative index gives null.
  // cl_SystemMenuFolder relies on null when it has no submenu.
  return i >= 0 && i < GetChildCount() ? m_children[size_t(i)] : nullptr;
}

cl_Window* cl_Window::FindByName(const char* name) {
  // Tests this window first and then goes down branch by branch; FindChildByLabel looks at direct
  // children only.
  if (SafeStrCmp(m_label.Buffer(), name) == 0) return this;
  for (cl_Window* child : m_children)
    if (cl_Window* found = child->FindByName(name)) return found;
  return nullptr;
}

void cl_Window::ClearSelection() {
  m_flags &= ~SELECTED;
  for (cl_Window* child : m_children) child->ClearSelection();
}

// Reports nothing even when m_value is set, and clears what the caller's variant held before.
void cl_Window::GetValue(Variant& out) { out.Clear(); }

String cl_Window::GetSelectedLabel() {
  WindowList selection;
  GetSelection(selection);
  // GetSelection lists a parent before its children, so the outermost selected window comes first.
  return selection.empty() ? String("") : selection.front()->m_label;
}

void cl_Window::GetSelection(WindowList& out) {
  if (m_flags & SELECTED) out.push_back(this);
  for (cl_Window* child : m_children) child->GetSelection(out);
}

void cl_Window::SelectByLabel(String label, bool select) {
  // Windows with other labels keep their state, so selecting adds to the selection unless
  // ClearSelection is called first.
  if (m_label == label) SetFlag(SELECTED, select);
  for (cl_Window* child : m_children) child->SelectByLabel(label, select);
}

// ---- tree ----------------------------------------------------------------------------

cl_Window* cl_Window::AddChild(cl_Window* window) {
  // A window placed under itself or its own descendant would form a loop, and walks up the parents
  // such as Depth would never end. On null, ownership stays with the caller.
  if (!window || window == this || window->IsAncestorOf(this)) return nullptr;
  // One owner at a time: a window moved here leaves its old parent's list.
  if (window->m_parent) window->m_parent->DetachChild(window);
  m_children.push_back(window);
  window->m_parent = this;
  return window;
}

int cl_Window::Depth() const {
  int depth = 0;
  for (const cl_Window* w = m_parent; w; w = w->m_parent) ++depth;
  return depth;
}

bool cl_Window::IsAncestorOf(const cl_Window* window) const {
  for (const cl_Window* w = window ? window->m_parent : nullptr; w; w = w->m_parent)
    if (w == this) return true;
  return false;
}

cl_Window* cl_Window::CreateChild(PackedTree::Node element) {
  if (!PackedTree::IsElement(element)) return nullptr;
  // Layout, Update and deletion recurse once per level, so this bounds their stack use for windows
  // from a layout. CreateChildByType alone does not check it.
  if (Depth() >= kMaxDepth) {
    Trace("GUI layout: windows nested deeper than %d, '%s' and below left out", kMaxDepth,
          LabelDictionary::GetText(PackedTree::LabelId(element)));
    return nullptr;
  }
  // The window joins the tree before it reads its attributes, so it can already reach its parent
  // and root. The result is not null, because AddChild accepts a newly made window.
  cl_Window* window = CreateChildByType(LabelDictionary::GetText(PackedTree::LabelId(element)));
  window->ReadAttributes(element);
  return window;
}

cl_Window* cl_Window::CreateChildByType(const char* type) {
  cl_GUI* root = GetGUI();
  cl_Window* window = root ? root->CreateWindow(type) : nullptr;
  // An unknown type still gives a window, so the element keeps its place, label and attributes.
  if (!window) window = new cl_Window();
  return AddChild(window);
}

cl_Window* cl_Window::FindChildByLabel(const char* label) const {
  for (cl_Window* child : m_children)
    if (SafeStrCmp(child->m_label.Buffer(), label) == 0) return child;
  return nullptr;
}

void cl_Window::DetachChild(cl_Window* window) {
  // Neither deletes the window nor resets its m_parent; AddChild and RemoveChild each see to that
  // afterwards.
  m_children.erase(std::remove(m_children.begin(), m_children.end(), window), m_children.end());
}

void cl_Window::RemoveChild(cl_Window* window, bool deep) {
  if (!window) return;
  // Only the pointer is compared. That matters to the deep search, which goes on through the other
  // branches after the window has been found and deleted.
  if (std::find(m_children.begin(), m_children.end(), window) != m_children.end()) {
    DetachChild(window);
    window->m_parent = nullptr;
    delete window;
    return;
  }
  if (!deep) return;
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->RemoveChild(window, true);
}

void cl_Window::DeleteChildren() {
  // The list is emptied first: a dying child that looks at its old parent finds
  // nothing half deleted.
  WindowList children;
  children.swap(m_children);
  for (cl_Window* child : children) {
    child->m_parent = nullptr;
    delete child;
  }
}

void cl_Window::MoveToFront(cl_Window* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end()) return;
  // Moves the child to the start and keeps the others in order: A B C D with C chosen becomes C A
  // B D. The first place makes DispatchToChildren offer it input first.
  std::rotate(m_children.begin(), it, it + 1);
}

}  // namespace base
