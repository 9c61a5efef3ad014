/*
 * Edits an XML list of labelled entries by loading the whole file, changing the tree in memory and
 * saving the whole tree again. No call keeps the tree, so each one starts from what is on disk. A
 * failed load ends a call before anything is changed or saved. RemoveCharacter also brings the
 * running actor manager into line, once the file is written.
 */
#include "editor/character_list.h"

#include <algorithm>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "game/actor_manager.h"

namespace editor {

namespace {

// The lower-cased file-name part of a child's attribute ("" when either is missing).
base::String FileNameOf(const base::Variant* child, const char* attribute) {
  base::String path;
  if (child) child->GetAttributeString(attribute, path);
  return base::GetFileName(path.CStr()).ToLower();
}

// A root that is not an element counts as unreadable, because callers search and append children
// under it. They return at once on false, so a broken file is not overwritten by a nearly empty
// one.
bool LoadList(const char* path, base::Variant& root) {
  if (base::Variant::LoadXml(root, path) && root.IsElement()) return true;
  base::Trace("Character list %s cannot be read; nothing is changed\n", path);
  return false;
}

// Saves the whole list in place. A write-protected list is made writable first (the
// editor owns this file), and protected again when the save fails, so a failure
// changes nothing on disk.
bool SaveList(const char* path, const base::Variant& root) {
  // Remembers that the protection was lifted, since only then may a failed save put it back. After
  // a good save the file stays writable.
  bool readOnly = false;
  if (sys::IsReadOnly(path, readOnly) && readOnly) {
    base::Trace("Character list %s was read-only; it is made writable to save it\n", path);
    base::SetFileReadOnly(path, false);
  }
  if (base::Variant::SaveXml(root, path)) return true;
  base::Trace("ERROR: character list %s could not be saved; it stays as it was\n", path);
  if (readOnly) base::SetFileReadOnly(path, true);
  return false;
}

}  // namespace

base::Variant MakeCharacterEntry(const char* label) {
  base::Variant entry;
  entry.SetElement("Character");
  entry.Attribute("label")->SetString(label ? label : "");
  entry.Attribute("animations")->SetString("male");
  entry.AppendElement("Mesh");
  entry.AppendElement("Skeleton");
  return entry;
}

bool ReadCharacterEntry(const char* path, const char* label, CharacterEntry& out) {
  base::Variant root;
  if (!LoadList(path, root)) return false;
  const base::Variant* found = root.FindChildWhere("label", label ? label : "");
  if (!found) {
    out = CharacterEntry();
    out.entry = MakeCharacterEntry(label);
    return true;
  }
  out.entry = *found;
  out.mesh = FileNameOf(found->FindChild("Mesh"), "file");
  out.material = FileNameOf(found->FindChild("Mesh"), "material_file");
  out.skeleton = FileNameOf(found->FindChild("Skeleton"), "file");
  // Set first because `out` may hold the set of an earlier read; the entry's own attribute then
  // replaces it.
  out.animations = "male";
  found->GetAttributeString("animations", out.animations);
  return true;
}

bool WriteCharacterEntry(const char* path, const base::Variant& entry) {
  base::String label;
  if (!entry.GetAttributeString("label", label) || label.IsEmpty()) {
    base::Trace("ERROR: a character entry without a label is not written\n");
    return false;
  }
  base::Variant root;
  if (!LoadList(path, root)) return false;
  if (base::Variant* existing = root.FindChildWhere("label", label.CStr()))
    *existing = entry;
  else
    root.Append(entry);
  // The sort is stable, so among entries with the same label the one just replaced stays first and
  // is the one the next read finds.
  SortEntriesByLabel(root);
  return SaveList(path, root);
}

bool RemoveCharacterEntries(const char* path, const char* label) {
  base::Variant root;
  if (!LoadList(path, root)) return false;
  root.RemoveChildrenWhere("label", label ? label : "");
  return SaveList(path, root);
}

bool RemoveCharacter(const char* label) {
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  if (!manager || !RemoveCharacterEntries(kCharacterListFile, label)) return false;
  manager->ReloadCharacterList(kCharacterListFile);
  manager->RetireActor(label);
  return true;
}

void SortEntriesByLabel(base::Variant& root) {
  const int count = root.IsArray() ? root.Count() : 0;
  // Sort keys are copied: number texts share a conversion buffer.
  struct Keyed {
    base::String key;
    int index;
  };
  std::vector<Keyed> run;
  std::vector<base::Variant> moved;
  // Sorts the run that ends just before `end`. Its indices are consecutive, so it begins at `end`
  // minus its size: for labels c, a, none, b the first flush gets end 2 and begin 0 and gives a,
  // c; the last run holds only b and is left alone.
  auto flush = [&](int end) {
    if (run.size() > 1) {
      std::stable_sort(run.begin(), run.end(), [](const Keyed& a, const Keyed& b) {
        return base::SafeStrCmp(a.key.CStr(), b.key.CStr()) < 0;
      });
      moved.clear();
      moved.resize(run.size());
      // Everything is taken out before anything is put back, as writing straight into the slots
      // would overwrite entries not yet moved.
      for (size_t i = 0; i < run.size(); ++i) moved[i].TakeFrom(*root.ChildAt(run[i].index));
      const int begin = end - int(run.size());
      for (size_t i = 0; i < run.size(); ++i) root.ChildAt(begin + int(i))->TakeFrom(moved[i]);
    }
    run.clear();
  };
  for (int i = 0; i < count; ++i) {
    const base::Variant* child = root.ChildAt(i);
    const base::Variant* label = child->IsElement() ? child->FindAttribute("label") : nullptr;
    if (!label) {
      flush(i);
      continue;
    }
    run.push_back({base::String(label->AsCString()), i});
  }
  flush(count);
}

}  // namespace editor
