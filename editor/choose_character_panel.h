#pragma once
// The modal dialog in which the developer puts a character on the cutscene stage: an
// actor from the actor manager's list, the new character's label and whether it is the
// player character. A valid choice is handed to the owner as "CharacterChosen"
// {"CharacterLabel", "ActorLabel", "PlayerCharacter"} and the dialog closes.

#include "editor/cutscene_panel_interface.h"

class cl_Stage;

class cl_ChooseCharacterPanel : public i_CutsceneEditorPanelInterface {
 public:
  // Fills the actor list once. `stage` (may be null) is the one the character goes on,
  // held by the owner: a label that already stands there is refused.
  cl_ChooseCharacterPanel(base::cl_Window* owner, const char* panelName, const cl_Stage* stage = nullptr);

  void FillList(base::Variant& list, const char* listName) override;
  bool OnEvent(base::Variant& event) override;

 private:
  // Whether the typed label can name a new character; traced when not.
  bool IsFreeLabel(const base::String& label) const;

  const cl_Stage* m_stage;
};
