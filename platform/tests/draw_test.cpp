#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/pixel_buffer.h"
#include "platform/draw.h"
#include "platform/tests/draw_fixture.h"

namespace draw_test {

namespace {

using drawtest::DrawTest;
using drawtest::Near;
using drawtest::Rgb;

constexpr Rgb kBlack{0, 0, 0};

// A font that records what it is asked to print.
struct RecordingFont : win32dx9::i_Font {
  struct Call {
    float x, y;
    std::string text;
    uint32_t color;
  };
  void Print(float x, float y, const char* text, uint32_t color, float) override {
    calls.push_back({x, y, text, color});
  }
  void PrintUnicode(float x, float y, const char16_t*, uint32_t color, float) override {
    calls.push_back({x, y, "", color});
  }
  int32_t GetTextWidth(const char* text, float size) override {
    return int32_t(std::string(text).size() * size);
  }
  int32_t GetTextHeight(const char*, float size) override { return int32_t(size * 2); }
  bool ToggleFlag() override { return flag = !flag; }
  std::vector<Call> calls;
  bool flag = false;
};

TEST(Text, NothingWithoutAFontAndOutlinesInFourDirections) {
  float size[2] = {9, 9};
  EXPECT_EQ(grGetTextWidth("abc", 1.0f), 0.0f);  // no current font
  grGetTextSize(size, "abc", 1.0f);
  EXPECT_EQ(size[0], 0.0f);
  EXPECT_FALSE(grToggleFontFlag());
  grSetFont(nullptr);

  RecordingFont font;
  grSetFont(&font);
  EXPECT_EQ(win32dx9::GetCurrentFont(), &font);
  EXPECT_EQ(grGetTextWidth(nullptr, 2.0f), 0.0f);
  EXPECT_EQ(grGetTextWidth("abc", 2.0f), 6.0f);
  EXPECT_EQ(grGetTextHeight("abc", 2.0f), 4.0f);
  grGetTextSize(size, "abcd", 1.0f);
  EXPECT_EQ(size[0], 4.0f);
  EXPECT_EQ(size[1], 2.0f);
  EXPECT_TRUE(grToggleFontFlag());

  grPrintOutlined(10, 20, "hi", 0xFFFFFFFF, 0xFF000000, 1.0f);
  ASSERT_EQ(font.calls.size(), 5u);
  const float want[5][2] = {{11, 20}, {9, 20}, {10, 21}, {10, 19}, {10, 20}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(font.calls[i].x, want[i][0]) << i;
    EXPECT_EQ(font.calls[i].y, want[i][1]) << i;
    EXPECT_EQ(font.calls[i].color, i < 4 ? 0xFF000000u : 0xFFFFFFFFu) << i;
  }
  // Wide texts: a font that cannot measure them answers 0, never less.
  EXPECT_EQ(grGetWideTextWidth(u"abc", 1.0f), 0.0f);
  EXPECT_EQ(grGetWideTextWidth(nullptr, 1.0f), 0.0f);
  // A newly made font clears the current one.
  RecordingFont other;
  EXPECT_EQ(grGetWideTextWidth(u"abc", 1.0f), 0.0f);
  EXPECT_EQ(win32dx9::GetCurrentFont(), nullptr);
  grPrint(0, 0, "x", 0, 1);
  EXPECT_EQ(font.calls.size(), 5u);
}

using DrawShapesTest = DrawTest;

// Each shape on its own over black, then a pixel inside and one outside it. Colours are
// opaque or half transparent (blended over black: half the colour).
TEST_F(DrawShapesTest, EveryShapeCoversItsPixels) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<std::pair<int, int>> inside, outside;
    Rgb want;
  };
  const uint32_t red = 0xFFFF0000, halfGreen = 0x8000FF00;
  const Case cases[] = {
      // Corners shifted by half a pixel: exactly the pixels 10..19.
      {"FilledRect",
       [=] { grDrawFilledRect(10, 10, 20, 20, red); },
       {{10, 10}, {19, 19}},
       {{9, 10}, {20, 15}, {15, 20}},
       {255, 0, 0}},
      {"FilledRectV, blended",
       [=] {
         const float r[4] = {10, 10, 20, 20};
         grDrawFilledRectV(r, halfGreen);
       },
       {{10, 10}, {19, 19}},
       {{20, 20}},
       {0, 128, 0}},
      // Width 2 around y = 30, without the half-pixel shift: rows 29 and 30.
      {"Line",
       [=] { grDrawLine(10, 30, 40, 30, red, 2); },
       {{10, 29}, {20, 30}, {39, 30}},
       {{20, 28}, {20, 31}, {40, 30}},
       {255, 0, 0}},
      {"LineThin, vertical",
       [=] { grDrawLineThin(50.5f, 10, 50.5f, 40, red); },
       {{50, 10}, {50, 39}},
       {{49, 20}, {51, 20}},
       {255, 0, 0}},
      {"Rect outline",
       [=] { grDrawRect(60, 10, 90, 40, red); },
       {{75, 10}, {60, 25}},
       {{75, 25}, {75, 12}},
       {255, 0, 0}},
      {"RectF, truncated",
       [=] { grDrawRectF(60.9f, 10.9f, 90.2f, 40.7f, red); },
       {{75, 10}, {60, 25}},
       {{75, 25}},
       {255, 0, 0}},
      {"FilledTriangle",
       [=] { grDrawFilledTriangle(100, 10, 140, 10, 100, 50, red); },
       {{102, 12}, {110, 20}},
       {{138, 48}, {125, 40}},
       {255, 0, 0}},
      {"Circle2D",
       [=] { grDrawCircle2D(80, 70, 20, red); },
       {{80, 90}, {80, 50}, {60, 70}},
       {{80, 70}, {70, 70}},
       {255, 0, 0}},
      // World shapes with identity transforms: clip space is the screen.
      {"Line3D",
       [=] {
         grDrawLine3D({-1, 0.01f, 0.5f}, {1, 0.01f, 0.5f}, red);
       },
       {{40, 59}, {120, 59}},
       {{40, 70}, {40, 50}},
       {255, 0, 0}},
      {"Cross3D",
       [=] {
         grDrawCross3D({0.005f, 0.01f, 0.5f}, red, 0.5f);
       },
       {{60, 59}, {80, 40}},
       {{60, 40}, {100, 80}},
       {255, 0, 0}},
      {"Triangle3D",
       [=] { grDrawTriangle3D(-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, red); },
       {{5, 5}, {140, 5}},
       {{150, 110}, {120, 100}},
       {255, 0, 0}},
      // Lighting off: the vertex colour as it is, times the factor.
      {"LitBox, unlit",
       [=] {
         const float b[6] = {-0.5f, -0.5f, 0, 0.5f, 0.5f, 0.5f};
         grDrawLitBox(b, 0xFFFF8000);
       },
       {{80, 60}, {45, 35}},
       {{30, 60}},
       {255, 64, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grSet2DMode();
    grResetLights();
    Clear(0xFF000000);
    c.draw();
    for (auto [x, y] : c.inside) EXPECT_TRUE(Near(Pixel(x, y), c.want)) << x << ", " << y;
    for (auto [x, y] : c.outside) EXPECT_TRUE(Near(Pixel(x, y), kBlack, 0)) << x << ", " << y;
  }
}

// The disc lies in the horizontal plane; a world transform turns it to face the screen.
TEST_F(DrawShapesTest, DiscFillsItsCircleAndNothingForRadiusZeroOrLess) {
  Clear(0xFF000000);
  base::Matrix4 upright(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1);  // y to z, z to y
  grSetWorldTransform(upright);
  grDrawDisc3D(0, 0, 0, 0.5f, 0xFF0000FF);
  EXPECT_TRUE(Near(Pixel(80, 60), Rgb{0, 0, 255}));
  EXPECT_TRUE(Near(Pixel(80 + 35, 60), Rgb{0, 0, 255}));
  EXPECT_TRUE(Near(Pixel(80, 60 - 25), Rgb{0, 0, 255}));
  EXPECT_TRUE(Near(Pixel(80 + 45, 60), kBlack, 0));
  EXPECT_TRUE(Near(Pixel(80 + 30, 60 - 25), kBlack, 0));

  const uint32_t trianglesBefore = win32dx9::GetDynamicTriangleCount();
  Clear(0xFF000000);
  for (float radius : {0.0f, -1.0f, -1e30f}) {
    grDrawDisc3D(0, 0, 0, radius, 0xFF0000FF);
    grDrawCircle2D(80, 60, radius, 0xFF0000FF);
  }
  grSetWorldTransform(base::Matrix4());
  EXPECT_EQ(win32dx9::GetDynamicTriangleCount(), trianglesBefore);
  EXPECT_TRUE(Near(Pixel(80, 60), kBlack, 0));
}

TEST_F(DrawShapesTest, HugeCircleDrawsACappedNumberOfSegments) {
  const uint32_t before = win32dx9::GetDynamicTriangleCount();
  grDrawCircle2D(80, 60, 1e9f, 0xFFFFFFFF);
  const uint32_t segments = (win32dx9::GetDynamicTriangleCount() - before) / 2;
  EXPECT_GE(segments, uint32_t(kMaxCircleSegments));
  EXPECT_LE(segments, uint32_t(kMaxCircleSegments) + 1);
  // Radius 10: a step of 2 pi / 10, about ten segments.
  const uint32_t small = win32dx9::GetDynamicTriangleCount();
  grDrawCircle2D(80, 60, 10, 0xFFFFFFFF);
  const uint32_t n = (win32dx9::GetDynamicTriangleCount() - small) / 2;
  EXPECT_GE(n, 10u);
  EXPECT_LE(n, 11u);
}

// A degenerate line is a zero-size quad: nothing drawn, nothing divided by zero.
TEST_F(DrawShapesTest, LineWithEqualEndsDrawsNothing) {
  Clear(0xFF000000);
  grDrawLine(30, 30, 30, 30, 0xFFFFFFFF, 4);
  EXPECT_TRUE(Near(Pixel(30, 30), kBlack, 0));
}

// The textured quad: the caller's texture and preset; u runs along b and v along a
// (centre - a - b takes (ua, va), centre - a + b (ub, va)). With identity transforms
// a points right and b up on the screen.
TEST_F(DrawShapesTest, Quad3DMapsTheTextureCorners) {
  gpu::Texture* t = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  Clear(0xFF000000);
  grSetBlendNone();
  grSetBlendAlpha(false);
  grSetFilterPoint();
  grSetTexture(0, t);
  grDrawQuad3D({0, 0, 0.5f}, {0.5f, 0, 0}, {0, 0.5f, 0}, 0, 0, 1, 1);
  grSetTexture(0, nullptr);
  EXPECT_TRUE(Near(Pixel(50, 80), Rgb{255, 0, 0}, 0));   // lower left: texel (0, 0)
  EXPECT_TRUE(Near(Pixel(110, 80), Rgb{0, 0, 255}, 0));  // lower right (+a): texel (0, 1)
  EXPECT_TRUE(Near(Pixel(50, 40), Rgb{0, 255, 0}, 0));   // upper left (+b): texel (1, 0)
  EXPECT_TRUE(Near(Pixel(110, 40), Rgb{255, 255, 255}, 0));
  EXPECT_TRUE(Near(Pixel(20, 60), kBlack, 0));
}

// A frame with shapes, shown, captured and saved as a 24-bit BMP.
TEST_F(DrawShapesTest, CaptureTakesTheShownFrameAndSavesIt) {
  Clear(0xFF203040);
  grDrawFilledRect(10, 10, 50, 40, 0xFFFF0000);
  grDrawFilledTriangle(80, 20, 150, 20, 80, 100, 0xFF00FF00);
  grDrawCircle2D(110, 80, 25, 0xFFFFFF00);
  grDrawLine(10, 100, 60, 60, 0xFF00FFFF, 3);
  grDrawRect(5, 5, 155, 115, 0xFFFFFFFF);
  EndFrame();

  base::PixelBuffer24 full;
  ASSERT_TRUE(full.Create(160, 120));
  ASSERT_TRUE(grCaptureWindowImage(full, {0, 0, 160, 120}));
  auto at = [](const base::PixelBuffer24& b, int x, int y) {
    const uint8_t* p = b.Pixel(x, y);
    return Rgb{p[2], p[1], p[0]};
  };
  EXPECT_TRUE(Near(at(full, 20, 20), Rgb{255, 0, 0}, 0));
  EXPECT_TRUE(Near(at(full, 90, 30), Rgb{0, 255, 0}, 0));
  EXPECT_TRUE(Near(at(full, 70, 110), Rgb{0x20, 0x30, 0x40}, 0));
  EXPECT_TRUE(Near(at(full, 5, 60), Rgb{255, 255, 255}, 0));

  // Half the size takes every second pixel.
  base::PixelBuffer24 half;
  ASSERT_TRUE(half.Create(80, 60));
  ASSERT_TRUE(grCaptureWindowImage(half, {0, 0, 160, 120}));
  for (auto [x, y] : {std::pair{10, 10}, {45, 15}, {35, 55}, {2, 30}, {79, 59}})
    EXPECT_EQ(std::memcmp(half.Pixel(x, y), full.Pixel(2 * x, 2 * y), 3), 0) << x << ", " << y;

  // Rectangles reaching outside the window read its edge pixels, not outside memory.
  base::PixelBuffer24 outside;
  ASSERT_TRUE(outside.Create(16, 16));
  ASSERT_TRUE(grCaptureWindowImage(outside, {-5000, -5000, 90000, 90000}));
  base::PixelBuffer24 empty;
  EXPECT_FALSE(grCaptureWindowImage(empty, {0, 0, 160, 120}));

  const std::filesystem::path bmp = folder / "screenshot.bmp";
  ASSERT_TRUE(full.SaveBmp(bmp.c_str()));
  EXPECT_EQ(std::filesystem::file_size(bmp), 54u + 160u * 120u * 3u);
  if (const char* keep = std::getenv("QUARVEL_KEEP_SCREENSHOT"))
    std::filesystem::copy_file(bmp, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

namespace {

// Shapes flush one small batch each; those of equal state reach OpenGL as one draw, and
// a change of state (here the colour) in between keeps every shape's own colour.
TEST_F(DrawShapesTest, ShapesOfEqualStateShareOneDraw) {
  Clear(0xFF000000);
  device->EndScene();  // sends what is pending, so the count below is this test's
  const uint32_t before = device->Stats().drawCalls;
  for (int i = 0; i < 100; ++i)
    grDrawFilledRect(float(i % 20) * 8, float(i / 20) * 8, float(i % 20) * 8 + 4, float(i / 20) * 8 + 4,
                     0xFFFFFFFF);
  device->BeginScene();
  device->EndScene();
  EXPECT_LE(device->Stats().drawCalls - before, 2u);
  device->BeginScene();

  const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int i = 0; i < 30; ++i) grDrawFilledRect(float(i) * 5, 60, float(i) * 5 + 4, 64, colours[i % 3]);
  for (int i = 0; i < 30; ++i) {
    const uint32_t c = colours[i % 3];
    EXPECT_TRUE(Near(Pixel(i * 5 + 1, 61), Rgb{int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)}, 0))
        << i;
  }
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(Near(Pixel((i % 20) * 8 + 1, (i / 20) * 8 + 1), Rgb{255, 255, 255}, 0)) << i;
}

}  // namespace

}  // namespace draw_test
