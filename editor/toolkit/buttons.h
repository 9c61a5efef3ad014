#pragma once
// The clickable widgets: push buttons and the title bar's caption buttons, check
// boxes, radio buttons (the parent is the group and its value names the chosen one),
// and the two windows dragged with the mouse, the title bar and the slider handle.

#include <cstdint>

#include "editor/toolkit/window.h"

namespace base {

class cl_Button : public cl_Window {
 public:
  cl_Button() { m_flags |= CAPTION_CENTRED; }
  void Activate() override;
  bool HandleEvent(const InputEvent& event) override;
  bool ReadAttributes(PackedTree::Node element) override;

  uint8_t m_pressed = 0;
};

class cl_CloseButton : public cl_Button {
 public:
  void Activate() override;
};

class cl_MinimizeButton : public cl_Button {
 public:
  void Activate() override;
};

class cl_MaximizeButton : public cl_Button {
 public:
  void Activate() override;
};

class cl_CheckBox : public cl_Window {
 public:
  // Bound to the given value, or to its own when none is given.
  explicit cl_CheckBox(Variant* bound = nullptr);
  bool HandleEvent(const InputEvent& event) override;
  bool ReadAttributes(PackedTree::Node element) override;

  uint8_t m_pressed = 0;
  Variant* m_bound = nullptr;
};

class cl_RadioButton : public cl_Window {
 public:
  bool HandleEvent(const InputEvent& event) override;
  bool ReadAttributes(PackedTree::Node element) override;
  // Makes this button the group's choice: every sibling 0, this one 1, the parent's
  // value its label.
  void Choose();
  // The group's value names this button when its own value is set (first draw).
  void PublishIfChosen();

  uint8_t m_pressed = 0;
  uint8_t m_publishOnDraw = 1;
};

class cl_DragableWindow : public cl_Window {
 public:
  // Whether the event belongs to a drag of this window.
  bool DragStep(const InputEvent& event);

  uint8_t m_dragging = 0;
  float m_lastX = 0.0f, m_lastY = 0.0f;
  float m_pendingX = 0.0f, m_pendingY = 0.0f;
};

class cl_TitleBar : public cl_DragableWindow {
 public:
  bool HandleEvent(const InputEvent& event) override;
  bool ReadAttributes(PackedTree::Node element) override;

  cl_Window* m_closeButton = nullptr;
  cl_Window* m_minimizeButton = nullptr;
  cl_Window* m_maximizeButton = nullptr;
};

class cl_SliderHandle : public cl_DragableWindow {
 public:
  cl_SliderHandle() { m_w = m_h = 16.0f; }
  bool HandleEvent(const InputEvent& event) override;
};

class cl_Slider : public cl_Window {
 public:
  bool ReadAttributes(PackedTree::Node element) override;

  cl_SliderHandle* m_handle = nullptr;
  float m_crossX = 0.0f, m_crossY = 0.0f;
};

// Left-button press / release of an event.
inline bool IsLeftDown(const InputEvent& e) { return e.type == InputEvent::BUTTON_DOWN && e.button == 0; }
inline bool IsLeftUp(const InputEvent& e) { return e.type == InputEvent::BUTTON_UP && e.button == 0; }

}  // namespace base
