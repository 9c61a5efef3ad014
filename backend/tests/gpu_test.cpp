/*
 * Checks the gpu device interface by drawing small shapes on a real device and comparing the
 * pixels read back with worked-out colours. The fixture opens a 64x48 window and a device for each
 * of its tests, and its helpers set flat colours, draw rectangles and read targets into ARGB
 * words. A typical test sets states, clears, draws, then reads and compares. States stay set until
 * the test changes them or the device goes away, so the order of the calls inside a test matters.
 * The tests outside the fixture cover vertex sizes and device creation and handle any window or
 * device themselves.
 */
#include "backend/gpu.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend/input.h"
#include "backend/window.h"

namespace gpu_test {

namespace {

using namespace gpu;

// Also the row width that Pixel assumes by default and the area that ExpectRect scans, so pixels
// of a target with another size need their own width passed to Pixel.
constexpr uint32_t kW = 64, kH = 48;

// Screen-space vertex with colour and one texture pair.
struct ScreenVertex {
  // The order of the fields is the order in which the format code lays them out: position, colour,
  // texture pair. Reordering them would still compile but feed the device wrong values.
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;
// Four floats, a packed colour and two floats make 16 + 4 + 8 bytes. The buffer offsets and
// strides below use this size, so padding would shift every vertex after the first.
static_assert(sizeof(ScreenVertex) == 28);

// World-space vertex with colour and one texture pair.
struct WorldVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kWorldFvf = kFvfXyz | kFvfDiffuse | kFvfTex1;

// World-space vertex for lighting: the normal sits between position and colour, where the format
// code expects it, and there is no texture pair.
struct LitVertex {
  float x, y, z, nx, ny, nz;
  uint32_t color;
};
constexpr uint32_t kLitFvf = kFvfXyz | kFvfNormal | kFvfDiffuse;

// Owns the window and the device for one test. Because both are made anew each time, states,
// lights or bindings left behind by one test do not reach the next.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window has to come first, since creating a device without one is refused. If an
    // assertion fails here, the test body is skipped but TearDown still runs, and deleting a null
    // device does nothing.
    ASSERT_TRUE(CreateMainWindow("gpu test", 0, 0, kW, kH, false));
    PresentParams p;
    p.width = kW;
    p.height = kH;
    p.vsync = false;
    Result r;
    dev = Device::Create(p, &r);
    ASSERT_NE(dev, nullptr) << ResultName(r);
    ASSERT_EQ(r, Result::Ok);
  }
  void TearDown() override {
    // Reverse of the order in SetUp: the device goes while the window it was created on still
    // exists.
    delete dev;
    DestroyMainWindow();
  }

  // The current render target's pixels as ARGB words, rows from the top.
  std::vector<uint32_t> Pixels(Surface* s = nullptr) {
    Surface* target = s;
    // GetRenderTarget hands out a reference, which is released below only when it was taken here.
    // A surface passed in stays the caller's to release.
    if (!target) dev->GetRenderTarget(0, &target);
    std::vector<uint32_t> px(size_t(target->Width()) * target->Height());
    // The rows are packed without gaps, so the pitch is width times 4. A non-fatal check is used
    // because the fatal kind can't be used in a function that returns a value.
    EXPECT_EQ(dev->ReadPixels(target, nullptr, px.data(), int32_t(target->Width() * 4)), Result::Ok);
    if (!s) target->Release();
    return px;
  }
  uint32_t Pixel(const std::vector<uint32_t>& px, uint32_t x, uint32_t y, uint32_t w = kW) {
    return px[size_t(y) * w + x];
  }

  // Colour from the texture factor alone, no blending.
  void FlatColor(Color c) {
    // Both colour and alpha come from the factor, so vertex colours and any bound texture have no
    // effect on the result. The stage settings stay in force after the call, and later draws in
    // the same test build on them.
    dev->SetRenderState(RenderState::TextureFactor, c);
    dev->SetTextureStageState(0, TextureStageState::ColorOp, uint32_t(TextureOp::SelectArg1));
    dev->SetTextureStageState(0, TextureStageState::ColorArg1, arg::TFactor);
    dev->SetTextureStageState(0, TextureStageState::AlphaOp, uint32_t(TextureOp::SelectArg1));
    dev->SetTextureStageState(0, TextureStageState::AlphaArg1, arg::TFactor);
  }

  // A screen rectangle the way 2D drawing makes one: corners shifted by -0.5.
  void ScreenQuad(float x1, float y1, float x2, float y2, uint32_t color = 0xFFFFFFFF) {
    // Pixel centres lie at whole coordinates, so the shift puts the edges halfway between them.
    // With x1 = 10 and x2 = 20 the edges are at 9.5 and 19.5, which covers columns 10 to 19 and
    // leaves no centre on an edge. The texture pairs run from 0 to 1 across the rectangle.
    const ScreenVertex v[4] = {{x1 - 0.5f, y1 - 0.5f, 0.5f, 0.5f, color, 0, 0},
                               {x2 - 0.5f, y1 - 0.5f, 0.5f, 0.5f, color, 1, 0},
                               {x2 - 0.5f, y2 - 0.5f, 0.5f, 0.5f, color, 1, 1},
                               {x1 - 0.5f, y2 - 0.5f, 0.5f, 0.5f, color, 0, 1}};
    // Two triangles that share the diagonal from corner 0 to corner 2, both clockwise on the
    // screen.
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(dev->SetFVF(kScreenFvf), Result::Ok);
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, idx, Format::Index16, v,
                                          sizeof(ScreenVertex)),
              Result::Ok);
  }

  // Whether exactly the pixels of [x1, x2) x [y1, y2) have the colour.
  void ExpectRect(const std::vector<uint32_t>& px, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
                  uint32_t inside, uint32_t outside) {
    // Counts all mismatches but reports just the first five, so a wholly wrong picture doesn't
    // flood the log. The final check then prints the total.
    int wrong = 0;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        // Right and bottom edges are exclusive: x1 = 10, x2 = 20 means columns 10 to 19.
        bool in = x >= x1 && x < x2 && y >= y1 && y < y2;
        if (Pixel(px, x, y) != (in ? inside : outside) && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << Pixel(px, x, y);
      }
    EXPECT_EQ(wrong, 0);
  }

  // Makes a one-level texture from row-by-row texels and returns it with a reference that the
  // caller must release. It copies 4 bytes per texel, so it suits 32-bit formats only.
  Texture* MakeTexture(uint32_t w, uint32_t h, Format f, const std::vector<uint32_t>& texels,
                       Pool pool = Pool::Managed) {
    Texture* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, f, pool, &t), Result::Ok);
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), Result::Ok);
    // The copy goes row by row because the locked pitch may differ from the w * 4 bytes of a
    // source row.
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &texels[y * w], w * 4);
    EXPECT_EQ(t->UnlockRect(0), Result::Ok);
    return t;
  }

  Device* dev = nullptr;
};

