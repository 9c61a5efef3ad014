#include "backend/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#include "backend/backend_internal.h"

namespace gpu {
namespace {
SDL_Window* g_window = nullptr;
bool g_systemCursor = true;
bool g_deviceCursor = true;
SDL_Cursor* g_cursorImage = nullptr;  // owned by the device
constexpr int kTitleBarRoom = 40;

void UpdatePointer() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_SetCursor(g_cursorImage ? g_cursorImage : SDL_GetDefaultCursor());
  SDL_ShowCursor(g_systemCursor && g_deviceCursor ? SDL_ENABLE : SDL_DISABLE);
}

// The video system and the OpenGL library stay loaded until the process ends: windows
// come and go (tests open many), and unloading the driver between them costs time and
// leaves its allocations behind in code that is no longer mapped.
bool StartVideo() {
  static bool started = false;
  if (started) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "video start-up failed: %s\n", SDL_GetError());
    return false;
  }
  if (SDL_GL_LoadLibrary(nullptr) != 0) std::fprintf(stderr, "OpenGL library: %s\n", SDL_GetError());
  started = true;
  return true;
}
}  // namespace

namespace detail {
SDL_Window* MainSdlWindow() { return g_window; }

void FitWindowSize(SDL_Window* window, int* width, int* height) {
  if (!window || *width < 1 || *height < 1) return;
  if (SDL_GetWindowFlags(window) & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN)) return;
  const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w < 1 || usable.h < 1) return;
  // Until the window system has framed the window its frame is unknown: room is kept
  // for a usual title bar then.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 || top == 0) top = kTitleBarRoom;
  const int roomW = usable.w - left - right, roomH = usable.h - top - bottom;
  if (roomW < 1 || roomH < 1 || (*width <= roomW && *height <= roomH)) return;
  const double scale = std::min(double(roomW) / *width, double(roomH) / *height);
  *width = std::max(1, int(*width * scale));
  *height = std::max(1, int(*height * scale));
}

void SetDeviceCursor(bool shown, SDL_Cursor* image) {
  g_deviceCursor = shown;
  g_cursorImage = image;
  UpdatePointer();
}
}  // namespace detail

bool ShowSystemCursor(bool show) {
  bool was = g_systemCursor;
  g_systemCursor = show;
  UpdatePointer();
  return was;
}

bool CreateMainWindow(const char* title, int x, int y, int width, int height, bool captioned) {
  if (g_window) return false;
  if (!StartVideo()) return false;
  // The device draws into frame buffers of its own (depth, stencil and multisampling
  // live there), so the window needs only a plain colour buffer.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  Uint32 flags = SDL_WINDOW_OPENGL | (captioned ? 0 : SDL_WINDOW_BORDERLESS);
  g_window = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
  if (!g_window) {
    std::fprintf(stderr, "main window: %s\n", SDL_GetError());
    return false;
  }
  if (captioned) {
    int w = width, h = height;
    detail::FitWindowSize(g_window, &w, &h);
    if (w != width || h != height) {
      SDL_SetWindowSize(g_window, w, h);
      SDL_Rect usable{};
      if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(g_window), 0), &usable) == 0)
        SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, usable.y + kTitleBarRoom);
    }
  }
  // Characters come from the window system's text input, which composes dead keys and
  // follows the keyboard layout.
  SDL_StartTextInput();
  // A newly shown window is the active one until the window system says otherwise.
  input::detail::SetWindowActive(true);
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  input::detail::SetCursorPosition(mx, my);
  return true;
}

void DestroyMainWindow() {
  if (!g_window) return;
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  input::detail::SetWindowActive(false);
}

bool HasMainWindow() { return g_window != nullptr; }

void GetClientSize(int* width, int* height) {
  int w = 0, h = 0;
  if (g_window) SDL_GetWindowSize(g_window, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

bool GetDesktopMode(int* width, int* height, int* refreshRate) {
  if (!StartVideo()) return false;
  SDL_DisplayMode mode{};
  bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0;
  if (ok) {
    if (width) *width = mode.w;
    if (height) *height = mode.h;
    if (refreshRate) *refreshRate = mode.refresh_rate;
  }
  return ok;
}

std::vector<DisplayMode> EnumDisplayModes() {
  std::vector<DisplayMode> modes;
  if (!StartVideo()) return modes;
  const int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    DisplayMode d{m.w, m.h, m.refresh_rate, int(SDL_BITSPERPIXEL(m.format))};
    if (d.bitsPerPixel == 24) d.bitsPerPixel = 32;  // 8 bits a channel either way
    bool seen = false;
    for (const DisplayMode& o : modes)
      seen = seen || (o.width == d.width && o.height == d.height && o.refreshRate == d.refreshRate &&
                      o.bitsPerPixel == d.bitsPerPixel);
    if (!seen) modes.push_back(d);
  }
  return modes;
}

void SetWindowTitle(const char* title) {
  if (g_window) SDL_SetWindowTitle(g_window, title ? title : "");
}

}  // namespace gpu
