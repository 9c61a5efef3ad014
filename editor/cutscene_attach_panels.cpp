/*
 * Lets the user see and change what hangs on a staged character's bones. The manager reads the
 * character's attached props and systems and splits them by bone: the bone list is filled from
 * them, and its selection filters the other two lists. Add and edit open a chooser owned by the
 * manager, which sends its fields back as one event and closes. The manager checks those texts,
 * detaches whatever held the label, attaches anew and refills its lists. The panels share only the
 * stage pointer and the character's label, and the manager has nothing to show until a
 * CharacterChanged event brings a label.
 */
#include "editor/cutscene_attach_panels.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/cutscene_panel_fields.h"
#include "editor/cutscene_script.h"
#include "editor/particle_chooser_panel.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/stage.h"
#include "game_api/attach.h"
#include "graphics/skeleton.h"

namespace {

using cutscene_fields::IsButton;

using cutscene_attach::kMoveNotWithChar;
using cutscene_attach::kMoveWithChar;
using cutscene_attach::kParticlePrefix;

// Null when the actor, the skeleton or the bone is missing, so callers test one result instead of
// three. The text belongs to the bone, so use it or copy it while the skeleton lives.
const char* BoneName(const cl_Character& character, int index) {
  base::cl_Skeleton* skeleton = character.actor ? character.actor->GetSkeleton() : nullptr;
  const base::Bone* bone = skeleton ? skeleton->GetBone(index) : nullptr;
  return bone ? bone->name.CStr() : nullptr;
}

// The named text attributes, all of them, or false.
bool GetTexts(const base::Variant& event,
              std::initializer_list<std::pair<const char*, base::String*>> fields) {
  // Stops at the first missing attribute, when earlier outputs may already be written. Callers
  // pass locals and drop them on false.
  for (const auto& [name, out] : fields)
    if (!event.GetAttributeString(name, *out)) return false;
  return true;
}

// A text that goes into a set-up line as a script string; refused with a trace when it
// could not be read back from there.
bool CheckLabel(const char* what, const base::String& text) {
  // Run this on a text before it reaches the game's attach calls: a text that fails here must not
  // become part of the character's state.
  if (cutscene_script::IsSafeLabel(text.CStr())) return true;
  base::Trace("cutscene editor: the %s \"%s\" cannot be written into a script string; nothing attached", what,
              text.CStr());
  return false;
}

}  // namespace

// ---- the shared part -------------------------------------------------------------------------

cl_CutsceneCharacterPanel::cl_CutsceneCharacterPanel(base::cl_Window* owner, cl_Stage* stage,
                                                     const char* characterLabel, const char* layout)
    : i_CutsceneEditorPanelInterface(owner, layout),
      m_stage(stage),
      m_characterLabel(characterLabel ? characterLabel : "") {}

cl_Character* cl_CutsceneCharacterPanel::GetCharacter() const {
  // An empty label counts as no character and the stage is not asked. The manager starts in that
  // state.
  return m_stage && !m_characterLabel.IsEmpty() ? m_stage->FindCharacter(m_characterLabel.CStr()) : nullptr;
}

void cl_CutsceneCharacterPanel::FillBones(base::Variant& list) const {
  cl_Character* character = GetCharacter();
  base::cl_Skeleton* skeleton = character && character->actor ? character->actor->GetSkeleton() : nullptr;
  // Without a skeleton the list stays as it came, so the chooser simply offers no bones.
  if (!skeleton) return;
  for (const base::Bone* bone : skeleton->bones)
    if (bone) base::AppendStringEntry(list, bone->name.CStr());
}

// ---- the manager ----------------------------------------------------------------------------

cl_HandheldManagerPanel::cl_HandheldManagerPanel(base::cl_Window* owner, cl_Stage* stage, const char* layout)
    : cl_CutsceneCharacterPanel(owner, stage, nullptr, layout) {
  // Called here and not in the shared base constructor, because a virtual FillList resolves to
  // this class's version only once this constructor's body runs. The label is still empty, so the
  // lists start empty.
  RefreshAll();
}

void cl_HandheldManagerPanel::RefreshAll() {
  // The bone list goes first: the other two are filtered by its selection and would otherwise be
  // built for a bone that may no longer be listed.
  RefreshList("BoneList");
  RefreshList("HandheldList");
  RefreshList("ParticleList");
}

