#pragma once
// A running 160 x 120 windowed device with the drawing layer plugged in, a frame begun,
// and read-back of what has been drawn.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/vertex_batch.h"
#include "testing/device_fixture.h"

namespace drawtest {

struct Rgb {
  int r, g, b;
};

inline ::testing::AssertionResult Near(Rgb got, Rgb want, int tolerance = 2) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
                                       << want.r << ", " << want.g << ", " << want.b << ")";
}

class DrawTest : public testdevice::WindowTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(160, 120, false));
    grSet2DMode();
    grResetLights();
    grSetStencilEnable(false);
    grSetAlphaTest(false);
  }
  void TearDown() override {
    EndFrame();
    for (gpu::Texture* t : textures) t->Release();
    textures.clear();
    WindowTest::TearDown();
  }

  // The pixel of the current render target (the back buffer unless given).
  Rgb Pixel(int x, int y, gpu::Surface* surface = nullptr) {
    const std::optional<uint32_t> c = testdevice::ReadPixel(x, y, surface);
    EXPECT_TRUE(c.has_value());
    const uint32_t v = c.value_or(0);
    return Rgb{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
  }
  void Clear(uint32_t color) {
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearStencil, color, 1.0f, 0);
  }

  // A texture of w x h texels given as ARGB words, row by row from the top.
  gpu::Texture* MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    gpu::Texture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, &t),
              gpu::Result::Ok);
    gpu::LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), gpu::Result::Ok);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = texels[y * w + x];
    t->UnlockRect(0);
    textures.push_back(t);
    return t;
  }
  // A screen rectangle of the bitmap batch covering pixels x1..x2-1, y1..y2-1, the
  // texture stretched over it, each vertex in the given colour.
  static void TexturedRect(float x1, float y1, float x2, float y2, uint32_t vertexColor = 0xFFFFFFFF) {
    win32dx9::BitmapBatch* b = win32dx9::GetBitmapBatch();
    ASSERT_TRUE(b->AddQuad());
    win32dx9::AddBitmapVertex(x1 - 0.5f, y1 - 0.5f, 0, 0, vertexColor);
    win32dx9::AddBitmapVertex(x2 - 0.5f, y1 - 0.5f, 1, 0, vertexColor);
    win32dx9::AddBitmapVertex(x2 - 0.5f, y2 - 0.5f, 1, 1, vertexColor);
    win32dx9::AddBitmapVertex(x1 - 0.5f, y2 - 0.5f, 0, 1, vertexColor);
    b->Flush();
  }

  std::vector<gpu::Texture*> textures;
};

}  // namespace drawtest
