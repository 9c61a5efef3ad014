/*
 * Builds a two-button question from the layout and reports presses to whoever asked. Create fills
 * the title, message and button texts; OnEvent later reads the title back from its window to name
 * the answer. OnEvent closes nothing itself.
 */
#include "editor/dialog_box.h"

#include <cstring>

#include "editor/tool_factories.h"
#include "foundation/trace.h"

cl_DialogBox* cl_DialogBox::Create(base::cl_Window* requester, base::String title, base::String text,
                                   base::String button0, base::String button1) {
  auto* dialog = new cl_DialogBox();
  dialog->m_label = "DialogBox";
  dialog->m_requester.Set(requester);
  if (!dialog->LoadChildren(editor::kGuiFile, "DialogBox")) base::Trace("editor: no layout DialogBox");
  const struct {
    const char* name;
    const base::String& text;
  } kFields[] = {{"TitleBar", title}, {"text", text}, {"button0", button0}, {"button1", button1}};
  // A window the layout lacks is traced and passed over, so the caller still gets a dialog with
  // the other texts filled.
  for (const auto& f : kFields) {
    if (base::cl_Window* w = dialog->FindByName(f.name))
      w->m_text = f.text;
    else
      base::Trace("editor: DialogBox has no window %s", f.name);
  }
  return dialog;
}

bool cl_DialogBox::OnEvent(base::Variant& event) {
  base::String button;
  // Other events, and presses without a label, are left unhandled.
  if (std::strcmp(base::EventName(event), "ButtonPressed") != 0 ||
      !event.GetAttributeString("ctrl_label", button))
    return false;
  base::cl_Window* title = FindByName("TitleBar");
  base::Variant answer;
  answer.SetElement(title ? title->m_text.CStr() : "");
  answer.Attribute("ctrl_label")->SetString(button.CStr());
  return m_requester.Send(answer);
}