TEST_F(GpuTest, ClearsFillTheViewportWithTheColour) {
  // The last colour has an alpha other than 0xFF, which shows that a clear writes alpha too. It
  // also remains on the target as the background for the checks after the loop.
  const uint32_t colours[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80123456};
  for (uint32_t c : colours) {
    ASSERT_EQ(dev->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, c, 1.0f, 0), Result::Ok);
    auto px = Pixels();
    EXPECT_EQ(Pixel(px, 0, 0), c);
    EXPECT_EQ(Pixel(px, kW - 1, kH - 1), c);
  }
  // A rectangle and a smaller viewport both limit the clear.
  const Rect r{4, 2, 10, 6};
  ASSERT_EQ(dev->Clear(1, &r, kClearTarget, 0xFFFFFFFF, 1.0f, 0), Result::Ok);
  // Columns 4 to 9 and rows 2 to 5 turn white, and every other pixel must still hold the loop's
  // last colour.
  ExpectRect(Pixels(), 4, 2, 10, 6, 0xFFFFFFFF, 0x80123456);
  // Covers columns 20 to 27 and rows 10 to 13. The four pixels checked below are its first and
  // last corner, then one just past the right edge and one just past the bottom.
  Viewport vp{20, 10, 8, 4, 0.0f, 1.0f};
  ASSERT_EQ(dev->SetViewport(vp), Result::Ok);
  ASSERT_EQ(dev->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0), Result::Ok);
  auto px = Pixels();
  EXPECT_EQ(Pixel(px, 20, 10), 0xFF00FF00u);
  EXPECT_EQ(Pixel(px, 27, 13), 0xFF00FF00u);
  EXPECT_EQ(Pixel(px, 28, 13), 0x80123456u);
  EXPECT_EQ(Pixel(px, 20, 14), 0x80123456u);
}

TEST_F(GpuTest, ScreenShapesCoverExactlyTheirPixels) {
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  // Only the colour is cleared in this test, so depth testing is switched off to keep the depth
  // buffer from deciding what is drawn.
  dev->SetRenderState(RenderState::ZEnable, 0);
  FlatColor(0xFFFF0000);
  ScreenQuad(10, 5, 20, 15);
  ExpectRect(Pixels(), 10, 5, 20, 15, 0xFFFF0000, 0xFF000000);

  // A right triangle: centres strictly inside are drawn, those outside are not.
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  // The long side runs from (7.5, -0.5) to (-0.5, 7.5), which is the line x + y = 7. The vertex
  // colours are 0 because the texture factor set above still supplies the colour.
  const ScreenVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 0},
                               {7.5f, -0.5f, 0.5f, 0.5f, 0, 0, 0},
                               {-0.5f, 7.5f, 0.5f, 0.5f, 0, 0, 0}};
  dev->SetFVF(kScreenFvf);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(ScreenVertex)), Result::Ok);
  auto px = Pixels();
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      // Pixel (3, 3) has the sum 6 and is drawn, (4, 4) has 8 and is not. Centres with the sum 7,
      // such as (3, 4), lie exactly on the edge and are left unchecked.
      if (x + y < 7) {
        EXPECT_EQ(Pixel(px, x, y), 0xFFFF0000u) << x << "," << y;
      } else if (x + y > 7) {
        EXPECT_EQ(Pixel(px, x, y), 0xFF000000u) << x << "," << y;
      }
    }
}

TEST_F(GpuTest, WorldShapesFollowTheTransformsCullingAndDepth) {
  // An orthographic projection that maps world units to pixels, y downwards, so that
  // the same -0.5 rectangle covers the same pixels as in screen space.
  Matrix proj{};
  // Points are row vectors, so the offsets stand in row 3. x = 0 maps to 0 * 2 / 64 - 1 = -1 and x
  // = 64 to 1; y = 0 maps to 1, the top, and y = 48 to -1. Depth passes through unchanged.
  proj.m[0][0] = 2.0f / kW;
  proj.m[1][1] = -2.0f / kH;
  proj.m[2][2] = 1.0f;
  proj.m[3][0] = -1.0f;
  proj.m[3][1] = 1.0f;
  proj.m[3][3] = 1.0f;
  dev->SetTransform(TransformType::Projection, proj);
  Matrix world = Matrix::Identity();
  // Moves everything 10 pixels to the right, so the rectangles given below as starting at 0 and 20
  // belong at columns 10 and 30.
  world.m[3][0] = 10.0f;  // translation in the last row
  dev->SetTransform(TransformType::World, world);
  dev->SetRenderState(RenderState::Lighting, 0);
  dev->SetFVF(kWorldFvf);
  dev->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  FlatColor(0xFF00FF00);

  // Clockwise on the screen: front facing, drawn with the default culling.
  auto quad = [&](float x1, float y1, float x2, float y2, float z, bool clockwise) {
    WorldVertex v[4] = {{x1 - 0.5f, y1 - 0.5f, z, 0, 0, 0},
                        {x2 - 0.5f, y1 - 0.5f, z, 0, 0, 0},
                        {x2 - 0.5f, y2 - 0.5f, z, 0, 0, 0},
                        {x1 - 0.5f, y2 - 0.5f, z, 0, 0, 0}};
    // Swapping two opposite corners reverses the winding but leaves the covered area the same, so
    // culling alone decides whether the quad shows.
    if (!clockwise) std::swap(v[1], v[3]);
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, idx, Format::Index16, v,
                                          sizeof(WorldVertex)),
              Result::Ok);
  };
  quad(0, 0, 8, 8, 0.5f, true);     // pixels 10..17
  quad(20, 0, 28, 8, 0.5f, false);  // culled
  auto px = Pixels();
  // Scans the whole target, so it also fails if the second quad shows up at columns 30 to 37.
  ExpectRect(px, 10, 0, 18, 8, 0xFF00FF00, 0xFF000000);

  // With the opposite culling the roles swap: the first quad disappears and the second appears at
  // 20 + 10 = 30.
  dev->SetRenderState(RenderState::CullMode, uint32_t(Cull::CW));
  // Depth is not cleared here. The second quad was culled before and wrote no depth at columns 30
  // to 37, so it still meets the cleared value 1.0 there.
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  quad(0, 0, 8, 8, 0.5f, true);
  quad(20, 0, 28, 8, 0.5f, false);
  ExpectRect(Pixels(), 30, 0, 38, 8, 0xFF00FF00, 0xFF000000);

  // Depth: a farther quad drawn later stays behind; a nearer one covers.
  dev->SetRenderState(RenderState::CullMode, uint32_t(Cull::None));
  // Depth is cleared as well this time, so values left by the earlier quads can't take part in the
  // comparison.
  dev->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  quad(0, 0, 8, 8, 0.5f, true);
  FlatColor(0xFF0000FF);
  quad(4, 0, 12, 8, 0.7f, true);  // pixels 14..21, behind where they overlap
  px = Pixels();
  // Column 15 lies in both quads and keeps the green at depth 0.5 against 0.7. Column 19 lies only
  // in the second quad, which is therefore seen to have been drawn.
  EXPECT_EQ(Pixel(px, 15, 4), 0xFF00FF00u);
  EXPECT_EQ(Pixel(px, 19, 4), 0xFF0000FFu);
  FlatColor(0xFFFFFFFF);
  // Depth 0.2 is nearer than both earlier quads, so white replaces the green in the overlap.
  quad(4, 0, 12, 8, 0.2f, true);
  EXPECT_EQ(Pixel(Pixels(), 15, 4), 0xFFFFFFFFu);
}

