#pragma once
// Where a staged character starts: the chooser lists the scene's locators, shows the
// selected one as an axis gizmo and tells its owner which one was chosen; the placing
// panel puts a new locator down with the mouse (left: move on the ground, right: turn,
// middle: lift), or moves an existing one, and "Ok" stores it in the scene and saves
// the scene's project file.
//
// Both keep the character's label and find it on the stage at each use.

#include "editor/cutscene_panel_interface.h"
#include "foundation/camera.h"
#include "foundation/string.h"

class cl_Character;
class cl_Scene;
class cl_Stage;

class cl_ChooseLocatorPanel : public i_CutsceneEditorPanelInterface {
 public:
  cl_ChooseLocatorPanel(base::cl_Window* owner, cl_Stage* stage, const char* characterLabel,
                        const char* layout = "CutsceneEditorChooseLocator");

  void Reposition(float x, float y) override;
  bool OnEvent(base::Variant& event) override;
  void FillList(base::Variant& list, const char* listName) override;

  const base::String& GetChosenLocator() const { return m_chosen; }
  bool IsGizmoShown() const { return m_gizmoShown; }
  const base::String& GetCharacterLabel() const { return m_characterLabel; }

 private:
  cl_Scene* GetScene() const;

  cl_Stage* m_stage = nullptr;  // not owned
  base::String m_characterLabel;
  base::String m_chosen;
  bool m_gizmoShown = true;
};

class cl_AddLocatorPanel : public i_CutsceneEditorPanelInterface {
 public:
  static constexpr const char* kLayout = "CutsceneEditorAddLocator";

  // A new locator at the origin, facing along +z.
  cl_AddLocatorPanel(base::cl_Window* owner, cl_Stage* stage, const char* layout = kLayout);
  // The scene's locator of that label (a new one when the scene lacks it); the character
  // of `characterLabel` (none for null) stands on it while it moves.
  cl_AddLocatorPanel(base::cl_Window* owner, cl_Stage* stage, const char* characterLabel,
                     const char* locatorLabel, const char* layout = kLayout);

  // The placing: the pointer on the ground, the fields both ways, "Ok" while labelled.
  // The children get no update of their own.
  void Update(float dt) override;
  void Reposition(float x, float y) override;
  bool OnEvent(base::Variant& event) override;

  const base::cl_Locator& GetLocator() const { return m_locator; }
  bool IsEditing() const { return m_editing; }

 private:
  cl_Scene* GetScene() const;
  cl_Character* GetCharacter() const;
  void Place();
  void SyncFields();
  // Stores the locator in the scene and saves the project file; false (traced, shown
  // in "LocatorStatus") when the label is refused or the file cannot be written.
  bool Store(const base::String& label);

  cl_Stage* m_stage = nullptr;  // not owned
  base::cl_Locator m_locator;
  bool m_editing = false;
  float m_lastMouseY = 0.0f;
  base::String m_characterLabel;
};
