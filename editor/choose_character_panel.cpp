#include "editor/choose_character_panel.h"

#include "foundation/trace.h"
#include "game/actor_manager.h"
#include "game/stage.h"

cl_ChooseCharacterPanel::cl_ChooseCharacterPanel(base::cl_Window* owner, const char* panelName,
                                                 const cl_Stage* stage)
    : i_CutsceneEditorPanelInterface(owner, panelName), m_stage(stage) {
  m_listName = "CharacterList";
  RefreshList(nullptr);
}

void cl_ChooseCharacterPanel::FillList(base::Variant& list, const char*) {
  cl_ActorManager* actors = cl_ActorManager::GetInstance();
  if (!actors) return;
  actors->ForEachActor([&list](cl_Actor& actor) { base::AppendStringEntry(list, actor.GetLabel().CStr()); });
}

bool cl_ChooseCharacterPanel::IsFreeLabel(const base::String& label) const {
  // The label names the character's savegame element and is written into the
  // cutscene script between quotes: the stage's own rule keeps both intact.
  if (!cl_Stage::IsElementName(label.CStr())) {
    base::Trace(
        "Character label '%s' refused: a label is a letter or '_' followed by letters, digits, '_', '-' or "
        "'.'",
        label.CStr());
    return false;
  }
  // The stage is the owner's: once the owner is gone, so may it be, and the answer
  // goes nowhere anyway.
  if (m_stage && GetOwner() && m_stage->FindCharacter(label.CStr())) {
    base::Trace("Character label '%s' refused: a character of that label is on the stage already",
                label.CStr());
    return false;
  }
  return true;
}

bool cl_ChooseCharacterPanel::OnEvent(base::Variant& event) {
  if (base::SafeStrCmp(event.GetName(), "ButtonPressed") != 0) return false;
  base::String button;
  event.GetAttributeString("ctrl_label", button);
  if (button == "SelectCharacter") {
    const base::String actor = GetListSelection(nullptr);
    const base::String label = GetControlValue("CharacterLabel");
    const base::String player = GetControlValue("PlayerCharacter");
    // An empty choice keeps the dialog open without a word, as the developer is
    // still filling it in.
    if (actor.IsEmpty() || label.IsEmpty() || !IsFreeLabel(label)) return true;
    base::Variant chosen;
    chosen.SetElement("CharacterChosen");
    chosen.Attribute("CharacterLabel")->SetString(label.CStr());
    chosen.Attribute("ActorLabel")->SetString(actor.CStr());
    chosen.Attribute("PlayerCharacter")->SetInt(player == "1" ? 1 : 0);
    SendToOwner(chosen);
    Close();
    return true;
  }
  if (button == "Cancel") {
    Close();
    return true;
  }
  return false;
}