// One pair of blend factors with a worked result. The colours are ARGB, and the alpha of the drawn
// colour feeds the factors that use source alpha.
struct BlendCase {
  const char* name;
  Blend src, dst;
  Color background, color, expected;
};

TEST_F(GpuTest, BlendingCombinesWithTheTarget) {
  // In the first case alpha 0x80 weighs the source by 128/255: red is 255 * 128/255 = 0x80 and
  // blue is 255 * 127/255 = 0x7F. In the last, the target keeps full weight, so blue is 0x40 +
  // 0x80 = 0xC0. The screen case draws black, which must leave the background as it was.
  const BlendCase cases[] = {
      {"alpha", Blend::SrcAlpha, Blend::InvSrcAlpha, 0xFF0000FF, 0x80FF0000, 0xFF80007F},
      {"add", Blend::One, Blend::One, 0xFF204060, 0xFF102030, 0xFF306090},
      {"multiply", Blend::Zero, Blend::SrcColor, 0xFFFFFF80, 0xFF80FF00, 0xFF80FF00},
      {"screen", Blend::One, Blend::InvSrcColor, 0xFF808080, 0xFF000000, 0xFF808080},
      {"alpha add", Blend::SrcAlpha, Blend::One, 0xFF000040, 0x80FF00FF, 0xFF8000C0},
  };
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  for (const BlendCase& c : cases) {
    dev->Clear(0, nullptr, kClearTarget, c.background, 1.0f, 0);
    dev->SetRenderState(RenderState::SrcBlend, uint32_t(c.src));
    dev->SetRenderState(RenderState::DestBlend, uint32_t(c.dst));
    FlatColor(c.color);
    ScreenQuad(0, 0, 4, 4);
    uint32_t got = Pixel(Pixels(), 1, 1);
    // The loop covers blue, green and red and stops before alpha, so the top byte of the expected
    // value is not compared. A difference of 1 is allowed for rounding.
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1)
          << c.name << std::hex << " got " << got;
  }
}

