#include "backend/splash.h"

#include <SDL.h>

namespace splash {

std::string SplashImagePath(const char* imagePath) {
  std::string path = imagePath ? imagePath : "";
  if (path.find('.') == std::string::npos) path += ".bmp";
  return path;
}

SplashScreen::~SplashScreen() { Close(); }

bool SplashScreen::Show(const char* title, const char* imagePath) {
  Close();
  m_closed = false;
  m_title = title ? title : "";
  m_imagePath = SplashImagePath(imagePath);

  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Keep the OpenGL library loaded for the main window that follows (as the main
  // window does itself): unloading it in between leaves the driver's allocations in
  // code that is no longer mapped.
  SDL_GL_LoadLibrary(nullptr);

  SDL_Surface* picture = SDL_LoadBMP(m_imagePath.c_str());
  const int width = picture ? picture->w : 100;
  const int height = picture ? picture->h : 100;
  SDL_Window* window = SDL_CreateWindow(m_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
  if (!window) {
    if (picture) SDL_FreeSurface(picture);
    return false;
  }
  m_window = window;
  // A plain surface: an accelerated one brings an OpenGL context of its own, whose
  // end with this window would leave the main window's context no longer current.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (picture) SDL_BlitSurface(picture, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window);
  }
  if (picture) SDL_FreeSurface(picture);
  SDL_PumpEvents();
  return true;
}

void SplashScreen::Close() {
  if (m_closed) return;
  m_closed = true;
  if (m_window) {
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    m_window = nullptr;
  }
  // The video subsystem stays up: the main window follows at once, and taking
  // the display driver down and up again costs time and leaks in some drivers.
}

}  // namespace splash
