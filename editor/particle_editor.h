#pragma once
// The particle tool: the chooser's loaded definition as a live instance that the user
// drags over the edited scene (Left Ctrl raises and lowers it) and commits with Enter
// to the scene editor panel as "AddElement" or "UpdateElement" of "Particles". It
// reloads the instance when its file changes; a file that does not read (half saved
// by a text editor, say) keeps the old instance playing until it reads again.

#include <vector>

#include "editor/tool_factories.h"
#include "foundation/camera.h"
#include "foundation/vector.h"

class SceneParticle;
class cl_ParticleChooserPanel;

class cl_ParticleEditor : public editor::cl_EditorPanel {
 public:
  // `owner` gets the commit and is shown again when the tool ends; `element` is the
  // scene particle to edit, null to add one.
  static cl_ParticleEditor* Create(base::cl_Window* owner, SceneParticle* element);
  // The factory entry: the scene editor panel as owner, its selected particle (if the
  // tree's selection is one) as element.
  static editor::cl_EditorPanel* CreateForSceneEditor();
  ~cl_ParticleEditor() override;

  bool Open() override { return true; }
  bool HoldsScene() const override { return true; }

  void Finish(bool accepted);
  bool IsOptionChecked(const char* label);
  base::cl_Window::Rect GetChooserRect();
  void UpdateSortingOptions();

  void Reposition(float px, float py) override;
  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

  cl_ParticleChooserPanel* GetChooser() const { return m_chooser; }
  const base::Vector3& GetPosition() const { return m_position; }
  const std::vector<base::Vector3>& GetWaypoints() const { return m_waypoints; }
  bool IsPlacing() const { return m_placing != 0; }
  // How many reloads of the loaded file failed since the tool opened.
  int GetFailedReloads() const { return m_failedReloads; }

 private:
  cl_ParticleEditor() = default;
  void SetOption(const char* label, int on);

  base::cl_WindowRef m_owner;
  base::cl_Locator m_locator;
  base::Vector3 m_position;
  uint8_t m_placing = 1;
  std::vector<base::Vector3> m_waypoints;
  base::cl_Camera m_viewCamera;
  base::cl_Camera m_savedCamera;
  SceneParticle* m_element = nullptr;
  uint8_t m_inBack = 0, m_positionSort = 0, m_onTop = 0;
  cl_ParticleChooserPanel* m_chooser = nullptr;
  bool m_leftDown = false;
  bool m_finished = false;
  int m_failedReloads = 0;
};
