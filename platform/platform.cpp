#include "platform/platform.h"

#include <algorithm>
#include <string_view>

#include "backend/sys/clock.h"
#include "backend/window.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "platform/cursor_mgr.h"
#include "platform/graphics_device.h"
#include "platform/input_device.h"
#include "platform/movie_player.h"
#include "platform/psai_interface.h"
#include "platform/render_state.h"
#include "platform/sound.h"

namespace win32dx9 {

namespace {

bool g_instance = false;
PlatformHooks g_hooks;
ClockFunction g_clock = nullptr;
SleepFunction g_sleep = nullptr;

// The sound channels in the order they are made: the option read first (null: the
// volume of the block before goes on), the channels, their priority and whether
// their samples are freed after playing.
struct ChannelBlock {
  const char* option;
  const char* channels[6];
  int32_t priority;
  bool freeSamples;
};
constexpr ChannelBlock kChannelBlocks[] = {
    {"Sfx/SfxVolume/Value", {"PLAYER"}, 1, true},
    {nullptr, {"GUI"}, 0, false},
    {"Sfx/MusicVolume/Value", {"MUSIC", "MUSIC2", "MUSIC_FX"}, 0, false},
    {"Sfx/AmbientVolume/Value",
     {"AMBIENT", "AMBIENT2", "AMBIENT3", "AMBIENT4", "AMBIENT5", "AMBIENT6"},
     1,
     false},
    {"Sfx/SpeechVolume/Value", {"SPEECH"}, 2, true},
};

}  // namespace

void CreateSoundChannels() {
  float volume = 1.0f;
  for (const ChannelBlock& block : kChannelBlocks) {
    if (block.option)
      if (base::Variant* option = base::cl_System::FindOption(block.option)) volume = option->AsFloat();
    sfx::ChannelSettings settings;
    settings.volume = volume;
    settings.value = 0.5f;
    settings.priority = block.priority;
    settings.freeSamples = block.freeSamples;
    for (const char* name : block.channels)
      if (name) sfx::CreateChannel(name, settings);
    if (block.channels[0] == std::string_view("MUSIC")) sfx::PSaiSetVolumeFactor3(volume);
  }
  if (base::Variant* master = base::cl_System::FindOption("Sfx/MasterVolume/Value")) {
    sfx::FadeMasterVolume(master->AsFloat(), 0.0f);
    sfx::PSaiSetVolumeFactor2(master->AsFloat());
  }
}

void SetPlatformHooks(const PlatformHooks& hooks) { g_hooks = hooks; }

void SetClock(ClockFunction clock, SleepFunction sleep) {
  g_clock = clock;
  g_sleep = sleep;
}

uint32_t Milliseconds() { return g_clock ? g_clock() : sys::Milliseconds(); }

void SleepMilliseconds(uint32_t milliseconds) {
  if (g_sleep)
    g_sleep(milliseconds);
  else
    sys::Sleep(milliseconds);
}

base::i_Platform* CreatePlatform() {
  g_instance = true;
  // The drawing layer's batches, gamma ramp and cursor, and the movies' textures,
  // join the device's steps.
  DeviceHooks hooks = GetDeviceHooks();
  InstallDrawingHooks(hooks);
  if (!hooks.releaseMovieResources) hooks.releaseMovieResources = &BinkVideoPlayer::ReleaseAllDeviceResources;
  SetDeviceHooks(hooks);
  return new cl_Platform();
}

bool GetAppInstance() { return g_instance; }

bool CreateMainWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Exactly 0 (or no option) gives the borderless pop-up.
  const bool captioned = base::cl_System::GetOption("Gfx/Window/") != 0.0f;
  if (!gpu::CreateMainWindow(title, x, y, width, height, captioned)) {
    base::Trace("the main window could not be opened");
    return false;
  }
  return true;
}

bool GetMainWindow() { return gpu::HasMainWindow(); }

bool MainWindowProc(const input::Message& message) {
  base::cl_System* system = base::cl_System::Get();
  base::i_InputDevice* device = system ? system->GetInputDevice() : nullptr;
  switch (message.type) {
    case input::MessageType::Quit:
      return false;
    case input::MessageType::Close:
      // The window goes; the quit message ends the loop at the next pump.
      input::PostQuitMessage();
      return true;
    case input::MessageType::Activate:
      if (device) device->OnActivate(message.state != 0);
      if (message.state == 0)
        NotifyDeactivate();
      else if (message.state == 1 || message.state == 2)
        NotifyActivate();
      return true;
    case input::MessageType::SetFocus:
      // The devices are let go and taken again.
      if (device) {
        device->OnActivate(false);
        device->OnActivate(true);
      }
      return true;
    case input::MessageType::Paint:
    case input::MessageType::Resize:
      return true;
  }
  return true;
}

