#pragma once
// Text and number fields of the cutscene editor's sub-panels (an "Edit" whose value is
// one line) and their button presses. A field's entry is bound to the value itself, so
// a new text shows at once without a rebuild.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editor/toolkit/window.h"
#include "foundation/string.h"

namespace cutscene_fields {

// Whether the event is the press of the button of that label.
inline bool IsButton(const base::Variant& event, const char* label) {
  base::String pressed;
  return std::strcmp(base::EventName(event), "ButtonPressed") == 0 &&
         event.GetAttributeString("ctrl_label", pressed) && pressed == label;
}

// Puts the text into the named field; nothing when the panel lacks it.
inline void SetText(base::cl_Window& panel, const char* name, const char* text) {
  if (base::cl_Window* field = panel.FindByName(name)) field->m_value.SetString(text ? text : "");
}

// A number as the fields show it: six significant digits, "-0" as "0".
inline void SetNumber(base::cl_Window& panel, const char* name, float value) {
  base::String text;
  text.Format("%g", double(value == 0.0f ? 0.0f : value));
  SetText(panel, name, text.CStr());
}

// The decimal value of a text: `empty` for an empty one, 0 for one that is no number.
inline float ParseNumber(const base::String& text, float empty) {
  if (text.IsEmpty()) return empty;
  return std::strtof(text.CStr(), nullptr);
}

// Whether the field's own entry (its first child) has the keyboard focus: the user is
// typing into it.
inline bool IsTyping(base::cl_Window& panel, const char* name) {
  base::cl_Window* field = panel.FindByName(name);
  base::cl_Window* entry = field && field->GetChildCount() > 0 ? field->GetChild(0) : nullptr;
  return entry && entry->HasFocus();
}

}  // namespace cutscene_fields
