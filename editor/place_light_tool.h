#pragma once
// Places a new light in the edited scene or edits one of its lights, with the "Place
// Light" dialog (name, type, colour, range, projected textures) beside the scene: the
// mouse moves and turns the light, the tool camera flies over the scene, and the light
// changes in place so the scene shows it at once. OK or Enter sends the whole light to
// the scene editor panel ("AddElement" or "UpdateElement", category "Lights"); Cancel or
// Escape sends nothing, and an edited light gets its old values back.

#include <memory>
#include <vector>

#include "backend/dialog.h"
#include "editor/placing_tool.h"
#include "editor/tool_factories.h"
#include "foundation/camera.h"
#include "game/scene_records.h"

class cl_Scene;

namespace editor {

// The template's dialog opened at the top-left corner with "Topmost" (1000) unchecked;
// null (traced) when it cannot be made.
dialog::Dialog* OpenToolDialog(const dialog::DialogTemplate& tmpl, dialog::DialogProc proc);
// What the light and locator tools share: the window that opened them, their dialog,
// the name typed in it, and the scene camera they fly (keys as FlyToolCamera) and give
// back when they end.
class cl_DialogTool : public cl_EditorPanel {
 public:
  ~cl_DialogTool() override;
  bool Open() override { return true; }
  bool HoldsScene() const override { return true; }
  void Update(float dt) override;
  dialog::Dialog* GetDialog() const { return m_dialog; }
  const base::String& GetLabel() const { return m_label; }

 protected:
  // The owner, and the edited scene's view as it is now.
  void Begin(base::cl_Window* owner);
  // The closing steps: the dialog goes, the scene camera gets the saved view back, the
  // answer (if any) goes to the owner, which shows again; the tool closes.
  void End(base::Variant* answer);

  base::cl_WindowRef m_owner;
  dialog::Dialog* m_dialog = nullptr;
  base::String m_label;
  base::cl_Camera m_savedCamera;
  bool m_finished = false;  // closing is deferred: nothing acts after the end
};

}  // namespace editor

class cl_PlaceLightTool : public editor::cl_DialogTool {
 public:
  // Edits `light` (the scene's own) or, for null, places a new point light of range 100.
  static cl_PlaceLightTool* Create(base::cl_Window* owner, SceneLight* light);
  // The factory entry: the scene editor panel as owner; the light the editor has
  // selected is edited, with none a new one is placed.
  static editor::cl_EditorPanel* CreateForSceneEditor();
  // The one open light tool, or null.
  static cl_PlaceLightTool* GetCurrent();
  ~cl_PlaceLightTool() override;

  void Reposition(float px, float py) override;
  bool HandleEvent(const base::InputEvent& event) override;

  void Finish(bool accept);
  void FillTextureList();
  void UpdateRangeControls();
  // The light the tool sends as it stands now (its "Light" element).
  void BuildLightElement(base::Variant& light) const;

  SceneLight* GetLight() const { return m_light; }
  bool IsEditing() const { return m_backup != nullptr; }
  void SetLabel(const char* label);

 private:
  // What the tool may change of an edited light, to give it back on Cancel.
  struct Backup {
    base::String label;
    Vector3 position, direction;
    float rot_x = 0.0f, rot_y = 0.0f, range = 0.0f;
    int32_t type = 0;
    std::vector<base::String> files;
    uint32_t colour = 0;
  };

  cl_PlaceLightTool() = default;

  SceneLight* m_light = nullptr;
  std::unique_ptr<SceneLight> m_ownLight;  // a new light
  std::unique_ptr<Backup> m_backup;        // an edited light's values at the start
  SceneLocator m_gizmo;
};

dialog::DialogResult PlaceLightDialogProc(dialog::Dialog* dialog, dialog::Message message, uintptr_t wParam,
                                          intptr_t lParam);
