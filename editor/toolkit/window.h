#pragma once
// The editor's window: one node of the tree under a GUI root. A window owns its
// children, lays itself out and draws in one pass (Reposition), hands input events
// down the tree and editor events (Variant elements) up to the nearest panel. The
// toolkit's three process-wide values (focus window, caret position, caret blink
// timer) and the default root live here too.

#include <cstdint>
#include <vector>

#include "foundation/module.h"
#include "foundation/packed_tree.h"
#include "foundation/string.h"
#include "foundation/variant.h"

namespace base {

class cl_GUI;
class cl_Window;

// A window pointer that the toolkit clears when that window is destroyed, by
// whatever route. Dialogs and tools keep their requester through one.
class cl_WindowRef {
 public:
  cl_WindowRef() = default;
  explicit cl_WindowRef(cl_Window* window) { Set(window); }
  cl_WindowRef(const cl_WindowRef& other) { Set(other.m_window); }
  cl_WindowRef& operator=(const cl_WindowRef& other) {
    if (this != &other) Set(other.m_window);
    return *this;
  }
  ~cl_WindowRef() { Set(nullptr); }

  void Set(cl_Window* window);
  cl_Window* Get() const { return m_window; }
  explicit operator bool() const { return m_window != nullptr; }
  // Hands an answer to the window's OnEvent; an answer to a window that is gone is
  // dropped with a trace line (false).
  bool Send(Variant& event);

 private:
  friend class cl_Window;
  cl_Window* m_window = nullptr;
};

class cl_Window {
 public:
  enum Flags : uint32_t {
    POPUP = 0x1,        // deleted by the root on a right-button press
    CLOSE_PANEL = 0x2,  // an activated button closes its panel
    DEFAULT = 0x4,      // the panel's default button
    REBUILD = 0x8,      // an edit rebuilds its entries at its next draw
    CAPTION_CENTRED = 0x20,
    SELECTABLE = 0x100,
    MULTIPLE = 0x200,
    SELECTED = 0x400,
    EDITABLE = 0x800,   // clicking the entry places a caret
    DISABLED = 0x1000,  // offered no input
    HIDDEN = 0x2000,    // neither drawn nor offered input
    LOCKED = 0x4000,
    INVISIBLE = 0x8000,
  };
  struct Rect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  };
  using WindowList = std::vector<cl_Window*>;

  // Layouts nest no deeper than this many windows; deeper elements are cut with a
  // trace line (they would only come from damaged or hostile files).
  static constexpr int kMaxDepth = 64;
  // Positions and sizes read from layouts are kept within this many pixels, so that
  // every sum the layout makes stays a plain number.
  static constexpr float kMaxCoordinate = 100000.0f;

  cl_Window();
  cl_Window(const cl_Window&) = delete;
  cl_Window& operator=(const cl_Window&) = delete;

  // ---- the thirty operations, in slot order ----
  virtual void SetFocus();
  virtual ~cl_Window();
  virtual bool HasFocus() const;
  virtual cl_Window* GetEdit();
  virtual cl_GUI* GetGUI();
  virtual cl_Window* GetPanel();
  virtual void Show(bool visible);
  virtual void Enable(bool enabled);
  virtual void Activate() {}
  virtual void GetSelectedChildren(WindowList& out);
  virtual void UpdateRect(float px, float py);
  virtual void DrawChildren(float px, float py);
  virtual void Reposition(float px, float py);
  virtual void Update(float dt);
  virtual bool HitTest(const InputEvent& event) const;
  virtual bool HandleEvent(const InputEvent& event);
  virtual bool DispatchToChildren(const InputEvent& event);
  virtual bool OnEvent(Variant& event);
  virtual void Close();
  virtual void SetMinimized(bool minimized) { m_minimized = minimized ? 1 : 0; }
  virtual bool ReadAttributes(PackedTree::Node element);
  virtual bool LoadChildren(const char* file, const char* panel);
  virtual Rect& GetBounds(Rect& rect);
  virtual cl_Window* GetChild(int i) const;
  virtual cl_Window* FindByName(const char* name);
  virtual void ClearSelection();
  virtual void GetValue(Variant& out);
  virtual String GetSelectedLabel();
  virtual void GetSelection(WindowList& out);
  virtual void SelectByLabel(String label, bool select);