TEST_F(GpuTest, TexturesStagesAndAlphaTest) {
  // 4x2 texture: the top row is opaque red, green, blue, white; the bottom row has
  // alpha 0, 1, 128, 255.
  const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                        0x00FFFFFF, 0x01FFFFFF, 0x80FFFFFF, 0xFFFFFFFF};
  Texture* tex = MakeTexture(4, 2, Format::A8R8G8B8, texels);
  dev->SetTexture(0, tex);
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  // Default stage 0: texture modulated by the vertex colour; each texel becomes a
  // 4x4 block, so row 0 of the texture appears at the top.
  ScreenQuad(0, 0, 16, 8, 0xFFFFFFFF);
  auto px = Pixels();
  // The samples at x = 1, 5 and 9 fall inside the first, second and third 4-pixel blocks, away
  // from their borders.
  EXPECT_EQ(Pixel(px, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Pixel(px, 5, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(px, 9, 1), 0xFF0000FFu);
  ScreenQuad(20, 0, 36, 8, 0xFF808080);  // modulate by grey
  // Red 0xFF times 0x80/0xFF gives 0x80. The quad starts at x = 20, so column 21 still shows the
  // first, red texel.
  EXPECT_EQ(Pixel(Pixels(), 21, 1), 0xFF800000u);

  // Alpha test: alpha >= 1 passes, so only the first texel of the bottom row is dropped.
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  dev->SetRenderState(RenderState::AlphaTestEnable, 1);
  dev->SetRenderState(RenderState::AlphaRef, 1);
  dev->SetRenderState(RenderState::AlphaFunc, uint32_t(Cmp::GreaterEqual));
  ScreenQuad(0, 0, 16, 8, 0xFFFFFFFF);
  px = Pixels();
  // The texel with alpha 0 fails the test and nothing is written, so the cleared black remains.
  EXPECT_EQ(Pixel(px, 1, 5), 0xFF000000u);
  EXPECT_EQ(Pixel(px, 5, 5) & 0xFFFFFF, 0xFFFFFFu);
  // Blending is off, so the alpha of a texel that passes is stored in the target as it is.
  EXPECT_EQ(Pixel(px, 5, 5) >> 24, 1u);
  dev->SetRenderState(RenderState::AlphaRef, 129);
  dev->SetRenderState(RenderState::AlphaFunc, uint32_t(Cmp::Less));
  // Without this clear the white pixels of the previous draw would still be there, and the
  // rejected texel would look as if it had been drawn.
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  ScreenQuad(0, 0, 16, 8, 0xFFFFFFFF);
  px = Pixels();
  EXPECT_EQ(Pixel(px, 9, 5) >> 24, 0x80u);   // 128 < 129 passes
  EXPECT_EQ(Pixel(px, 13, 5), 0xFF000000u);  // 255 does not
  dev->SetRenderState(RenderState::AlphaTestEnable, 0);

  // A texture without alpha reads as opaque; texture factor and complement arguments.
  Texture* opaque = MakeTexture(4, 2, Format::X8R8G8B8, texels);
  dev->SetTexture(0, opaque);
  dev->SetTextureStageState(0, TextureStageState::AlphaOp, uint32_t(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, TextureStageState::ColorOp, uint32_t(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, arg::Texture | arg::Complement);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  ScreenQuad(0, 0, 16, 8);
  px = Pixels();
  // This texel's top byte is 0x00 in the source data, yet the alpha reads 0xFF, so the unused byte
  // of the format has no influence.
  EXPECT_EQ(Pixel(px, 1, 5), 0xFF000000u);  // complement of white, alpha forced opaque
  EXPECT_EQ(Pixel(px, 1, 1), 0xFF00FFFFu);  // complement of red
  // Second stage: modulate the first stage's result by the texture factor.
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, arg::Texture);
  dev->SetRenderState(RenderState::TextureFactor, 0xFF808080);
  // Setting an operation on stage 1 is what brings that stage into play. Its current argument is
  // the output of stage 0, now the plain texel again.
  dev->SetTextureStageState(1, TextureStageState::ColorOp, uint32_t(TextureOp::Modulate));
  dev->SetTextureStageState(1, TextureStageState::ColorArg1, arg::Current);
  dev->SetTextureStageState(1, TextureStageState::ColorArg2, arg::TFactor);
  ScreenQuad(0, 0, 16, 8);
  // Column 13 shows the white fourth texel, so white times 0x80 leaves 0x80 in each channel. The
  // factor's own alpha doesn't matter, as stage 1 has been given no alpha operation.
  EXPECT_EQ(Pixel(Pixels(), 13, 1), 0xFF808080u);
  dev->SetTexture(0, nullptr);
  tex->Release();
  opaque->Release();
}

TEST_F(GpuTest, AlphaLuminanceAndBlockCompressedTextures) {
  dev->SetRenderState(RenderState::ZEnable, 0);
  // The first arguments keep their defaults, which select the texture, so the pixels show the
  // sampled texel without the vertex colour mixed in.
  dev->SetTextureStageState(0, TextureStageState::ColorOp, uint32_t(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, TextureStageState::AlphaOp, uint32_t(TextureOp::SelectArg1));
  // Takes over the caller's reference: the texture is released while it is still set on stage 0,
  // so it must not be used after the call. It stays set until the next SetTexture replaces it.
  auto draw = [&](Texture* t) {
    dev->SetTexture(0, t);
    dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
    ScreenQuad(0, 0, 8, 4);
    t->Release();
    return Pixels();
  };
  // The loop is bounded by the bytes given, not by h, so it also serves block formats. For 8x4
  // texels in DXT1 one row of blocks is 2 * 8 = 16 bytes and holds all four texel rows, which
  // makes a single copy.
  auto make = [&](Format f, uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes, uint32_t rowBytes) {
    Texture* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, f, Pool::Managed, &t), Result::Ok);
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), Result::Ok);
    for (uint32_t y = 0; y * rowBytes < bytes.size(); ++y)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &bytes[y * rowBytes], rowBytes);
    EXPECT_EQ(t->UnlockRect(0), Result::Ok);
    return t;
  };
  // Alpha only: white with the texel's alpha. Grey only: opaque grey.
  auto px = draw(make(Format::A8, 2, 1, {0x00, 0x80}, 2));
  // Two texels stretched over 8 pixels give each one 4 columns, so x = 1 samples the first and x =
  // 5 the second.
  EXPECT_EQ(Pixel(px, 1, 1), 0x00FFFFFFu);
  EXPECT_EQ(Pixel(px, 5, 1), 0x80FFFFFFu);
  px = draw(make(Format::L8, 2, 1, {0x00, 0x80}, 2));
  EXPECT_EQ(Pixel(px, 1, 1), 0xFF000000u);
  EXPECT_EQ(Pixel(px, 5, 1), 0xFF808080u);

  // Two 4x4 blocks: colour 0 is pure red and colour 1 pure blue (5:6:5); the first
  // block picks colour 0 everywhere, the second colour 1.
  const std::vector<uint8_t> blocks = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};
  // Each block is two little-endian 16-bit colours followed by 2-bit indices: the bytes 00 F8 are
  // 0xF800, red, and 1F 00 are 0x001F, blue. 0x55 is 01010101 in binary, index 1 for four texels,
  // while 0x00 picks index 0.
  Texture* dxt = make(Format::DXT1, 8, 4, blocks, 16);
  LockedRect lr;
  // Starts at column 2, inside a 4x4 block. A lock can only address whole blocks, so it is
  // refused.
  const Rect unaligned{2, 0, 8, 4};
  EXPECT_EQ(dxt->LockRect(0, &lr, &unaligned, 0), Result::InvalidCall);
  const Rect second{4, 0, 8, 4};
  ASSERT_EQ(dxt->LockRect(0, &lr, &second, kLockReadOnly), Result::Ok);
  // The pitch is that of the full row of blocks, although just one block is locked. The pointer is
  // 8 bytes into the row, so byte 4 is the first index byte of the second block; the first block
  // has 0x00 there.
  EXPECT_EQ(lr.pitch, 16);
  EXPECT_EQ(static_cast<uint8_t*>(lr.bits)[4], 0x55);  // the bytes written before
  dxt->UnlockRect(0);
  dev->SetTexture(0, dxt);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  ScreenQuad(0, 0, 8, 4);
  px = Pixels();
  EXPECT_EQ(Pixel(px, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Pixel(px, 6, 2), 0xFF0000FFu);
  dev->SetTexture(0, nullptr);
  dxt->Release();

  Texture* t = nullptr;
  // Three refusals with different grounds: a format that can't be drawn to is not available, while
  // a managed render target and a zero width are invalid calls.
  EXPECT_EQ(dev->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A8, Pool::Default, &t),
            Result::NotAvailable);
  EXPECT_EQ(dev->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Managed, &t),
            Result::InvalidCall);
  EXPECT_EQ(dev->CreateTexture(0, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), Result::InvalidCall);
  // Asking for 0 levels gives the full chain. Each level halves both sides, and a side that has
  // reached 1 stays there until the other does too.
  ASSERT_EQ(dev->CreateTexture(16, 4, 0, 0, Format::A8R8G8B8, Pool::Managed, &t), Result::Ok);
  EXPECT_EQ(t->LevelCount(), 5u);  // 16x4, 8x2, 4x1, 2x1, 1x1
  t->Release();
}

