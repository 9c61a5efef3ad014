/*
 * Offers the folders that could become a character and reports the chosen one.
 * OpenNewCharacterDialog builds the dialog, fills its list from ListFreeActorFolders and adds it
 * to the GUI root as modal; OnEvent then waits for a button. Nothing is created on disk here: the
 * choice goes to the requester as an event, and setting the character up is left to whoever
 * receives it.
 */
#include "editor/new_character.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editor/character_list.h"
#include "editor/material_import.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/resource.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/actor_manager.h"

// Open runs here so that the layout's windows exist as soon as the dialog is constructed;
// OpenNewCharacterDialog looks up the list right after.
cl_NewCharacter::cl_NewCharacter(base::cl_Window* requester) : m_requester(requester) { Open(); }

bool cl_NewCharacter::Open() {
  m_label = "NewCharacter";
  return LoadChildren(editor::kGuiFile, "NewCharacter");
}

bool cl_NewCharacter::OnEvent(base::Variant& event) {
  if (std::strcmp(base::EventName(event), "ButtonPressed") != 0) return true;
  const base::Variant* pressed = event.FindAttribute("ctrl_label");
  const char* button = pressed && pressed->AsCString() ? pressed->AsCString() : "";
  if (std::strcmp(button, "Ok") == 0) {
    base::cl_Window* names = FindByName("CharacterNames");
    const base::String name = names ? names->GetSelectedLabel() : base::String("");
    // Nothing chosen: the dialog stays, rather than setting up a character without a name.
    if (name.IsEmpty()) return true;
    // The offered folders passed this same test, but the label read back from the control is
    // tested again before it is sent.
    if (!IsSafeActorLabel(name.CStr())) {
      base::Trace("ERROR: character label '%s' cannot name a folder in characters/; it is refused\n",
                  name.CStr());
      return true;
    }
    base::Variant answer;
    answer.SetElement("AddCharacter");
    answer.Attribute("name")->SetString(name.CStr());
    m_requester.Send(answer);
    Close();
  } else if (std::strcmp(button, "Cancel") == 0) {
    Close();
  }
  return true;
}

namespace {

bool Lists(const base::PackedTree& list, const char* label) {
  for (base::PackedTree::Node entry : base::EntryChildren(list.Root()))
    if (base::SafeStrCmp(base::EntryAttribute(entry, "label").CStr(), label) == 0) return true;
  return false;
}

}  // namespace

base::Variant ListFreeActorFolders() {
  base::Variant scanned;
  base::ScanFolder(scanned, "characters", "*.*", false);
  base::Variant onDisk;
  const bool listed = base::Variant::LoadXml(onDisk, editor::kCharacterListFile);
  // Both lists are consulted because either may be missing: without a manager only the file
  // counts, without a readable file only the manager, and with neither every acceptable folder is
  // offered.
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  std::vector<std::string> names;
  for (int i = 0; i < scanned.Count(); ++i) {
    const base::Variant* item = scanned.ChildAt(i);
    base::String name;
    if (!item->IsElement() || std::strcmp(base::EventName(*item), "Folder") != 0 ||
        !item->GetAttributeString("name", name))
      continue;
    // "." and "..", hidden folders and names no actor can take are no characters.
    if (!IsSafeActorLabel(name.CStr()) || name == "Animations") continue;
    if (manager && Lists(manager->GetCharacterList(), name.CStr())) continue;
    if (listed && onDisk.FindChildWhere("label", name.CStr())) continue;
    names.emplace_back(name.CStr());
  }
  // The order is by byte value, so "Wolf" comes before "bear".
  std::sort(names.begin(), names.end());
  base::Variant list;
  list.SetElement("List");
  for (const std::string& name : names) base::AppendStringEntry(list, name.c_str());
  return list;
}

cl_NewCharacter* OpenNewCharacterDialog(base::cl_Window* requester) {
  // The root is looked up before the dialog is made, so a null return leaves nothing to free.
  base::cl_GUI* gui = requester ? requester->GetGUI() : nullptr;
  if (!gui) return nullptr;
  auto* dialog = new cl_NewCharacter(requester);
  if (base::cl_Window* names = dialog->FindByName("CharacterNames"))
    editor::SetListValue(*names, ListFreeActorFolders());
  else
    base::Trace("GUI: %s does not exist\n", "CharacterNames");
  gui->AddModal(dialog);
  return dialog;
}
