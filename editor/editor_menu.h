#pragma once
// The editor's popup menu ("TestMenu"), opened by a right press at the pointer.

#include "editor/tool_factories.h"

class cl_EditorMenu : public editor::cl_EditorPanel {
 public:
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;
  bool Open() override;
};
