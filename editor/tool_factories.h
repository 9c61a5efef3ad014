#pragma once
// The editor's windows by name: the menu, the main panels and the tools that later
// parts of the editor add. An entry that is empty answers with a trace that the tool
// is not in this build, and nothing changes.

#include "editor/toolkit/window.h"

namespace editor {

// An editor window that loads its own layout and may hold the edited scene.
class cl_EditorPanel : public base::cl_Panel {
 public:
  // What the Parts' ReadAttributes with an empty description does: the layout, then
  // the panel's contents.
  virtual bool Open() = 0;
  // Whether the window works on the edited scene (closed when the scene goes).
  virtual bool HoldsScene() const { return false; }
};

using ToolFactory = cl_EditorPanel* (*)();

// "TestMenu", "Scene Editor", "Scene Manager", "Cutscene Editor", "CharacterViewer",
// "ParticleTest", ...; a later registration replaces the earlier one, null empties it.
void SetToolFactory(const char* name, ToolFactory factory);
// A new window, or null (traced) for a name without a factory.
base::cl_Window* MakeTool(const char* name);
// Calls Open on an editor window (a plain window is left as it is).
bool OpenLayout(base::cl_Window* window);
bool IsSceneWindow(base::cl_Window* window);
// The layouts of every editor window.
inline const char* const kGuiFile = "editor/GUI.xml";

}  // namespace editor
