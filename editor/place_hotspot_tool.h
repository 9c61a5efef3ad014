#pragma once
// Outlines a new hotspot over the edited scene: left clicks add corners, Backspace
// takes the last one back, Enter (with three or more) asks for a label and sends the
// hotspot to the scene editor panel as "AddElement"; Escape leaves without sending.

#include <vector>

#include "editor/tool_factories.h"
#include "foundation/vector.h"

class cl_PlaceHotspotTool : public editor::cl_EditorPanel {
 public:
  static cl_PlaceHotspotTool* Create(base::cl_Window* owner);
  // The factory entry: the scene editor panel as owner.
  static editor::cl_EditorPanel* CreateForSceneEditor();

  bool Open() override { return true; }
  bool HoldsScene() const override { return true; }

  base::Vector2 PopPoint();
  const std::vector<base::Vector2>& GetPoints() const { return m_points; }

  void Reposition(float px, float py) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

 private:
  cl_PlaceHotspotTool() = default;
  void End();

  base::cl_WindowRef m_owner;
  std::vector<base::Vector2> m_points;
  // The pointer as the last mouse event gave it: the end of the moving line.
  float m_mouseX = 0.0f, m_mouseY = 0.0f;
  bool m_ended = false;
};
