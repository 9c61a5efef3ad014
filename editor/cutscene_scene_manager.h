#pragma once
// The cutscene editor's choice of scene: the editor's scene list, a request to the
// main panel to load the selected scene into the preview, the compile of the scene
// the preview shows, and the way back to the scene editor.

#include "editor/cutscene_panel_interface.h"

class cl_CutsceneEditorSceneManagerPanel : public i_CutsceneEditorPanelInterface {
 public:
  cl_CutsceneEditorSceneManagerPanel(base::cl_Window* owner, const char* panelName);

  void Update(float dt) override;
  bool OnEvent(base::Variant& event) override;
  void FillList(base::Variant& list, const char* listName) override;

 private:
  // The "LazyCompile" box shows the developer option; the panel never changes it.
  void ShowLazyCompile();
};
