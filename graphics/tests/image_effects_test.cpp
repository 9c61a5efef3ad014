// Render targets, the water effect and the dynamic-light pass, drawn for real.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/gpu_effect_pass.h"
#include "foundation/tests/trace_capture.h"
#include "graphics/dynamic_light.h"
#include "graphics/effect_error.h"
#include "graphics/image.h"
#include "graphics/image_fx_water.h"
#include "graphics/render_target.h"
#include "graphics/tests/image_fixture.h"
#include "graphics/texture.h"
#include "platform/render_state.h"

namespace image_effects_test {

namespace {

using gfx::cl_Image;
using gfx::cl_ImageFxWater;
using gfx::cl_RenderTarget;
using imagetest::ImageTest;

// Texts passed to the shader error box, in order. It is a global because the callback that fills
// it captures nothing.
std::vector<std::string> g_boxes;

// Gives each test the same start: an empty list of error boxes and a reset water animation. It
// undoes afterwards what a test may have changed in shared state.
class EffectTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    g_boxes.clear();
    gfx::SetShaderErrorBox([](const char* text) { g_boxes.emplace_back(text); });
    // Phase and scroll are shared by all water effects, so without this the values would depend on
    // which tests ran before.
    cl_ImageFxWater::ResetAnimation();
  }
  void TearDown() override {
    // The effects' resources are given back before the base fixture is torn down.
    gfx::ReleaseWaterResources();
    gfx::ReleaseDynLightResources();
    gfx::SetShaderErrorBox(nullptr);
    // Puts the working effect sources back, since one test replaces the water and light shaders
    // with broken ones.
    gpu::detail::RegisterBuiltinEffects();
    gfx::GetDynamicLightSettings() = gfx::DynamicLightSettings();
    ImageTest::TearDown();
  }
  // An image of w x h from a function of the pixel.
  static void Picture(cl_Image& image, int w, int h, const std::function<uint32_t(int, int)>& argb) {
    base::PixelBuffer32 p;
    p.Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t v = argb(x, y);
        // Writes the packed colour in its memory layout without assuming that the buffer's pixel
        // type is a 32-bit integer.
        std::memcpy(p.Pixel(x, y), &v, 4);
      }
    ASSERT_TRUE(image.Build(p, 0, 0, w, h, false, true));
  }
  // Clears the target by binding it, then goes back to the screen so that later drawing does not
  // land in the target. A failed ASSERT in here leaves this helper, not the calling test.
  void FillTarget(cl_RenderTarget* target, uint32_t color) {
    ASSERT_TRUE(grSetRenderTarget(target));
    device->Clear(0, nullptr, gpu::kClearTarget, color, 1.0f, 0);
    ASSERT_TRUE(grSetRenderTarget(nullptr));
  }
};

TEST_F(EffectTest, RenderTargetReportsItsSizeAndLeavesTheDeviceWhenDeleted) {
  // Allocated by hand because it has to be destroyed in the middle of the test, while it is still
  // the bound target.
  auto* target = new cl_RenderTarget();
  ASSERT_TRUE(target->Create(512, 512));
  EXPECT_EQ(target->GetTexture()->GetWidth(), 512);
  EXPECT_EQ(target->GetTexture()->GetHeight(), 512);
  EXPECT_EQ(target->GetTexture()->GetFormat(), gfx::kFormatA8R8G8B8);
  ASSERT_TRUE(grSetRenderTarget(target));
  EXPECT_EQ(grGetTargetWidth(), 512u);
  EXPECT_EQ(grGetTargetHeight(), 512u);
  EXPECT_EQ(grGetRenderTarget(), target);
  delete target;
  // The destructor must unbind the target. The width then goes back to the screen's 160, so later
  // drawing has somewhere valid to go.
  EXPECT_EQ(grGetRenderTarget(), nullptr);
  EXPECT_EQ(grGetTargetWidth(), 160u);
}

TEST_F(EffectTest, RenderTargetWithoutDepthIsRefusedAndTextureCanBeTaken) {
  testutil::TraceCapture trace;
  cl_RenderTarget target;
  // The failure covers one Create: the second call below succeeds without switching it off.
  cl_RenderTarget::InjectDepthFailure(true);
  EXPECT_FALSE(target.Create(64, 64));
  EXPECT_TRUE(trace.Contains("no depth buffer"));
  EXPECT_EQ(target.GetSurface(), nullptr);
  EXPECT_EQ(target.GetDepthSurface(), nullptr);
  EXPECT_EQ(target.GetTexture()->GetD3DTexture(), nullptr);
  // The colour texture was given back: a reset would not be refused by it.
  ASSERT_TRUE(target.Create(64, 64));
  // Taking the texture hands its reference to the caller, who must release it. The target no
  // longer has a texture afterwards, not even an empty object.
  gfx::cl_Texture* taken = target.TakeTexture();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(target.GetTexture(), nullptr);
  EXPECT_NE(taken->GetD3DTexture(), nullptr);
  taken->Release();
}

