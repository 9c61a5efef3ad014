// Links between the backend's own modules; nothing above the backend includes this.
#pragma once

struct SDL_Window;

namespace input::detail {
// The main window was shown (active) or went away.
void SetWindowActive(bool active);
void SetCursorPosition(int x, int y);
}  // namespace input::detail

namespace gpu::detail {
SDL_Window* MainSdlWindow();
}  // namespace gpu::detail
