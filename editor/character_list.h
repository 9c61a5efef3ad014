#pragma once
// The editor's side of "characters/characters.xml": one entry read into a working
// copy, a working copy written back (replaced or appended, then the file sorted by
// label), entries removed. The game's actor manager reads the same file; both sides
// read what the other writes. Every write goes through the atomic XML writer, so a
// failed save leaves the old file whole.

#include "foundation/string.h"
#include "foundation/variant.h"

namespace editor {

inline const char* const kCharacterListFile = "characters/characters.xml";

// What ReadCharacterEntry found: the working entry and the lower-cased file names of
// its mesh, material script and skeleton, and its animation set.
struct CharacterEntry {
  base::Variant entry;
  base::String mesh;
  base::String material;
  base::String skeleton;
  base::String animations = "male";
};

// A new entry: "Character" with "label" and "animations" "male", an empty "Mesh" and
// an empty "Skeleton", in that order.
base::Variant MakeCharacterEntry(const char* label);

// Fills `out` from the first entry labelled `label`, or with a new entry when there
// is none. False (out untouched) when the list cannot be read.
bool ReadCharacterEntry(const char* path, const char* label, CharacterEntry& out);

// Replaces the first entry with the working entry's label (or appends it), sorts the
// entries by label and saves. False, with a trace line and the file as it was, when
// the list cannot be read or the save fails.
bool WriteCharacterEntry(const char* path, const base::Variant& entry);

// Removes every entry labelled `label` and saves (an absent label saves the file
// unchanged). False as for WriteCharacterEntry.
bool RemoveCharacterEntries(const char* path, const char* label);

// The viewer's "Delete Character": the entries leave the list on disk, the actor
// manager reads its list again and retires the actor of that label. Nothing happens
// (false) without a manager, or when the list cannot be read or saved.
bool RemoveCharacter(const char* label);

// Sorts the root's children by "label" in byte order, stably; a child without
// "label" (or not an element) stays where it is, and each run between such children
// is sorted on its own.
void SortEntriesByLabel(base::Variant& root);

}  // namespace editor