TEST_F(EffectTest, WaterTargetSizeAndParameters) {
  // The extent is the largest power of two strictly below the input: 600 gives 512, and 1024 also
  // gives 512, not itself.
  const int cases[][2] = {{1280, 1024}, {720, 512}, {800, 512}, {600, 512},
                          {1024, 512},  {768, 512}, {160, 128}};
  for (const auto& c : cases) EXPECT_EQ(cl_ImageFxWater::TargetExtent(c[0]), c[1]) << c[0];
  cl_ImageFxWater water;
  base::Variant only;
  // With one attribute present, the other values checked below must still be the defaults.
  ASSERT_TRUE(base::Variant::LoadXmlText(only, "<Water ScrollX=\"0.9\"/>"));
  water.ReadParameters(only);
  EXPECT_EQ(water.scrollX, 0.9f);
  EXPECT_EQ(water.scrollY, -0.29f);
  EXPECT_EQ(water.scaleFactor1, 1.5f);
  EXPECT_EQ(water.scaleFactor2, 12.0f);
  EXPECT_EQ(water.specSize, 0.5f);
  EXPECT_EQ(water.specIntensity, 1.0f);
  EXPECT_EQ(water.backgroundColor, 0xFF000000u);
  base::Variant colour;
  ASSERT_TRUE(base::Variant::LoadXmlText(colour, "<Water BckgColorRed=\"300\" BckgColorBlue=\"7\"/>"));
  water.ReadParameters(colour);
  // Green is missing and stays 0, blue is 7 and the alpha is opaque.
  EXPECT_EQ(water.backgroundColor, 0xFF2C0007u);  // 300 keeps its low byte, 44
}

TEST_F(EffectTest, WaterShowsTheReflectionWhereTheMaskIs) {
  cl_ImageFxWater water;
  base::Variant settings;
  // With no specular intensity the result is the plain reflection colour, so it can be compared
  // exactly. The large ScrollX makes the movement easy to measure.
  ASSERT_TRUE(base::Variant::LoadXmlText(settings, "<Water SpecIntensity=\"0\" ScrollX=\"10\"/>"));
  water.ReadParameters(settings);
  cl_Image mask;
  // Alpha is what masks: the left half is transparent white and the right half opaque white, with
  // the same colour in both.
  Picture(mask, 160, 120, [](int x, int) { return x < 80 ? 0x00FFFFFFu : 0xFFFFFFFFu; });
  // Asking for the target creates it, at 128 x 64 for the 160 x 120 screen.
  cl_RenderTarget* target = water.GetRenderTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetWidth(), 128);
  EXPECT_EQ(target->GetHeight(), 64);
  FillTarget(target, 0xFFC86432);
  Clear(0xFF0000FF);
  water.Draw(0, 0, &mask, 1.0f);
  // Blue from the clear shows through where the mask is transparent. The last pixel of the screen
  // is tested too, as the smaller target has to be stretched over the whole picture.
  EXPECT_TRUE(drawtest::Near(Pixel(40, 60), drawtest::Rgb{0, 0, 255}));
  EXPECT_TRUE(drawtest::Near(Pixel(120, 60), drawtest::Rgb{200, 100, 50}));
  EXPECT_TRUE(drawtest::Near(Pixel(159, 119), drawtest::Rgb{200, 100, 50}));
  EXPECT_TRUE(g_boxes.empty());
  // The animation moves per draw: 60 draws are 3.0 of phase and 60 x ScrollX / 1000.
  for (int i = 1; i < 60; ++i) water.Draw(500, 0, &mask, 1.0f);
  EXPECT_NEAR(cl_ImageFxWater::GetPhase(), 3.0f, 1e-4);
  float sx = 0, sy = 0;
  cl_ImageFxWater::GetScroll(sx, sy);
  EXPECT_NEAR(sx, 0.6f, 1e-4);
  EXPECT_NEAR(sy, -0.29f * 0.06f, 1e-5);
}

TEST_F(EffectTest, WaterDrawsNothingWithoutItsTargetOrImage) {
  cl_ImageFxWater water;
  cl_Image mask;
  Picture(mask, 16, 16, [](int, int) { return 0xFFFFFFFFu; });
  // The primitive count shows whether anything was issued, which a look at the pixels could miss
  // if the colours happened to match.
  const uint32_t before = device->Stats().primitives;
  water.Draw(0, 0, &mask, 1.0f);  // no target asked for yet
  water.GetRenderTarget();
  water.Draw(0, 0, nullptr, 1.0f);
  water.Draw(200, 0, &mask, 1.0f);  // wholly outside the target
  EXPECT_EQ(device->Stats().primitives, before);
}

