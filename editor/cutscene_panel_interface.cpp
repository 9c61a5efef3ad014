/*
 * Turns control names into windows for the sub-panels and keeps a list's selection alive across a
 * refill. The list, value and enable calls look their control up through FindControl, so a missing
 * one leads to no action or an empty string. RefreshList reads the selection, lets the derived
 * FillList build a "List" variant, hands it to the list's edit and selects the old label again.
 */
#include "editor/cutscene_panel_interface.h"

#include "editor/tool_factories.h"
#include "editor/toolkit/buttons.h"
#include "editor/toolkit/edit.h"

// m_listName is still empty here, so a null list name finds no control until the derived
// constructor has set it.
i_CutsceneEditorPanelInterface::i_CutsceneEditorPanelInterface(base::cl_Window* owner, const char* panelName)
    : m_owner(owner) {
  LoadChildren(editor::kGuiFile, panelName);
}

void i_CutsceneEditorPanelInterface::FillList(base::Variant&, const char*) {}

base::cl_Window* i_CutsceneEditorPanelInterface::FindControl(const char* name) {
  // An empty name would find the panel itself, whose label is empty.
  if (!name || !*name) return nullptr;
  return FindByName(name);
}

void i_CutsceneEditorPanelInterface::RefreshList(const char* listName) {
  const base::String selected = GetListSelection(listName);
  base::Variant list;
  list.SetElement("List");
  // Runs even when the control is missing, so side effects of an override still happen.
  FillList(list, listName);
  base::cl_Window* control = FindControl(listName ? listName : m_listName.CStr());
  if (auto* edit = control ? dynamic_cast<base::cl_Edit*>(control->GetEdit()) : nullptr) {
    edit->SetValue(list);
    edit->SetFlag(SELECTABLE, true);
    edit->SetFlag(REBUILD, true);
    edit->Rebuild();
  }
  SetListSelection(selected, listName);
}

base::String i_CutsceneEditorPanelInterface::GetListSelection(const char* listName) {
  base::cl_Window* control = FindControl(listName ? listName : m_listName.CStr());
  return control ? control->GetSelectedLabel() : base::String("");
}

void i_CutsceneEditorPanelInterface::SetListSelection(const base::String& label, const char* listName) {
  base::cl_Window* control = FindControl(listName ? listName : m_listName.CStr());
  if (!control) return;
  // Clearing comes before the empty-label test, so an empty label deselects everything in a
  // single-selection list.
  if (!control->HasFlag(MULTIPLE)) control->ClearSelection();
  // An empty label would select every unlabelled window of the list (its frames).
  if (!label.IsEmpty()) control->SelectByLabel(label, true);
}

base::String i_CutsceneEditorPanelInterface::GetControlValue(const char* controlName) {
  base::cl_Window* control = FindControl(controlName);
  if (!control) return base::String("");
  if (auto* box = dynamic_cast<base::cl_CheckBox*>(control))
    return base::String(box->m_bound->AsInt() != 0 ? "1" : "0");
  // "%g" keeps six significant digits: 1234567.0 reads back as "1.23457e+06".
  const base::Variant& value = control->m_value;
  base::String text;
  if (value.IsFloat() || value.IsDouble())
    text.Format("%g", value.AsDouble());
  else if (const char* plain = value.AsCString())
    text = plain;
  return text;
}

void i_CutsceneEditorPanelInterface::EnableControl(const char* controlName, bool enabled) {
  base::cl_Window* control = FindControl(controlName);
  if (control) control->Enable(enabled);
}
