/*
 * Maps a press of a menu button to a tuning mode through the button's label and hands it to the
 * test run; labels that name no mode change nothing.
 */
#include "editor/test_run_menu.h"

#include <string_view>

#include "editor/test_run.h"

bool cl_TestRunMenu::Open() {
  m_label = "TestRunConfigMenu";
  return LoadChildren(editor::kGuiFile, "TestRunConfigMenu");
}

bool cl_TestRunMenu::OnEvent(base::Variant& event) {
  const char* name = event.GetName();
  if (!name || std::string_view(name) != "ButtonPressed") return true;
  base::String label;
  event.GetAttributeString("ctrl_label", label);
  const int mode = editor::TuningModeOfLabel(label.CStr());
  if (mode == 0 || !m_run) return true;
  m_run->SetMode(mode);
  if (mode == 17) editor::ResetDebugDirection();
  return true;
}
