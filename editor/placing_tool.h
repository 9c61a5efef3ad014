#pragma once
// What every placing tool shares: the scene and selection it works on, the panel that
// opens it, the numbers of a description, and how it ends: its answer (when it has one)
// to the window that opened it, that window shown again, and the tool closed at the
// root's next update.

#include <cmath>
#include <cstdint>

#include "editor/toolkit/window.h"

class cl_Scene;
namespace base {
class cl_Camera;
}

namespace editor {

// The edited scene, or null.
cl_Scene* EditedScene();
// The scene editor panel, which opens the tools and takes their answers.
base::cl_Window* SceneEditorPanel();
// The label of the element the editor has selected in `category`, or null.
const char* SelectedElement(const char* category);
// Whether the key (a scan code) is held now; CtrlHeld: either Ctrl key.
bool Held(int32_t key);
bool CtrlHeld();
// Numbers that are no numbers (a damaged record) are written as 0.
inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
// An attribute of a description as a number; 0 when it is missing, unreadable or, for
// a float, not finite.
inline int AttrInt(const base::Variant& node, const char* name) {
  int v = 0;
  node.GetAttributeInt(name, v);
  return v;
}
inline float AttrFloat(const base::Variant& node, const char* name) {
  float v = 0.0f;
  node.GetAttributeFloat(name, v);
  return Finite(v);
}
// The tool camera controls of the light and locator tools, keys by held state: with
// Shift, W/S pitch and D/A turn a quarter turn a second; without, W/S, D/A and Q/Y (the
// keys at those places) move 100 units a second along the camera's own axes;
// Backspace returns to the saved view.
void FlyToolCamera(base::cl_Camera& camera, const base::cl_Camera& saved, float dt);
// The camera, 3D mode and the tools' lighting: ambient grey 55 and grey 200 along the
// camera's view.
void SetToolLighting(base::cl_Camera& camera);
// Back to 2D drawing over the whole screen, as the windows drawn after the tool expect.
void EndToolDrawing();

inline void EndPlacingTool(base::cl_Window& tool, base::cl_WindowRef& owner, base::Variant* answer) {
  if (base::cl_Window* opener = owner.Get()) {
    if (answer) opener->OnEvent(*answer);
    opener->Show(true);
  }
  tool.Close();
}

}  // namespace editor
