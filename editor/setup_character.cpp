/*
 * Edits a working copy of one character entry. The order is SetLabel, ReadEntry, RefreshLists, as
 * OpenSetupCharacterDialog runs them: the label fixes the folder, the entry gives the copy and the
 * chosen file names, and the refresh scans the folder, fills six list controls and puts the chosen
 * paths into the copy. Choosing a mesh, skeleton or material stores its name and refreshes again,
 * so the lists and paths follow the choice. Without an accepted label, reading, refreshing and
 * writing return at once.
 */
#include "editor/setup_character.h"

#include <cstring>
#include <functional>

#include "editor/character_list.h"
#include "editor/material_import.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "game/actor.h"

namespace {

// The order matches the indices of lists[] in RefreshLists: 0 to 2 come from the folder scan, 3 is
// fixed, 4 and 5 come from the entry.
const char* const kLists[] = {"MeshList",     "SkeletonList", "MaterialList",
                              "CategoryList", "Materials",    "Textures"};

// Case counts here; RefreshLists lowers the file names before it asks.
bool Contains(const base::String& text, const char* part) {
  return std::strstr(text.CStr(), part) != nullptr;
}

// Points the child's attribute at the chosen file of the actor folder. A path that
// already names that file stays as it is: an entry may keep its files elsewhere (the
// demo's props do), and rewriting it into the folder would lose them.
void SetFilePath(base::Variant& child, const char* attribute, const base::String& folder,
                 const base::String& name) {
  // Only the stored file name is lowered, so `name` has to be lower case already. A stored
  // "props/chair/Chair_Mesh.xml" stays for "chair_mesh.xml"; any other file name is replaced by
  // folder + "/" + name.
  base::String path;
  if (child.GetAttributeString(attribute, path) && base::GetFileName(path.CStr()).ToLower() == name) return;
  child.Attribute(attribute)->SetString((folder + "/" + name.CStr()).CStr());
}

// Visits a window before its own children. The visitor runs while Children() is being walked, so
// it should not add or remove windows.
void ForEachDescendant(base::cl_Window& window, const std::function<void(base::cl_Window&)>& visit) {
  for (base::cl_Window* child : window.Children()) {
    visit(*child);
    ForEachDescendant(*child, visit);
  }
}

}  // namespace

cl_SetupCharacterDialog::cl_SetupCharacterDialog(base::cl_Window* requester) : m_requester(requester) {
  Open();
}

bool cl_SetupCharacterDialog::Open() {
  m_label = "SetupCharacter";
  return LoadChildren(editor::kGuiFile, "SetupCharacter");
}

// Both names are cleared first, so a refused label also undoes one accepted earlier and HasLabel
// turns false.
bool cl_SetupCharacterDialog::SetLabel(const char* label) {
  m_folder = "";
  m_character = "";
  // The label names the folder that is scanned and the paths written into the list.
  if (!IsSafeActorLabel(label)) {
    base::Trace("ERROR: character label '%s' cannot name a folder in characters/; it is refused\n",
                label ? label : "");
    return false;
  }
  m_character = label;
  m_folder = base::String("characters/") + label;
  return true;
}

void cl_SetupCharacterDialog::ReadEntry() {
  if (!HasLabel()) return;
  editor::CharacterEntry read;
  if (!editor::ReadCharacterEntry(editor::kCharacterListFile, m_character.CStr(), read)) {
    // Shown as a new entry; "Import" then finds the list unreadable and writes nothing.
    read.entry = editor::MakeCharacterEntry(m_character.CStr());
  }
  // The copy and all four names are replaced together, which drops choices not yet imported.
  m_entry = read.entry;
  m_mesh = read.mesh;
  m_material = read.material;
  m_skeleton = read.skeleton;
  m_animations = read.animations;
}

// Needs a script name in m_material; both callers set it just before. The result goes into the
// working entry only.
void cl_SetupCharacterDialog::ImportMaterial() {
  const base::String script = m_folder + "/" + m_material.CStr();
  editor::ImportMaterialScript(&m_entry, script.CStr(), m_folder.CStr());
}

