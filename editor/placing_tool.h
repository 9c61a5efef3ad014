#pragma once
// How every placing tool ends: its answer (when it has one) to the window that opened
// it, that window shown again, and the tool closed at the root's next update.

#include "editor/toolkit/window.h"

namespace editor {

inline void EndPlacingTool(base::cl_Window& tool, base::cl_WindowRef& owner, base::Variant* answer) {
  if (base::cl_Window* opener = owner.Get()) {
    if (answer) opener->OnEvent(*answer);
    opener->Show(true);
  }
  tool.Close();
}

}  // namespace editor
