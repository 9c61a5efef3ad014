#pragma once
// The containers: the sheet (title bar over a frame that holds the content), the
// scroll area (a clipped client window with two sliders), the menu (a popup stack of
// entries), the menu folder (an entry that opens a sub-menu) and the group.

#include "editor/toolkit/buttons.h"
#include "editor/toolkit/window.h"

namespace base {

class cl_Sheet : public cl_Window {
 public:
  void Reposition(float px, float py) override;
  bool ReadAttributes(PackedTree::Node element) override;

  cl_Window* m_frame = nullptr;
  cl_Window* m_titleBar = nullptr;
};

class cl_ScrollArea : public cl_Window {
 public:
  // Pixels per wheel step.
  static constexpr float kWheelStep = 60.0f;
  static constexpr float kVerticalHandle = 48.0f;

  cl_ScrollArea();
  void GetSelectedChildren(WindowList& out) override;
  void Reposition(float px, float py) override;
  bool HandleEvent(const InputEvent& event) override;
  bool ReadAttributes(PackedTree::Node element) override;
  // Restricts drawing to the rectangle, or lifts the restriction (null).
  virtual void SetClip(const Rect* rect) {}

  // Measured extent of the client's content: cleared after a rebuild.
  void ClearContentSize() { m_contentW = m_contentH = 0.0f; }
  void SetScroll(float x, float y) { m_scrollX = x, m_scrollY = y; }

  cl_Slider* m_horizontal = nullptr;
  cl_Slider* m_vertical = nullptr;
  cl_Window* m_client = nullptr;
  float m_contentW = 0.0f, m_contentH = 0.0f;
  float m_scrollX = 0.0f, m_scrollY = 0.0f;

 private:
  void MeasureContent(float ox, float oy);
};

class cl_Menu : public cl_Window {
 public:
  bool ReadAttributes(PackedTree::Node element) override;
};

class cl_MenuFolder : public cl_Window {
 public:
  bool HandleEvent(const InputEvent& event) override;
  bool ReadAttributes(PackedTree::Node element) override;
};

class cl_Group : public cl_Window {
 public:
  bool ReadAttributes(PackedTree::Node element) override;
};

// Makes a child of `parent` from every child node of the element.
void CreateChildren(cl_Window& parent, PackedTree::Node element);

}  // namespace base