void cl_SetupCharacterDialog::RefreshLists() {
  if (!HasLabel()) return;
  if (base::cl_Window* caption = FindByName("actor"))
    caption->m_text = base::String("Actor: ") + m_character.CStr();
  base::Variant scanned;
  base::ScanFolder(scanned, m_folder.CStr(), "*.*", false);

  base::Variant lists[6];
  // Every list becomes a "List" even when nothing is found, so a control is emptied and does not
  // keep its old rows.
  for (base::Variant& list : lists) list.SetElement("List");
  base::Variant& meshes = lists[0];
  base::Variant& skeletons = lists[1];
  base::Variant& materials = lists[2];
  base::String lastMesh, lastSkeleton, lastMaterial;
  for (int i = 0; i < scanned.Count(); ++i) {
    const base::Variant* item = scanned.ChildAt(i);
    base::String name;
    // Folders are no mesh, skeleton or script, whatever they are called.
    if (!item->IsElement() || std::strcmp(base::EventName(*item), "File") != 0 ||
        !item->GetAttributeString("name", name) || name.IsEmpty())
      continue;
    name = name.ToLower();
    const base::String extension = base::GetExtension(name.CStr());
    if (extension == "xml") {
      // "skeleton" is tested first, so "hero_skeleton_mesh.xml" is listed as a skeleton and not as
      // a mesh as well.
      if (Contains(name, "skeleton")) {
        base::AppendStringEntry(skeletons, name.CStr());
        lastSkeleton = name;
      } else if (Contains(name, "mesh")) {
        base::AppendStringEntry(meshes, name.CStr());
        lastMesh = name;
      }
    } else if (extension == "txt" && Contains(name, "material")) {
      base::AppendStringEntry(materials, name.CStr());
      lastMaterial = name;
    }
  }
  base::AppendStringEntry(lists[3], "male");
  base::AppendStringEntry(lists[3], "female");

  // Without a material script in the folder the entry keeps the materials it has.
  if (m_material.IsEmpty() && !lastMaterial.IsEmpty()) {
    m_material = lastMaterial;
    ImportMaterial();
  }

  // Both children made first: the pointers below stay valid while nothing is added.
  base::Variant* meshChild = nullptr;
  base::Variant* skeletonChild = nullptr;
  // An entry that is not an element gets neither child: both pointers stay null, and the lists and
  // path changes that depend on them are skipped.
  if (m_entry.IsElement()) {
    m_entry.GetOrAddChild("Mesh");
    m_entry.GetOrAddChild("Skeleton");
    meshChild = m_entry.FindChild("Mesh");
    skeletonChild = m_entry.FindChild("Skeleton");
  }
  if (meshChild) {
    for (int i = 0; i < meshChild->Count(); ++i) {
      const base::Variant* material = meshChild->ChildAt(i);
      base::String label, texture;
      if (!material->IsElement() || std::strcmp(base::EventName(*material), "Material") != 0 ||
          !material->GetAttributeString("label", label) || !material->GetAttributeString("texture", texture))
        continue;
      // A label of up to 36 characters is kept whole; a longer one becomes its first 33 and "...",
      // again 36. Label "skin" with texture "skin_d" and alpha 1 reads "skin, alpha (skin_d)".
      base::String text = label.Length() > 36 ? base::String(label.CStr(), 33) + "..." : label;
      int alpha = 0;
      if (material->GetAttributeInt("alpha", alpha) && alpha == 1) text = text + ", alpha";
      text = text + " (" + texture.CStr() + ")";
      base::AppendStringEntry(lists[4], text.CStr());
    }
    // Textures are children of the entry itself, beside "Mesh", while the materials above are
    // children of "Mesh".
    for (int i = 0; i < m_entry.Count(); ++i) {
      const base::Variant* texture = m_entry.ChildAt(i);
      base::String label, file;
      if (!texture->IsElement() || std::strcmp(base::EventName(*texture), "Texture") != 0 ||
          !texture->GetAttributeString("label", label) || !texture->GetAttributeString("file", file))
        continue;
      base::String text = label + " (\"" + file.CStr() + "\")";
      base::AppendStringEntry(lists[5], text.CStr());
    }
  }

  for (int i = 0; i < 6; ++i) {
    base::cl_Window* window = FindByName(kLists[i]);
    // A missing control costs only its own list; the others are still filled.
    if (!window) {
      base::Trace("GUI: %s does not exist\n", kLists[i]);
      continue;
    }
    editor::SetListValue(*window, lists[i]);
    // "Materials" and "Textures" are for reading only, so the windows below them are disabled
    // again after each new value.
    if (i >= 4) ForEachDescendant(*window, [](base::cl_Window& w) { w.Enable(false); });
  }

  // The last match of the scan is only a fallback: a name from the entry or from the user stays,
  // even if the folder does not hold it.
  if (m_mesh.IsEmpty()) m_mesh = lastMesh;
  if (m_skeleton.IsEmpty()) m_skeleton = lastSkeleton;
  SelectListEntry("MeshList", m_mesh.CStr());
  SelectListEntry("SkeletonList", m_skeleton.CStr());
  if (!m_material.IsEmpty()) {
    SelectListEntry("MaterialList", m_material.CStr());
    if (meshChild) SetFilePath(*meshChild, "material_file", m_folder, m_material);
  }
  SelectListEntry("CategoryList", m_animations.CStr());
  // A file name not chosen leaves its path out: a path to the bare folder would only
  // make the game's import fail.
  if (meshChild && !m_mesh.IsEmpty()) SetFilePath(*meshChild, "file", m_folder, m_mesh);
  if (skeletonChild && !m_skeleton.IsEmpty()) SetFilePath(*skeletonChild, "file", m_folder, m_skeleton);
}

