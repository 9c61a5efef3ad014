#pragma once
// The headless window that drawing tests draw into, and reading back what was drawn:
// one set-up and one read-back for every test program that draws for real (software
// OpenGL behind SDL's offscreen window).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"

namespace testdevice {

// The options of a w x h window without multisampling.
inline std::string WindowOptions(int w, int h, bool softwareMouse) {
  return "<AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"0\"/><Window Value=\"1\"/><Width Value=\"" +
         std::to_string(w) + "\"/><Height Value=\"" + std::to_string(h) +
         "\"/><Multisampling Value=\"0\"/></Gfx><Game><SoftwareMouse Value=\"" + (softwareMouse ? "1" : "0") +
         "\"/></Game>";
}

// Reads the rectangle of `surface` (the current render target when null) into `out`,
// four BGRA bytes a pixel, rows packed.
inline bool ReadArea(const gpu::Rect& r, void* out, gpu::Surface* surface) {
  gpu::Device* device = grGetD3DDevice();
  gpu::Surface* s = surface;
  if (!device || (!s && (device->GetRenderTarget(0, &s) != gpu::Result::Ok || !s))) return false;
  const bool ok = device->ReadPixels(s, &r, out, (r.right - r.left) * 4) == gpu::Result::Ok;
  if (!surface) s->Release();
  return ok;
}

// The top-left w x h pixels as BGRA bytes, row after row; false, with `out` zeroed,
// when they cannot be read.
inline bool ReadBgra(std::vector<uint8_t>& out, int w, int h, gpu::Surface* surface = nullptr) {
  out.assign(size_t(w) * size_t(h) * 4, 0);
  return ReadArea(gpu::Rect{0, 0, w, h}, out.data(), surface);
}

// 0xRRGGBB of the pixel (x, y) of BGRA rows `w` pixels wide.
inline uint32_t RgbAt(const std::vector<uint8_t>& bgra, int w, int x, int y) {
  const uint8_t* p = &bgra[(size_t(y) * size_t(w) + size_t(x)) * 4];
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The same pixels as 0xRRGGBB words.
inline bool ReadRgb(std::vector<uint32_t>& out, int w, int h, gpu::Surface* surface = nullptr) {
  std::vector<uint8_t> bgra;
  const bool ok = ReadBgra(bgra, w, h, surface);
  out.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(y) * size_t(w) + size_t(x)] = RgbAt(bgra, w, x, y);
  return ok;
}

// One pixel as 0xRRGGBB; nothing when it cannot be read.
inline std::optional<uint32_t> ReadPixel(int x, int y, gpu::Surface* surface = nullptr) {
  uint8_t bgra[4] = {};
  if (!ReadArea(gpu::Rect{x, y, x + 1, y + 1}, bgra, surface)) return std::nullopt;
  return uint32_t(bgra[2]) << 16 | uint32_t(bgra[1]) << 8 | bgra[0];
}

// The platform running in a window with the drawing layer plugged in, as start-up
// does; a frame begun by OpenWindow ends before the platform goes.
class WindowTest : public platformtest::PlatformTest {
 protected:
  // After PlatformTest::SetUp; `moreHooks` adds to the drawing layer's device hooks.
  void StartWindow(int w, int h, bool softwareMouse,
                   const std::function<void(win32dx9::DeviceHooks&)>& moreHooks = nullptr) {
    win32dx9::DeviceHooks hooks;
    win32dx9::InstallDrawingHooks(hooks);
    if (moreHooks) moreHooks(hooks);
    win32dx9::SetDeviceHooks(hooks);
    ASSERT_TRUE(Start(WindowOptions(w, h, softwareMouse)));
    device = grGetD3DDevice();
    ASSERT_NE(device, nullptr);
  }
  // The window with a frame begun.
  void OpenWindow(int w, int h, bool softwareMouse,
                  const std::function<void(win32dx9::DeviceHooks&)>& moreHooks = nullptr) {
    ASSERT_NO_FATAL_FAILURE(StartWindow(w, h, softwareMouse, moreHooks));
    ASSERT_TRUE(Graphics()->BeginFrame());
    inFrame = true;
  }
  void TearDown() override {
    EndFrame();
    PlatformTest::TearDown();
  }
  void EndFrame() {
    if (inFrame && system) Graphics()->EndFrame();
    inFrame = false;
  }

  gpu::Device* device = nullptr;
  bool inFrame = false;
};

}  // namespace testdevice
