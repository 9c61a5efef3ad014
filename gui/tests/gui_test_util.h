#pragma once
// Shared by the GUI's device tests: a headless device in a frame, pictures made in
// memory as image editors save them, and a widget that draws a flat-colour rectangle.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gui/gui_main.h"
#include "gui/gui_widget.h"
#include "platform/vertex_batch.h"
#include "testing/device_fixture.h"

namespace guitest {

constexpr int kWidth = 320, kHeight = 240;

// A 32-bit TGA with its origin at the top left; `argb(x, y)` gives each pixel.
template <class F>
std::vector<uint8_t> Tga32(int w, int h, F argb) {
  std::vector<uint8_t> b(18, 0);
  b[2] = 2;
  b[12] = uint8_t(w), b[13] = uint8_t(w >> 8), b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
  b[16] = 32;
  b[17] = 0x28;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = argb(x, y);
      b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
    }
  return b;
}

// A 24-bit bottom-up BMP, rows padded to four bytes.
inline std::vector<uint8_t> Bmp24(int w, int h, uint32_t rgb) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t size = 54 + uint32_t(row * h);
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[54 + size_t(y) * row + size_t(x) * 3];
      p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
    }
  return b;
}

// Draws its rectangle in "colour" (ARGB, the alpha scaled by the widget's alpha).
class ColourWidget : public ahead::GuiWidget {
 public:
  explicit ColourWidget(uint32_t colour = 0xFFFFFFFF) : m_colour(colour) {}
  void DrawSelf(float left, float top, float scale, float alpha) override {
    const uint32_t a = uint32_t(float(m_colour >> 24) * alpha + 0.5f);
    ahead::SetGuiColourMode((m_colour & 0x00FFFFFF) | (a << 24));
    const float l = left - 0.5f, t = top - 0.5f, r = l + GetXSize() * scale, b = t + GetYSize() * scale;
    win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
    if (!batch || !batch->AddQuad()) return;
    win32dx9::AddBitmapVertex(l, t, 0, 0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(r, t, 1, 0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(r, b, 1, 1, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(l, b, 0, 1, 0xFFFFFFFF);
    batch->Flush();
  }

 private:
  uint32_t m_colour;
};

inline ahead::tRefPtr<ColourWidget> Rect(ahead::GuiWidget* parent, float x, float y, float w, float h,
                                         uint32_t colour) {
  ahead::tRefPtr<ColourWidget> widget(new ColourWidget(colour));
  widget->SetPosition(x, y);
  widget->SetSize(w, h);
  widget->SetBoolValue("pick", true);
  if (parent) widget->SetParent(parent, false);
  return widget;
}

class DeviceTest : public testdevice::WindowTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(kWidth, kHeight, true, [](win32dx9::DeviceHooks& hooks) {
      hooks.cancelGuiDrag = [] { ahead::GuiMain::Get().CancelDrag(); };
    }));
    grSet2DMode();
    Clear();
    ahead::GuiMain::Get().SetGuiRenderStates();
  }
  void TearDown() override {
    ahead::GuiMain::Get().CancelDrag();
    WindowTest::TearDown();
  }
  void Clear() { device->Clear(0, nullptr, gpu::kClearTarget, 0xFF000000, 1.0f, 0); }
  void Read() { ASSERT_TRUE(testdevice::ReadBgra(pixels, kWidth, kHeight)); }
  // 0xRRGGBB of a back-buffer pixel after Read.
  uint32_t At(int x, int y) const { return testdevice::RgbAt(pixels, kWidth, x, y); }

  std::vector<uint8_t> pixels;
};

}  // namespace guitest
