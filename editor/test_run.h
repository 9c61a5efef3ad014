#pragma once
// The scene editor's "Test": the edited scene played on a stage of its own with one
// test character that walks where the author clicks, while Tab's menu picks a tuning
// mode whose mouse moves change fog, rain, water and the dynamic light at once.
// Escape saves the project file when anything was tuned and shows the owner again.
// The scene stays the editor's: the stage only borrows it.

#include "editor/test_run_tuning.h"
#include "editor/tool_factories.h"
#include "game/stage.h"

class cl_Character;

class cl_TestRun : public editor::cl_EditorPanel {
 public:
  explicit cl_TestRun(base::cl_Window* owner);
  ~cl_TestRun() override;

  bool Open() override { return true; }
  bool HoldsScene() const override { return true; }
  void Reposition(float px, float py) override;
  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;

  int GetMode() const { return m_mode; }
  void SetMode(int mode) { m_mode = mode; }
  bool IsSceneChanged() const { return m_sceneChanged; }
  cl_Character* GetCharacter() const { return m_character; }
  cl_Stage& GetStage() { return m_stage; }
  // The held-key test (the system's by default; tests hold keys of their own).
  static void SetKeyProbe(editor::KeyProbe probe);
  static editor::KeyProbe GetKeyProbe();

 private:
  // The edited scene, or null when the editor has dropped it (the stage then lets go).
  cl_Scene* Scene();

  base::cl_WindowRef m_owner;
  cl_Stage m_stage;
  cl_Character* m_character = nullptr;  // owned by the stage
  bool m_sceneChanged = false;
  int m_mode = 0;
};

// A test run for the owner (the panel shown again at its end).
cl_TestRun* CreateTestRun(base::cl_Window* owner);
// The tool table's entry: a test run for the scene editor panel.
editor::cl_EditorPanel* MakeTestRunTool();