void cl_HandheldManagerPanel::Update(float dt) {
  // Polled each frame, so the buttons follow a character that leaves the stage or a selection that
  // vanishes without any event having to say so.
  const bool character = GetCharacter() != nullptr;
  const bool handheld = !GetListSelection("HandheldList").IsEmpty();
  const bool particle = !GetListSelection("ParticleList").IsEmpty();
  EnableControl("RemoveHandheld", handheld);
  EnableControl("EditHandheld", handheld);
  EnableControl("RemoveParticle", particle);
  EnableControl("EditParticle", particle);
  EnableControl("AddHandheld", character);
  EnableControl("AddParticle", character);
  i_CutsceneEditorPanelInterface::Update(dt);
}

void cl_HandheldManagerPanel::FillList(base::Variant& list, const char* listName) {
  const cl_Character* character = GetCharacter();
  if (!listName || !character) return;
  if (std::strcmp(listName, "BoneList") == 0) {
    // Each bone once, in order of first appearance: the props first, then the systems.
    std::vector<std::string> bones;
    // Compares names, not indices, so two indices with one name give one entry. With props on
    // "hand", "hand" and "head" and a system on "hand", the list becomes "hand", "head".
    auto add = [&bones, &list, character](int index) {
      const char* name = BoneName(*character, index);
      if (!name) return;
      for (const std::string& known : bones)
        if (known == name) return;
      bones.emplace_back(name);
      base::AppendStringEntry(list, name);
    };
    for (const AttachedObject& record : character->attachedObjects) add(record.boneIndex);
    for (const auto& record : character->attachedParticles) add(record->boneIndex);
    return;
  }
  // With no bone chosen both lists stay empty, which in turn disables their edit and remove
  // buttons in Update.
  const base::String bone = GetListSelection("BoneList");
  if (bone.IsEmpty()) return;
  // Matches by name as the bone list does, so one entry there covers each attachment whose bone
  // bears that name. An index that gives no bone matches nothing.
  auto onBone = [&](int index) {
    const char* name = BoneName(*character, index);
    return name && bone == name;
  };
  if (std::strcmp(listName, "HandheldList") == 0) {
    for (const AttachedObject& record : character->attachedObjects)
      if (onBone(record.boneIndex)) base::AppendStringEntry(list, record.label.CStr());
  } else if (std::strcmp(listName, "ParticleList") == 0) {
    for (const auto& record : character->attachedParticles)
      if (onBone(record->boneIndex)) base::AppendStringEntry(list, record->label.CStr());
  }
}

void cl_HandheldManagerPanel::OpenHandheldChooser(bool edit) {
  // The chooser's owner is this panel, so its HandheldAdded event comes back to OnEvent here. Its
  // constructor has already filled its lists by the time Preset selects in them.
  auto* chooser = new cl_ChooseHandheldPanel(this, m_stage, m_characterLabel.CStr());
  if (base::cl_GUI* gui = GetGUI()) gui->AddModal(chooser);
  const base::String bone = GetListSelection("BoneList");
  if (!edit) {
    chooser->Preset(bone, "", "", 1.0f);
    return;
  }
  // If the character or the selected prop is gone by now, the chooser stays open with its
  // constructor's defaults and no bone preset.
  const cl_Character* character = GetCharacter();
  const base::String selected = GetListSelection("HandheldList");
  if (!character) return;
  for (const AttachedObject& record : character->attachedObjects)
    if (record.label == selected.CStr()) {
      // A prop is itself a character with an actor. The chooser lists props by actor label, so
      // that label, not the attachment's own, selects the entry.
      const base::String actor = record.character && record.character->actor
                                     ? record.character->actor->GetLabel()
                                     : base::String("");
      chooser->Preset(bone, record.label, actor, record.scale);
      return;
    }
}