TEST_F(GpuTest, RenderTargetRoundTripKeepsRowsTheRightWayUp) {
  Texture* rt = nullptr;
  ASSERT_EQ(dev->CreateTexture(32, 16, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &rt),
            Result::Ok);
  Surface* rtSurface = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &rtSurface), Result::Ok);
  Surface* back = nullptr;
  // This reference is kept so that the back buffer can be set as the target again further down.
  ASSERT_EQ(dev->GetRenderTarget(0, &back), Result::Ok);

  ASSERT_EQ(dev->SetRenderTarget(0, rtSurface), Result::Ok);
  Viewport vp;
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.width, 32u);  // a new target resets the viewport to its size
  EXPECT_EQ(vp.height, 16u);
  // Nothing sets a depth surface again in this test, which is why GetDepthStencilSurface reports
  // none near the end, even after the back buffer has returned.
  dev->SetDepthStencilSurface(nullptr);
  dev->Clear(0, nullptr, kClearTarget, 0xFFFF0000, 1.0f, 0);
  FlatColor(0xFF00FF00);
  ScreenQuad(0, 0, 32, 4);  // the top four rows
  auto px = Pixels(rtSurface);
  EXPECT_EQ(Pixel(px, 0, 0, 32), 0xFF00FF00u);
  // Row 3 is the last green row and row 4 the first red one, so a picture stored upside down or
  // shifted by a row would fail.
  EXPECT_EQ(Pixel(px, 31, 3, 32), 0xFF00FF00u);
  EXPECT_EQ(Pixel(px, 0, 4, 32), 0xFFFF0000u);
  // Locking the target reads the same rows.
  LockedRect lr;
  ASSERT_EQ(rt->LockRect(0, &lr, nullptr, kLockReadOnly), Result::Ok);
  EXPECT_EQ(static_cast<uint32_t*>(lr.bits)[0], 0xFF00FF00u);
  // The pitch is in bytes, so dividing by 4 gives the words per row, and times 15 leads to the
  // last of the 16 rows.
  EXPECT_EQ(static_cast<uint32_t*>(lr.bits)[(lr.pitch / 4) * 15], 0xFFFF0000u);
  ASSERT_EQ(rt->UnlockRect(0), Result::Ok);

  // Drawn onto the back buffer with v = 0 at the top, the green band is at the top.
  ASSERT_EQ(dev->SetRenderTarget(0, back), Result::Ok);
  Surface* depth = nullptr;
  dev->SetTexture(0, rt);
  dev->SetTextureStageState(0, TextureStageState::ColorOp, uint32_t(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, arg::Texture);
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  // The quad has the same 32x16 size as the texture, so texels map one to one: rows 0 to 3 green,
  // 4 to 15 red, and row 16 stays black.
  ScreenQuad(0, 0, 32, 16);
  px = Pixels();
  EXPECT_EQ(Pixel(px, 5, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(px, 5, 3), 0xFF00FF00u);
  EXPECT_EQ(Pixel(px, 5, 4), 0xFFFF0000u);
  EXPECT_EQ(Pixel(px, 5, 15), 0xFFFF0000u);
  EXPECT_EQ(Pixel(px, 5, 16), 0xFF000000u);
  // The picture survives Present for screenshots.
  EXPECT_EQ(dev->Present(), Result::Ok);
  EXPECT_EQ(Pixel(Pixels(), 5, 0), 0xFF00FF00u);

  EXPECT_EQ(dev->GetDepthStencilSurface(&depth), Result::NotAvailable);
  dev->SetTexture(0, nullptr);
  back->Release();
  rtSurface->Release();
  rt->Release();
}

TEST_F(GpuTest, LostDeviceComesBackOnlyThroughReleaseAndRestore) {
  VertexBuffer* vb = nullptr;
  // Never drawn from; it exists to be a live default-pool resource when the reset is tried.
  ASSERT_EQ(dev->CreateVertexBuffer(28 * 64, kUsageDynamic | kUsageWriteOnly, kScreenFvf, Pool::Default, &vb),
            Result::Ok);
  Texture* managed = MakeTexture(1, 1, Format::A8R8G8B8, {0xFF0000FF});
  dev->SetRenderState(RenderState::ZEnable, 0);
  ASSERT_EQ(dev->Present(), Result::Ok);

  dev->SimulateDeviceLoss();
  EXPECT_EQ(dev->Present(), Result::DeviceLost);
  // The two answers differ in meaning: presenting fails because the device is lost, while this one
  // says that a reset may now be attempted.
  EXPECT_EQ(dev->TestCooperativeLevel(), Result::DeviceNotReset);
  // Drawing while lost is accepted and does nothing.
  EXPECT_EQ(dev->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1.0f, 0), Result::Ok);

  // While the window is in the background the device cannot come back yet.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  input::Message m;
  // The pushed event takes effect as the message loop handles it, so the queue is drained before
  // the device is asked for its state. The same goes for the focus gain below.
  while (input::PeekMessage(&m)) {
  }
  EXPECT_EQ(dev->TestCooperativeLevel(), Result::DeviceLost);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&e);
  while (input::PeekMessage(&m)) {
  }
  EXPECT_EQ(dev->TestCooperativeLevel(), Result::DeviceNotReset);

  // A default-pool buffer still alive blocks the reset; so does a held back buffer.
  EXPECT_EQ(dev->Reset(dev->GetPresentParams()), Result::InvalidCall);
  // A refused reset changes nothing, so it can be tried again once the blocking resource has been
  // released.
  EXPECT_EQ(dev->TestCooperativeLevel(), Result::DeviceNotReset);
  vb->Release();
  Surface* back = nullptr;
  dev->GetBackBuffer(&back);
  EXPECT_EQ(dev->Reset(dev->GetPresentParams()), Result::InvalidCall);
  back->Release();
  // The managed texture is still alive here and doesn't stand in the way, unlike the default-pool
  // buffer.
  ASSERT_EQ(dev->Reset(dev->GetPresentParams()), Result::Ok);
  EXPECT_EQ(dev->TestCooperativeLevel(), Result::Ok);
  // States are back at their defaults; the managed texture kept its contents.
  EXPECT_EQ(dev->GetRenderState(RenderState::ZEnable), 1u);
  EXPECT_EQ(dev->GetTexture(0), nullptr);
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetRenderState(RenderState::Lighting, 0);
  dev->SetTexture(0, managed);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  ScreenQuad(0, 0, 4, 4);
  // The texture was filled once, before the loss, and comes back blue without being written again.
  EXPECT_EQ(Pixel(Pixels(), 1, 1), 0xFF0000FFu);
  EXPECT_EQ(dev->Present(), Result::Ok);
  dev->SetTexture(0, nullptr);
  managed->Release();
}

