#pragma once
// The two small modal dialogs that answer their requester once: a label typed in
// ("EnterLabel") and an entry chosen from a list ("SelectItem").

#include "editor/tool_factories.h"

// The requester prepares its answer event; "Ok" sends it with "label" = the text.
class cl_EnterLabelDialog : public editor::cl_EditorPanel {
 public:
  // `answer` is the requester's event, `label` the proposal shown in the field.
  static cl_EnterLabelDialog* Create(base::cl_Window* requester, const base::Variant& answer, const char* label);
  bool Open() override;
  bool OnEvent(base::Variant& event) override;
  // A label the editor can store and show: not empty, no control characters.
  static bool IsAcceptableLabel(const char* text);

 private:
  base::cl_WindowRef m_requester;
  base::Variant m_answer;
};

// Answers "AddElement" {"category"; "Node" with "label", "file"} for the chosen entry.
class cl_SelectItemDialog : public editor::cl_EditorPanel {
 public:
  static cl_SelectItemDialog* Create(base::cl_Window* requester, const char* category, const char* label);
  bool Open() override;
  bool OnEvent(base::Variant& event) override;
  const base::String& GetChosen() const { return m_selection; }

 private:
  base::String m_selection;
  base::String m_itemLabel;
  base::String m_category;
  base::cl_WindowRef m_requester;
};