void cl_HandheldManagerPanel::OpenParticleChooser(bool edit) {
  // Works as the prop chooser does: owned by this panel, answered through ParticleAdded, its lists
  // filled before Preset runs.
  auto* chooser = new cl_ChooseParticlePanel(this, m_stage, m_characterLabel.CStr());
  if (base::cl_GUI* gui = GetGUI()) gui->AddModal(chooser);
  const base::String bone = GetListSelection("BoneList");
  if (!edit) {
    // A new system goes on the bone chosen here, as a new prop does.
    chooser->Preset(bone, "", "", 0);
    return;
  }
  const cl_Character* character = GetCharacter();
  const base::String selected = GetListSelection("ParticleList");
  if (!character) return;
  for (const auto& record : character->attachedParticles)
    if (record->label == selected.CStr()) {
      // The file it was attached from, as its element keeps it.
      base::String file;
      // The search does not stop at a match, so of several elements with this label the last one
      // naming a file wins. If none does, the file stays empty and Preset leaves the file
      // selection alone.
      if (const TiXmlElement* properties = character->GetProperties())
        for (const TiXmlElement* e = properties->FirstChildElement("AttachedParticle"); e;
             e = e->NextSiblingElement("AttachedParticle"))
          if (base::SafeStrCmp(e->Attribute("particle_label"), record->label.CStr()) == 0 &&
              e->Attribute("particle_filename"))
            file = e->Attribute("particle_filename");
      chooser->Preset(bone, record->label, file, record->mode);
      return;
    }
}

void cl_HandheldManagerPanel::NotifyOwner() {
  // The character list answers this by rebuilding itself and sending CharacterChanged back here.
  // That handler refreshes but never notifies the owner, so the exchange ends after one round.
  base::Variant refresh;
  refresh.SetElement("Refresh");
  SendToOwner(refresh);
}

bool cl_HandheldManagerPanel::AddHandheld(const base::Variant& event) {
  base::String bone, label, actor;
  float scale = 1.0f;
  // False means the event lacks a field and was not handled. From here on the result is true even
  // when the request is refused, because the event was this panel's to answer.
  if (!GetTexts(event, {{"BoneLabel", &bone}, {"HandheldLabel", &label}, {"HandheldActorLabel", &actor}}) ||
      !event.GetAttributeFloat("HandheldScale", scale))
    return false;
  // The chooser can outlast the character. The event is then used up without effect.
  if (!GetCharacter()) return true;
  // The checks stop at the first bad text, so a refusal leaves one trace and not three.
  if (!CheckLabel("bone", bone) || !CheckLabel("prop label", label) || !CheckLabel("prop actor", actor))
    return true;
  // Typed text can yield infinity or NaN, and such a scale must not reach the attach call.
  if (!std::isfinite(scale)) {
    base::Trace("cutscene editor: the prop \"%s\" needs a finite scale; nothing attached", label.CStr());
    return true;
  }
  // All checks must come before this line, since the label's former attachment goes here.
  // Detaching first makes an edit a replacement: a prop "sword" moved from "hand" to "back" ends
  // up on "back" alone.
  DetachObjectFromCharacter(m_characterLabel.CStr(), label.CStr());
  AttachObjectToCharacter(m_characterLabel.CStr(), bone.CStr(), label.CStr(), actor.CStr(), scale);
  RefreshAll();
  NotifyOwner();
  return true;
}

bool cl_HandheldManagerPanel::AddParticle(const base::Variant& event) {
  base::String bone, label, file, mode;
  if (!GetTexts(event, {{"BoneLabel", &bone},
                        {"ParticleLabel", &label},
                        {"ParticleFile", &file},
                        {"ParticleMode", &mode}}))
    return false;
  if (!GetCharacter()) return true;
  if (!CheckLabel("bone", bone) || !CheckLabel("particle label", label) || !CheckLabel("particle file", file))
    return true;
  // The chooser offers names without the folder, and it is put back here: "smoke.xml" becomes
  // "particles/smoke.xml". Preset does the reverse when the system is edited.
  const base::String path = base::String(kParticlePrefix) + file.CStr();
  DetachParticleFromCharacter(m_characterLabel.CStr(), label.CStr(), true);
  // The mode travels as its display text. Anything but the exact "Move With Char", an empty
  // selection included, attaches with mode 0.
  AttachParticleToCharacter(m_characterLabel.CStr(), bone.CStr(), path.CStr(), label.CStr(),
                            mode == kMoveWithChar ? 1 : 0);
  RefreshAll();
  return true;
}