TEST_F(GpuTest, DynamicBuffersAppendWithoutOverwritingAndDiscardWhenFull) {
  constexpr uint32_t kQuads = 4;
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  // Room for four quads while six are drawn below, so the fifth has to wrap round to the start.
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(ScreenVertex) * 4 * kQuads, kUsageDynamic | kUsageWriteOnly,
                                    kScreenFvf, Pool::Default, &vb),
            Result::Ok);
  ASSERT_EQ(dev->CreateIndexBuffer(2 * 6 * kQuads, kUsageDynamic | kUsageWriteOnly, Format::Index16,
                                   Pool::Default, &ib),
            Result::Ok);
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetFVF(kScreenFvf);
  dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  dev->SetIndices(ib);
  FlatColor(0xFFFFFFFF);
  // Replaces the colour source that FlatColor has just set, so each quad shows its own vertex
  // colour and only the alpha comes from the factor.
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, arg::Diffuse);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);

  // Each quad: lock 4 vertices and 6 indices after the last ones, draw at once.
  uint32_t next = 0;
  auto drawQuad = [&](float x, uint32_t color) {
    // With this flag the caller promises not to touch data that earlier draws use, which holds
    // because each quad goes after the last. At 4 * 28 = 112 bytes each, quads start at 0, 112,
    // 224 and 336. The fifth returns to 0 and must discard instead, so that earlier draws keep
    // their vertices.
    uint32_t flags = kLockNoOverwrite;
    if (next == kQuads) {
      next = 0;
      flags = kLockDiscard;
    }
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(next * 4 * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), &p, flags), Result::Ok);
    auto* v = static_cast<ScreenVertex*>(p);
    v[0] = {x - 0.5f, -0.5f, 0.5f, 0.5f, color, 0, 0};
    v[1] = {x + 3.5f, -0.5f, 0.5f, 0.5f, color, 0, 0};
    v[2] = {x + 3.5f, 3.5f, 0.5f, 0.5f, color, 0, 0};
    v[3] = {x - 0.5f, 3.5f, 0.5f, 0.5f, color, 0, 0};
    ASSERT_EQ(vb->Unlock(), Result::Ok);
    // Six 16-bit indices take 12 bytes. Both buffers advance by one quad together and share the
    // flags, so they wrap at the same time.
    ASSERT_EQ(ib->Lock(next * 12, 12, &p, flags), Result::Ok);
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(p, idx, 12);
    ASSERT_EQ(ib->Unlock(), Result::Ok);
    // The base vertex next * 4 is added to each index, which lets every quad store the same values
    // 0 to 3. Quad 2, for example, reads indices from 12 on and vertices 8 to 11.
    ASSERT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, int32_t(next * 4), 0, 4, next * 6, 2),
              Result::Ok);
    ++next;
  };
  const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  // The quads are 4 pixels wide and start 5 apart, which leaves a black column between neighbours.
  // Had the discard overwritten data still in use, the first colours would come out wrong.
  for (uint32_t i = 0; i < 6; ++i) drawQuad(float(i * 5), colours[i]);
  auto px = Pixels();
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Pixel(px, i * 5 + 1, 1), colours[i]) << i;
  // Draws of equal state go out together: the four before the discard, the two after.
  EXPECT_EQ(dev->Stats().drawCalls, 2u);

  // Locks outside the buffer, and indices naming vertices beyond it, are refused.
  void* p = nullptr;
  // The lock starts 4 bytes before the end and asks for 8, so it runs 4 bytes past it.
  EXPECT_EQ(vb->Lock(vb->Size() - 4, 8, &p, 0), Result::InvalidCall);
  EXPECT_EQ(ib->Lock(0, 2, &p, kLockDiscard), Result::Ok);
  // The buffer holds 16 vertices, numbered 0 to 15, so 999 names one far beyond it and the indexed
  // draw must fail.
  static_cast<uint16_t*>(p)[0] = 999;
  ib->Unlock();
  EXPECT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 1), Result::InvalidCall);
  // A triangle from vertex 15 would need 15, 16 and 17, and only the first of them exists.
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 15, 1), Result::InvalidCall);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

TEST_F(GpuTest, ProgramsAreBuiltOncePerStateCombination) {
  dev->SetRenderState(RenderState::ZEnable, 0);
  ScreenQuad(0, 0, 4, 4);
  // Taken after a first draw, so the program for this state combination is already in the count.
  const uint32_t built = dev->Stats().programsBuilt;
  for (int i = 0; i < 3; ++i) ScreenQuad(0, 0, 4, 4);
  EXPECT_EQ(dev->Stats().programsBuilt, built);
  dev->SetRenderState(RenderState::AlphaTestEnable, 1);
  ScreenQuad(0, 0, 4, 4);
  EXPECT_EQ(dev->Stats().programsBuilt, built + 1);
  dev->SetRenderState(RenderState::AlphaTestEnable, 0);
  ScreenQuad(0, 0, 4, 4);
  // Going back to the earlier combination finds its program again, so the number stays where the
  // alpha test left it.
  EXPECT_EQ(dev->Stats().programsBuilt, built + 1);
}

TEST_F(GpuTest, StencilWriteThenTest) {
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->Clear(0, nullptr, kClearTarget | kClearStencil, 0xFF000000, 1.0f, 0);
  dev->SetRenderState(RenderState::StencilEnable, 1);
  // The first pass always succeeds and writes the reference value 1 into the stencil under the 8x8
  // quad. Colour writes are off, so it leaves no visible trace.
  dev->SetRenderState(RenderState::StencilFunc, uint32_t(Cmp::Always));
  dev->SetRenderState(RenderState::StencilRef, 1);
  dev->SetRenderState(RenderState::StencilPass, uint32_t(StencilOp::Replace));
  dev->SetRenderState(RenderState::ColorWriteEnable, 0);
  ScreenQuad(0, 0, 8, 8);
  dev->SetRenderState(RenderState::ColorWriteEnable, 0xF);
  // The second pass draws only where the stencil equals the reference, which is still 1. Its quad
  // covers 4 to 11 in both directions, and the overlap with 0 to 7 is the square from 4 to 7.
  dev->SetRenderState(RenderState::StencilFunc, uint32_t(Cmp::Equal));
  dev->SetRenderState(RenderState::StencilPass, uint32_t(StencilOp::Keep));
  FlatColor(0xFFFFFFFF);
  ScreenQuad(4, 4, 12, 12);
  ExpectRect(Pixels(), 4, 4, 8, 8, 0xFFFFFFFF, 0xFF000000);
}

TEST_F(GpuTest, ScissorCutsDrawsButNotClears) {
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetScissorRect(Rect{2, 3, 6, 5});
  // Switched on before the clear, so a clear cut by the scissor would leave the pixels outside it
  // unset and fail the scan below.
  dev->SetRenderState(RenderState::ScissorTestEnable, 1);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  FlatColor(0xFFFFFFFF);
  ScreenQuad(0, 0, 10, 10);
  ExpectRect(Pixels(), 2, 3, 6, 5, 0xFFFFFFFF, 0xFF000000);
}

