#pragma once
// Places a new locator in the edited scene or edits one, with the "Place Locator"
// dialog (name, position fields, a posed character as preview) beside the scene. The
// first click makes the locator; dragging moves it (left), turns it (right) or lifts it
// (Ctrl); R gives it a sector (radius and angle, dragged with R held); Space turns it
// into a ground area and inserts points, a right click takes one out. The tool camera
// flies as in the light tool. OK or Enter sends it to the scene editor panel
// ("AddElement" or "UpdateElement", category "Locators"); Cancel or Escape sends
// nothing and an edited locator gets its old values back.

#include <memory>

#include "editor/place_light_tool.h"
#include "game/scene_records.h"

class cl_Scene;

class cl_PlaceLocatorTool : public editor::cl_DialogTool {
 public:
  static cl_PlaceLocatorTool* Create(base::cl_Window* owner, SceneLocator* record);
  // The factory entry: the scene editor panel as owner; the locator the editor has
  // selected is edited, with none a new one is placed.
  static editor::cl_EditorPanel* CreateForSceneEditor();
  static cl_PlaceLocatorTool* GetCurrent();
  ~cl_PlaceLocatorTool() override;

  void Reposition(float px, float py) override;
  bool HandleEvent(const base::InputEvent& event) override;

  void Finish(bool accept);
  void UpdatePositionFields();
  void FillCharacterList();
  void FillAnimationList(const char* name);
  void SelectCharacter(const char* name);
  void SetAnimationName(const char* name) { m_animation = name ? name : ""; }
  // The preview's time for a share of its animation, as the dialog shows it ("%.2f").
  base::String SetAnimationPhase(float fraction);
  // The locator as it would be sent now (an area moved to its centroid first).
  void BuildLocatorElement(base::Variant& node);

  SceneLocator* GetRecord() const { return m_record; }
  bool IsEditing() const { return m_backup != nullptr; }
  void SetLabel(const char* label);
  int GetSelectedPoint() const { return m_selected; }
  const base::String& GetCharacterName() const { return m_character; }
  const base::String& GetAnimationName() const { return m_animation; }
  float GetAnimationTime() const { return m_time; }
  bool IsShowingCharacter() const { return m_showCharacter; }
  void ShowCharacter(bool show) { m_showCharacter = show; }

 private:
  cl_PlaceLocatorTool() = default;
  bool MouseDown(const base::InputEvent& event);
  bool MouseMove(const base::InputEvent& event);
  bool KeyDown(const base::InputEvent& event);
  // The chosen character posed at the locator, when it is to be shown.
  void DrawPreview(cl_Scene& scene);
  // The area point nearest to the screen point, or -1.
  int NearestPoint(float x, float y) const;

  SceneLocator* m_record = nullptr;
  std::unique_ptr<SceneLocator> m_ownRecord;  // a new locator, once the first click made it
  std::unique_ptr<SceneLocator> m_backup;     // an edited locator as it was
  int m_selected = -1;
  base::String m_character, m_animation;
  float m_time = 0.0f;
  bool m_showCharacter = false;
};

dialog::DialogResult PlaceLocatorDialogProc(dialog::Dialog* dialog, dialog::Message message, uintptr_t wParam,
                                            intptr_t lParam);
