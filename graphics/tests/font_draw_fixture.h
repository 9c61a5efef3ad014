#pragma once
// Fonts drawn for real on the headless 640 x 480 device and read back: the fixture of
// the drawing tests, with the ink a drawing leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "graphics/tests/font_test_util.h"
#include "testing/device_fixture.h"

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

class FontDrawTest : public testdevice::WindowTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(kWidth, kHeight, false));
    grSet2DMode();
    Clear();
  }
  void TearDown() override {
    font = nullptr;
    WindowTest::TearDown();
  }
  void Clear() { device->Clear(0, nullptr, gpu::kClearTarget, 0xFF000000, 1.0f, 0); }
  // The whole back buffer, read once.
  void Read() { ASSERT_TRUE(testdevice::ReadBgra(pixels, kWidth, kHeight)); }
  Rgb At(int x, int y) const {
    const uint32_t c = testdevice::RgbAt(pixels, kWidth, x, y);
    return Rgb{int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)};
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

  ahead::tRefPtr<gfx::cl_FreetypeFont> font;
  std::vector<uint8_t> pixels;
};

}  // namespace fonttest