TEST_F(GpuTest, LightingAndFog) {
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetRenderState(RenderState::CullMode, uint32_t(Cull::None));
  dev->SetTextureStageState(0, TextureStageState::ColorOp, uint32_t(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, TextureStageState::ColorArg1, arg::Diffuse);
  // No transform is set, so positions pass through the default ones unchanged, and corners at -1
  // and 1 span the whole viewport.
  dev->SetFVF(kLitFvf);
  // A full-screen quad facing the viewer (normal towards -z) with a directional light
  // shining along +z at 60 degrees: N.L = 0.5.
  const LitVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                          {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                          {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                          {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF}};
  Light l;
  l.type = LightType::Directional;
  l.diffuse = {1.0f, 0.5f, 0.0f, 1.0f};
  // The direction has length 1, as 0.75 + 0.25 = 1. Turned towards the light and multiplied with
  // the normal (0, 0, -1) it gives 0.5.
  l.direction = {0.0f, 0.8660254f, 0.5f};
  dev->SetLight(0, l);
  dev->LightEnable(0, true);
  dev->SetRenderState(RenderState::Ambient, 0xFF202020);
  Material m;
  m.ambient = {1, 1, 1, 1};
  dev->SetMaterial(m);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  ASSERT_EQ(dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, idx, Format::Index16, v,
                                        sizeof(LitVertex)),
            Result::Ok);
  uint32_t got = Pixel(Pixels(), kW / 2, kH / 2);
  // Ambient adds 0x20 to every channel, and the light adds half its own colour: red 255 * 1.0 *
  // 0.5 is about 128, green 255 * 0.5 * 0.5 about 64, and blue nothing.
  EXPECT_NEAR(int((got >> 16) & 0xFF), 0x20 + 128, 2);
  EXPECT_NEAR(int((got >> 8) & 0xFF), 0x20 + 64, 2);
  EXPECT_NEAR(int(got & 0xFF), 0x20, 2);

  // Linear fog at depth 0.5 between 0 and 1: half white, half blue fog.
  dev->SetRenderState(RenderState::Lighting, 0);
  dev->SetRenderState(RenderState::FogEnable, 1);
  dev->SetRenderState(RenderState::FogTableMode, uint32_t(FogMode::Linear));
  dev->SetRenderState(RenderState::FogColor, 0xFF0000FF);
  float start = 0.0f, end = 1.0f;
  uint32_t bits;
  // Render states take 32-bit integers, so the float's bit pattern is copied. A plain conversion
  // would pass the number 1 instead of the bits of 1.0f.
  std::memcpy(&bits, &start, 4);
  dev->SetRenderState(RenderState::FogStart, bits);
  std::memcpy(&bits, &end, 4);
  dev->SetRenderState(RenderState::FogEnd, bits);
  dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, idx, Format::Index16, v,
                              sizeof(LitVertex));
  got = Pixel(Pixels(), kW / 2, kH / 2);
  // The fog factor is (1 - 0.5) / (1 - 0) = 0.5. Red is half of 255 and half of 0, about 128; blue
  // is 255 in both the quad and the fog, so it stays 255.
  EXPECT_NEAR(int((got >> 16) & 0xFF), 128, 2);
  EXPECT_NEAR(int(got & 0xFF), 255, 2);
}

TEST_F(GpuTest, WindowShowsTheBackBufferUprightAndThroughTheGammaRamp) {
  const Rect top{0, 0, int32_t(kW), 8};
  dev->Clear(0, nullptr, kClearTarget, 0xFF00FF00, 1.0f, 0);
  // Gives the picture a different band at the top, rows 0 to 7, so an upside-down window would be
  // noticed.
  dev->Clear(1, &top, kClearTarget, 0xFF402010, 1.0f, 0);
  uint32_t w = 0, h = 0;
  // Without a pixel buffer the call only reports the size, which is checked before the buffer for
  // the second call is used.
  ASSERT_EQ(dev->ReadWindowPixels(nullptr, 0, &w, &h), Result::Ok);
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  std::vector<uint32_t> px(kW * kH);
  ASSERT_EQ(dev->ReadWindowPixels(px.data(), kW * 4, nullptr, nullptr), Result::Ok);
  // Alpha is masked out, as only the shown colour is of interest. Row 8 is the first one below the
  // band.
  EXPECT_EQ(Pixel(px, 3, 0) & 0xFFFFFF, 0x402010u);
  EXPECT_EQ(Pixel(px, 3, 8) & 0xFFFFFF, 0x00FF00u);

  // A ramp that inverts every channel; what ReadPixels reads stays as drawn.
  uint16_t ramp[256];
  // Ramp entries are 16 bits wide, and 257 stretches 8 bits over that range: 255 * 257 = 65535.
  // Entry 0 thus holds full brightness and entry 255 holds 0.
  for (int i = 0; i < 256; ++i) ramp[i] = uint16_t((255 - i) * 257);
  ASSERT_EQ(dev->SetGammaRamp(ramp, ramp, ramp), Result::Ok);
  ASSERT_EQ(dev->ReadWindowPixels(px.data(), kW * 4, nullptr, nullptr), Result::Ok);
  // Each channel becomes 255 minus itself: 0x40 to 0xBF, 0x20 to 0xDF and 0x10 to 0xEF.
  EXPECT_EQ(Pixel(px, 3, 0) & 0xFFFFFF, 0xBFDFEFu);
  EXPECT_EQ(Pixel(px, 3, 47) & 0xFFFFFF, 0xFF00FFu);
  EXPECT_EQ(Pixel(Pixels(), 3, 0), 0xFF402010u);
  EXPECT_EQ(dev->Present(), Result::Ok);
}

