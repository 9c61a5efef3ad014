// The system with a window of a given size and the drawing layer, as start-up makes
// them, for the benchmarks that draw on the headless device.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "platform/draw.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/render_state.h"

namespace bench {

struct WindowedSystem {
  // name: the scratch user folder's suffix; drawing: install the immediate-drawing hooks.
  WindowedSystem(const char* name, int width, int height, bool drawing = true) {
    base::SetTraceOutput([](const char*) {});
    folder = std::filesystem::temp_directory_path() / (std::string("quarvel_bench_") + name);
    std::filesystem::create_directories(folder);
    if (drawing) {
      win32dx9::DeviceHooks hooks;
      win32dx9::InstallDrawingHooks(hooks);
      win32dx9::SetDeviceHooks(hooks);
    }
    system = new base::cl_System();
    system->SetUserFolder(folder.c_str());
    const std::string config =
        "<Config><Options><version Value=\"2\"/><AutoConfig Value=\"0\"/><Gfx>"
        "<Fullscreen Value=\"0\"/><Window Value=\"1\"/><Width Value=\"" +
        std::to_string(width) + "\"/><Height Value=\"" + std::to_string(height) +
        "\"/><Multisampling Value=\"0\"/></Gfx></Options></Config>";
    base::Variant::LoadXmlText(system->GetSettings(), config.c_str());
    system->SetApplicationTitle("Quarvel");
    system->SetPlatform(win32dx9::CreatePlatform());
    base::Variant settings;
    settings.SetElement("Settings");
    ok = system->Init(settings);
  }
  ~WindowedSystem() {
    if (system) system->Shutdown();
    system = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  WindowedSystem(const WindowedSystem&) = delete;
  WindowedSystem& operator=(const WindowedSystem&) = delete;

  win32dx9::cl_DX9GraphicsDevice* Graphics() const { return win32dx9::cl_DX9GraphicsDevice::GetCurrent(); }

  // Begins a frame in 2D mode on a black back buffer.
  void Begin2DFrame() const {
    Graphics()->BeginFrame();
    grSet2DMode();
    Graphics()->GetDevice()->Clear(0, nullptr, gpu::kClearTarget, 0xFF000000, 1.0f, 0);
  }
  // Sends the frame's draws to OpenGL, shows the frame and answers how many draws it took.
  uint32_t FinishFrame() const {
    gpu::Device* d = Graphics()->GetDevice();
    d->EndScene();
    const uint32_t draws = d->Stats().drawCalls;
    d->BeginScene();
    Graphics()->EndFrame();
    return draws;
  }

  std::filesystem::path folder;
  ahead::tRefPtr<base::cl_System> system;
  bool ok = false;
};

}  // namespace bench
