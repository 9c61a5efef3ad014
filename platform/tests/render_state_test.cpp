/*
 * The tests call the gr functions and check the result in two ways: by drawing and reading pixels
 * back, and by reading the state kept in the device and in the render state block. These two can
 * differ on purpose, for example in the viewport's depth range, so both are looked at. The state
 * carries over from one call to the next, which is why a drawing test sets what it depends on and
 * turns off or resets what it changed at the end. The gamma ramp and the matrices are plain
 * calculations and are tested without the drawing fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "foundation/camera.h"
#include "foundation/system.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"

namespace render_state_test {

namespace {

using drawtest::DrawTest;
using drawtest::Near;
using drawtest::Rgb;

using RenderStateTest = DrawTest;

// Every preset over a known background, with one texture texel, the texture factor and
// the vertex colour of each case. The expected colours follow the fixed-function rules:
// stage 0 combines its arguments (modulate = product, select = the argument), the blend
// unit computes src x srcFactor + dest x destFactor, saturated.
//   background (0x40, 0x80, 0xC0); texel alpha 0x80, colour (0xFF, 0x00, 0x80).
TEST_F(RenderStateTest, BlendPresetsGiveTheFixedFunctionColours) {
  // An alpha of 0x80 is 128/255, about 0.502, so presets that use texture alpha give colours
  // clearly different from those that ignore it.
  gpu::Texture* texel = MakeTexture(1, 1, {0x80FF0080});
  struct Case {
    const char* name;
    std::function<void()> preset;
    // Opaque white leaves the combined colour alone; the other values show whether a preset
    // multiplies by the vertex colour.
    uint32_t vertexColor;
    Rgb want;
  };
  // BlendAlpha, red: 255 x 0.502 + 64 x 0.498 = 160. BlendScreenFactor, red: the source is 255 x
  // 0.502 = 128, plus 64 x (1 - 0.502) = 32, gives 160. TextureFactorAlpha multiplies the alphas,
  // 0.502 x 0.502 = 0.252, so red is 64 + 48 = 112. BlendAlphaAdd, blue: 64 + 192 = 256 stops at
  // 255. For BlendModeTexAlpha the flag decides whether the alpha is 0.251 x 0.502 = 0.126 or
  // 0.251 alone.
  const Case cases[] = {
      {"BlendNone: the texture", [] { grSetBlendNone(); }, 0xFFFFFFFF, {255, 0, 128}},
      {"TextureFactorModulate: texture x factor",
       [] { grSetTextureFactorModulate(0xFF808080); },
       0xFFFFFFFF,
       {128, 0, 64}},
      {"ColorModulate: texture x diffuse", [] { grSetColorModulate(); }, 0xFF808080, {128, 0, 64}},
      {"BlendAdd: one, one", [] { grSetBlendAdd(); }, 0xFFFFFFFF, {255, 128, 255}},
      {"BlendAddFactor", [] { grSetBlendAddFactor(0xFF404040); }, 0xFFFFFFFF, {128, 128, 224}},
      {"BlendScreenFactor: one, 1 - src colour",
       [] { grSetBlendScreenFactor(0xFF808080); },
       0xFFFFFFFF,
       {160, 128, 208}},
      {"BlendAlpha: texture alpha", [] { grSetBlendAlpha(true); }, 0xFFFFFFFF, {160, 64, 160}},
      {"BlendAlphaAdd", [] { grSetBlendAlphaAdd(true); }, 0xFFFFFFFF, {192, 128, 255}},
      {"TextureFactorAlpha: alphas multiplied",
       [texel] { grSetTextureFactorAlpha(texel, 0x80FFFFFF); },
       0xFFFFFFFF,
       {112, 96, 176}},
      {"BlendMode, half alpha: flat colour", [] { grSetBlendMode(0x80FF0000); }, 0xFFFFFFFF, {160, 64, 96}},
      {"BlendMode, alpha 255: no blending", [] { grSetBlendMode(0xFF00FF00); }, 0xFFFFFFFF, {0, 255, 0}},
      {"BlendMode, alpha 254: blended", [] { grSetBlendMode(0xFE00FF00); }, 0xFFFFFFFF, {0, 254, 1}},
      {"AlphaBlendStates: factor x diffuse",
       [] { grSetAlphaBlendStates(0xFF808080); },
       0xFF00FF80,
       {0, 128, 64}},
      {"BlendAlphaAddFactor", [] { grSetBlendAlphaAddFactor(0x80FF0000); }, 0xFFFFFFFF, {192, 128, 192}},
      {"BlendModeTexAlpha, modulated",
       [] { grSetBlendModeTexAlpha(0x40, true); },
       0xFFFFFFFF,
       {88, 112, 184}},
      {"BlendModeTexAlpha, factor alpha",
       [] { grSetBlendModeTexAlpha(0x40, false); },
       0xFFFFFFFF,
       {112, 96, 176}},
      {"BlendModeTexAlphaAdd", [] { grSetBlendModeTexAlphaAdd(0x40, false); }, 0xFFFFFFFF, {128, 128, 224}},
      {"BlendMultiply: zero, src colour", [] { grSetBlendMultiply(); }, 0xFFFFFFFF, {64, 0, 96}},
  };
  // Rectangles are 4 wide with a gap of 2. The 18 cases end at x = 106, and the 160 pixel target
  // has room for 27.
  int x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from opaque texture drawing.
    grSetBlendNone();
    grSetBlendAlpha(false);
    grSetFilterPoint();
    grSetTexture(0, texel);
    // Runs last, on top of the common baseline, so the differences in the picture come from the
    // preset itself and not from the case before.
    c.preset();
    // Without rectangles the whole target is cleared, so each case blends over the plain
    // background.
    device->Clear(0, nullptr, gpu::kClearTarget, 0xFF4080C0, 1.0f, 0);
    TexturedRect(float(x), 10, float(x + 4), 14, c.vertexColor);
    // The tolerance of 3 absorbs rounding in the combiner and the blend unit.
    EXPECT_TRUE(Near(Pixel(x + 1, 11), c.want, 3));
    // Row 15 lies below the rectangle, which covers rows 10 to 13, so it must still be exactly the
    // background.
    EXPECT_TRUE(Near(Pixel(x + 1, 15), Rgb{0x40, 0x80, 0xC0}, 0));
    x += 6;
  }
}

TEST_F(RenderStateTest, AlphaTestKeepsAlphaOfOneAndDropsZero) {
  // Two texels, alpha 0 and alpha 1 (of 255), drawn opaque with the alpha test on.
  gpu::Texture* t = MakeTexture(2, 1, {0x00FF0000, 0x01FF0000});
  Clear(0xFF0000FF);
  grSetBlendNone();
  grSetBlendAlpha(true);
  // Comes after the preset, which would otherwise leave blending on. With blending, the alpha 1
  // texel would add just 1/255 of its red and couldn't be told from a dropped one.
  device->SetRenderState(gpu::RenderState::AlphaBlendEnable, 0);
  grSetFilterPoint();
  grSetTexture(0, t);
  grSetAlphaTest(true);
  // Ten pixels over two texels: columns 10 to 14 show the first and 15 to 19 the second. Point
  // filtering keeps them from mixing at the border.
  TexturedRect(10, 10, 20, 12);
  // Switched off again before anything else is drawn, as the test state would stay in force.
  grSetAlphaTest(false);
  EXPECT_TRUE(Near(Pixel(12, 10), Rgb{0, 0, 255}, 0));  // alpha 0: dropped
  EXPECT_TRUE(Near(Pixel(17, 10), Rgb{255, 0, 0}, 0));  // alpha 1: kept
}

TEST_F(RenderStateTest, StencilWriteThenTestLimitsDrawingToTheWrittenShape) {
  Clear(0xFF000000);
  grSetStencilEnable(true);
  EXPECT_TRUE(grGetStencilEnable());
  // The green square puts the value 1 into the stencil for the pixels it covers.
  grSetStencilWrite(1, 0xFF);
  grDrawFilledRect(10, 10, 30, 30, 0xFF00FF00);
  grSetStencilTest(1, 0xFF);
  // Covers the whole 160 by 120 target, but passes only where the stencil holds 1, so the red
  // replaces the green square and nothing else.
  grDrawFilledRect(0, 0, 160, 120, 0xFFFF0000);
  grSetStencilEnable(false);
  EXPECT_TRUE(Near(Pixel(15, 15), Rgb{255, 0, 0}, 0));
  EXPECT_TRUE(Near(Pixel(40, 40), Rgb{0, 0, 0}, 0));
  // One pixel left of the square's edge, so a shape that is off by a pixel is caught.
  EXPECT_TRUE(Near(Pixel(9, 15), Rgb{0, 0, 0}, 0));
  // Switching the stencil off leaves the reference value in the block.
  EXPECT_EQ(win32dx9::GetRenderStateBlock().stencilRef, 1u);
}

// A picture drawn into a render target keeps its top row on top when the target is
// read back and when it is drawn as a texture.
TEST_F(RenderStateTest, RenderTargetSwitchKeepsRowsTheRightWayRound) {
  win32dx9::cl_RenderTargetSurfaces target;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, gpu::kUsageRenderTarget, gpu::Format::A8R8G8B8,
                                  gpu::Pool::Default, &target.texture),
            gpu::Result::Ok);
  // GetSurfaceLevel hands out its own reference, so the surface is released separately from the
  // texture at the end.
  ASSERT_EQ(target.texture->GetSurfaceLevel(0, &target.colorSurface), gpu::Result::Ok);
  ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, gpu::Format::D24S8, 0, &target.depthSurface),
            gpu::Result::Ok);

  ASSERT_TRUE(grSetRenderTarget(&target));
  EXPECT_EQ(grGetRenderTarget(), &target);
  EXPECT_EQ(grGetTargetWidth(), 16u);
  // Set after the switch, to cover the 16 by 16 target and not the back buffer.
  grSetViewport(0, 0, 16, 16, 0, 1);
  grClearAll(0xFF0000FF);
  grDrawFilledRect(0, 0, 16, 4, 0xFFFFFF00);  // the top four rows
  // Rows 1 and 12 lie on either side of the border at row 4, so a picture stored upside down would
  // swap the two colours.
  EXPECT_TRUE(Near(Pixel(8, 1, target.colorSurface), Rgb{255, 255, 0}, 0));
  EXPECT_TRUE(Near(Pixel(8, 12, target.colorSurface), Rgb{0, 0, 255}, 0));

  // A null target means the back buffer, and the target size then follows the screen size.
  ASSERT_TRUE(grSetRenderTarget(nullptr));
  EXPECT_EQ(grGetRenderTarget(), nullptr);
  EXPECT_EQ(grGetTargetWidth(), uint32_t(base::cl_System::GetScreenWidth()));
  EXPECT_EQ(grGetTargetHeight(), uint32_t(base::cl_System::GetScreenHeight()));
  grSetViewport(0xFFFFFFFF, 0xFFFFFFFF, -1, -1, 0, 1);
  Clear(0xFF000000);
  grSetBlendNone();
  grSetBlendAlpha(false);
  grSetFilterPoint();
  grSetTexture(0, target.texture);
  // The rectangle has the size of the texture, so screen row 51 shows texture row 1 and row 62
  // shows row 12.
  TexturedRect(50, 50, 66, 66);
  // The texture is unbound before its references are given up below.
  grSetTexture(0, nullptr);
  EXPECT_TRUE(Near(Pixel(58, 51), Rgb{255, 255, 0}, 0));
  EXPECT_TRUE(Near(Pixel(58, 62), Rgb{0, 0, 255}, 0));

  target.depthSurface->Release();
  target.colorSurface->Release();
  target.texture->Release();
}

TEST_F(RenderStateTest, ViewportIsLimitedToTheBackBufferAndKeepsItsDepthRange) {
  // These all-ones values ask for the whole back buffer, so 0, 0, 160 and 120 come back.
  grSetViewport(0xFFFFFFFF, 0xFFFFFFFF, -1, -1, 0.2f, 0.8f);
  // The start values differ from the expected ones, so an output that is never written fails the
  // check.
  uint32_t x = 9, y = 9, w = 0, h = 0;
  float minZ = 0, maxZ = 0;
  grGetViewport(x, y, w, h, minZ, maxZ);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 120u);
  EXPECT_FLOAT_EQ(minZ, 0.2f);
  EXPECT_FLOAT_EQ(maxZ, 0.8f);
  gpu::Viewport vp;
  device->GetViewport(&vp);
  EXPECT_EQ(vp.width, 160u);
  // The depth range 0.2 to 0.8 is kept for grGetViewport, while the device is given 0 to 1.
  EXPECT_FLOAT_EQ(vp.minZ, 0.0f);
  EXPECT_FLOAT_EQ(vp.maxZ, 1.0f);

  grSetViewport(10, 20, 5000, 30, 0, 1);  // too wide: cut to the back buffer
  grGetViewport(x, y, w, h, minZ, maxZ);
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 30u);
  // Position and size are truncated separately: the width is 50.9 - 10.7 = 40.2, so 40, and the
  // height 60.1 - 20.2 = 39.9, so 39. Subtracting truncated edges would give a height of 40.
  grSetViewportRect(10.7f, 20.2f, 50.9f, 60.1f, 0, 1);
  grGetViewport(x, y, w, h, minZ, maxZ);
  EXPECT_EQ(x, 10u);
  EXPECT_EQ(y, 20u);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(h, 39u);

  base::cl_Camera camera;
  camera.SetViewport(0, 0, 160, 120);
  camera.zNear = 2.0f;
  camera.zFar = 500.0f;
  // The camera's near and far planes take the place of the depth range that grGetViewport returns;
  // the device's own range stays at 0 to 1.
  grSetCamera(&camera);
  EXPECT_EQ(grGetCamera(), &camera);
  grGetViewport(x, y, w, h, minZ, maxZ);
  EXPECT_FLOAT_EQ(minZ, 2.0f);
  EXPECT_FLOAT_EQ(maxZ, 500.0f);
  device->GetViewport(&vp);
  EXPECT_FLOAT_EQ(vp.maxZ, 1.0f);
}

TEST_F(RenderStateTest, PresetStatesAsIssued) {
  auto rs = [this](gpu::RenderState s) { return device->GetRenderState(s); };
  grSetBlendMode(0xFFFFFFFF);
  EXPECT_EQ(rs(gpu::RenderState::AlphaBlendEnable), 0u);
  // An alpha of 254 is the first value below opaque and already turns blending on.
  grSetBlendMode(0xFEFFFFFF);
  EXPECT_EQ(rs(gpu::RenderState::AlphaBlendEnable), 1u);
  EXPECT_EQ(rs(gpu::RenderState::SrcBlend), uint32_t(gpu::Blend::SrcAlpha));
  EXPECT_EQ(rs(gpu::RenderState::DestBlend), uint32_t(gpu::Blend::InvSrcAlpha));

  struct Cull {
    bool first, second;
    gpu::Cull want;
  };
  // One flag alone selects a culling direction; both or neither switch culling off.
  for (Cull c : {Cull{true, false, gpu::Cull::CCW}, Cull{false, true, gpu::Cull::CW},
                 Cull{true, true, gpu::Cull::None}, Cull{false, false, gpu::Cull::None}}) {
    grSetCullMode(c.first, c.second);
    EXPECT_EQ(rs(gpu::RenderState::CullMode), uint32_t(c.want)) << c.first << c.second;
  }
  grSetColorWrite(false);
  EXPECT_EQ(rs(gpu::RenderState::ColorWriteEnable), 0u);
  grSetColorWrite(true);
  // One bit for each of the four channels, alpha included.
  EXPECT_EQ(rs(gpu::RenderState::ColorWriteEnable), 0xFu);
  grSetZWrite(true);
  EXPECT_TRUE(grGetZWrite());
  grSetMipLodBias(-0.5f);
  const uint32_t bits = device->GetSamplerState(0, gpu::SamplerState::MipMapLodBias);
  float bias;
  // The sampler state carries the float's bit pattern in a 32-bit integer. A numeric cast would
  // give a wrong value, so the bytes are copied.
  std::memcpy(&bias, &bits, 4);
  EXPECT_FLOAT_EQ(bias, -0.5f);
  grSetTextureFactor(0x12345678);
  EXPECT_EQ(win32dx9::GetRenderStateBlock().textureFactor, 0x12345678u);
  grSetBlendAddFactor(0xFF000000);  // sets the device's factor, not the block's
  EXPECT_EQ(win32dx9::GetRenderStateBlock().textureFactor, 0x12345678u);
}

TEST(GammaRamp, EntriesGrowWithTheGammaAndStopAtTheTop) {
  uint16_t ramp[256];
  // At 0.5 an entry is 256 x its index, so the last one, 255 x 256 = 65280, stays below the limit.
  grBuildGammaRamp(0.5f, ramp);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[1], 256);
  EXPECT_EQ(ramp[255], 65280);
  grBuildGammaRamp(1.0f, ramp);  // 384 a step: 171 x 384 passes 65535
  EXPECT_EQ(ramp[170], 65280);
  // 171 x 384 = 65664 would wrap to 128 in 16 bits and turn the brightest entries dark, so the
  // value is held at 65535.
  EXPECT_EQ(ramp[171], 65535);
  EXPECT_EQ(ramp[255], 65535);
}

TEST_F(RenderStateTest, LightTableHoldsSixOrdinaryLightsAndTheTwoSpecialOnes) {
  grResetLights();
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().lights.factor, 1.0f);
  // Six lights fill slots 0 to 5. Their vectors have lengths 2 to 7, and each is normalised to (0,
  // 0, 1).
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(grAddDirectionalLight({0, 0, 2.0f + float(i)}, 0xFF808080)) << i;
  // Directional and point lights share the same six slots, so a seventh of either kind is refused.
  EXPECT_FALSE(grAddDirectionalLight({1, 0, 0}, 0xFFFFFFFF));
  EXPECT_FALSE(grAddPointLight({1, 0, 0}, 5, 0xFFFFFFFF));
  // A reference to the live block, so the checks further down see each later change.
  const win32dx9::LightState& l = win32dx9::GetRenderStateBlock().lights;
  EXPECT_EQ(l.count, 6);
  // Slots 6 and 7 belong to the special lights, and the refused lights must not have spilled into
  // them.
  EXPECT_EQ(l.colors[6], 0u);
  EXPECT_EQ(l.colors[7], 0u);
  EXPECT_FLOAT_EQ(l.vectors[5].z, 1.0f);  // normalised for the shaders

  grResetLights();
  EXPECT_TRUE(grAddPointLight({0, 3, 4}, 50, 0xFFFFFFFF));
  // (0, 3, 4) has length 5, so y becomes 3 / 5 = 0.6.
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().lights.vectors[0].y, 0.6f);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().lights.ranges[0], 50.0f);
  grSetSpecialLight6({0, 0, -4}, 0xFF00FF00);
  grSetSpecialPointLight7({3, 0, 4}, 9, 0xFFFF0000);
  // The special lights sit at fixed slots and aren't counted.
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(l.colors[6], 0xFF00FF00u);
  EXPECT_FLOAT_EQ(l.vectors[7].x, 0.6f);
  EXPECT_FLOAT_EQ(l.ranges[7], 9.0f);
  grSetAmbient(0xFF102030);
  EXPECT_EQ(l.ambient, 0xFF102030u);
  // A reset clears the ambient colour and the special lights as well as the ordinary ones.
  grResetLights();
  EXPECT_EQ(l.ambient, 0u);
  EXPECT_EQ(l.colors[6], 0u);

  grSetWaterClamp(true);
  grSetWaterClampInverse(true);
  // The sign carries the inverse flag: -1 for clamp with inverse, 1 for clamp alone, 0 when the
  // clamp is off.
  EXPECT_FLOAT_EQ(win32dx9::GetWaterClampShaderValue(), -1.0f);
  grSetWaterClampInverse(false);
  EXPECT_FLOAT_EQ(win32dx9::GetWaterClampShaderValue(), 1.0f);
  grSetWaterClamp(false);
  EXPECT_FLOAT_EQ(win32dx9::GetWaterClampShaderValue(), 0.0f);
  float a = 0, b = 0;
  grSetGroundFog(40, 0.5f);
  grGetGroundFog(a, b);
  EXPECT_FLOAT_EQ(a, 40);
  EXPECT_FLOAT_EQ(b, 0.5f);
  grSetClampLightSize(3, 4);
  grGetClampLightSize(a, b);
  EXPECT_FLOAT_EQ(a, 3);
  EXPECT_FLOAT_EQ(b, 4);
}

// A lit face: a directional light along -z, or a point light in front, lights a face
// whose normal is +z fully, so the colour is vertex colour x light (white) x factor.
TEST_F(RenderStateTest, LightsShineAlongTheirDirectionOrFromTheirPosition) {
  Clear(0xFF000000);
  grResetLights();
  ASSERT_TRUE(grAddDirectionalLight({0, 0, -3}, 0xFFFFFFFF));
  // The smallest corner followed by the largest, so the lit face is the one at z = 0.5.
  const float box[6] = {-0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.5f};
  grDrawLitBox(box, 0xFF808080);
  // The centre of the 160 by 120 target, where the box is seen. The expected 64 is half of the
  // vertex colour's 128.
  EXPECT_TRUE(Near(Pixel(80, 60), Rgb{64, 64, 64}, 3));
  EXPECT_TRUE(Near(Pixel(10, 10), Rgb{0, 0, 0}, 0));
  // Lit from behind the face: only the (black) ambient light is left.
  grResetLights();
  ASSERT_TRUE(grAddDirectionalLight({0, 0, 3}, 0xFFFFFFFF));
  grDrawLitBox(box, 0xFF808080);
  // The light travels the way the face's normal points, so its contribution is negative and has to
  // be cut off at zero.
  EXPECT_TRUE(Near(Pixel(80, 60), Rgb{0, 0, 0}, 1));
  // A point light sits where it is put, not at its normalised position: at z = 0.25 it
  // is behind the face at z = 0.5 (its normalised place, z = 1, would light it).
  grResetLights();
  ASSERT_TRUE(grAddPointLight({0, 0, 0.25f}, 10, 0xFFFFFFFF));
  grDrawLitBox(box, 0xFF808080);
  EXPECT_TRUE(Near(Pixel(80, 60), Rgb{0, 0, 0}, 1));
  grResetLights();
  // In front of the face at a distance of 3.5, inside the range of 10, and as bright as the
  // directional light.
  ASSERT_TRUE(grAddPointLight({0, 0, 4}, 10, 0xFFFFFFFF));
  grDrawLitBox(box, 0xFF808080);
  EXPECT_TRUE(Near(Pixel(80, 60), Rgb{64, 64, 64}, 3));
  // Takes the lights away again, since the table is shared state.
  grResetLights();
}

TEST(Matrices, GroundProjectionAndReflection) {
  base::Matrix4 m;
  // The 99 and the three 7s appear in none of the expected values: the result depends on the
  // direction's x and z and on the pivot (1, 2, 3).
  grMakeGroundProjectionMatrix(m, {0.5f, 99.0f, -1.0f}, {7, 7, 7}, {1, 2, 3});
  // (x, y, z) relative to the pivot goes to (x + y dx, 0, z + y dz).
  const float p[4] = {2, 6, 3, 1};  // relative (1, 4, 0)
  float out[4] = {};
  // The point is a row vector multiplied from the left, so translation sits in row 3 and needs the
  // 1 in p[3].
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c] += p[r] * m.m[r][c];
  EXPECT_FLOAT_EQ(out[0], 1 + 1 + 4 * 0.5f);
  // The flattened point lands at the pivot's height, not at 0.
  EXPECT_FLOAT_EQ(out[1], 2);
  EXPECT_FLOAT_EQ(out[2], 3 + 0 - 4);

  // The normal has length 5, so this also checks that it is normalised. The point at y = 5 is 3
  // above the plane and is mirrored to 2 - 3 = -1, with x and z unchanged.
  grMakeReflectionMatrix(m, {0, 2, 0}, {0, 5, 0});  // the plane y = 2
  const float q[4] = {1, 5, -3, 1};
  float r[4] = {};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) r[c] += q[k] * m.m[k][c];
  EXPECT_FLOAT_EQ(r[0], 1);
  EXPECT_FLOAT_EQ(r[1], -1);
  EXPECT_FLOAT_EQ(r[2], -3);
}

}  // namespace

}  // namespace render_state_test
