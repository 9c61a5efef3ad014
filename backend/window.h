// The program's one main window, on which the graphics device draws and from which the
// input devices take their events (see input.h for the message pump).
#pragma once

#include <vector>

namespace gpu {

struct DisplayMode {
  int width = 0, height = 0, refreshRate = 0;  // refresh 0 when unknown
  int bitsPerPixel = 32;
};

// Opens the main window with a client area of width by height at (x, y) on the
// desktop. Without a caption it is a borderless pop-up. A second call fails.
bool CreateMainWindow(const char* title, int x, int y, int width, int height, bool captioned);
void DestroyMainWindow();
bool HasMainWindow();

// Client size of the main window; 0 by 0 without one.
void GetClientSize(int* width, int* height);
// Size and refresh rate of the desktop's current mode on the first display.
bool GetDesktopMode(int* width, int* height, int* refreshRate);
// The full-screen modes of the first display, largest first, without repeats.
std::vector<DisplayMode> EnumDisplayModes();
void SetWindowTitle(const char* title);

// The mouse pointer over the main window is shown while the system cursor is shown
// (this call, shown at first) and the graphics device's cursor is shown
// (Device::ShowCursor). Returns the previous state of the system cursor.
bool ShowSystemCursor(bool show);

}  // namespace gpu