TEST_F(GpuTest, SystemMemoryTexturesFeedDrawableOnesAndTakeTheShownPicture) {
  // A decoder keeps the address of a locked system-memory plane and writes through it
  // after the unlock; the changed rectangle then goes to the drawable texture.
  Texture* plane = nullptr;
  Texture* drawn = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 2, 1, 0, Format::A8, Pool::SystemMem, &plane), Result::Ok);
  ASSERT_EQ(dev->CreateTexture(4, 2, 1, kUsageDynamic, Format::A8, Pool::Default, &drawn), Result::Ok);
  LockedRect lr;
  ASSERT_EQ(plane->LockRect(0, &lr, nullptr, kLockReadOnly), Result::Ok);
  // This pointer is used again after the unlock, so the plane's memory must keep its address for
  // as long as the texture lives. Writes made through it are not noticed on their own;
  // AddDirtyRect has to announce them.
  auto* bytes = static_cast<uint8_t*>(lr.bits);
  const int32_t pitch = lr.pitch;
  ASSERT_EQ(plane->UnlockRect(0), Result::Ok);
  ASSERT_EQ(dev->UpdateTexture(plane, drawn), Result::Ok);  // new: all of it, zeros
  // Fills each row with 0x00, 0x40, 0x80, 0xC0, the whole plane, while the rectangle announced
  // next covers only columns 2 and 3.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) bytes[y * pitch + x] = uint8_t(0x40 * x);
  const Rect changed{2, 0, 4, 2};
  ASSERT_EQ(plane->AddDirtyRect(&changed), Result::Ok);
  ASSERT_EQ(dev->UpdateTexture(plane, drawn), Result::Ok);
  // Copies go from system memory to the drawable texture only; the other direction is refused.
  EXPECT_EQ(dev->UpdateTexture(drawn, plane), Result::InvalidCall);

  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetTextureStageState(0, TextureStageState::AlphaOp, uint32_t(TextureOp::SelectArg1));
  dev->SetTexture(0, drawn);
  dev->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0);
  ScreenQuad(0, 0, 4, 2);
  auto px = Pixels();
  // The plane holds 0x40 in this column, so a 0 here shows that nothing but the announced
  // rectangle was copied.
  EXPECT_EQ(Pixel(px, 1, 0) >> 24, 0u);  // outside the changed rectangle: still zero
  EXPECT_EQ(Pixel(px, 2, 1) >> 24, 0x80u);
  EXPECT_EQ(Pixel(px, 3, 0) >> 24, 0xC0u);
  // A system-memory texture itself is never drawn from: it reads as no texture.
  dev->SetTexture(0, plane);
  ScreenQuad(0, 0, 4, 2, 0x11223344);
  EXPECT_EQ(Pixel(Pixels(), 0, 0), 0xFF223344u);  // colour times white, white alpha
  dev->SetTexture(0, nullptr);
  plane->Release();
  drawn->Release();

  // The shown picture into a larger system-memory texture.
  dev->Clear(0, nullptr, kClearTarget, 0xFF336699, 1.0f, 0);
  // The front buffer holds the last picture presented, so the clear has to be shown before it can
  // be fetched.
  ASSERT_EQ(dev->Present(), Result::Ok);
  Texture* shot = nullptr;
  ASSERT_EQ(dev->CreateTexture(kW + 8, kH, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &shot), Result::Ok);
  Surface* s = nullptr;
  shot->GetSurfaceLevel(0, &s);
  ASSERT_EQ(dev->GetFrontBufferData(s), Result::Ok);
  ASSERT_EQ(shot->LockRect(0, &lr, nullptr, kLockReadOnly), Result::Ok);
  EXPECT_EQ(lr.pitch, int32_t((kW + 8) * 4));
  const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + (kH - 1) * lr.pitch);
  EXPECT_EQ(row[kW - 1], 0xFF336699u);
  // The first column beyond the window's width was not written and still reads zero, while the
  // picture fills the columns to its left.
  EXPECT_EQ(row[kW], 0u);
  shot->UnlockRect(0);
  s->Release();
  shot->Release();
  // One column narrower than the window, the smallest shortfall that must be refused.
  ASSERT_EQ(dev->CreateTexture(kW - 1, kH, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &shot), Result::Ok);
  shot->GetSurfaceLevel(0, &s);
  EXPECT_EQ(dev->GetFrontBufferData(s), Result::InvalidCall);  // too small
  s->Release();
  shot->Release();
}

TEST_F(GpuTest, CursorImageFromATextureSurface) {
  Texture* t = MakeTexture(4, 4, Format::A8R8G8B8, std::vector<uint32_t>(16, 0xFFFF00FF));
  Surface* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(0, &s), Result::Ok);
  EXPECT_EQ(dev->SetCursorProperties(1, 2, s), Result::Ok);
  // Setting the same image a second time must succeed as well.
  EXPECT_EQ(dev->SetCursorProperties(1, 2, s), Result::Ok);
  EXPECT_EQ(dev->SetCursorProperties(4, 0, s), Result::InvalidCall);  // hot spot outside
  EXPECT_EQ(dev->SetCursorProperties(0, 0, nullptr), Result::InvalidCall);
  // The return value is the visibility before the call, so hiding a visible cursor gives true and
  // showing it again gives false. ShowSystemCursor below follows the same rule.
  EXPECT_TRUE(dev->ShowCursor(false));
  EXPECT_FALSE(dev->ShowCursor(true));
  EXPECT_TRUE(ShowSystemCursor(false));
  EXPECT_FALSE(ShowSystemCursor(true));
  s->Release();
  t->Release();
}

TEST(GpuFormats, VertexSizesByFormatBits) {
  struct Case {
    uint32_t fvf, size;
  };
  // Sizes are in bytes, and 0 is the answer for codes that describe no accepted layout. From 0x142
  // through 0x242 to 0x342 the size grows by 8 each time, one more pair of floats.
  const Case cases[] = {{0x142, 24},
                        {0x112, 32},
                        {0x242, 32},
                        {0x342, 40},
                        {0x144, 28},
                        {0x204, 32},
                        {0x052, 28},
                        {0x002, 12},
                        {0x000, 0},
                        {0x502, 0},
                        {0x1000, 0},
                        // Blend values after the position, the last as bone bytes; texture
                        // sets of 1, 3 or 4 floats.
                        {0x006, 16},
                        {0x111C, 48},
                        {0x1002, 0},
                        {0x10102, 24},
                        {0xC0202, 24}};
  for (const Case& c : cases) EXPECT_EQ(VertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(GpuCreation, MultisampledBackBufferReadsAndShowsResolved) {
  ASSERT_TRUE(CreateMainWindow("msaa", 0, 0, 32, 32, true));
  PresentParams p;  // size from the window
  p.multisampleCount = 4;
  p.vsync = false;
  Result r;
  Device* dev = Device::Create(p, &r);
  ASSERT_NE(dev, nullptr) << ResultName(r);
  EXPECT_EQ(dev->Width(), 32u);
  EXPECT_EQ(CurrentDevice(), dev);
  // Refused while the first device exists, which remains the current one and is used for the rest
  // of the test.
  EXPECT_EQ(Device::Create(p, &r), nullptr);  // one device at a time
  const Rect left{0, 0, 16, 32};
  dev->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, 0xFF0000FF, 1.0f, 0);
  // The left half becomes yellow over a blue target, so each half has a colour that can be told
  // apart after the samples are resolved.
  dev->Clear(1, &left, kClearTarget, 0xFFFFFF00, 1.0f, 0);
  Surface* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(&back), Result::Ok);
  std::vector<uint32_t> px(32 * 32);
  ASSERT_EQ(dev->ReadPixels(back, nullptr, px.data(), 32 * 4), Result::Ok);
  EXPECT_EQ(px[0], 0xFFFFFF00u);
  EXPECT_EQ(px[31 * 32 + 31], 0xFF0000FFu);
  ASSERT_EQ(dev->ReadWindowPixels(px.data(), 32 * 4, nullptr, nullptr), Result::Ok);
  // Index 31 * 32 is the bottom left pixel and 31 the top right one, so swapped halves would fail.
  EXPECT_EQ(px[31 * 32] & 0xFFFFFF, 0xFFFF00u);
  EXPECT_EQ(px[31] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(dev->Present(), Result::Ok);
  // The back buffer reference is given back before the device that owns the buffer is deleted.
  back->Release();
  delete dev;
  EXPECT_EQ(CurrentDevice(), nullptr);
  DestroyMainWindow();
}

TEST(GpuCreation, NeedsAWindow) {
  // Starts as Ok so that the check below proves the failed creation wrote its own result. The test
  // relies on no window being open, which is why the others destroy theirs.
  Result r = Result::Ok;
  EXPECT_EQ(Device::Create(PresentParams{}, &r), nullptr);
  EXPECT_EQ(r, Result::InvalidCall);
}

}  // namespace

}  // namespace gpu_test
