#pragma once
// The cutscene editor's cutscenes: the list of the cutscene script file, kept in step
// with the file on disk (another editor's change shows at the next frame), adding and
// removing cutscenes, saving the preview's cast into a cutscene's set-up and loading
// it back, and the transport buttons and progress slider that the main panel plays
// the selected cutscene with.

#include "editor/cutscene_panel_interface.h"
#include "editor/cutscene_script.h"

class cl_CharacterListPanel;
class cl_Session;
namespace base {
class cl_Slider;
}

class cl_ScriptManagerPanel : public i_CutsceneEditorPanelInterface {
 public:
  // The width of the "Progress" handle: the handle's travel is the slider's width
  // less this.
  static constexpr float kHandleWidth = 16.0f;

  cl_ScriptManagerPanel(base::cl_Window* owner, cl_Session* session, cl_CharacterListPanel* characters,
                        const char* panelName = "CutsceneEditorScriptManager");

  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;
  void FillList(base::Variant& list, const char* listName) override;

  // The cast of the selected cutscene onto the preview stage, then its facts into the
  // character list.
  void LoadCharacterList();
  // The preview's cast into the selected cutscene's set-up; false when nothing was
  // written (no session, a refused label, a failed write).
  bool SaveCharacterList();
  // The cutscene module, made when missing.
  static void OpenEditorCutscenes();

  cutscene_script::cl_CutsceneScriptFile& GetFile() { return m_file; }
  cl_Session* GetSession() const { return m_session; }
  bool IsDragging() const { return m_dragging; }

 private:
  base::cl_Slider* Progress();
  // Handle position as a fraction of the travel; 0 on a slider without travel.
  float HandleFraction();
  bool SendTransport(const char* name);

  cutscene_script::cl_CutsceneScriptFile m_file;
  cl_Session* m_session = nullptr;             // not owned; set by "SetSession"
  cl_CharacterListPanel* m_characters = nullptr;  // not owned; may be null
  bool m_dragging = false;
};
