/*
 * Runs two dialogs that collect one value and send it to their requester as an event. In both,
 * Create stores the requester and loads the layout through Open, and OnEvent waits for "Ok" or
 * "Cancel". "Ok" with an unusable value leaves the dialog open; otherwise the answer is sent first
 * and the dialog closed after it.
 */
#include "editor/editor_dialogs.h"

#include <cstring>

// ---- enter label ----

cl_EnterLabelDialog* cl_EnterLabelDialog::Create(base::cl_Window* requester, const base::Variant& answer,
                                                 const char* label) {
  auto* dialog = new cl_EnterLabelDialog();
  dialog->m_requester.Set(requester);
  dialog->m_answer = answer;
  dialog->Open();
  // The field comes from the layout, so it can be filled no earlier than after Open.
  if (base::cl_Window* field = dialog->FindByName("Label")) field->m_value.SetString(label ? label : "");
  return dialog;
}

bool cl_EnterLabelDialog::Open() {
  m_label = "EnterLabel";
  return LoadChildren(editor::kGuiFile, "EnterLabel");
}

bool cl_EnterLabelDialog::IsAcceptableLabel(const char* text) {
  if (!text || !*text) return false;
  // Read as unsigned bytes, so values from 0x80 up pass and UTF-8 text is accepted. As signed
  // characters they would be negative and fail the test against 0x20.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return false;
  return true;
}

bool cl_EnterLabelDialog::OnEvent(base::Variant& event) {
  if (std::strcmp(base::EventName(event), "ButtonPressed") != 0) return true;
  base::String button;
  event.GetAttributeString("ctrl_label", button);
  if (button == "Ok") {
    base::String text;
    if (base::cl_Window* field = FindByName("Label")) field->m_value.ToString(text);
    if (!IsAcceptableLabel(text.CStr())) return true;  // refused: the dialog stays
    // The label goes into a copy, which leaves the requester's prepared event as it was given.
    base::Variant answer = m_answer;
    // An answer that was never given an element name still needs one to be recognised by.
    if (!answer.IsElement()) answer.SetElement("LabelEntered");
    answer.Attribute("label")->SetString(text.CStr());
    m_requester.Send(answer);
    Close();
  } else if (button == "Cancel") {
    // Cancelling is reported here, unlike in the item dialog below, which just closes.
    base::Variant answer;
    answer.SetElement("Cancel");
    m_requester.Send(answer);
    Close();
  }
  return true;
}

// ---- select item ----

cl_SelectItemDialog* cl_SelectItemDialog::Create(base::cl_Window* requester, const char* category,
                                                 const char* label) {
  auto* dialog = new cl_SelectItemDialog();
  dialog->m_requester.Set(requester);
  dialog->m_itemLabel = label ? label : "";
  dialog->m_category = category ? category : "";
  dialog->Open();
  return dialog;
}

bool cl_SelectItemDialog::Open() {
  m_label = "SelectItem";
  const bool ok = LoadChildren(editor::kGuiFile, "SelectItem");
  if (base::cl_Window* shown = FindByName("Selection")) shown->m_value.SetString(m_selection.CStr());
  return ok;
}

bool cl_SelectItemDialog::OnEvent(base::Variant& event) {
  const char* name = base::EventName(event);
  if (std::strcmp(name, "SelectionChanged") == 0) {
    base::cl_Window* items = FindByName("Items");
    // The list is asked anew at each change, and a layout without "Items" counts as nothing
    // chosen. "Ok" relies on this value, not on the text shown in "Selection".
    m_selection = items ? items->GetSelectedLabel() : base::String("");
    if (!m_selection.IsEmpty())
      if (base::cl_Window* shown = FindByName("Selection")) shown->m_value.SetString(m_selection.CStr());
    return true;
  }
  if (std::strcmp(name, "ButtonPressed") != 0) return true;
  base::String button;
  event.GetAttributeString("ctrl_label", button);
  if (button == "Ok") {
    if (m_selection.IsEmpty()) return true;  // an element without a file is no element
    base::Variant answer;
    answer.SetElement("AddElement");
    answer.Attribute("category")->SetString(m_category.CStr());
    // The label is the one given to Create; the chosen entry goes in as the file.
    base::Variant& node = answer.AppendElement("Node");
    node.Attribute("label")->SetString(m_itemLabel.CStr());
    node.Attribute("file")->SetString(m_selection.CStr());
    m_requester.Send(answer);
    Close();
  } else if (button == "Cancel") {
    Close();
  }
  return true;
}