// ---- the platform ----

cl_Platform::cl_Platform() {
  m_sound = new sfx::cl_SoundSystem();
  m_music = new sfx::cl_PSaiInterface();
  RenderLock::Init();
}

cl_Platform::~cl_Platform() {
  delete m_music;
  m_music = nullptr;
  delete m_sound;
  m_sound = nullptr;
  delete m_graphics;
  m_graphics = nullptr;
  delete m_input;
  m_input = nullptr;
  gpu::DestroyMainWindow();
  RenderLock::Delete();
}

bool cl_Platform::Init(base::Variant& settings) {
  base::cl_System* system = base::cl_System::Get();
  if (!g_instance || !system) return false;
  if (g_hooks.crashReporterInit) g_hooks.crashReporterInit("crash.log");
  system->LoadDisplayOptions();

  m_graphics = new cl_DX9GraphicsDevice();
  m_graphics->PrepareDisplay();
  m_graphics->AutoConfigure();
  system->LoadDisplayOptions();

  int32_t width = base::cl_System::GetScreenWidth();
  int32_t height = base::cl_System::GetScreenHeight();
  if (width < 1 || height < 1) {
    int w = 0, h = 0, rate = 0;
    gpu::GetDesktopMode(&w, &h, &rate);
    width = std::max(w, 1);
    height = std::max(h, 1);
    base::cl_System::SetScreenSize(width, height);
  }
  const char* title = system->GetApplicationTitle().CStr();
  CreateMainWindow(title, 0, 0, width, height);
  m_startTick = Milliseconds();

  m_input = new cl_DX9InputDevice();
  sfx::Startup(settings);
  CreateSoundChannels();
  return true;
}

bool cl_Platform::Shutdown() {
  if (g_hooks.resetScriptContext) g_hooks.resetScriptContext();
  // Scripts made the cursors; their pictures go with the game, before the device.
  GetCursorMgr().RemoveAll();
  sfx::Shutdown(0.0f);
  if (g_hooks.crashReporterShutdown) g_hooks.crashReporterShutdown();
  return true;
}

bool cl_Platform::GetFrameTimes(float* timeFactor, float* frameTime) {
  if (timeFactor) *timeFactor = m_timeFactor;
  if (frameTime) *frameTime = m_frameTime;
  return true;
}

base::i_InputDevice* cl_Platform::GetInputDevice() { return m_input; }
base::i_GraphicsDevice* cl_Platform::GetGraphicsDevice() { return m_graphics; }

void cl_Platform::Run() {
  base::cl_System* system = m_owner ? m_owner : base::cl_System::Get();
  if (!system) return;
  uint32_t last = Milliseconds();
  double accumulated = 0.0;
  m_totalTime = 0.0f;
  if (system->IsQuit()) return;
  for (;;) {
    input::Message message;
    while (input::PeekMessage(&message))
      if (!MainWindowProc(message)) return;

    // Unsigned difference: right across a wrap of the millisecond counter.
    const uint32_t now = Milliseconds();
    const uint32_t delta = now - last;
    last = now;
    const double frameTime = delta / 1000.0;
    // Climbs from 0 to 1 over the first second of running, then stays 1.
    accumulated = std::min(accumulated + frameTime, 1.0);
    m_timeFactor = static_cast<float>(accumulated);
    m_frameTime = static_cast<float>(frameTime);

    if (m_input) {
      m_input->Update(m_timeFactor, m_frameTime);
      base::InputEvent event;
      while (m_input->PopEvent(event)) system->HandleEvent(event);
    }
    m_totalTime += m_frameTime;
    system->Update(m_timeFactor, m_frameTime);
    if (m_graphics && m_graphics->BeginFrame()) {
      if (base::cl_Module* application = system->GetApplicationModule()) application->Render();
      m_graphics->EndFrame();
      system->CountFrame();
    }
    sfx::Update(m_frameTime);
    sfx::PSaiUpdate();
    SleepMilliseconds(1);
    if (system->IsQuit()) return;
  }
}

}  // namespace win32dx9