bool cl_HandheldManagerPanel::OnEvent(base::Variant& event) {
  // True tells the caller the event was dealt with here, false that it is none of this panel's. A
  // recognised button gives true even when there was nothing to remove.
  const char* name = base::EventName(event);
  if (std::strcmp(name, "ButtonPressed") == 0) {
    if (IsButton(event, "AddHandheld") || IsButton(event, "EditHandheld")) {
      OpenHandheldChooser(IsButton(event, "EditHandheld"));
      return true;
    }
    if (IsButton(event, "AddParticle") || IsButton(event, "EditParticle")) {
      OpenParticleChooser(IsButton(event, "EditParticle"));
      return true;
    }
    if (IsButton(event, "RemoveHandheld")) {
      const base::String selected = GetListSelection("HandheldList");
      // Tested again although Update disables the button, because the character may have gone
      // since the last frame.
      if (GetCharacter() && !selected.IsEmpty()) {
        DetachObjectFromCharacter(m_characterLabel.CStr(), selected.CStr());
        // Removing a bone's last attachment takes the bone itself out of the list, so the bones
        // are rebuilt before the props that depend on them.
        RefreshList("BoneList");
        RefreshList("HandheldList");
        NotifyOwner();
      }
      return true;
    }
    if (IsButton(event, "RemoveParticle")) {
      const base::String selected = GetListSelection("ParticleList");
      if (GetCharacter() && !selected.IsEmpty()) {
        DetachParticleFromCharacter(m_characterLabel.CStr(), selected.CStr(), true);
        RefreshAll();
      }
      return true;
    }
    return false;
  }
  if (std::strcmp(name, "HandheldAdded") == 0) return AddHandheld(event);
  if (std::strcmp(name, "ParticleAdded") == 0) return AddParticle(event);
  if (std::strcmp(name, "CharacterChanged") == 0) {
    base::String label;
    // An empty label is accepted and means nobody is selected; the refresh then clears the lists.
    // Without a stage the old label stays.
    if (event.GetAttributeString("CharacterLabel", label) && m_stage) m_characterLabel = label;
    RefreshAll();
    return true;
  }
  if (std::strcmp(name, "SelectionChanged") == 0) {
    base::String control;
    // Only a new bone changes what the other lists hold. Refilling them on their own selection
    // events would disturb the choice just made.
    if (event.GetAttributeString("ctrl_label", control) && control == "BoneList") {
      RefreshList("HandheldList");
      RefreshList("ParticleList");
    }
    return true;
  }
  return false;
}

// ---- the prop chooser -------------------------------------------------------------------------

cl_ChooseHandheldPanel::cl_ChooseHandheldPanel(base::cl_Window* owner, cl_Stage* stage,
                                               const char* characterLabel, const char* layout)
    : cl_CutsceneCharacterPanel(owner, stage, characterLabel, layout) {
  RefreshList("BoneList");
  RefreshList("HandheldList");
  // A starting value for a chooser that is never preset; Preset overwrites it with the number it
  // is given.
  cutscene_fields::SetText(*this, "HandheldScale", "1.0");
}

void cl_ChooseHandheldPanel::Preset(const base::String& bone, const base::String& label,
                                    const base::String& actor, float scale) {
  // Selects in lists the constructor has filled, so call it after construction. The prop's label
  // is free text, while bone and actor must match an entry to be selected.
  SetListSelection(bone, "BoneList");
  SetListSelection(actor, "HandheldList");
  cutscene_fields::SetText(*this, "HandheldLabel", label.CStr());
  cutscene_fields::SetNumber(*this, "HandheldScale", scale);
}

void cl_ChooseHandheldPanel::FillList(base::Variant& list, const char* listName) {
  if (!listName) return;
  if (std::strcmp(listName, "BoneList") == 0) {
    FillBones(list);
  } else if (std::strcmp(listName, "HandheldList") == 0) {
    if (cl_ActorManager* manager = cl_ActorManager::GetInstance())
      manager->ForEachActor([&list](cl_Actor& actor) {
        // Offers only actors of type "handheld", by actor label. That label later goes to the
        // attach call as the prop's actor.
        if (actor.GetType() == "handheld") base::AppendStringEntry(list, actor.GetLabel().CStr());
      });
  }
}

