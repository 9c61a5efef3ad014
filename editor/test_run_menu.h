#pragma once
// The test run's tuning menu ("TestRunConfigMenu"), opened at the pointer by Tab: each
// button picks a mode. Input goes as in the editor's own menu: a press that none of
// its buttons takes closes it and goes on to the test run.

#include "editor/editor_menu.h"

class cl_TestRun;

class cl_TestRunMenu : public cl_EditorMenu {
 public:
  explicit cl_TestRunMenu(cl_TestRun* run) : m_run(run) {}
  bool Open() override;
  bool OnEvent(base::Variant& event) override;
  bool ReadAttributes(base::PackedTree::Node) override { return Open(); }

 private:
  cl_TestRun* m_run;  // the parent
};
