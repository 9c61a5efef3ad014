/*
 * Maps tool names to functions that create editor windows, and offers the two questions callers
 * ask of such a window. MakeTool looks a name up in one shared table that SetToolFactory can
 * change while the program runs. Creating a window does not load its layout here: OpenLayout does
 * that as a separate step.
 */
#include "editor/tool_factories.h"

#include <map>
#include <string>

#include "editor/character_viewer.h"
#include "editor/cutscene_editor_panel.h"
#include "editor/editor_menu.h"
#include "editor/layer_menus.h"
#include "editor/load_image_dialog.h"
#include "editor/nav_mesh_editor.h"
#include "editor/particle_editor.h"
#include "editor/particle_test.h"
#include "editor/place_hotspot_tool.h"
#include "editor/place_light_tool.h"
#include "editor/place_locator_tool.h"
#include "editor/scene_editor_panel.h"
#include "editor/scene_manager_panel.h"
#include "editor/test_run.h"
#include "foundation/trace.h"

namespace editor {

namespace {

// Gives every default-constructible panel class a plain function of the same signature, so it can
// stand in the table beside the hand-written creators.
template <class T>
cl_EditorPanel* Make() {
  return new T();
}

std::map<std::string, ToolFactory>& Table() {
  // Built on first use, so a registration made during static initialization elsewhere still finds
  // a complete table.
  static std::map<std::string, ToolFactory> table = {
      {"TestMenu", &Make<cl_EditorMenu>},
      {"Scene Editor", &Make<cl_SceneEditorPanel>},
      {"Scene Manager", &Make<cl_SceneManagerPanel>},
      {"Cutscene Editor", &Make<cl_CutsceneEditorPanel>},
      {"CharacterViewer", &Make<cl_CharacterViewer>},
      {"ParticleTest", &cl_ParticleTest::CreateForMenu},
      {"TestRun", &MakeTestRunTool},
      {"LoadImage", &cl_LoadImageDialog::CreateForSceneEditor},
      {"NavMeshEditor", &cl_NavMeshEditor::CreateForSceneEditor},
      {"ParticleEditor", &cl_ParticleEditor::CreateForSceneEditor},
      {"PlaceLocatorTool", &cl_PlaceLocatorTool::CreateForSceneEditor},
      {"PlaceHotspotTool", &cl_PlaceHotspotTool::CreateForSceneEditor},
      {"PlaceLightTool", &cl_PlaceLightTool::CreateForSceneEditor},
      {"LayerEditor", &MakeLayerPanelForSelection},  // the property panel of the layer's kind
  };
  return table;
}

}  // namespace

// Adds or overwrites the entry. A null factory keeps the name with an empty value, which MakeTool
// treats like an unknown name.
void SetToolFactory(const char* name, ToolFactory factory) { Table()[name ? name : ""] = factory; }

base::cl_Window* MakeTool(const char* name) {
  // Uses find because operator[] would add an empty entry for every unknown name asked for.
  auto it = Table().find(name ? name : "");
  if (it == Table().end() || !it->second) {
    base::Trace("editor: %s is not in this build", name ? name : "");
    return nullptr;
  }
  return it->second();
}

bool OpenLayout(base::cl_Window* window) {
  auto* panel = dynamic_cast<cl_EditorPanel*>(window);
  // False means either that Open failed or that the window is null or not an editor panel.
  return panel ? panel->Open() : false;
}

bool IsSceneWindow(base::cl_Window* window) {
  auto* panel = dynamic_cast<cl_EditorPanel*>(window);
  return panel && panel->HoldsScene();
}

}  // namespace editor
