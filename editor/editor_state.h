#pragma once
// The editor: a game state over the running game in which a developer edits scenes.
// It holds the scene list, the edited scene, the selection and the mouse drags, and
// writes every change to the scene's project file at once (a drag once, at release).
// Its windows live in the system GUI, which outlives it; leaving deletes them.

#include <cstdint>
#include <set>
#include <string>

#include "foundation/module.h"
#include "foundation/refobj.h"
#include "foundation/string.h"
#include "foundation/variant.h"

class cl_Scene;
class cl_Layer;
class SceneHotSpot;
class cl_Session;
namespace base {
class cl_GUI;
class cl_Window;
}  // namespace base

class cl_Editor : public base::cl_State {
 public:
  cl_Editor();
  ~cl_Editor() override;

  static cl_Editor* GetInstance();

  bool Init() override { return true; }
  // Stops named sounds and the adaptive music; the sound update stays with the main loop.
  void Activate() override;
  void Deactivate() override {}
  // Deletes every window the editor opened in the system GUI.
  void Shutdown() override;
  void Update(float timeFactor, float dt) override;
  void Render() override;
  bool HandleEvent(base::InputEvent event) override;

  cl_Scene* GetScene() const { return m_scene; }
  base::Variant* GetSceneList() { return &m_sceneList; }
  // False for an empty name or a project file that is missing from the list's folder or
  // does not parse (said on screen); the old scene is closed either way.
  bool OpenScene(const char* name);
  void DeleteScene();
  // Whether the list was written; a list that did not parse is never written over.
  bool SaveSceneList();
  // Whether the project file was written; a failure stays on screen until a write works.
  bool SaveProjectFile();
  void ExportAllScenes();
  // Writes "Data/<name>.dat"; false (traced) when it could not.
  static bool CompileScene(cl_Scene& scene);

  void ClosePanel(const char* label);
  void CloseMainPanels();
  // The system GUI root the editor's windows go to (null without one).
  static base::cl_GUI* GetGUI();
  // Shows the top-level window of that label, or makes the main panel of that label
  // (nothing for a tool that is not in this build); the window or null.
  base::cl_Window* OpenMainPanel(const char* label);

  bool HandleToggleKey(const base::InputEvent& event);
  base::Variant* FindElementDesc(const char* category, const char* label);
  bool IsElementLocked(const char* category, const char* label);
  bool IsElementInvisible(const char* category, const char* label);
  // Writes the element's placement into its description; saves when asked.
  void StoreElementPlacement(const char* category, cl_Layer* element, bool save);
  bool IsMovableCategory(const char* category, uint16_t modifiers) const;
  bool NudgeSelected(uint8_t key, uint16_t modifiers);
  bool PickAt(float x, float y, uint16_t modifiers);
  void Drag(float x, float y);
  void EndDrag();
  bool IsDragging() const { return m_ysortElement || m_hotspot || m_element; }
  bool IsDraggingYSort() const { return m_ysortElement != nullptr; }

  void SetSelection(const char* category, const char* label);
  const base::String& GetSelectedCategory() const { return m_selectedCategory; }
  const base::String& GetSelectedLabel() const { return m_selectedLabel; }
  // The status line's texts and the red line of a failed save ("" when none).
  std::string GetStatusText() const;
  const std::string& GetSaveError() const { return m_saveError; }
  // What the last open said on screen ("" when it worked).
  const std::string& GetNotice() const { return m_notice; }
  // "Exit" pops the editor at its next update, never inside a window's handler.
  void RequestExit() { m_exitRequested = true; }
  bool IsSceneListUnreadable() const { return m_sceneListUnreadable; }

  bool sceneRunning = true;

 private:
  bool GrabYSort(float x, float y);
  bool PickHotSpot(float x, float y);
  bool PickElement(float x, float y, uint16_t modifiers);
  // Lets go of a dragged element or hotspot that a panel removed or rebuilt meanwhile.
  void DropStaleDragTargets();
  void FailSave(const char* path);

  ahead::tRefPtr<cl_Session> m_session;
  base::Variant m_sceneList;
  bool m_sceneListUnreadable = false;
  cl_Scene* m_scene = nullptr;
  cl_Layer* m_ysortElement = nullptr;
  SceneHotSpot* m_hotspot = nullptr;
  cl_Layer* m_element = nullptr;
  int32_t m_elementMode = 0;
  base::String m_elementCategory;
  // Pointer minus the grabbed point, in scene units: the pointer's screen pixels are
  // converted first, so the grabbed point follows it at any view scale.
  float m_grabX = 0.0f, m_grabY = 0.0f;
  int32_t m_vertex = -1;
  float m_pressY = 0.0f, m_startSortY = 0.0f;
  bool m_dragChanged = false;
  base::String m_selectedCategory, m_selectedLabel;
  std::string m_saveError;
  // Windows of the system GUI that were there before the editor: leaving keeps them.
  std::set<base::cl_Window*> m_keptWindows;
  std::string m_notice;
  std::string m_savedText;  // the description as last read or written
  float m_mouseX = 640.0f;
  bool m_pointerReported = false;  // edge scrolling waits for the mouse's first record
  bool m_exitRequested = false;
};