TEST_F(EffectTest, FailedEffectShowsOneBoxAndSkipsThePasses) {
  // Replaces the built-in source under the same name, so the effect fails when it is first built.
  gpu::RegisterEffectSource(
      cl_ImageFxWater::kEffectFile,
      {gpu::EffectTechniqueSource{"Water", {gpu::EffectPassSource{"#version 330 core\nbroken", "x", {}}}}});
  gpu::RegisterEffectSource(
      "Shader\\DynLight.fx",
      {gpu::EffectTechniqueSource{"DynLight", {gpu::EffectPassSource{"broken", "x", {}}}}});
  cl_ImageFxWater water;
  cl_Image mask;
  Picture(mask, 16, 16, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_NE(water.GetRenderTarget(), nullptr);
  const uint32_t before = device->Stats().primitives;
  for (int i = 0; i < 3; ++i) water.Draw(0, 0, &mask, 1.0f);
  // Three draws, one box: the failure is remembered and the effect is not built and reported again
  // on each frame.
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_NE(g_boxes[0].find("Water pass 0"), std::string::npos) << g_boxes[0];
  EXPECT_NE(g_boxes[0].find("error"), std::string::npos) << g_boxes[0];
  gfx::DrawDynamicLights(&mask, 0, 0, 1.0f);
  gfx::DrawDynamicLights(&mask, 0, 0, 1.0f);
  // The light effect reports its own failure once, independent of the water's.
  EXPECT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(device->Stats().primitives, before);
}

TEST(LightSphere, CentreIsOpaqueAndOutsideIsTransparentGrey) {
  base::PixelBuffer32 s;
  gfx::MakeLightSphere(s);
  ASSERT_EQ(s.width, 512);
  uint32_t centre = 0, corner = 0, edge = 0;
  std::memcpy(&centre, s.Pixel(256, 256), 4);
  std::memcpy(&corner, s.Pixel(0, 0), 4);
  std::memcpy(&edge, s.Pixel(1, 256), 4);  // nx = -255/256: inside, red near 255
  // At the centre the normal points straight out, stored as 128, 128, 255. The corner lies outside
  // the sphere and has alpha 0, so it adds no light.
  EXPECT_EQ(centre, 0xFF8080FFu);
  EXPECT_EQ(corner, 0x00808080u);
  EXPECT_EQ(edge >> 24, 0xFFu);
  // Red is 254 at the left rim and 128 at the centre, so it grows towards negative x. A flipped
  // sign would give a value near 0 here.
  EXPECT_EQ((edge >> 16) & 0xFF, 254u);
}

class DynLightTest : public EffectTest {
 protected:
  // A flat-normal picture (depth 0) covering the screen.
  void SetUp() override {
    // The base goes first, as building the picture needs what it sets up.
    EffectTest::SetUp();
    // The colour 8080FF is a normal pointing straight out and the alpha of 0 is the depth, so
    // brightness differences come from the light alone.
    Picture(flat, 160, 120, [](int, int) { return 0x008080FFu; });
    gfx::DynamicLightSettings& s = gfx::GetDynamicLightSettings();
    s.lightX = 80, s.lightY = 60;
    s.sizeX = s.sizeY = 0.05f;  // the sphere spans 51.2 pixels
    s.color[0] = s.color[1] = s.color[2] = 0.8f;
    s.ambient[0] = 0.1f, s.ambient[1] = 0.2f, s.ambient[2] = 0.1f;
  }
  void TearDown() override {
    // The picture is a member and outlives TearDown, so its textures have to be released here,
    // before the base is torn down.
    flat.ReleaseTextures();
    EffectTest::TearDown();
  }
  int Red(int x, int y) { return Pixel(x, y).r; }
  cl_Image flat;
};

TEST_F(DynLightTest, BrightestAtTheLightAndAmbientOutsideTheSphere) {
  Clear(0xFF000000);
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  // Light plus ambient: red is 0.8 + 0.1 = 0.9 of 255, about 230, and green is 0.8 + 0.2 = 1, so
  // 255.
  EXPECT_TRUE(drawtest::Near(Pixel(80, 60), drawtest::Rgb{230, 255, 230}, 6));
  EXPECT_GT(Red(80, 60), Red(90, 60));
  EXPECT_GT(Red(90, 60), Red(100, 60));
  // Column 140 is 60 pixels from the light and the sphere reaches about 26, so the ambient is
  // left: 0.1 and 0.2 of 255 are 26 and 51.
  EXPECT_TRUE(drawtest::Near(Pixel(140, 60), drawtest::Rgb{26, 51, 26}));
  EXPECT_TRUE(drawtest::Near(Pixel(80, 10), drawtest::Rgb{26, 51, 26}));
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(DynLightTest, ViewModesPickTechniquesAndFourKeepsThePrevious) {
  gfx::GetDynamicLightSettings().viewMode = 2;  // light only: no ambient
  Clear(0xFF000000);
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(140, 60), drawtest::Rgb{0, 0, 0}));
  gfx::GetDynamicLightSettings().viewMode = 4;
  // Cleared to blue so that black proves the pass did paint, still with the light-only technique.
  // Skipping the draw would leave blue.
  Clear(0xFF0000FF);
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(140, 60), drawtest::Rgb{0, 0, 0}));
  gfx::GetDynamicLightSettings().viewMode = 3;  // the normals
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(140, 60), drawtest::Rgb{128, 128, 255}));
}

