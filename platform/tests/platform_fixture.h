/*
 * Start builds a system from option XML, a recording module and the platform, runs Init and then
 * empties the message queue, so a test begins without start-up events. A test steers the main loop
 * through the module's onUpdate callback, often by way of QuitAfter, and reads the recorded
 * vectors once Run has returned. The clock, the hooks and the graphics settings are shared by the
 * whole process, so SetUp and TearDown reset them around each test. The Push functions queue SDL
 * events, which stay there until something pumps them.
 */
#pragma once
// A system object with options from a text, the platform plugged in as start-up does,
// and an application module that records what the main loop hands it.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "backend/input.h"
#include "foundation/module.h"
#include "foundation/system.h"
#include "foundation/variant.h"
#include "platform/graphics_device.h"
#include "platform/input_device.h"
#include "platform/platform.h"

namespace platformtest {

class RecordingModule : public base::cl_Module {
 public:
  void Update(float timeFactor, float frameTime) override {
    ++updates;
    timeFactors.push_back(timeFactor);
    frameTimes.push_back(frameTime);
    // Runs after this frame's values are stored, with a count that starts at 1, so a callback can
    // already read the current frame from the vectors.
    if (onUpdate) onUpdate(updates);
  }
  void Render() override { renderedFrames.push_back(updates); }
  bool HandleEvent(base::InputEvent event) override {
    events.push_back(event);
    return true;
  }

  int updates = 0;
  std::vector<float> timeFactors;
  std::vector<float> frameTimes;
  std::vector<int> renderedFrames;  // the update count of each frame that was drawn
  std::vector<base::InputEvent> events;
  std::function<void(int)> onUpdate;
};

// The inner text is pasted in unescaped, so it has to be well-formed XML elements by itself.
inline std::string Options(const std::string& inner) {
  return "<Config><Options><version Value=\"2\"/>" + inner + "</Options></Config>";
}

// The client area is 160 by 120, so pixel positions used with these options have to stay inside
// that.
inline const char* kWindowed640 =
    "<AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"0\"/><Window Value=\"1\"/>"
    "<Width Value=\"160\"/><Height Value=\"120\"/><Multisampling Value=\"0\"/></Gfx>";

// A clock that stands still until the loop sleeps; each sleep moves it on by `step`.
struct FakeClock {
  static inline uint32_t now = 0;
  static inline uint32_t step = 0;
  static uint32_t Read() { return now; }
  // The requested time is ignored: with a step of 400, a sleep of 1 ms also moves the clock by
  // 400. The unsigned sum wraps past 0xFFFFFFFF.
  static void Sleep(uint32_t) { now += step; }
  static void Install(uint32_t start, uint32_t stepMs) {
    now = start;
    step = stepMs;
    win32dx9::SetClock(&Read, &Sleep);
  }
};

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps test processes that run side by side from sharing one config.xml.
    folder = std::filesystem::temp_directory_path() / ("quarvel_platform_" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
    base::GetGraphicsSettings() = base::GraphicsSettings();
  }
  void TearDown() override {
    // A test that shuts the system down itself also clears the pointer, which keeps Shutdown from
    // running a second time here.
    if (system) {
      system->Shutdown();
      system = nullptr;
    }
    app = nullptr;
    win32dx9::SetClock(nullptr, nullptr);
    win32dx9::SetDeviceHooks({});
    // The hooks go after the shutdown above, because shutting the platform down still calls
    // crashReporterShutdown.
    win32dx9::SetPlatformHooks({});
    win32dx9::SetSettingsDialogScript(nullptr);
    Drain();
    std::error_code ec;
    // The error_code overload reports a failed delete without throwing, so a leftover file doesn't
    // fail the test.
    std::filesystem::remove_all(folder, ec);
  }

  // The system with these options and the platform; Init as start-up does.
  bool Start(const std::string& optionsInner) {
    // The new object is constructed before the assignment lets go of an old one, so a test that
    // starts twice must shut down and clear `system` first.
    system = new base::cl_System();
    system->SetUserFolder(folder.c_str());
    // An ASSERT macro returns void and wouldn't compile in a function returning bool.
    EXPECT_TRUE(base::Variant::LoadXmlText(system->GetSettings(), Options(optionsInner).c_str()));
    system->SetApplicationTitle("Quarvel");
    app = new RecordingModule();
    system->SetApplicationModule(app.Get());
    system->SetPlatform(win32dx9::CreatePlatform());
    base::Variant settings;
    settings.SetElement("Settings");
    const bool ok = system->Init(settings);
    Drain();
    return ok;
  }

  // The cast is unchecked and `system` is dereferenced, so this is for use after Start and before
  // `system` is cleared.
  win32dx9::cl_Platform* Platform() { return static_cast<win32dx9::cl_Platform*>(system->GetPlatform()); }
  win32dx9::cl_DX9GraphicsDevice* Graphics() { return Platform()->GetDX9GraphicsDevice(); }

  // Pumps what is waiting (window messages included) and drops it.
  static void Drain() {
    input::Message m;
    while (input::PeekMessage(&m)) {
    }
  }
  void QuitAfter(int frames) {
    // Replaces an onUpdate set earlier. The count belongs to the module and isn't reset by Run, so
    // a second Run on the same module would quit in its first frame.
    app->onUpdate = [this, frames](int n) {
      if (n >= frames) system->SetQuit();
    };
  }
  std::string SavedConfig() const { return (folder / "config.xml").string(); }

  std::filesystem::path folder;
  ahead::tRefPtr<base::cl_System> system;
  ahead::tRefPtr<RecordingModule> app;
};

// Events as the window system would send them.
inline void PushKey(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = code;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}
inline void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Copies at most 31 bytes and a terminator; a longer text is cut by bytes, possibly inside a
  // UTF-8 character.
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  SDL_PushEvent(&e);
}
inline void PushMotion(int x, int y, int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  SDL_PushEvent(&e);
}
inline void PushButton(uint8_t button, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}
inline void PushWheel(int notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = notches;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&e);
}
inline void PushWindowEvent(SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = id;
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  // SDL numbers windows from 1, so 0 means that no GL window is current.
  e.window.windowID = window ? SDL_GetWindowID(window) : 0;
  SDL_PushEvent(&e);
}

}  // namespace platformtest
