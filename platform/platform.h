#pragma once
// The platform: the main window, the main loop and the devices it owns. Start-up
// creates it with CreatePlatform and hands it to the system object, whose Init and
// Run drive it; it makes and runs sound and music itself. The crash reporter and the
// script context join through hooks installed when they exist.

#include <cstdint>

#include "backend/input.h"
#include "foundation/platform.h"
#include "foundation/variant.h"

namespace sfx {
class cl_SoundSystem;
class cl_PSaiInterface;
}  // namespace sfx

namespace win32dx9 {

class cl_DX9GraphicsDevice;
class cl_DX9InputDevice;

// Makes the twelve sound channels with their volumes from the options, and passes the
// music and master volumes on to the music.
void CreateSoundChannels();

// Start-up and shutdown steps of neighbours, each optional.
struct PlatformHooks {
  void (*crashReporterInit)(const char* reportFileName) = nullptr;
  void (*crashReporterShutdown)() = nullptr;
  void (*resetScriptContext)() = nullptr;  // releases every script object at shutdown
};
void SetPlatformHooks(const PlatformHooks& hooks);

// The millisecond clock and sleep of the main loop; tests replace them. Null restores
// the system's.
using ClockFunction = uint32_t (*)();
using SleepFunction = void (*)(uint32_t milliseconds);
void SetClock(ClockFunction clock, SleepFunction sleep);
uint32_t Milliseconds();
void SleepMilliseconds(uint32_t milliseconds);

class cl_Platform : public base::i_Platform {
 public:
  cl_Platform();
  ~cl_Platform() override;
  cl_Platform(const cl_Platform&) = delete;
  cl_Platform& operator=(const cl_Platform&) = delete;

  bool Init(base::Variant& settings) override;
  bool Shutdown() override;
  void Run() override;
  bool GetFrameTimes(float* timeFactor, float* frameTime) override;
  float GetTotalTime() override { return m_totalTime; }
  base::i_InputDevice* GetInputDevice() override;
  base::i_GraphicsDevice* GetGraphicsDevice() override;

  cl_DX9GraphicsDevice* GetDX9GraphicsDevice() const { return m_graphics; }
  cl_DX9InputDevice* GetDX9InputDevice() const { return m_input; }
  uint32_t GetStartTick() const { return m_startTick; }

 private:
  cl_DX9GraphicsDevice* m_graphics = nullptr;
  cl_DX9InputDevice* m_input = nullptr;
  sfx::cl_SoundSystem* m_sound = nullptr;  // made by the constructor
  sfx::cl_PSaiInterface* m_music = nullptr;
  float m_totalTime = 0.0f;
  uint32_t m_startTick = 0;
  float m_timeFactor = 0.0f;
  float m_frameTime = 0.0f;
};

// Creates the one platform (start-up's factory) and records that the program's
// instance exists; Init refuses to run without it.
base::i_Platform* CreatePlatform();
bool GetAppInstance();

// Opens the main window: "Gfx/Window/" 0 (or absent) gives a borderless pop-up, any
// other value a captioned window; either way the client area is width by height.
bool CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height);
bool GetMainWindow();

// The main window's procedure: what a window message means to the input device and
// to the activation listeners. Quit and Close end the loop (Close through a quit
// message at the next pump); returns false when the loop must end now.
bool MainWindowProc(const input::Message& message);

}  // namespace win32dx9
