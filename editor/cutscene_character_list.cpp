/*
 * Keeps the editor's cast in step with the preview stage. The list shows the stage's characters,
 * while a map keyed by label keeps each one's start locator and player flag even after the
 * character leaves the stage. A refresh or a new selection is passed on to the open tool panels as
 * a CharacterChanged event, and their answers come back through OnEvent. Flags set in the map
 * reach the stage when PlaceCharacters runs. Update polls the check boxes and remakes particle
 * systems whose template has changed.
 */
#include "editor/cutscene_character_list.h"

#include <cstring>
#include <set>

#include "editor/animation_manager_panel.h"
#include "editor/choose_character_panel.h"
#include "editor/cutscene_attach_panels.h"
#include "editor/cutscene_locator_panels.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/stage.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"

namespace {

// The default animations of a cast character, by category, in the order they are set.
constexpr const char* kDefaultAnimations[][2] = {
    {"walk", "male_walk"}, {"idle", "male_talk_monk"}, {"turn", "turn"},
    {"neutral", "male_listen"}, {"talk", "male_listen"},
};

bool IsNamed(const base::Variant& event, const char* name) { return base::SafeStrCmp(event.GetName(), name) == 0; }

// Returned by value because OnEvent takes a non-const reference: each receiver gets its own event,
// and the locator panel's can carry an extra attribute.
base::Variant CharacterChanged(const std::string& label) {
  base::Variant e;
  e.SetElement("CharacterChanged");
  e.Attribute("CharacterLabel")->SetString(label.c_str());
  return e;
}

}  // namespace

cl_CharacterListPanel::cl_CharacterListPanel(base::cl_Window* owner, cl_Stage* stage, const char* panelName)
    : i_CutsceneEditorPanelInterface(owner, panelName), m_stage(stage) {
  // Set before the first refresh, which names no list. OnEvent also uses it to tell this list's
  // selection events from those of other lists.
  m_listName = "CharacterList";
  RefreshList(nullptr);
}

std::string cl_CharacterListPanel::Selection() { return GetListSelection().CStr(); }

void cl_CharacterListPanel::RefreshList(const char* listName) {
  i_CutsceneEditorPanelInterface::RefreshList(listName);
  // Rebuilding the list can change the selection, so the tool panels are told at once. The
  // animation manager is left out, and hears of a character only when the user selects one.
  NotifyToolPanels(Selection(), false);
}

void cl_CharacterListPanel::FillList(base::Variant& list, const char*) {
  if (!m_stage) return;
  // Attached props are characters on the stage too and are passed over here, so they cannot be
  // selected or removed as cast members.
  for (const cl_Character* character : m_stage->characters)
    if (character && !m_stage->IsAttachment(character)) base::AppendStringEntry(list, character->label.CStr());
}

i_CutsceneEditorPanelInterface* cl_CharacterListPanel::FindToolPanel(const char* layout) {
  // The layout name belongs to the window inside a tool panel, so the panel is that window's
  // parent. The result is null if the parent is some other kind of window.
  base::cl_Window* window = FindControl(layout);
  return window ? dynamic_cast<i_CutsceneEditorPanelInterface*>(window->GetParent()) : nullptr;
}

void cl_CharacterListPanel::NotifyToolPanels(const std::string& label, bool all) {
  if (auto* handheld = FindToolPanel(kHandheldPanel)) {
    base::Variant e = CharacterChanged(label);
    handheld->OnEvent(e);
  }
  if (auto* locator = FindToolPanel(kLocatorPanel)) {
    base::Variant e = CharacterChanged(label);
    // A label with no entry yet gives an empty locator, which means none.
    e.Attribute("LocatorLabel")->SetString(Entry(label).locator.c_str());
    locator->OnEvent(e);
  }
  if (!all) return;
  if (auto* animation = FindToolPanel(kAnimationPanel)) {
    base::Variant e = CharacterChanged(label);
    animation->OnEvent(e);
  }
}

void cl_CharacterListPanel::SetStage(cl_Stage* stage) {
  // The old tools are dealt with before m_stage changes. The animation manager can take a new
  // stage and keeps its panel; the other two are removed and made again when next opened. The same
  // stage again only refreshes the list.
  if (stage != m_stage) {
    // The locator and attachment panels hold the stage they were made for.
    for (const char* layout : {kLocatorPanel, kHandheldPanel})
      if (auto* tool = FindToolPanel(layout)) RemoveChild(tool, false);
    if (auto* animation = dynamic_cast<cl_AnimationManagerPanel*>(FindToolPanel(kAnimationPanel)))
      animation->SetStage(stage);
  }
  m_stage = stage;
  RefreshList(nullptr);
}

