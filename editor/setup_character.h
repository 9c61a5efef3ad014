#pragma once
// The character set-up dialog ("SetupCharacter"): the mesh, skeleton and material
// files found in "characters/<label>", the animation set, and the entry's materials
// and textures; choices go into a working copy of the entry, and "Import" writes that
// copy into the character list. Nothing reaches the list before "Import".

#include "editor/tool_factories.h"

class cl_SetupCharacterDialog : public editor::cl_EditorPanel {
 public:
  explicit cl_SetupCharacterDialog(base::cl_Window* requester);
  bool Open() override;
  bool OnEvent(base::Variant& event) override;

  // The label must name a folder inside "characters/": an empty label, one with a
  // separator or one starting with "." is refused with a trace (false), and the
  // dialog then reads, scans and writes nothing.
  bool SetLabel(const char* label);
  // The working entry from the character list (a new one when the list lacks it).
  void ReadEntry();
  // Lists the actor folder, imports its material script when none is chosen yet,
  // selects the chosen files and writes their paths into the working entry.
  void RefreshLists();
  // "Import": the working entry into the character list; false when nothing was written.
  bool WriteEntry();

  void AddListEntry(const char* list, const char* text);
  void SelectListEntry(const char* list, const char* label);

  const base::String& GetCharacter() const { return m_character; }
  const base::Variant& GetEntry() const { return m_entry; }
  const base::String& GetMesh() const { return m_mesh; }
  const base::String& GetSkeleton() const { return m_skeleton; }
  const base::String& GetMaterial() const { return m_material; }
  const base::String& GetAnimations() const { return m_animations; }

 private:
  bool HasLabel() const { return !m_folder.IsEmpty(); }
  void ImportMaterial();

  base::cl_WindowRef m_requester;
  base::String m_character;
  base::String m_folder;
  base::Variant m_entry;
  base::String m_material;
  base::String m_mesh;
  base::String m_skeleton;
  base::String m_animations;
};

// The set-up for `label` over the requester's GUI root, modal, with its entry read and
// its lists filled (the viewer's "AddCharacter" and "Edit"); null when the label is
// refused or there is no root.
cl_SetupCharacterDialog* OpenSetupCharacterDialog(base::cl_Window* requester, const char* label);
