#pragma once
// The data-bound control: a Variant shown as one editable line (a scalar), a
// selectable list ("List" of "String" elements) or a collapsible tree ("Tree" nodes
// holding "String" and "Tree" elements), built from entries (one bound string
// each), tree toggles (bound to a node's "_open") and tree nodes.

#include <cstdint>

#include "editor/toolkit/window.h"

namespace base {

class cl_ScrollArea;

class cl_Edit : public cl_Window {
 public:
  cl_Edit() : m_content(this) {}
  cl_Window* GetEdit() override { return this; }
  void Reposition(float px, float py) override;
  bool ReadAttributes(PackedTree::Node element) override;
  void GetValue(Variant& out) override;

  // Deletes the entries and builds them again from the value. While one of the
  // edit's own entries is handling an event (it is still on the stack) the rebuild
  // waits for the next draw.
  void Rebuild();
  // A new value, shown from the next draw on.
  void SetValue(const Variant& value);
  bool IsBusy() const { return m_busy > 0; }

  String m_typeName;
  cl_ScrollArea* m_scrollArea = nullptr;
  cl_Window* m_content;

 private:
  friend class cl_EditBusy;
  void Fill(cl_Window& container, Variant& node, float& cursorX, float& cursorY);

  int m_busy = 0;
};

// Marks an edit busy for a scope (an entry's event, the fill); safe when the edit
// dies meanwhile.
class cl_EditBusy {
 public:
  explicit cl_EditBusy(cl_Window* edit);
  ~cl_EditBusy();
  cl_EditBusy(const cl_EditBusy&) = delete;
  cl_EditBusy& operator=(const cl_EditBusy&) = delete;

 private:
  cl_WindowRef m_edit;
};

class cl_StringCtrl : public cl_Window {
 public:
  cl_StringCtrl() : m_bound(&m_value) { m_w = m_h = 16.0f; }
  // Laid out only: the skinned entry draws.
  void Reposition(float px, float py) override;
  bool HandleEvent(const InputEvent& event) override;
  // The caret index for a pointer x (0 here; the skinned entry measures).
  virtual int CaretFromX(int x) { return 0; }

  // The bound Variant, or null while the enclosing edit waits to rebuild (the entry
  // may then point into a value the panel has replaced).
  Variant* Bound();
  // Binds to another Variant (the fill).
  void Bind(Variant* value) { m_bound = value ? value : &m_value; }
  // Applies one key-down to the bound text at the caret; true when it was an edit key.
  bool EditKey(const InputEvent& event);
  void SendSelectionChanged();

 private:
  Variant* m_bound;
};

class cl_TreeToggle : public cl_Window {
 public:
  cl_TreeToggle() : m_bound(&m_value) {
    m_w = m_h = 16.0f;
    m_value.SetInt(0);
  }
  bool HandleEvent(const InputEvent& event) override;
  void Bind(Variant* value) { m_bound = value ? value : &m_value; }
  const Variant* Bound() const { return m_bound; }

 private:
  Variant* m_bound;
};

class cl_TreeCtrl : public cl_Window {
 public:
  bool ReadAttributes(PackedTree::Node element) override;

  Variant* m_node = nullptr;
  cl_TreeToggle* m_toggle = nullptr;
  cl_StringCtrl* m_entry = nullptr;
};

// The key edit of an entry's text: Backspace, Delete, the arrows, and characters
// that have a Windows-1252 form and are not control characters. The caret is
// clamped to the text first. True when the text changed.
bool ApplyKeyEdit(String& text, int32_t& caret, const InputEvent& event);

}  // namespace base