void cl_ChooseHandheldPanel::Update(float dt) {
  // Only the label is required here, since it is the key under which the prop is later found,
  // edited and detached.
  EnableControl("SelectHandheld", !GetControlValue("HandheldLabel").IsEmpty());
  i_CutsceneEditorPanelInterface::Update(dt);
}

bool cl_ChooseHandheldPanel::OnEvent(base::Variant& event) {
  if (!IsButton(event, "SelectHandheld")) return false;
  // The fields are read from the controls at this moment, and the event must carry all four:
  // AddHandheld rejects it if one is missing.
  base::Variant added;
  added.SetElement("HandheldAdded");
  added.Attribute("HandheldLabel")->SetString(GetControlValue("HandheldLabel").CStr());
  added.Attribute("BoneLabel")->SetString(GetListSelection("BoneList").CStr());
  added.Attribute("HandheldActorLabel")->SetString(GetListSelection("HandheldList").CStr());
  added.Attribute("HandheldScale")
      ->SetFloat(cutscene_fields::ParseNumber(GetControlValue("HandheldScale"), 1.0f));
  // Sent before closing, while this panel still has its owner and its controls.
  SendToOwner(added);
  Close();
  return true;
}

// ---- the particle chooser ---------------------------------------------------------------------

cl_ChooseParticlePanel::cl_ChooseParticlePanel(base::cl_Window* owner, cl_Stage* stage,
                                               const char* characterLabel, const char* layout)
    : cl_CutsceneCharacterPanel(owner, stage, characterLabel, layout) {
  RefreshList("BoneList");
  RefreshList("ParticleList");
  RefreshList("ParticleMode");
}

void cl_ChooseParticlePanel::Preset(const base::String& bone, const base::String& label,
                                    const base::String& file, int mode) {
  SetListSelection(bone, "BoneList");
  // The list shows the files without their folder; a name too short to hold it is none
  // of them.
  const size_t prefix = std::strlen(kParticlePrefix);
  // The prefix is 10 characters long, so "particles/smoke.xml" selects "smoke.xml", while a text
  // of 10 or fewer selects nothing. The cut goes by length, so pass the full attached path, not a
  // bare entry. An empty file leaves the selection untouched.
  if (!file.IsEmpty())
    SetListSelection(size_t(file.Length()) > prefix ? base::String(file.CStr() + prefix) : base::String(""),
                     "ParticleList");
  cutscene_fields::SetText(*this, "ParticleLabel", label.CStr());
  // Any non-zero mode shows as moving with the character, and AddParticle turns that text back
  // into 1.
  SetListSelection(mode != 0 ? kMoveWithChar : kMoveNotWithChar, "ParticleMode");
}

void cl_ChooseParticlePanel::FillList(base::Variant& list, const char* listName) {
  if (!listName) return;
  if (std::strcmp(listName, "BoneList") == 0) {
    FillBones(list);
  } else if (std::strcmp(listName, "ParticleList") == 0) {
    cl_ParticleChooserPanel::ListParticleFiles(list);
  } else if (std::strcmp(listName, "ParticleMode") == 0) {
    // These texts are also the values sent back, so they must stay the constants AddParticle
    // compares with.
    base::AppendStringEntry(list, kMoveNotWithChar);
    base::AppendStringEntry(list, kMoveWithChar);
  }
}

void cl_ChooseParticlePanel::Update(float dt) {
  EnableControl("SelectParticle", !GetControlValue("ParticleLabel").IsEmpty());
  i_CutsceneEditorPanelInterface::Update(dt);
}

bool cl_ChooseParticlePanel::OnEvent(base::Variant& event) {
  if (!IsButton(event, "SelectParticle")) return false;
  // All four values travel as text, the mode too. AddParticle turns the mode into a number and
  // adds the folder to the file.
  base::Variant added;
  added.SetElement("ParticleAdded");
  added.Attribute("ParticleLabel")->SetString(GetControlValue("ParticleLabel").CStr());
  added.Attribute("BoneLabel")->SetString(GetListSelection("BoneList").CStr());
  added.Attribute("ParticleFile")->SetString(GetListSelection("ParticleList").CStr());
  added.Attribute("ParticleMode")->SetString(GetListSelection("ParticleMode").CStr());
  SendToOwner(added);
  Close();
  return true;
}
