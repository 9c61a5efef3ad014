// The graphics settings dialog shown when the graphics device cannot be created with
// the chosen mode: the player picks a resolution and full-screen mode for the next
// start, asks for automatic detection, or leaves. It has a window and a software
// renderer of its own, so it works when OpenGL itself is what failed.
#pragma once

#include <vector>

namespace dialog {

enum class SettingsResult { Exit = 0, Autodetect = 1, Apply = 2 };

struct SettingsMode {
  int width = 0, height = 0;
};

struct SettingsOutcome {
  SettingsResult result = SettingsResult::Exit;
  bool fullscreen = true;
  int selected = -1;  // index into the modes; -1 when none is selected
};

// For tests: presses a button by itself once the dialog has drawn `frames` frames,
// after setting the check box and the selection (-2 leaves the selection alone).
struct SettingsScript {
  int frames = 1;
  SettingsResult press = SettingsResult::Exit;
  bool fullscreen = true;
  int select = -2;
};

// Shows the dialog modally: the check box is checked and `selected` is the chosen
// entry; the modes are listed as "W x H". Closing the window counts as Exit. Without
// a display it answers Exit at once.
SettingsOutcome ShowSettingsDialog(const char* title, const std::vector<SettingsMode>& modes, int selected,
                                   const SettingsScript* script = nullptr);

// How many frames the last dialog drew (for tests).
int LastSettingsDialogFrames();

}  // namespace dialog
