#pragma once
// Fonts drawn for real on the headless 640 x 480 device and read back: the fixture of
// the drawing tests, with the ink a drawing leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "graphics/tests/font_test_util.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/tests/platform_fixture.h"

namespace fonttest {

constexpr int kWidth = 640, kHeight = 480;

struct Rgb {
  int r, g, b;
  bool Ink() const { return r > 40 || g > 40 || b > 40; }
};

struct InkBox {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // inclusive
  bool Empty() const { return x1 < 0; }
  bool operator==(const InkBox& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
inline std::ostream& operator<<(std::ostream& os, const InkBox& b) {
  return os << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

class FontDrawTest : public platformtest::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    win32dx9::DeviceHooks hooks;
    win32dx9::InstallDrawingHooks(hooks);
    win32dx9::SetDeviceHooks(hooks);
    ASSERT_TRUE(
        Start("<AutoConfig Value=\"0\"/><Gfx><Fullscreen Value=\"0\"/><Window Value=\"1\"/>"
              "<Width Value=\"640\"/><Height Value=\"480\"/><Multisampling Value=\"0\"/></Gfx>"
              "<Game><SoftwareMouse Value=\"0\"/></Game>"));
    device = grGetD3DDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(Graphics()->BeginFrame());
    inFrame = true;
    grSet2DMode();
    Clear();
  }
  void TearDown() override {
    font = nullptr;
    if (inFrame && system) Graphics()->EndFrame();
    PlatformTest::TearDown();
  }
  void Clear() { device->Clear(0, nullptr, gpu::kClearTarget, 0xFF000000, 1.0f, 0); }
  // The whole back buffer, read once.
  void Read() {
    pixels.assign(size_t(kWidth) * kHeight * 4, 0);
    gpu::Surface* s = nullptr;
    device->GetRenderTarget(0, &s);
    ASSERT_EQ(device->ReadPixels(s, nullptr, pixels.data(), kWidth * 4), gpu::Result::Ok);
    s->Release();
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
    return Rgb{p[2], p[1], p[0]};
  }
  InkBox Ink(int x0 = 0, int y0 = 0, int x1 = kWidth, int y1 = kHeight) const {
    InkBox b;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(x, y).Ink()) {
          b.x0 = std::min(b.x0, x);
          b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x);
          b.y1 = std::max(b.y1, y);
        }
    return b;
  }
  // Draws, reads back and returns the ink, on a cleared target.
  template <class F>
  InkBox InkOf(F draw) {
    Clear();
    draw();
    Read();
    return Ink();
  }
  // Draws on a cleared target and returns the whole picture.
  template <class F>
  std::vector<uint8_t> PictureOf(F draw) {
    Clear();
    draw();
    Read();
    return pixels;
  }
  void Use(int size) {
    font = LoadFont(kSans, size);
    ASSERT_TRUE(font->HasFace());
  }

  gpu::Device* device = nullptr;
  bool inFrame = false;
  ahead::tRefPtr<gfx::cl_FreetypeFont> font;
  std::vector<uint8_t> pixels;
};

}  // namespace fonttest
