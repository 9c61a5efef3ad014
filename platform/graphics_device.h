#pragma once
// The graphics device of the program over `gpu`: reads the display options, picks a
// display mode on first start, creates the device on the main window, brackets every
// frame with BeginFrame and EndFrame under the render lock, and brings a lost device
// back by releasing every device object it knows of, resetting and re-creating them.

#include <cstdint>

#include "backend/gpu.h"
#include "backend/settings_dialog.h"
#include "foundation/device.h"
#include "foundation/intrusive_list.h"
#include "foundation/string.h"

namespace base {
class cl_Camera;
}

namespace win32dx9 {

// An object that holds device objects of its own (Default-pool buffers, render targets,
// fonts, effects) and must give them up around a device reset. It is on the one list
// for as long as it lives. The device calls OnLostDevice only while the resource is
// restored and OnResetDevice only after it was released, so a reset that fails and is
// tried again never releases anything twice.
// The list is threaded through the resources themselves and owns nothing, so a
// resource may end at any time, also after the program's statics have gone at exit.
class i_ResetCriticalResource {
 public:
  i_ResetCriticalResource();
  virtual ~i_ResetCriticalResource();
  i_ResetCriticalResource(const i_ResetCriticalResource&) = delete;
  i_ResetCriticalResource& operator=(const i_ResetCriticalResource&) = delete;
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;

 private:
  friend class cl_DX9GraphicsDevice;
  base::ListLinks<i_ResetCriticalResource> m_links;
  static base::IntrusiveList<i_ResetCriticalResource, &i_ResetCriticalResource::m_links> s_resources;
  bool m_released = false;  // its device objects are given up at the moment
};

// The one render lock: entered by BeginFrame, left by EndFrame.
namespace RenderLock {
void Init();
void Delete();
void Enter();
void Leave();
}  // namespace RenderLock

// The named steps other parts of the program plug into the device; each may be null.
struct DeviceHooks {
  void (*createBatches)() = nullptr;  // dynamic vertex batches
  void (*releaseBatches)() = nullptr;
  void (*resetBatches)() = nullptr;  // at the start of each frame
  void (*releaseSkinningEffect)() = nullptr;
  void (*releaseDynLightEffect)() = nullptr;
  void (*releaseMovieResources)() = nullptr;  // every open movie's frame textures
  void (*cancelGuiDrag)() = nullptr;
  void (*drawCursor)() = nullptr;           // last thing drawn in a frame
  void (*setGamma)(float gamma) = nullptr;  // "Gfx/Gamma/Value" after creation
};
void SetDeviceHooks(const DeviceHooks& hooks);
const DeviceHooks& GetDeviceHooks();

// For tests: the settings dialog answers by itself with this script (null: the player).
void SetSettingsDialogScript(const dialog::SettingsScript* script);
const dialog::SettingsScript* GetSettingsDialogScript();

// What the presentation parameters are built from: the device size, windowed, the
// options "Gfx/Multisampling/" and "Gfx/RefreshRate", and the adapter's quality levels.
gpu::PresentParams BuildPresentParams(int32_t width, int32_t height, bool windowed, float multisamplingOption,
                                      float refreshRateOption, int32_t qualityLevels,
                                      uint32_t* qualityOut = nullptr);

// The adapter's shading level: empty or "ps_1*" refused, with the error text set.
bool CheckPixelShaderProfile(const char* profile, base::String& errorText);

class cl_DX9GraphicsDevice : public base::i_GraphicsDevice {
 public:
  enum State : int32_t { NOT_CREATED = 0, READY = 1, LOST = 2 };

  cl_DX9GraphicsDevice();
  ~cl_DX9GraphicsDevice() override;

  // The device's creation (false on failure, with the player told why) and release.
  bool Init() override;
  bool Shutdown() override;
  void Update(float timeFactor, float frameTime) override {}
  int32_t GetWidth() override { return m_width; }
  int32_t GetHeight() override { return m_height; }
  // False when nothing may be drawn this frame: while the device is lost, and in the
  // frame in which it is brought back.
  bool BeginFrame() override;
  bool EndFrame() override;
  bool PrepareDisplay() override;
  // With the option "AutoConfig" non-zero: the best-scored display mode becomes the
  // size, the quality is set to high, "AutoConfig" to 0, and "config.xml" is saved.
  void AutoConfigure() override;
  base::String GetErrorText() override { return m_errorText; }

  gpu::Device* GetDevice() const { return m_device; }
  State GetState() const { return m_state; }
  bool IsWindowed() const { return m_windowed; }
  const gpu::PresentParams& GetPresentParams() const { return m_params; }
  int32_t GetTriangleCount() const { return m_triangles; }
  void AddTriangles(int32_t count) { m_triangles += count; }
  gpu::Surface* GetBackBufferSurface() const { return m_backBuffer; }
  gpu::Surface* GetDepthStencilSurface() const { return m_depthStencil; }
  // The viewport and camera kept by the render-state functions.
  gpu::Viewport& CurrentViewport() { return m_viewport; }
  base::cl_Camera* GetCurrentCamera() const { return m_camera; }
  void SetCurrentCamera(base::cl_Camera* camera) { m_camera = camera; }

  // The one device made current by its constructor, or null.
  static cl_DX9GraphicsDevice* GetCurrent();

 private:
  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();
  void ShowSettingsDialog();

  base::String m_errorText;
  gpu::Device* m_device = nullptr;
  gpu::PresentParams m_params;
  int32_t m_desktopWidth = 0;
  int32_t m_desktopHeight = 0;
  gpu::Surface* m_depthStencil = nullptr;
  gpu::Surface* m_backBuffer = nullptr;
  int32_t m_width = 512;
  int32_t m_height = 384;
  gpu::Viewport m_viewport{0, 0, 0, 0, 0.0f, 0.0f};
  int32_t m_bitDepth = 32;
  bool m_windowed = true;
  base::cl_Camera* m_camera = nullptr;
  int32_t m_triangles = 0;
  bool m_displayPrepared = false;
  State m_state = NOT_CREATED;
};

}  // namespace win32dx9

// The device of the current graphics device, or null.
gpu::Device* grGetD3DDevice();
