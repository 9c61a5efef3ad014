#pragma once
// A character's materials from the material script beside its mesh: "material"
// blocks, each naming its texture and maybe "scene_blend", become the entry's
// "Material" elements (under "Mesh") and its shared "Texture" elements. And the two
// list helpers of the set-up dialog.

#include "foundation/variant.h"

namespace base {
class cl_Window;
}

namespace editor {

// Reads the script, then replaces the entry's "Material" and "Texture" children with
// what it holds; a missing "Mesh" is made. A script that cannot be read is traced and
// leaves the entry as it was (false). Texture files are named folder + "/" + name.
bool ImportMaterialScript(base::Variant* description, const char* file, const char* folder);

// Appends "String" {label = value = text} to the value of the window named `list`
// inside `dialog`; false (traced) when there is no such window.
bool AddListEntry(base::cl_Window& dialog, const char* list, const char* text);
// Selects only the entries labelled `label` in the named list; traces
// "GUI: %s does not exist" when there is no such window.
void SelectListEntry(base::cl_Window& dialog, const char* list, const char* label);
// Gives a list window a new "List" value and rebuilds its entries now (at the next
// draw while one of its entries is answering a click). A list whose entries keep the
// same labels keeps its entries, and with them the entry that is being clicked.
void SetListValue(base::cl_Window& window, const base::Variant& list);

}  // namespace editor