bool cl_SetupCharacterDialog::WriteEntry() {
  // An entry that was never read is not an element and is refused too.
  if (!HasLabel() || !m_entry.IsElement()) return false;
  return editor::WriteCharacterEntry(editor::kCharacterListFile, m_entry);
}

void cl_SetupCharacterDialog::AddListEntry(const char* list, const char* text) {
  editor::AddListEntry(*this, list, text);
}

void cl_SetupCharacterDialog::SelectListEntry(const char* list, const char* label) {
  editor::SelectListEntry(*this, list, label);
}

bool cl_SetupCharacterDialog::OnEvent(base::Variant& event) {
  const char* name = base::EventName(event);
  if (std::strcmp(name, "SelectionChanged") == 0) {
    base::String list, element;
    if (event.GetAttributeString("ctrl_label", list) && event.GetAttributeString("element_label", element)) {
      if (list == "MeshList") {
        m_mesh = element;
        RefreshLists();
      } else if (list == "SkeletonList") {
        m_skeleton = element;
        RefreshLists();
      } else if (list == "MaterialList") {
        m_material = element;
        // Imported here because RefreshLists does so only while m_material is empty; the refresh
        // then shows the new script's materials.
        ImportMaterial();
        RefreshLists();
      }
      // "CategoryList": shown, never stored; the entry keeps the animation set it has.
      return true;
    }
    return false;
  }
  if (std::strcmp(name, "ButtonPressed") == 0) {
    base::String button;
    if (event.GetAttributeString("ctrl_label", button) && button == "Import") WriteEntry();
    return false;  // the button's own behaviour ("close_panel") goes on
  }
  return false;
}

cl_SetupCharacterDialog* OpenSetupCharacterDialog(base::cl_Window* requester, const char* label) {
  base::cl_GUI* gui = requester ? requester->GetGUI() : nullptr;
  if (!gui) return nullptr;
  auto* dialog = new cl_SetupCharacterDialog(requester);
  // Checked before AddModal, while the dialog still belongs to this function and can be deleted
  // here.
  if (!dialog->SetLabel(label)) {
    delete dialog;
    return nullptr;
  }
  gui->AddModal(dialog);
  dialog->ReadEntry();
  dialog->RefreshLists();
  return dialog;
}
