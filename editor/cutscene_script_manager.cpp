/*
 * Ties the list of cutscenes to the script file, the preview's character list and the main panel.
 * Work starts in OnEvent, where a button press changes the file, moves a cast between file and
 * preview, or becomes a transport event for the owner. Update compares the file's time each frame
 * and refills the list when another program wrote it. HandleEvent follows a drag of the progress
 * handle and asks for a skip at its release. The file path and the selected name travel with each
 * of these playback events, so the receiver needs no access to this panel's list.
 */
#include "editor/cutscene_script_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/cutscene_character_list.h"
#include "editor/editor_dialogs.h"
#include "editor/toolkit/buttons.h"
#include "editor/toolkit/gui_root.h"
#include "game/session.h"
#include "script/run/context.h"

namespace {

bool IsNamed(const base::Variant& event, const char* name) { return base::SafeStrCmp(event.GetName(), name) == 0; }

// The transport buttons and the events they become for the main panel.
constexpr const char* kTransport[][2] = {
    {"Rewind", "ScriptRewind"}, {"Play", "ScriptPlay"},       {"Pause", "ScriptPause"},
    {"Stop", "ScriptStop"},     {"Forward", "ScriptForward"},
};

}  // namespace

cl_ScriptManagerPanel::cl_ScriptManagerPanel(base::cl_Window* owner, cl_Session* session,
                                             cl_CharacterListPanel* characters, const char* panelName)
    : i_CutsceneEditorPanelInterface(owner, panelName), m_session(session), m_characters(characters) {
  m_listName = "FunctionList";
  RefreshList(nullptr);
}

// List also remembers the file's time, which is what Changed compares in Update. Names taken from
// anywhere else would leave the old time in place, and the file would go on counting as changed.
void cl_ScriptManagerPanel::FillList(base::Variant& list, const char*) {
  for (const std::string& name : m_file.List()) base::AppendStringEntry(list, name.c_str());
}

void cl_ScriptManagerPanel::OpenEditorCutscenes() {
  CSS::GetContext().GetOrCreateModule(cutscene_script::kModuleName);
}

base::cl_Slider* cl_ScriptManagerPanel::Progress() {
  return dynamic_cast<base::cl_Slider*>(FindControl("Progress"));
}

float cl_ScriptManagerPanel::HandleFraction() {
  base::cl_Slider* progress = Progress();
  if (!progress || !progress->m_handle) return 0.0f;
  // A slider no wider than its handle has no travel: it stands at the start.
  const float travel = progress->m_w - kHandleWidth;
  // The clamp holds the result in range even when the handle stands outside its travel. On a
  // slider 216 wide the travel is 200, so a handle at 50 gives 0.25.
  return travel > 0.0f ? std::clamp(progress->m_handle->m_x / travel, 0.0f, 1.0f) : 0.0f;
}

void cl_ScriptManagerPanel::Update(float dt) {
  i_CutsceneEditorPanelInterface::Update(dt);
  // The file is the developer's too: a change made elsewhere is listed at once.
  if (m_file.Changed()) RefreshList(nullptr);
  // Read after the refresh above, so the buttons follow the list as it now stands.
  const bool selected = !GetListSelection().IsEmpty();
  for (const char* button : {"RemoveFunction", "LoadCharacterList", "SaveCharacterList"})
    EnableControl(button, selected);
}

bool cl_ScriptManagerPanel::HandleEvent(const base::InputEvent& event) {
  using E = base::InputEvent;
  base::cl_Slider* progress = Progress();
  // The press is noted and still passed on below, because the base class is what handles the
  // handle itself.
  if (event.type == E::BUTTON_DOWN && event.button == 0 && progress && progress->m_handle &&
      progress->m_handle->HitTest(event))
    m_dragging = true;
  // The handle takes the release first, so the skip goes where it now stands.
  const bool taken = i_CutsceneEditorPanelInterface::HandleEvent(event);
  // The pointer need not be over the handle here: a release anywhere ends the drag and sends one
  // skip.
  if (event.type == E::BUTTON_UP && event.button == 0 && m_dragging) {
    m_dragging = false;
    base::Variant skip;
    skip.SetElement("ScriptSkip");
    skip.Attribute("ScriptFile")->SetString(m_file.Path().c_str());
    skip.Attribute("ScriptFunction")->SetString(GetListSelection().CStr());
    // "Frame" carries the fraction of the travel, 0 to 1, and not a frame number.
    skip.Attribute("Frame")->SetFloat(HandleFraction());
    SendToOwner(skip);
  }
  return taken;
}