void cl_CharacterListPanel::RemoveAllCharacters() {
  if (m_stage) {
    while (!m_stage->characters.empty()) {
      cl_Character* first = m_stage->characters.front();
      // Cleared before the removal so that the stage's player never points at a character already
      // gone.
      if (m_stage->player == first) m_stage->player = nullptr;
      // A copy, since the label inside the character may not outlive the removal.
      const base::String label = first->label;
      const size_t before = m_stage->characters.size();
      m_stage->RemoveCharacter(label.CStr());
      // A stage that would not let go must not hold this loop.
      if (m_stage->characters.size() >= before) break;
    }
    m_stage->player = nullptr;
  }
  RefreshList(nullptr);
}

bool cl_CharacterListPanel::PlaceCharacters() {
  if (!m_stage) return true;
  for (cl_Character* character : m_stage->characters) {
    if (!character || m_stage->IsAttachment(character)) continue;
    const CharacterEntry& entry = Entry(character->label.CStr());
    // The scene is searched only when there is a scene and a locator name. Otherwise, or when the
    // search fails, the character goes to the origin, so no one keeps a position from the last run
    // of the preview.
    SceneLocator* locator =
        entry.locator.empty() || !m_stage->scene ? nullptr : m_stage->scene->FindLocator(entry.locator.c_str());
    base::cl_Locator place;
    place.rotation = base::Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    place.position = Vector3(0.0f, 0.0f, 0.0f);
    character->SetPosition(locator ? locator->locator : place, 1, Vector3(0.0f, 0.0f, 0.0f));
    // If no entry is flagged, the stage keeps the player it had.
    if (entry.player) m_stage->player = character;
  }
  return true;
}

bool cl_CharacterListPanel::AddCharacterToStage(const char* label, const char* actor, bool player) {
  if (!m_stage || !label || !actor) return false;
  // Entries and tool panels find characters by label, so a second character under the same one
  // could not be told apart.
  if (m_stage->FindCharacter(label)) {
    base::Trace("ERROR: character '%s' not cast: a character of that label is on the stage already", label);
    return false;
  }
  // The stage takes the actor first and the label second, the reverse of this method's own order.
  cl_Character* character = m_stage->AddCharacter(actor, label, true);
  if (!character) return false;  // the stage has said why
  if (player) m_stage->player = character;
  for (const auto& [category, animation] : kDefaultAnimations)
    character->SetDefaultAnimationCategory(category, animation, true);
  return true;
}

void cl_CharacterListPanel::RemoveCharacterFromStage(const char* label) {
  if (!m_stage || !label) return;
  cl_Character* character = m_stage->FindCharacter(label);
  // A prop's label finds a character as well, but props are taken off through the attachment
  // panel, so it is refused here. The map entry stays, and a character cast again under this label
  // gets its old start locator back.
  if (!character || m_stage->IsAttachment(character)) return;
  if (m_stage->player == character) m_stage->player = nullptr;
  m_stage->RemoveCharacter(label);
}

void cl_CharacterListPanel::SetExclusivePlayer(const std::string& label, bool player) {
  // Changes entries only, not the stage's player. With A flagged, setting B leaves B alone
  // flagged; clearing B then leaves nobody flagged.
  Entry(label).player = player;
  if (!player) return;
  for (auto& [other, entry] : m_entries)
    if (other != label) entry.player = false;
}

std::vector<cutscene_script::CastEntry> cl_CharacterListPanel::CastEntries() const {
  std::vector<cutscene_script::CastEntry> out;
  // The entries come out sorted by label, as the map keeps them, so the result does not depend on
  // the order of casting.
  for (const auto& [label, entry] : m_entries) out.push_back({label, entry.locator, entry.player});
  return out;
}

void cl_CharacterListPanel::ReadScriptCharacters(const char* filePath, const char* functionName) {
  // The characters must be on the stage before this is called: read labels that match no staged
  // character are dropped.
  if (!m_stage || !filePath || !functionName || !*functionName) return;
  std::string text;
  if (!cutscene_script::cl_CutsceneScriptFile(filePath).Read(text)) return;
  const std::vector<cutscene_script::ReadCharacter> read = cutscene_script::ReadSetupCharacters(text, functionName);
  if (read.empty()) return;
  for (const cl_Character* character : m_stage->characters) {
    if (!character || m_stage->IsAttachment(character)) continue;
    // The search goes on after a match, so later lines for a label override earlier ones. With
    // locator "door" first and no locator second, "door" stays and the player flag comes from the
    // second.
    for (const cutscene_script::ReadCharacter& c : read) {
      if (c.label != character->label.CStr()) continue;
      CharacterEntry& entry = Entry(c.label);
      // The two-argument form keeps a locator read or chosen earlier.
      if (!c.locator.empty()) entry.locator = c.locator;
      // The set-up says who the player is: saving it again writes the same lines.
      entry.player = c.player;
    }
  }
}