// The pass keeps the blending its caller set: the scene's light layer multiplies the
// painted picture with the light instead of painting over it.
TEST_F(DynLightTest, ThePassBlendsAsItsCallerAsked) {
  // The grey is about half, so ambient 26, 51, 26 becomes 13, 26, 13. Painting over would give the
  // ambient itself.
  Clear(0xFF808080);
  grSetBlendMultiply();
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  // Blending is shared device state, so it is put back before the pixels are checked.
  grSetBlendNone();
  EXPECT_TRUE(drawtest::Near(Pixel(140, 60), drawtest::Rgb{13, 26, 13}, 3)) << "ambient times the grey";
  EXPECT_LT(Red(80, 60), 128) << "multiplying never brightens";
}

TEST_F(DynLightTest, LightOfNoSizeDrawsUnlit) {
  gfx::GetDynamicLightSettings().sizeX = 0;
  Clear(0xFF000000);
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  // This is the light's own position, normally the brightest point, and with a width of 0 it has
  // to show plain ambient.
  EXPECT_TRUE(drawtest::Near(Pixel(80, 60), drawtest::Rgb{26, 51, 26}));
}

TEST_F(DynLightTest, TilesOutsideTheTargetIssueNoPasses) {
  const uint32_t before = device->Stats().primitives;
  // The screen is 160 wide, so a picture at 161 starts past its right edge, and one at -161 ends
  // just before its left edge.
  gfx::DrawDynamicLights(&flat, 161, 0, 1.0f);
  gfx::DrawDynamicLights(&flat, -161, 0, 1.0f);
  EXPECT_EQ(device->Stats().primitives, before);
  gfx::DrawDynamicLights(&flat, 100, 0, 1.0f);  // only the first column of tiles
  // A drawn tile is two triangles, so one visible column costs two primitives per row of tiles.
  EXPECT_EQ(device->Stats().primitives, before + 2 * uint32_t(flat.GetRows()));
}

TEST_F(DynLightTest, DeviceLossWithWaterAndLightAliveIsSurvived) {
  // The current hooks are read and one is changed, so the others stay installed.
  win32dx9::DeviceHooks hooks = win32dx9::GetDeviceHooks();
  hooks.releaseDynLightEffect = &gfx::ReleaseDynLightEffect;
  win32dx9::SetDeviceHooks(hooks);
  cl_ImageFxWater water;
  cl_Image mask;
  Picture(mask, 160, 120, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_NE(water.GetRenderTarget(), nullptr);
  // Both effects draw once, so both hold device objects when the device is lost.
  water.Draw(0, 0, &mask, 1.0f);
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  EndFrame();
  device->SimulateDeviceLoss();
  // The lost present, then the frame that releases, resets and draws nothing.
  bool drawn = true;
  // The loss shows as a BeginFrame that returns false. The loop allows up to four frames for that
  // and stops at the first; by then the device must be ready again.
  for (int frame = 0; frame < 4; ++frame) {
    drawn = Graphics()->BeginFrame();
    if (drawn) Graphics()->EndFrame();
    if (!drawn) break;
  }
  EXPECT_FALSE(drawn);
  EXPECT_EQ(Graphics()->GetState(), win32dx9::cl_DX9GraphicsDevice::READY);
  ASSERT_TRUE(Graphics()->BeginFrame());
  // The frame was begun directly on the device, so the fixture's own flag is set by hand.
  inFrame = true;
  grSet2DMode();
  // Both draw again with new objects.
  cl_RenderTarget* target = water.GetRenderTarget();
  ASSERT_NE(target, nullptr);
  // The target is a new one, so its colour has to be filled in again before the water can show it.
  FillTarget(target, 0xFF00FF00);
  Clear(0xFF000000);
  water.Draw(0, 0, &mask, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(100, 60), drawtest::Rgb{0, 255, 0}, 3));
  Clear(0xFF000000);
  gfx::DrawDynamicLights(&flat, 0, 0, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(140, 60), drawtest::Rgb{26, 51, 26}));
  EXPECT_TRUE(g_boxes.empty());
}

}  // namespace

}  // namespace image_effects_test
