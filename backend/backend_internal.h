// Links between the backend's own modules; nothing above the backend includes this.
#pragma once

struct SDL_Window;

namespace input::detail {
// The main window was shown (active) or went away.
void SetWindowActive(bool active);
void SetCursorPosition(int x, int y);
}  // namespace input::detail

struct SDL_Cursor;

namespace gpu::detail {
SDL_Window* MainSdlWindow();
// The client size a captioned window gets for a wish of width x height: the same, or
// smaller with the same shape so that its frame fits the desktop's usable area (panels
// and docks left out). Borderless windows keep their size.
void FitWindowSize(SDL_Window* window, int* width, int* height);
// The device's cursor: shown or not, and its image (null: the system arrow). The
// pointer is visible while both the system cursor and the device's cursor are shown.
void SetDeviceCursor(bool shown, SDL_Cursor* image);
}  // namespace gpu::detail

union SDL_Event;

namespace dialog::detail {
// The pump offers each window event here first; true when a dialog took it.
bool OfferEvent(const SDL_Event& e);
// The pump found no more events: the dialogs answer what came in.
void EventsDone();
bool HasOpenDialogs();
// Draws the open dialogs into the bound framebuffer of width x height, rows from the
// top; the caller restores its own bindings and states afterwards.
void RenderDialogs(int width, int height);
}  // namespace dialog::detail