  // ---- tree ----
  cl_Window* AddChild(cl_Window* window);
  cl_Window* CreateChild(PackedTree::Node element);
  cl_Window* CreateChildByType(const char* type);
  cl_Window* FindChildByLabel(const char* label) const;
  // Deletes a direct child (every entry for it), or with `deep` asks each child in turn.
  void RemoveChild(cl_Window* window, bool deep);
  void DeleteChildren();
  template <class Predicate>
  void DeleteChildrenIf(Predicate predicate);
  static bool IsPopup(const cl_Window* window) { return window && (window->m_flags & POPUP); }
  // Moves a direct child to the front of the list.
  void MoveToFront(cl_Window* child);
  // Builds from an already loaded layout (LoadChildren after reading the file).
  bool LoadChildrenFrom(PackedTree::Node root, const char* panel);
  // Windows between this one and the top of its tree (0 for a window without a parent).
  int Depth() const;
  bool IsAncestorOf(const cl_Window* window) const;

  int GetChildCount() const { return static_cast<int>(m_children.size()); }
  const WindowList& Children() const { return m_children; }
  cl_Window* GetParent() const { return m_parent; }
  bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
  void SetRect(float x, float y, float w, float h) { m_x = x, m_y = y, m_w = w, m_h = h; }

  // ---- the toolkit's process-wide values ----
  static cl_Window* GetFocusWindow() { return s_focus; }
  static int32_t GetCaretPosition() { return s_caret; }
  static void SetCaretPosition(int32_t caret) { s_caret = caret; }
  static float GetCaretTimer() { return s_caretTimer; }
  static void SetCaretTimer(float seconds) { s_caretTimer = seconds; }

  // The fields every widget shares; the widget classes read each other's.
  WindowList m_children;
  cl_Window* m_parent = nullptr;
  float m_x = 0.0f, m_y = 0.0f, m_w = 0.0f, m_h = 0.0f;
  float m_left = 0.0f, m_top = 0.0f, m_right = 0.0f, m_bottom = 0.0f;
  String m_text;
  String m_label;
  String m_image;
  UnicodeString m_displayText;
  Variant m_value;
  uint32_t m_flags = 0;
  uint8_t m_hovered = 0;
  uint8_t m_minimized = 0;
  Rect m_clip;

 private:
  friend class cl_WindowRef;
  friend class cl_GUI;
  void DetachChild(cl_Window* window);

  std::vector<cl_WindowRef*> m_refs;

  static inline cl_Window* s_focus = nullptr;
  static inline int32_t s_caret = -1;
  static inline float s_caretTimer = 0.0f;
};

template <class Predicate>
void cl_Window::DeleteChildrenIf(Predicate predicate) {
  WindowList doomed;
  for (cl_Window* child : m_children)
    if (predicate(child)) doomed.push_back(child);
  for (cl_Window* child : doomed) RemoveChild(child, false);
}

// The window that owns a layout: it is its own panel, and editor events stop here.
class cl_Panel : public cl_Window {
 public:
  cl_Window* GetPanel() override { return this; }
  bool OnEvent(Variant& event) override { return true; }
  // One child from the given element.
  bool ReadAttributes(PackedTree::Node element) override { return CreateChild(element) != nullptr; }
};

// Appends to the list a "String" element whose "label" and "value" are both the text.
void AppendStringEntry(Variant& list, const char* text);

// The text of any attribute value: numbers as the layout wrote them, "" for none.
bool NodeText(PackedTree::Node value, String& out);

// An editor event's (or any element's) name, "" for a value without one.
inline const char* EventName(const Variant& event) { return event.GetName() ? event.GetName() : ""; }

}  // namespace base
