#pragma once
// The scene editor: the edited scene's elements as a tree of categories, and the
// buttons that add, remove, reorder, lock, hide and compile them. It receives the
// "AddElement" and "UpdateElement" answers of the dialogs and tools. Every change is
// written to the project file at once ("Hide" waits for the next change).

#include <string>

#include "editor/tool_factories.h"

class cl_SceneEditorPanel : public editor::cl_EditorPanel {
 public:
  bool Open() override;
  bool HoldsScene() const override { return true; }
  void Update(float dt) override;
  void Reposition(float px, float py) override;
  bool OnEvent(base::Variant& event) override;

  // The tree's description from the scene, keeping open categories and the selection.
  void RebuildTree();
  // "default" when free, else the first free prefix + n (n from 0, past 127 as needed).
  static std::string ProposeLabel(const base::Variant* category, const char* prefix);
  // The category and element the tree has selected (label empty for a category node);
  // false when nothing in the tree is selected.
  bool GetTreeSelection(base::String& category, base::String& label);
  // The information text of the selected element ("" when none).
  std::string GetInfoText();
  // How many particle templates the last update reloaded.
  int GetLastReloadCount() const { return m_reloads; }

 private:
  void AddElement(base::Variant& event);
  void UpdateElement(base::Variant& event);
  void Button(const base::String& label);
  void AddPressed(const base::String& category);
  void EditPressed(const base::String& category, const base::String& label);
  void ReloadParticles();
  int m_reloads = 0;
};
