#pragma once
// The character-list commands that the character viewer hands on: the dialogs that
// make and set up an entry of "characters/characters.xml", and the removal of one.
// Their bodies live with the list file's writer.

#include "editor/toolkit/window.h"

// Opens the new-character dialog modally for the viewer; `folders` is a "List" element
// of "String" entries (label and value: a free folder of "characters/").
void OpenNewCharacterDialog(base::cl_Window* viewer, const base::Variant& folders);
// Opens the set-up dialog modally for the viewer with the entry of that label (a new
// one when the list has none).
void OpenSetupCharacterDialog(base::cl_Window* viewer, const char* label);
// Removes the entry from "characters/characters.xml" and the actor from the actor
// manager; false (with a trace line) when the list cannot be written.
bool RemoveCharacterEntry(const char* label);
