#pragma once
// The skinned GUI root and its widget set: cl_SystemGUI registers the toolkit's 22
// window types, most of them as "system" subclasses that draw themselves in the flat
// grey skin inside Reposition and size themselves from their captions.

#include <cstdint>

#include "editor/toolkit/buttons.h"
#include "editor/toolkit/containers.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/refobj.h"
#include "graphics/image.h"

class cl_SystemGUI : public base::cl_GUI {
 public:
  cl_SystemGUI();
  // Lays out and draws the tree, then draws what the skin has gathered.
  void Reposition(float px, float py) override;
};

class cl_SystemEdit : public base::cl_Edit {
 public:
  void Reposition(float px, float py) override;
};

class cl_SystemButton : public base::cl_Button {
 public:
  bool ReadAttributes(base::PackedTree::Node element) override;
  void Reposition(float px, float py) override;
};

class cl_SystemCloseButton : public base::cl_CloseButton {
 public:
  cl_SystemCloseButton() { m_w = m_h = 14.0f; }
  void Reposition(float px, float py) override;
};

class cl_SystemMinimizeButton : public base::cl_MinimizeButton {
 public:
  cl_SystemMinimizeButton() { m_w = m_h = 14.0f; }
  void Reposition(float px, float py) override;
};

class cl_SystemMaximizeButton : public base::cl_MaximizeButton {
 public:
  cl_SystemMaximizeButton() { m_w = m_h = 14.0f; }
  void Reposition(float px, float py) override;
};

class cl_SystemTitleBar : public base::cl_TitleBar {
 public:
  bool ReadAttributes(base::PackedTree::Node element) override;
  void Reposition(float px, float py) override;
};

class cl_SystemFrame : public base::cl_Window {
 public:
  void Reposition(float px, float py) override;
};

class cl_SystemSliderHandle : public base::cl_SliderHandle {
 public:
  void Reposition(float px, float py) override;
};

class cl_SystemSlider : public base::cl_Slider {
 public:
  void Reposition(float px, float py) override;

  uint32_t m_fillColor = 0xFF555555u;
};

class cl_SystemStaticText : public base::cl_Window {
 public:
  void Reposition(float px, float py) override;
};

class cl_SystemStaticImage : public base::cl_Window {
 public:
  void Reposition(float px, float py) override;
  // "SetImage" {"ptr"}: sent by code only; a pointer value never comes from a layout
  // or a script, so anything else leaves the picture as it is.
  bool OnEvent(base::Variant& event) override;
  gfx::cl_Image* GetImage() const { return m_image.Get(); }

 private:
  // Held while shown, so that a picture let go elsewhere is not drawn freed.
  ahead::tRefPtr<gfx::cl_Image> m_image;
};

class cl_SystemTreeToggle : public base::cl_TreeToggle {
 public:
  void Reposition(float px, float py) override;
};

class cl_SystemGroup : public base::cl_Group {
 public:
  void Reposition(float px, float py) override;
};

class cl_SystemMenuEntry : public cl_SystemButton {
 public:
  bool ReadAttributes(base::PackedTree::Node element) override;
};

class cl_SystemMenuFolder : public base::cl_MenuFolder {
 public:
  bool ReadAttributes(base::PackedTree::Node element) override;
  void Reposition(float px, float py) override;
};

class cl_SystemScrollArea : public base::cl_ScrollArea {
 public:
  void SetClip(const Rect* rect) override;
};

class cl_SystemStringCtrl : public base::cl_StringCtrl {
 public:
  static constexpr float kRepeatDelay = 0.75f;
  static constexpr float kRepeatInterval = 0.08f;

  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;
  int CaretFromX(int x) override;
  void Reposition(float px, float py) override;

  float m_repeatDelay = 0.0f;
  uint8_t m_repeatActive = 0;
  base::InputEvent m_lastKey;
  base::String m_shownText;
};

class cl_SystemCheckBox : public base::cl_CheckBox {
 public:
  void Reposition(float px, float py) override;
};

class cl_SystemRadioButton : public base::cl_RadioButton {
 public:
  void Reposition(float px, float py) override;
};
