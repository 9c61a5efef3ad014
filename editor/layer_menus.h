#pragma once
// The property panels of one layer of the edited scene, opened by the scene editor's
// "Edit" by the layer's kind: a scrolling layer's scrolling, a plain layer's use of the
// background's pixels, a video layer's play mode and pauses (these three answer
// "UpdateElement" to the scene editor, which applies and saves), and a texture strip's
// playback, applied at once to the running strip and saved by the panel itself.

#include "editor/tool_factories.h"

// What the three answering panels share: a copy of the element's description, its
// category and the window that takes the answer.
class cl_LayerPropertyMenu : public editor::cl_EditorPanel {
 public:
  bool Open() override;
  bool HoldsScene() const override { return true; }
  // Keeps a copy of the description and fills the controls from it.
  bool SetElement(const char* category, const base::Variant& element, base::cl_Window* requester);
  // "Ok" writes the controls into the description and answers; every event stops here.
  bool OnEvent(base::Variant& event) override;
  const base::Variant& GetElement() const { return m_element; }

 protected:
  cl_LayerPropertyMenu(const char* ownLabel, const char* section)
      : m_ownLabel(ownLabel), m_section(section) {}
  virtual void Fill() = 0;
  virtual void Apply() = 0;

  base::Variant m_element;
  base::String m_category;
  base::cl_WindowRef m_requester;

 private:
  const char* m_ownLabel;
  const char* m_section;
};

class cl_ScrollingLayerMenu : public cl_LayerPropertyMenu {
 public:
  cl_ScrollingLayerMenu() : cl_LayerPropertyMenu("HeavenEditor", "ScrollingLayerEditor") {}

 protected:
  void Fill() override;
  void Apply() override;
};

class cl_LayerMenu : public cl_LayerPropertyMenu {
 public:
  cl_LayerMenu() : cl_LayerPropertyMenu("LayerEditor", "LayerEditor") {}

 protected:
  void Fill() override;
  void Apply() override;
};

class cl_VideoMenu : public cl_LayerPropertyMenu {
 public:
  cl_VideoMenu() : cl_LayerPropertyMenu("VideoEditor", "VideoEditor") {}

 protected:
  void Fill() override;
  void Apply() override;
};

// The strip panel keeps which layer it edits, never the strip or the description
// themselves: both go with a reload or another scene, and "Ok" looks them up again.
class cl_TextureStripMenu : public editor::cl_EditorPanel {
 public:
  bool Open() override;
  bool HoldsScene() const override { return true; }
  // Fills the controls from the strip of the texture-strip layer (category, label) of
  // the edited scene; false, with nothing kept, when there is no such strip.
  bool SetElement(const char* category, const char* label);
  // "Ok" applies the controls to the strip and the description and saves the project
  // file; a layer that is gone meanwhile changes nothing (traced).
  bool OnEvent(base::Variant& event) override;

 private:
  void Apply();

  base::String m_category;
  base::String m_layer;
};

namespace editor {

// The "Edit" routine for a layer element (category, label) of the edited scene: the
// panel of its kind, made and filled with `requester` as the receiver of its answer;
// null when the element is locked, of no kind with a panel, not found as that kind,
// or when that panel was open (it is closed instead).
cl_EditorPanel* MakeLayerPanel(const char* category, const char* label, base::cl_Window* requester);
// The tool-table entry: the panel for the editor's selection, answering the scene editor.
cl_EditorPanel* MakeLayerPanelForSelection();

}  // namespace editor
