// The splash picture shown while the engine starts: a borderless window of the
// picture's size, centred on the desktop. It lives on the main thread, drawn
// once when shown, so there is no thread to outlive the object.
#pragma once

#include <string>

namespace splash {

class SplashScreen {
 public:
  SplashScreen() = default;
  ~SplashScreen();  // closes the window when still open
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // Shows the bitmap at `imagePath` (".bmp" is appended when the path holds no
  // "." at all). Without a display nothing opens; a picture that does not load
  // gives an empty black window. False when no window could be opened.
  bool Show(const char* title, const char* imagePath);
  // Closes the window; a second call does nothing.
  void Close();

  bool IsClosed() const { return m_closed; }
  bool HasWindow() const { return m_window != nullptr; }
  const std::string& GetImagePath() const { return m_imagePath; }
  const std::string& GetTitle() const { return m_title; }

 private:
  bool m_closed = false;
  void* m_window = nullptr;  // the SDL window
  std::string m_imagePath;
  std::string m_title;
};

// The image path after the "append .bmp when there is no dot" rule.
std::string SplashImagePath(const char* imagePath);

}  // namespace splash
