// The system with a window of a given size and the drawing layer, as start-up makes
// them, for the benchmarks that draw on the headless device.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/refobj.h"
#include "foundation/resource_mgr.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "graphics/freetype_font.h"
#include "platform/draw.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/render_state.h"

namespace bench {

// Milliseconds of wall time since `since`.
inline double MsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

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

  // The DejaVu font of the working folder's "fonts" as the "system" font, made current.
  static void UseSystemFont() {
    const std::string entry = "<FreetypeFont label=\"system\" file=\"fonts/DejaVuSans.ttf\" size=\"14\"/>";
    base::PackedTree tree;
    tree.ScanXml(entry.c_str(), entry.size());
    base::tResourceType<gfx::cl_FreetypeFont> fonts;
    fonts.Load(tree.Root(), 0);
    if (gfx::cl_FreetypeFont* font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system")) font->MakeCurrent();
  }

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

// Seconds that `frames` calls of run take.
template <class F>
double Seconds(F run, int frames) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our frame against the plain loop's in interleaved rounds of `frames` each: the
// medians give "x_of_plain", "ours_frame_ms" and "plain_frame_ms".
template <class Ours, class Plain>
void CompareFrames(benchmark::State& state, Ours ours, Plain plain, int frames = 5, int rounds = 7) {
  std::vector<double> to, tp;
  for (int round = 0; round < rounds; ++round) {
    to.push_back(Seconds(ours, frames));
    tp.push_back(Seconds(plain, frames));
  }
  std::sort(to.begin(), to.end());
  std::sort(tp.begin(), tp.end());
  state.counters["x_of_plain"] = to[to.size() / 2] / tp[tp.size() / 2];
  state.counters["ours_frame_ms"] = to[to.size() / 2] * 1000.0 / frames;
  state.counters["plain_frame_ms"] = tp[tp.size() / 2] * 1000.0 / frames;
}

// A window's whole frame (its update and drawing) against the plain loop's, each a
// frame on the device, after `warmup` frames of both.
template <class Window, class PlainFrame>
void CompareWindowFrames(benchmark::State& state, const WindowedSystem& p, Window& window, PlainFrame plainFrame,
                         float dt, int warmup) {
  auto ours = [&] {
    p.Begin2DFrame();
    window.Update(dt);
    window.Reposition(0.0f, 0.0f);
    p.FinishFrame();
  };
  auto peer = [&] {
    p.Begin2DFrame();
    plainFrame();
    p.FinishFrame();
  };
  for (int i = 0; i < warmup; ++i) ours(), peer();
  for (auto _ : state) CompareFrames(state, ours, peer, 10, 7);
}

}  // namespace bench