bool cl_ScriptManagerPanel::SendTransport(const char* name) {
  base::Variant e;
  e.SetElement(name);
  e.Attribute("ScriptFile")->SetString(m_file.Path().c_str());
  e.Attribute("ScriptFunction")->SetString(GetListSelection().CStr());
  return SendToOwner(e);
}

// The order matters: the old cast goes first, then the module is made ready, then the owner is
// asked to run the set-up function. The character list is refreshed after that, and
// ReadScriptCharacters comes last, on the refreshed list. For a cutscene "Intro" the function
// asked for is "Intro_InitCharacter".
void cl_ScriptManagerPanel::LoadCharacterList() {
  const std::string setup = std::string(GetListSelection().CStr()) + cutscene_script::kSetupSuffix;
  if (m_characters) m_characters->RemoveAllCharacters();
  OpenEditorCutscenes();
  base::Variant init;
  init.SetElement("InitScript");
  init.Attribute("ScriptFile")->SetString(m_file.Path().c_str());
  init.Attribute("ScriptFunction")->SetString(setup.c_str());
  SendToOwner(init);
  if (m_characters) {
    m_characters->RefreshList(nullptr);
    m_characters->ReadScriptCharacters(m_file.Path().c_str(), setup.c_str());
  }
}

bool cl_ScriptManagerPanel::SaveCharacterList() {
  if (!m_session || !m_session->stage) return false;
  const base::String name = GetListSelection();
  // Without a character list the cast is still written, but with no start locators and no player
  // flag, since those two facts come from the entries.
  const std::vector<cutscene_script::CastEntry> entries =
      m_characters ? m_characters->CastEntries() : std::vector<cutscene_script::CastEntry>{};
  if (!m_file.SaveSetup(name.CStr(), cutscene_script::CastFromStage(*m_session->stage, entries))) return false;
  // The name was copied before this refresh so that the same cutscene can be selected again after
  // it.
  RefreshList(nullptr);
  SetListSelection(name);
  return true;
}

bool cl_ScriptManagerPanel::OnEvent(base::Variant& event) {
  if (IsNamed(event, "ButtonPressed")) {
    base::String button;
    event.GetAttributeString("ctrl_label", button);
    for (const auto& [label, name] : kTransport)
      if (button == label) return SendTransport(name);
    if (button == "AddFunction") {
      base::Variant answer;
      answer.SetElement("AddScriptFunction");
      // The dialog answers later with this same event plus "label", which the "AddScriptFunction"
      // branch below picks up.
      if (base::cl_GUI* gui = GetGUI()) gui->AddModal(cl_EnterLabelDialog::Create(this, answer, ""));
    } else if (button == "RemoveFunction") {
      m_file.Remove(GetListSelection().CStr());
      RefreshList(nullptr);
    } else if (button == "LoadCharacterList") {
      LoadCharacterList();
    } else if (button == "SaveCharacterList") {
      SaveCharacterList();
    } else if (button == "ClearCharacterList") {
      if (m_characters) m_characters->RemoveAllCharacters();
    }
    return true;
  }
  if (IsNamed(event, "AddScriptFunction")) {
    const base::String selected = GetListSelection();
    base::String label;
    // A refused name (the file's checks trace why) keeps the selection as it was.
    if (event.GetAttributeString("label", label) && m_file.Add(label.CStr())) {
      RefreshList(nullptr);
      SetListSelection(label);
    } else {
      SetListSelection(selected);
    }
    return true;
  }
  if (IsNamed(event, "SetSession")) {
    // The event is just the signal; the pointer comes from the current session and may be null,
    // which SaveCharacterList tests.
    m_session = cl_Session::GetCurrent();
    return true;
  }
  if (IsNamed(event, "UpdateScriptProgressSlider")) {
    float value = 0.0f;
    base::cl_Slider* progress = Progress();
    // Progress reports are ignored during a drag, or playback would pull the handle away from the
    // pointer. A non-finite value is refused because the clamp below would let a NaN through.
    if (m_dragging || !progress || !progress->m_handle || !event.GetAttributeFloat("Value", value) ||
        !std::isfinite(value))
      return true;
    // The inverse of HandleFraction: on a slider 216 wide, 0.25 puts the handle at 50.
    progress->m_handle->m_x = std::max(0.0f, progress->m_w - kHandleWidth) * std::clamp(value, 0.0f, 1.0f);
    return true;
  }
  return true;
}