// ---- frame ----

void cl_CharacterListPanel::Update(float dt) {
  const std::string selection = Selection();
  EnableControl("RemoveCharacter", !selection.empty());
  // Without a selection the box would speak for the empty label and clear every
  // real player flag.
  if (FindControl("IsPlayerCharacter") && !selection.empty()) {
    // The box is polled, not listened to. Only a difference from the stored flag counts as a
    // click, so an idle frame changes nothing.
    const bool on = GetControlValue("IsPlayerCharacter") == "1";
    if (on != Entry(selection).player) SetExclusivePlayer(selection, on);
  }
  if (FindControl("FreeMove")) {
    const bool on = GetControlValue("FreeMove") == "1";
    // Sends on a change only, not each frame. The remembered state is updated before sending, so a
    // nested update would not send it twice.
    if (on != m_freeMoveShown) {
      base::Variant e;
      e.SetElement("FreeMove");
      e.Attribute("State")->SetInt(on ? 1 : 0);
      m_freeMoveShown = on;
      SendToOwner(e);
    }
  }
  // ReloadChangedParticles uses the stage without a check of its own, so this test must stay.
  if (m_stage) ReloadChangedParticles();
  i_CutsceneEditorPanelInterface::Update(dt);
}

void cl_CharacterListPanel::ReloadChangedParticles() {
  // Outdated systems are gathered first and replaced afterwards, so each is tested before any
  // template is reloaded. The pointers stay good because the second pass swaps systems inside the
  // records and adds or removes none.
  std::vector<AttachedParticle*> outdated;
  auto collect = [&outdated](cl_Character& character) {
    for (auto& record : character.attachedParticles)
      if (record && record->system && record->system->IsOutdated()) outdated.push_back(record.get());
  };
  for (cl_Character* character : m_stage->characters) {
    // Props are skipped here and reached through the character that holds them, so their systems
    // are not gathered twice.
    if (!character || m_stage->IsAttachment(character)) continue;
    for (const AttachedObject& object : character->attachedObjects)
      if (object.character) collect(*object.character);
    collect(*character);
  }
  std::set<std::string> parsed;
  for (AttachedParticle* record : outdated) {
    // A copy is needed: the name is used again after the system that holds it is deleted.
    const base::String name = record->system->name;
    // The insert succeeds only the first time a name comes up. Three systems on one template
    // therefore mean one reload and three new instances.
    if (parsed.insert(name.CStr()).second) {
      gfx::RemoveParticleTemplate(name.CStr());
      gfx::LoadParticleTemplate(name.CStr());
    }
    // Only the system is replaced. The record keeps its label, bone and mode, so the attachment
    // panels still find it.
    delete record->system;
    record->system = gfx::GetParticleTemplateManager().Instantiate(name.CStr(), true);
  }
}

// ---- events ----

void cl_CharacterListPanel::ToggleTool(const char* layout) {
  // A tool whose own window was closed leaves an empty panel behind: it goes now.
  DeleteChildrenIf([](base::cl_Window* child) {
    // Runs before the search below, so that an emptied panel is not left among the children beside
    // the new one.
    return dynamic_cast<i_CutsceneEditorPanelInterface*>(child) && child->GetChildCount() == 0;
  });
  const std::string selection = Selection();
  if (i_CutsceneEditorPanelInterface* tool = FindToolPanel(layout)) {
    if (std::strcmp(layout, kAnimationPanel) == 0) {
      // The animation manager keeps its choices: it is only hidden and shown.
      base::cl_Window* window = FindControl(layout);
      // Show receives true exactly when the window is hidden, which makes each press flip it. The
      // window must exist, as FindToolPanel has just found it under the same name.
      window->Show(window->HasFlag(HIDDEN));
    } else {
      RemoveChild(tool, false);
      if (std::strcmp(layout, kHandheldPanel) == 0) RefreshList(nullptr);
    }
    return;
  }
  i_CutsceneEditorPanelInterface* tool = nullptr;
  // Any layout other than the first two gets the animation manager, so a new kind of tool needs
  // its own branch here.
  if (std::strcmp(layout, kLocatorPanel) == 0)
    tool = new cl_ChooseLocatorPanel(this, m_stage, selection.c_str(), layout);
  else if (std::strcmp(layout, kHandheldPanel) == 0)
    tool = new cl_HandheldManagerPanel(this, m_stage, layout);
  else
    tool = new cl_AnimationManagerPanel(this, m_stage, layout);
  AddChild(tool);
  // A new tool is told the selection directly. The attachment manager depends on it, because its
  // constructor receives no label and its lists are empty until this event.
  base::Variant e = CharacterChanged(selection);
  if (std::strcmp(layout, kLocatorPanel) == 0) e.Attribute("LocatorLabel")->SetString(Entry(selection).locator.c_str());
  tool->OnEvent(e);
}

