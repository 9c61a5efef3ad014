/*
 * Runs the life of one gpu::Device, from the choice of a display size through the frames to the
 * recovery after a loss. The size passes from the system options through PrepareDisplay or
 * AutoConfigure and BuildPresentParams into Init, which creates the device and sets the state to
 * READY. A Present that reports a loss sets it to LOST, and BeginFrame then resets the device.
 * Other modules take part through the hook table and the list of reset-critical resources. Each
 * BeginFrame that answers true needs one EndFrame, because the render lock is held between them.
 */
#include "platform/graphics_device.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "backend/settings_dialog.h"
#include "backend/window.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "platform/display_modes.h"
#include "platform/platform.h"
#include "platform/sound.h"

namespace win32dx9 {

namespace {

cl_DX9GraphicsDevice* g_current = nullptr;
DeviceHooks g_hooks;

// A critical section may be entered again by its owner; so may this.
std::recursive_mutex g_renderLock;
// While false, Enter and Leave do nothing. It must not change while the lock is held: a Delete
// between Enter and Leave would skip the unlock and leave the mutex locked.
bool g_renderLockInitialised = false;

void ReportError(gpu::Result result) {
  base::Trace("%s\n", gpu::ResultName(result));
  base::Trace("%s\n", gpu::ResultDescription(result));
}

// Nulls the caller's pointer after the release, so a repeated shutdown or a retried reset does not
// release the same surface twice.
template <class T>
void ReleaseInto(T*& resource) {
  if (resource) {
    resource->Release();
    resource = nullptr;
  }
}

}  // namespace

// ---- reset-critical resources ----

// In the order they registered.
base::IntrusiveList<i_ResetCriticalResource, &i_ResetCriticalResource::m_links> i_ResetCriticalResource::s_resources;

i_ResetCriticalResource::i_ResetCriticalResource() { s_resources.Append(this); }

i_ResetCriticalResource::~i_ResetCriticalResource() { s_resources.Remove(this); }

// ---- the render lock ----

namespace RenderLock {
void Init() { g_renderLockInitialised = true; }
void Delete() { g_renderLockInitialised = false; }
void Enter() {
  if (g_renderLockInitialised) g_renderLock.lock();
}
void Leave() {
  if (g_renderLockInitialised) g_renderLock.unlock();
}
}  // namespace RenderLock

// Replaces the whole table: a hook left null in the new one is gone, even if an earlier call had
// set it.
void SetDeviceHooks(const DeviceHooks& hooks) { g_hooks = hooks; }

namespace {
// Only the pointer is kept, so the script must live until the dialog has run.
const dialog::SettingsScript* g_dialogScript = nullptr;
}
void SetSettingsDialogScript(const dialog::SettingsScript* script) { g_dialogScript = script; }
const dialog::SettingsScript* GetSettingsDialogScript() { return g_dialogScript; }
const DeviceHooks& GetDeviceHooks() { return g_hooks; }

// ---- presentation parameters and the adapter check ----

gpu::PresentParams BuildPresentParams(int32_t width, int32_t height, bool windowed, float multisamplingOption,
                                      float refreshRateOption, int32_t qualityLevels, uint32_t* qualityOut) {
  gpu::PresentParams p;
  p.width = static_cast<uint32_t>(std::max(width, 0));
  p.height = static_cast<uint32_t>(std::max(height, 0));
  p.vsync = true;
  p.windowed = windowed;
  p.refreshRate = 0;
  const bool supported = qualityLevels > 0;
  if (!supported) base::Trace("Multisampling not supported");
  const int32_t multisampling = static_cast<int32_t>(multisamplingOption);
  if (!windowed) {
    // The option is cut to a whole number. -1 and other negative values give 0, and 60 stays 60; a
    // windowed device keeps the 0 set above.
    const int32_t rate = static_cast<int32_t>(refreshRateOption);
    p.refreshRate = rate == -1 ? 0u : static_cast<uint32_t>(std::max(rate, 0));
  }
  uint32_t quality = 0;
  p.multisampleCount = 0;
  if (multisampling > 0 && supported) {
    // The highest usable quality is one below the number of levels: with 4 levels, an option of 8
    // gives 3 and an option of 2 gives 2. The check for support keeps qualityLevels - 1 from
    // wrapping around at 0.
    quality = std::min(static_cast<uint32_t>(multisampling), static_cast<uint32_t>(qualityLevels - 1));
    p.multisampleCount = SamplesForQuality(quality);
  }
  if (qualityOut) *qualityOut = quality;
  return p;
}

bool CheckPixelShaderProfile(const char* profile, base::String& errorText) {
  if (!profile || !*profile) {
    errorText = "Graphics adapter does not support pixel shaders.";
    return false;
  }
  if (std::strlen(profile) > 3 && std::strncmp(profile, "ps_1", 4) == 0) {
    errorText = "Graphics adapter only supports pixel shader ";
    errorText.Append(profile);
    errorText.Append(", but ps_2_X or higher is required.");
    return false;
  }
  return true;
}

// ---- the device ----

cl_DX9GraphicsDevice::cl_DX9GraphicsDevice() { g_current = this; }

cl_DX9GraphicsDevice::~cl_DX9GraphicsDevice() {
  Shutdown();
  if (g_current == this) g_current = nullptr;
}

cl_DX9GraphicsDevice* cl_DX9GraphicsDevice::GetCurrent() { return g_current; }

bool cl_DX9GraphicsDevice::PrepareDisplay() {
  m_width = base::cl_System::GetScreenWidth();
  m_height = base::cl_System::GetScreenHeight();
  m_bitDepth = 32;
  m_windowed = !base::cl_System::IsFullscreen();
  int w = 0, h = 0, rate = 0;
  if (!gpu::GetDesktopMode(&w, &h, &rate)) {
    base::Trace("no desktop display mode");
    return false;
  }
  m_desktopWidth = w;
  m_desktopHeight = h;
  if (m_width < 1) {
    m_width = w;
    m_height = h;
  }
  cl_DXSysInfoProvider provider;
  provider.Collect();
  m_displayPrepared = true;
  return true;
}

void cl_DX9GraphicsDevice::AutoConfigure() {
  // The option works as a one-time request: it is cleared below and saved, so later starts keep
  // the chosen size.
  if (!base::cl_System::Get() || base::cl_System::GetOption("AutoConfig") == 0.0f) return;
  const base::GraphicsSettings& settings = base::GetGraphicsSettings();
  int32_t width = settings.desktopWidth, height = settings.desktopHeight;
  if (const base::GraphicsSettings::DisplayMode* best = BestDisplayMode(settings)) {
    width = best->width;
    height = best->height;
  }
  // PrepareDisplay overwrites these members from the system's screen size, so it has to run before
  // this method if the choice is to reach Init.
  m_width = width;
  m_height = height;
  base::cl_System::SetOptionFloat("Gfx/Width/", static_cast<float>(width));
  base::cl_System::SetOptionFloat("Gfx/Height/", static_cast<float>(height));
  base::cl_System::SetOptionFloat("Gfx/RefreshRate/", -1.0f);
  base::cl_System::ApplyGfxQuality(2);
  base::cl_System::SetOptionFloat("AutoConfig", 0.0f);
  base::cl_System::SaveSettings("config.xml");
}

void cl_DX9GraphicsDevice::ShowSettingsDialog() {
  const base::GraphicsSettings& settings = base::GetGraphicsSettings();
  std::vector<dialog::SettingsMode> modes;
  int selected = -1;
  const base::GraphicsSettings::DisplayMode* best = BestDisplayMode(settings);
  for (const auto& [key, mode] : settings.displayModes) {
    // Before the push, the vector's size is the index this mode is about to get. The comparison is
    // by address, so the loop must bind the modes by reference, not copy them. With no best mode
    // the selection stays -1.
    if (&mode == best) selected = static_cast<int>(modes.size());
    modes.push_back({mode.width, mode.height});
  }
  const char* title = "Quarvel";
  if (base::cl_System* system = base::cl_System::Get())
    if (system->GetApplicationTitle().Length() > 0) title = system->GetApplicationTitle().CStr();
  const dialog::SettingsOutcome outcome =
      dialog::ShowSettingsDialog(title, modes, selected, GetSettingsDialogScript());
  switch (outcome.result) {
    case dialog::SettingsResult::Autodetect:
      base::cl_System::SetOptionFloat("AutoConfig", 1.0f);
      base::cl_System::SaveSettings("config.xml");
      break;
    case dialog::SettingsResult::Apply:
      base::cl_System::SetOptionFloat("Gfx/Fullscreen/", outcome.fullscreen ? 1.0f : 0.0f);
      if (outcome.selected >= 0 && outcome.selected < static_cast<int>(modes.size())) {
        base::cl_System::SetOptionFloat("Gfx/Width/",
                                        static_cast<float>(modes[size_t(outcome.selected)].width));
        base::cl_System::SetOptionFloat("Gfx/Height/",
                                        static_cast<float>(modes[size_t(outcome.selected)].height));
      }
      base::cl_System::SaveSettings("config.xml");
      break;
    case dialog::SettingsResult::Exit:
      break;
  }
}

bool cl_DX9GraphicsDevice::Init() {
  if (!m_displayPrepared) PrepareDisplay();
  m_params =
      BuildPresentParams(m_width, m_height, m_windowed, base::cl_System::GetOption("Gfx/Multisampling/"),
                         base::cl_System::GetOption("Gfx/RefreshRate"),
                         base::GetGraphicsSettings().multisampleQualityLevels, nullptr);
  gpu::Result result = gpu::Result::Ok;
  m_device = gpu::Device::Create(m_params, &result);
  if (!m_device) {
    ReportError(result);
    // An invalid call with a window to draw on is a mode the display refuses: the
    // player picks another one for the next start. Anything else is hardware we
    // cannot draw with.
    const bool invalidMode = result == gpu::Result::InvalidCall && gpu::HasMainWindow();
    if (invalidMode) ShowSettingsDialog();
    Shutdown();
    if (!invalidMode) {
      base::UnicodeString text;
      base::cl_System::GetText("ErrorMsg_Incompatible_Hardware", text);
      // The error box shuts the system down, which deletes this device: nothing
      // of it may be touched once it returns.
      base::cl_System::ErrorBox(text.CStr());
    }
    return false;
  }
  // Taken back from the device, so that a later Reset uses the parameters it reports rather than
  // the ones asked for.
  m_params = m_device->GetPresentParams();
  m_state = READY;
  // Not fatal: without this surface BeginFrame leaves depth and stencil out of its clear.
  if (!gpu::Succeeded(m_device->GetDepthStencilSurface(&m_depthStencil))) {
    m_depthStencil = nullptr;
    base::Trace("error: creating depth stencil surface.");
  }
  if (!CheckPixelShaderProfile(gpu::Device::PixelShaderProfile(), m_errorText)) return false;
  if (g_hooks.createBatches) g_hooks.createBatches();
  if (!gpu::Succeeded(m_device->GetRenderTarget(0, &m_backBuffer))) m_backBuffer = nullptr;
  if (base::Variant* gamma = base::cl_System::FindOption("Gfx/Gamma/Value"))
    if (g_hooks.setGamma) g_hooks.setGamma(gamma->AsFloat());
  return true;
}

// May be called repeatedly: the release hooks run only while a device exists, and the pointers are
// null after the first call. The surfaces go before the device they came from.
bool cl_DX9GraphicsDevice::Shutdown() {
  if (g_hooks.releaseBatches && m_device) g_hooks.releaseBatches();
  // The shared effects go before the device that made them, as on a reset.
  if (g_hooks.releaseSkinningEffect && m_device) g_hooks.releaseSkinningEffect();
  if (g_hooks.releaseDynLightEffect && m_device) g_hooks.releaseDynLightEffect();
  ReleaseInto(m_depthStencil);
  ReleaseInto(m_backBuffer);
  delete m_device;
  m_device = nullptr;
  m_state = NOT_CREATED;
  return true;
}

bool cl_DX9GraphicsDevice::BeginFrame() {
  m_triangles = 0;
  if (!m_device) return false;
  if (m_state == READY) {
    RenderLock::Enter();
    m_device->SetRenderTarget(0, m_backBuffer);
    m_device->SetDepthStencilSurface(m_depthStencil);
    const gpu::Result began = m_device->BeginScene();
    m_device->Clear(0, nullptr,
                    gpu::kClearTarget | (m_depthStencil ? gpu::kClearZBuffer | gpu::kClearStencil : 0), 0,
                    1.0f, 0);
    if (!gpu::Succeeded(began)) {
      ReportError(began);
      // Still true, although the scene did not begin: the lock is held, and EndFrame has to
      // release it.
      return true;
    }
    if (g_hooks.resetBatches) g_hooks.resetBatches();
    m_device->SetRenderState(gpu::RenderState::ZEnable, 0);
    m_device->SetRenderState(gpu::RenderState::CullMode, static_cast<uint32_t>(gpu::Cull::None));
    return true;
  }
  // Lost: wait a little, and bring the device back once it may be reset.
  SleepMilliseconds(100);
  if (m_device->TestCooperativeLevel() != gpu::Result::DeviceNotReset) return false;
  // After a failed reset the state stays LOST and these steps run again on the next try. The
  // resource flags and nulled surfaces allow for that, and the hooks must bear repeated calls as
  // well.
  ReleaseDeviceObjects();
  if (g_hooks.releaseMovieResources) g_hooks.releaseMovieResources();
  if (g_hooks.cancelGuiDrag) g_hooks.cancelGuiDrag();
  const gpu::Result reset = m_device->Reset(m_params);
  if (!gpu::Succeeded(reset)) {
    if (reset == gpu::Result::DeviceLost)
      base::Trace("Device Lost!\n");
    else if (reset == gpu::Result::DriverInternalError)
      base::Trace("Driver internal error!\n");
    else if (reset == gpu::Result::OutOfVideoMemory)
      base::Trace("Out of video memory!\n");
    else
      base::Trace("fuck!\n");
    ReportError(reset);
    base::Trace("Warning: reset graphics device failed!\n");
    return false;
  }
  base::Trace("reset successfull!\n");
  RestoreDeviceObjects();
  m_state = READY;
  // The frame after the reset is the first one drawn.
  return false;
}

bool cl_DX9GraphicsDevice::EndFrame() {
  if (!m_device) return false;
  if (g_hooks.drawCursor) g_hooks.drawCursor();
  m_device->EndScene();
  const gpu::Result presented = m_device->Present();
  // Unlocks without checking who entered, so EndFrame must not follow a BeginFrame that answered
  // false: this thread would not hold the mutex.
  RenderLock::Leave();
  if (presented == gpu::Result::DeviceLost && m_state == READY) {
    m_state = LOST;
    sfx::SetMuted(false);
  } else {
    // The count is gone after a normal frame, so a reader of GetTriangleCount has to ask before
    // EndFrame. After a loss it stands until the next BeginFrame.
    m_triangles = 0;
  }
  return true;
}

void cl_DX9GraphicsDevice::ReleaseDeviceObjects() {
  if (g_hooks.releaseSkinningEffect) g_hooks.releaseSkinningEffect();
  ReleaseInto(m_depthStencil);
  ReleaseInto(m_backBuffer);
  if (g_hooks.releaseBatches) g_hooks.releaseBatches();
  if (g_hooks.releaseDynLightEffect) g_hooks.releaseDynLightEffect();
  // A resource may come or go while it is called: the walk starts again from the
  // front after each call, and the flag lets each be called once.
  for (i_ResetCriticalResource* r = i_ResetCriticalResource::s_resources.first; r;) {
    if (r->m_released) {
      r = i_ResetCriticalResource::s_resources.Next(r);
      continue;
    }
    // Set before the call, so the restarted walk passes over this resource. With A and B listed, A
    // is called, the walk restarts, skips A, calls B, restarts, skips both and ends. A resource
    // that registers meanwhile starts unflagged and is called too.
    r->m_released = true;
    r->OnLostDevice();
    r = i_ResetCriticalResource::s_resources.first;
  }
}

// Fetches the surfaces anew, since the old ones were released before the reset. The batches are
// created before the first resource is told. The two effects and the movie textures have no hook
// that re-creates them here.
void cl_DX9GraphicsDevice::RestoreDeviceObjects() {
  if (!gpu::Succeeded(m_device->GetRenderTarget(0, &m_backBuffer))) m_backBuffer = nullptr;
  if (!gpu::Succeeded(m_device->GetDepthStencilSurface(&m_depthStencil))) m_depthStencil = nullptr;
  if (g_hooks.createBatches) g_hooks.createBatches();
  for (i_ResetCriticalResource* r = i_ResetCriticalResource::s_resources.first; r;) {
    // The flag works the other way round here: only released resources are told, so one created
    // during the walk, which starts unflagged, is passed over.
    if (!r->m_released) {
      r = i_ResetCriticalResource::s_resources.Next(r);
      continue;
    }
    r->m_released = false;
    r->OnResetDevice();
    r = i_ResetCriticalResource::s_resources.first;
  }
  sfx::SetMuted(true);
}

}  // namespace win32dx9

// Null before a graphics device exists, before Init has created the gpu device and after Shutdown.
// Shutdown deletes the object, so the pointer must not be kept beyond it.
gpu::Device* grGetD3DDevice() {
  win32dx9::cl_DX9GraphicsDevice* device = win32dx9::cl_DX9GraphicsDevice::GetCurrent();
  return device ? device->GetDevice() : nullptr;
}