bool cl_CharacterListPanel::OnButton(const base::String& button) {
  if (button == "AddCharacter") {
    // The chooser is owned by this panel and answers with CharacterChosen, handled in OnEvent;
    // nothing is cast yet.
    if (base::cl_GUI* gui = GetGUI()) gui->AddModal(new cl_ChooseCharacterPanel(this, kChooseCharacter, m_stage));
    return true;
  }
  if (button == "RemoveCharacter") {
    const std::string selection = Selection();
    if (!selection.empty()) {
      RemoveCharacterFromStage(selection.c_str());
      RefreshList(nullptr);
    }
    // False is returned even after a removal, as it is for Refresh and for this list's selection
    // events, so false does not mean that nothing was done.
    return false;
  }
  if (button == "LocatorToggle") {
    ToggleTool(kLocatorPanel);
    return true;
  }
  if (button == "HandheldToggle") {
    ToggleTool(kHandheldPanel);
    return true;
  }
  if (button == "AnimationToggle") {
    ToggleTool(kAnimationPanel);
    return true;
  }
  return false;
}

bool cl_CharacterListPanel::OnEvent(base::Variant& event) {
  if (IsNamed(event, "ButtonPressed")) {
    base::String button;
    event.GetAttributeString("ctrl_label", button);
    return OnButton(button);
  }
  if (IsNamed(event, "SelectionChanged")) {
    base::String list, element;
    event.GetAttributeString("ctrl_label", list);
    if (list != m_listName) return false;
    event.GetAttributeString("element_label", element);
    // The one place that passes true, so the animation manager follows the user's selection but
    // not plain refreshes.
    NotifyToolPanels(element.CStr(), true);
    const std::string selection = Selection();
    // The selected character is the one free-moving input drives.
    if (m_stage) m_stage->SetPlayerCharacter(selection.c_str());
    // Loads the box with the new character's flag. Otherwise the next Update would take the
    // previous character's tick for a click and store it under the new label.
    if (base::cl_Window* box = FindControl("IsPlayerCharacter"))
      box->m_value.SetInt(Entry(element.CStr()).player ? 1 : 0);
    return false;
  }
  if (IsNamed(event, "CharacterChosen")) {
    base::String label, actor;
    if (!event.GetAttributeString("CharacterLabel", label) || !event.GetAttributeString("ActorLabel", actor))
      return false;
    int player = 0;
    // The flag is stored when the casting succeeds, when there is no stage, and when the casting
    // fails with no character of that label present. Only the value 1 makes a player.
    event.GetAttributeInt("PlayerCharacter", player);
    // A refused label (one already on stage) leaves that character's entry alone.
    if (AddCharacterToStage(label.CStr(), actor.CStr(), player == 1) || !m_stage ||
        !m_stage->FindCharacter(label.CStr()))
      Entry(label.CStr()).player = player == 1;
    RefreshList(nullptr);
    return true;
  }
  if (IsNamed(event, "SelectLocator")) {
    base::String locator;
    if (!event.GetAttributeString("LocatorLabel", locator) || !m_stage) return true;
    const std::string selection = Selection();
    SceneLocator* found = m_stage->scene ? m_stage->scene->FindLocator(locator.CStr()) : nullptr;
    cl_Character* character = m_stage->FindCharacter(selection.c_str());
    // Moves the character at once so the choice is visible; PlaceCharacters uses the same locator
    // at each later placing.
    if (found && character) character->SetPosition(found->locator, 1, Vector3(0.0f, 0.0f, 0.0f));
    // Stored even if the scene lacks the locator or the character was not found. An empty name
    // clears the start locator.
    Entry(selection).locator = locator.CStr();
    return true;
  }
  if (IsNamed(event, "Refresh")) {
    // Sent by the attachment manager after a prop is added or removed, since props are characters
    // on the stage as well.
    RefreshList(nullptr);
    return false;
  }
  return false;
}
