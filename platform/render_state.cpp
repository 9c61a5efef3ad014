#include "platform/render_state.h"

#include <cmath>
#include <cstring>

#include "foundation/camera.h"
#include "foundation/system.h"
#include "platform/cursor_mgr.h"
#include "platform/graphics_device.h"
#include "platform/vertex_batch.h"

using gpu::RenderState;
using gpu::SamplerState;
using gpu::TextureStageState;

namespace win32dx9 {

namespace {

RenderStateBlock g_block;

}  // namespace

const RenderStateBlock& GetRenderStateBlock() { return g_block; }

float GetWaterClampShaderValue() {
  if (!g_block.waterClamp) return 0.0f;
  return g_block.waterClampInverse ? -1.0f : 1.0f;
}

void InstallDrawingHooks(DeviceHooks& hooks) {
  if (!hooks.createBatches) hooks.createBatches = &CreateVertexBatches;
  if (!hooks.releaseBatches) hooks.releaseBatches = &ReleaseVertexBatches;
  if (!hooks.resetBatches) hooks.resetBatches = &ResetVertexBatches;
  if (!hooks.setGamma) hooks.setGamma = &grSetGammaRamp;
  if (!hooks.drawCursor) hooks.drawCursor = [] { GetCursorMgr().Draw(); };
}

}  // namespace win32dx9

using win32dx9::g_block;

namespace {

// The states of one preset, issued in the order given.
struct Issue {
  gpu::Device* d = grGetD3DDevice();
  explicit operator bool() const { return d != nullptr; }
  Issue& rs(RenderState s, uint32_t v) {
    d->SetRenderState(s, v);
    return *this;
  }
  Issue& rs(RenderState s, gpu::Blend v) { return rs(s, uint32_t(v)); }
  Issue& rs(RenderState s, gpu::Cmp v) { return rs(s, uint32_t(v)); }
  Issue& rs(RenderState s, gpu::StencilOp v) { return rs(s, uint32_t(v)); }
  Issue& blend(gpu::Blend src, gpu::Blend dest) {
    return rs(RenderState::SrcBlend, src).rs(RenderState::DestBlend, dest);
  }
  Issue& tss(uint32_t stage, TextureStageState t, uint32_t v) {
    d->SetTextureStageState(stage, t, v);
    return *this;
  }
  Issue& tss(uint32_t stage, TextureStageState t, gpu::TextureOp v) { return tss(stage, t, uint32_t(v)); }
  Issue& ss(uint32_t stage, SamplerState t, uint32_t v) {
    d->SetSamplerState(stage, t, v);
    return *this;
  }
  Issue& ss(uint32_t stage, SamplerState t, gpu::TextureFilter v) { return ss(stage, t, uint32_t(v)); }
};

using Op = gpu::TextureOp;
using B = gpu::Blend;
constexpr auto COLOROP = TextureStageState::ColorOp;
constexpr auto COLORARG1 = TextureStageState::ColorArg1;
constexpr auto COLORARG2 = TextureStageState::ColorArg2;
constexpr auto ALPHAOP = TextureStageState::AlphaOp;
constexpr auto ALPHAARG1 = TextureStageState::AlphaArg1;
constexpr auto ALPHAARG2 = TextureStageState::AlphaArg2;
constexpr uint32_t TEXTURE = gpu::arg::Texture, TFACTOR = gpu::arg::TFactor, DIFFUSE = gpu::arg::Diffuse;

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

gpu::Matrix ToGpu(const base::Matrix4& m) {
  gpu::Matrix g;
  std::memcpy(g.m, m.m, sizeof g.m);
  return g;
}

win32dx9::cl_DX9GraphicsDevice* Graphics() { return win32dx9::cl_DX9GraphicsDevice::GetCurrent(); }

// Blend presets that differ only in the destination factor.
void BlendAlpha(bool on, B dest) {
  Issue i;
  if (!i) return;
  if (on)
    i.rs(RenderState::AlphaBlendEnable, 1)
        .blend(B::SrcAlpha, dest)
        .tss(0, ALPHAOP, Op::SelectArg1)
        .tss(0, ALPHAARG1, TEXTURE);
  else
    i.rs(RenderState::AlphaBlendEnable, 0).tss(0, ALPHAOP, Op::Disable);
}

void BlendModeTexAlpha(uint8_t alpha, bool modulate, B dest) {
  Issue i;
  if (!i) return;
  const uint32_t factor = uint32_t(alpha) * 0x1000000u + 0x00FFFFFFu;
  i.tss(0, COLOROP, Op::SelectArg1).tss(0, COLORARG1, TEXTURE);
  if (modulate)
    i.tss(0, ALPHAOP, Op::Modulate).tss(0, ALPHAARG1, TEXTURE).tss(0, ALPHAARG2, TFACTOR);
  else
    i.tss(0, ALPHAOP, Op::SelectArg1).tss(0, ALPHAARG1, TFACTOR);
  i.rs(RenderState::AlphaBlendEnable, 1).blend(B::SrcAlpha, dest).rs(RenderState::TextureFactor, factor);
}

// grSetBlendMode and grSetAlphaBlendStates: flat colour, blended when not opaque.
void FlatColor(uint32_t color, bool modulateDiffuse) {
  Issue i;
  if (!i) return;
  if ((color >> 24) < 255)
    i.rs(RenderState::AlphaBlendEnable, 1)
        .blend(B::SrcAlpha, B::InvSrcAlpha)
        .tss(0, ALPHAOP, Op::SelectArg1)
        .tss(0, ALPHAARG1, TFACTOR);
  else
    i.tss(0, ALPHAOP, Op::Disable).rs(RenderState::AlphaBlendEnable, 0);
  if (modulateDiffuse)
    i.tss(0, COLOROP, Op::Modulate).tss(0, COLORARG1, TFACTOR).tss(0, COLORARG2, DIFFUSE);
  else
    i.tss(0, COLOROP, Op::SelectArg1).tss(0, COLORARG1, TFACTOR);
  i.tss(1, COLOROP, Op::Disable).tss(1, ALPHAOP, Op::Disable).rs(RenderState::TextureFactor, color);
}

void StencilFunc(uint32_t reference, uint32_t mask, gpu::Cmp func, gpu::StencilOp onPass) {
  g_block.stencilRef = reference;
  g_block.stencilMask = mask;
  Issue i;
  if (!i) return;
  i.rs(RenderState::StencilFunc, func)
      .rs(RenderState::StencilMask, mask)
      .rs(RenderState::StencilWriteMask, mask)
      .rs(RenderState::StencilRef, reference)
      .rs(RenderState::StencilZFail, gpu::StencilOp::Keep)
      .rs(RenderState::StencilFail, onPass)
      .rs(RenderState::StencilPass, onPass);
}

}  // namespace

void grSetBlendNone() {
  if (Issue i{})
    i.rs(RenderState::AlphaBlendEnable, 0)
        .tss(0, COLOROP, Op::SelectArg1)
        .tss(0, COLORARG1, TEXTURE)
        .tss(1, COLOROP, Op::Disable)
        .tss(1, ALPHAOP, Op::Disable);
}

void grSetTextureFactorModulate(uint32_t color) {
  if (Issue i{})
    i.rs(RenderState::TextureFactor, color)
        .tss(0, COLOROP, Op::Modulate)
        .tss(0, COLORARG1, TEXTURE)
        .tss(0, COLORARG2, TFACTOR);
}

void grSetColorModulate() {
  if (Issue i{})
    i.tss(0, COLOROP, Op::Modulate)
        .tss(0, COLORARG2, TEXTURE)
        .tss(0, COLORARG1, DIFFUSE)
        .tss(1, COLOROP, Op::Disable)
        .tss(1, ALPHAOP, Op::Disable);
}

void grSetBlendAdd() {
  if (Issue i{}) i.rs(RenderState::AlphaBlendEnable, 1).blend(B::One, B::One);
}

void grSetBlendAddFactor(uint32_t color) {
  if (Issue i{})
    i.rs(RenderState::AlphaBlendEnable, 1)
        .blend(B::One, B::One)
        .tss(0, COLOROP, Op::Modulate)
        .tss(0, COLORARG2, TEXTURE)
        .tss(0, COLORARG1, TFACTOR)
        .tss(1, COLOROP, Op::Disable)
        .tss(0, ALPHAOP, Op::Disable)
        .rs(RenderState::TextureFactor, color);
}

void grSetBlendScreenFactor(uint32_t color) {
  if (Issue i{})
    i.rs(RenderState::AlphaBlendEnable, 1)
        .blend(B::One, B::InvSrcColor)
        .tss(0, COLOROP, Op::Modulate)
        .tss(0, COLORARG2, TEXTURE)
        .tss(0, COLORARG1, TFACTOR)
        .tss(1, COLOROP, Op::Disable)
        .tss(1, ALPHAOP, Op::Disable)
        .rs(RenderState::TextureFactor, color);
}

void grSetTextureFactor(uint32_t color) {
  g_block.textureFactor = color;
  if (Issue i{}) i.rs(RenderState::TextureFactor, color);
}

void grSetBlendAlpha(bool on) { BlendAlpha(on, B::InvSrcAlpha); }
void grSetBlendAlphaAdd(bool on) { BlendAlpha(on, B::One); }

void grSetTextureFactorAlpha(gpu::Texture* texture, uint32_t color) {
  Issue i;
  if (!i) return;
  if (texture) i.d->SetTexture(0, texture);
  i.tss(0, COLOROP, Op::Modulate)
      .tss(0, COLORARG1, TEXTURE)
      .tss(0, COLORARG2, TFACTOR)
      .tss(1, COLOROP, Op::Disable)
      .tss(0, ALPHAOP, Op::Modulate)
      .tss(0, ALPHAARG1, TEXTURE)
      .tss(0, ALPHAARG2, TFACTOR)
      .tss(1, ALPHAOP, Op::Disable)
      .rs(RenderState::TextureFactor, color)
      .rs(RenderState::AlphaBlendEnable, 1)
      .blend(B::SrcAlpha, B::InvSrcAlpha);
}

void grSetBlendMode(uint32_t color) { FlatColor(color, false); }
void grSetAlphaBlendStates(uint32_t color) { FlatColor(color, true); }

void grSetBlendAlphaAddFactor(uint32_t color) {
  if (Issue i{})
    i.rs(RenderState::AlphaBlendEnable, 1)
        .blend(B::SrcAlpha, B::One)
        .tss(0, ALPHAOP, Op::SelectArg1)
        .tss(0, ALPHAARG1, TFACTOR)
        .tss(0, COLOROP, Op::SelectArg1)
        .tss(0, COLORARG1, TFACTOR)
        .tss(1, COLOROP, Op::Disable)
        .tss(1, ALPHAOP, Op::Disable)
        .rs(RenderState::TextureFactor, color);
}

void grSetBlendModeTexAlpha(uint8_t alpha, bool modulate) {
  BlendModeTexAlpha(alpha, modulate, B::InvSrcAlpha);
}
void grSetBlendModeTexAlphaAdd(uint8_t alpha, bool modulate) { BlendModeTexAlpha(alpha, modulate, B::One); }

void grSetBlendMultiply() {
  if (Issue i{})
    i.rs(RenderState::AlphaBlendEnable, 1)
        .blend(B::Zero, B::SrcColor)
        .ss(0, SamplerState::BorderColor, 0x808080)
        .ss(1, SamplerState::BorderColor, 0x808080)
        .ss(2, SamplerState::BorderColor, 0x808080);
}

void grSetAlphaTest(bool on) {
  if (Issue i{})
    i.rs(RenderState::AlphaTestEnable, on)
        .rs(RenderState::AlphaRef, 1)
        .rs(RenderState::AlphaFunc, gpu::Cmp::GreaterEqual);
}

void grSetFilterPoint() {
  if (Issue i{})
    i.ss(0, SamplerState::MinFilter, gpu::TextureFilter::Point)
        .ss(0, SamplerState::MagFilter, gpu::TextureFilter::Point)
        .ss(0, SamplerState::MipFilter, gpu::TextureFilter::None);
}

void grSetFilterLinear() {
  if (Issue i{})
    i.ss(0, SamplerState::MinFilter, gpu::TextureFilter::Linear)
        .ss(0, SamplerState::MagFilter, gpu::TextureFilter::Linear)
        .ss(0, SamplerState::MipFilter, gpu::TextureFilter::Linear);
}

void grSetMipLodBias(float bias) {
  if (Issue i{}) i.ss(0, SamplerState::MipMapLodBias, FloatBits(bias));
}

void grSet3DMode() {
  if (Issue i{})
    i.rs(RenderState::ZEnable, 1)
        .rs(RenderState::CullMode, uint32_t(gpu::Cull::CCW))
        .rs(RenderState::Lighting, 1);
}

void grSet2DMode() {
  Issue i;
  if (!i) return;
  i.rs(RenderState::ZEnable, 0)
      .rs(RenderState::CullMode, uint32_t(gpu::Cull::None))
      .rs(RenderState::Lighting, 0);
  const gpu::Matrix identity = gpu::Matrix::Identity();
  i.d->SetTransform(gpu::TransformType::World, identity);
  i.d->SetTransform(gpu::TransformType::View, identity);
  i.d->SetTransform(gpu::TransformType::Projection, identity);
}

void grSetCullMode(bool first, bool second) {
  gpu::Cull cull = gpu::Cull::None;
  if (first && !second)
    cull = gpu::Cull::CCW;
  else if (second && !first)
    cull = gpu::Cull::CW;
  if (Issue i{}) i.rs(RenderState::CullMode, uint32_t(cull));
}

void grSetColorWrite(bool on) {
  if (Issue i{}) i.rs(RenderState::ColorWriteEnable, on ? 0xF : 0);
}

void grSetZEnable(bool on) {
  if (Issue i{}) i.rs(RenderState::ZEnable, on);
}

void grSetZWrite(bool on) {
  g_block.zWrite = on;
  if (Issue i{}) i.rs(RenderState::ZWriteEnable, on);
}

bool grGetZWrite() { return g_block.zWrite; }

void grSetStencilEnable(bool on) {
  g_block.stencilEnable = on;
  if (Issue i{}) i.rs(RenderState::StencilEnable, on);
}

bool grGetStencilEnable() { return g_block.stencilEnable; }

void grSetStencilWrite(uint32_t reference, uint32_t mask) {
  StencilFunc(reference, mask, gpu::Cmp::Always, gpu::StencilOp::Replace);
}

void grSetStencilTest(uint32_t reference, uint32_t mask) {
  StencilFunc(reference, mask, gpu::Cmp::Equal, gpu::StencilOp::Keep);
}

// ---- Clearing, transforms, viewport and target ------------------------------------

void grClearAll(uint32_t color) {
  Issue i;
  if (!i) return;
  i.d->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, color, 1.0f, 0);
  i.rs(RenderState::ZEnable, 0).rs(RenderState::CullMode, uint32_t(gpu::Cull::None));
}

void grClearZ() {
  if (gpu::Device* d = grGetD3DDevice()) d->Clear(0, nullptr, gpu::kClearZBuffer, 0, 1.0f, 0);
}

void grSetWorldTransform(const base::Matrix4& matrix) {
  if (gpu::Device* d = grGetD3DDevice()) d->SetTransform(gpu::TransformType::World, ToGpu(matrix));
}

void grSetViewport(uint32_t x, uint32_t y, int32_t width, int32_t height, float minZ, float maxZ) {
  win32dx9::cl_DX9GraphicsDevice* g = Graphics();
  gpu::Device* d = grGetD3DDevice();
  if (!g || !d) return;
  const uint32_t bw = g->GetPresentParams().width, bh = g->GetPresentParams().height;
  if (x == 0xFFFFFFFFu) x = 0;
  if (y == 0xFFFFFFFFu) y = 0;
  uint32_t w = width < 0 ? bw : uint32_t(width);
  uint32_t h = height < 0 ? bh : uint32_t(height);
  if (w > bw) w = bw;
  if (h > bh) h = bh;
  gpu::Viewport& copy = g->CurrentViewport();
  copy = gpu::Viewport{x, y, w, h, minZ, maxZ};
  d->SetViewport(gpu::Viewport{x, y, w, h, 0.0f, 1.0f});
}

void grSetViewportRect(float x1, float y1, float x2, float y2, float minZ, float maxZ) {
  grSetViewport(uint32_t(int32_t(x1)), uint32_t(int32_t(y1)), int32_t(x2 - x1), int32_t(y2 - y1), minZ, maxZ);
}

void grGetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height, float& minZ, float& maxZ) {
  win32dx9::cl_DX9GraphicsDevice* g = Graphics();
  if (!g || !g->GetDevice()) return;
  const gpu::Viewport& v = g->CurrentViewport();
  x = v.x;
  y = v.y;
  width = v.width;
  height = v.height;
  minZ = v.minZ;
  maxZ = v.maxZ;
}

void grSetCamera(base::cl_Camera* camera) {
  win32dx9::cl_DX9GraphicsDevice* g = Graphics();
  gpu::Device* d = grGetD3DDevice();
  if (!g || !d || !camera) return;
  g->SetCurrentCamera(camera);
  grSetViewport(uint32_t(int32_t(camera->x0)), uint32_t(int32_t(camera->y0)),
                int32_t(camera->x1 - camera->x0), int32_t(camera->y1 - camera->y0), camera->zNear,
                camera->zFar);
  base::Matrix4 view;
  camera->GetViewMatrix(view);
  camera->UpdateProjection();
  d->SetTransform(gpu::TransformType::Projection, ToGpu(camera->projection));
  d->SetTransform(gpu::TransformType::View, ToGpu(view));
}

base::cl_Camera* grGetCamera() {
  win32dx9::cl_DX9GraphicsDevice* g = Graphics();
  return g ? g->GetCurrentCamera() : nullptr;
}

bool grSetRenderTarget(win32dx9::cl_RenderTargetSurfaces* target) {
  win32dx9::cl_DX9GraphicsDevice* g = Graphics();
  if (!g || !g->GetDevice() || g->GetState() != win32dx9::cl_DX9GraphicsDevice::READY) return false;
  gpu::Device* d = g->GetDevice();
  gpu::Result r;
  if (target) {
    r = d->SetRenderTarget(0, target->colorSurface);
    d->SetDepthStencilSurface(target->depthSurface);
    g_block.targetWidth = target->texture ? target->texture->Width() : 0;
    g_block.targetHeight = target->texture ? target->texture->Height() : 0;
    g_block.renderTarget = target;
  } else {
    r = d->SetRenderTarget(0, g->GetBackBufferSurface());
    g_block.targetWidth = uint32_t(base::cl_System::GetScreenWidth());
    g_block.targetHeight = uint32_t(base::cl_System::GetScreenHeight());
    g_block.renderTarget = nullptr;
    d->SetDepthStencilSurface(g->GetDepthStencilSurface());
  }
  win32dx9::ResetVertexBatches();
  return gpu::Succeeded(r);
}

win32dx9::cl_RenderTargetSurfaces* grGetRenderTarget() { return g_block.renderTarget; }
uint32_t grGetTargetWidth() { return g_block.targetWidth; }
uint32_t grGetTargetHeight() { return g_block.targetHeight; }

void grSetTexture(uint32_t stage, gpu::Texture* texture) {
  if (gpu::Device* d = grGetD3DDevice()) d->SetTexture(stage, texture);
}

void grBuildGammaRamp(float gamma, uint16_t ramp[256]) {
  const float factor = (gamma + 0.5f) * 256.0f;
  for (int i = 0; i < 256; ++i) {
    float v = float(i) * factor;
    if (!(v <= 65535.0f)) v = 65535.0f;
    if (v < 0.0f) v = 0.0f;
    ramp[i] = uint16_t(v);
  }
}

void grSetGammaRamp(float gamma) {
  uint16_t ramp[256];
  grBuildGammaRamp(gamma, ramp);
  if (gpu::Device* d = grGetD3DDevice()) d->SetGammaRamp(ramp, ramp, ramp);
}

bool grIsDeviceReady() {
  win32dx9::cl_DX9GraphicsDevice* g = Graphics();
  return g && g->GetState() == win32dx9::cl_DX9GraphicsDevice::READY;
}

int32_t grGetTLTriangleCount() {
  win32dx9::cl_DX9GraphicsDevice* g = Graphics();
  return g ? g->GetTriangleCount() : 0;
}

// ---- Lights ------------------------------------------------------------------------

namespace {

// The light table keeps the vector as the shaders take it (normalised by the add
// functions); the fixed-function light gets a usable one: a directional light shines
// along its normalised direction, a point light sits at its position as given.
void SetLightRecord(int slot, grLightType type, const base::Vector3& tableVector, const base::Vector3& raw,
                    float range, uint32_t color) {
  if (slot < 0 || slot >= 8) return;
  win32dx9::LightState& l = g_block.lights;
  l.vectors[slot] = tableVector;
  l.colors[slot] = color;
  l.ranges[slot] = range;
  gpu::Device* d = grGetD3DDevice();
  if (!d) return;
  d->SetRenderState(RenderState::Lighting, 1);
  gpu::Material m;
  m.diffuse = m.ambient = gpu::ColorValue{1, 1, 1, 1};
  d->SetMaterial(m);
  gpu::Light light;
  light.type = type == grLightType::Point ? gpu::LightType::Point : gpu::LightType::Directional;
  light.diffuse = gpu::ColorValue{float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                                  float(color & 0xFF) / 255.0f, 0.0f};
  light.position = gpu::Vector3f{raw.x, raw.y, raw.z};
  if (type == grLightType::Directional) {
    const base::Vector3 n = raw.Normalized();
    light.direction = gpu::Vector3f{n.x, n.y, n.z};
  }
  light.range = type == grLightType::Point ? range : 100000.0f;
  d->SetLight(uint32_t(slot), light);
  d->LightEnable(uint32_t(slot), true);
}

bool AddLight(grLightType type, const base::Vector3& vector, float range, uint32_t color) {
  if (g_block.nextLightSlot >= win32dx9::kMaxOrdinaryLights) return false;
  SetLightRecord(g_block.nextLightSlot, type, vector.Normalized(), vector, range, color);
  ++g_block.nextLightSlot;
  ++g_block.lights.count;
  return true;
}

}  // namespace

void grSetLight(int slot, grLightType type, const base::Vector3& vector, float range, uint32_t color) {
  SetLightRecord(slot, type, vector, vector, range, color);
}

bool grAddDirectionalLight(const base::Vector3& direction, uint32_t color) {
  return AddLight(grLightType::Directional, direction, 0.0f, color);
}

bool grAddPointLight(const base::Vector3& position, float range, uint32_t color) {
  return AddLight(grLightType::Point, position, range, color);
}

void grSetSpecialLight6(const base::Vector3& direction, uint32_t color) {
  SetLightRecord(win32dx9::kSpecularLightSlot, grLightType::Directional, direction.Normalized(), direction,
                 0.0f, color);
}

void grSetSpecialLight7(const base::Vector3& direction, uint32_t color) {
  SetLightRecord(win32dx9::kClampLightSlot, grLightType::Directional, direction.Normalized(), direction, 0.0f,
                 color);
}

void grSetSpecialPointLight6(const base::Vector3& position, float range, uint32_t color) {
  SetLightRecord(win32dx9::kSpecularLightSlot, grLightType::Point, position.Normalized(), position, range,
                 color);
}

void grSetSpecialPointLight7(const base::Vector3& position, float range, uint32_t color) {
  SetLightRecord(win32dx9::kClampLightSlot, grLightType::Point, position.Normalized(), position, range,
                 color);
}

void grResetLights() {
  gpu::Device* d = grGetD3DDevice();
  if (d) {
    d->SetRenderState(RenderState::Lighting, 0);
    for (int i = 0; i < g_block.nextLightSlot; ++i) d->LightEnable(uint32_t(i), false);
  }
  g_block.nextLightSlot = 0;
  g_block.lights.count = 0;
  g_block.lights.factor = 1.0f;
  g_block.lights.ambient = 0;
  for (int slot : {win32dx9::kSpecularLightSlot, win32dx9::kClampLightSlot}) {
    if (d) d->LightEnable(uint32_t(slot), false);
    g_block.lights.colors[slot] = 0;
  }
}

void grSetAmbient(uint32_t color) {
  g_block.lights.ambient = color;
  if (Issue i{}) i.rs(RenderState::Lighting, 1).rs(RenderState::Ambient, color);
}

void grSetLightFactor(float factor) { g_block.lights.factor = factor; }
void grSetWaterClamp(bool on) { g_block.waterClamp = on; }
bool grGetWaterClamp() { return g_block.waterClamp; }
void grSetWaterClampHeight(float height) { g_block.waterClampHeight = height; }
void grSetWaterClampInverse(bool inverse) { g_block.waterClampInverse = inverse; }
void grSetEnvironmentTexture(const gfx::cl_CubeTexture* texture) { g_block.environmentTexture = texture; }
void grSetFogColor(uint32_t color) { g_block.fogColor = color; }
void grSetGroundFog(float height, float weight) {
  g_block.groundFogHeight = height;
  g_block.groundFogWeight = weight;
}
void grGetGroundFog(float& height, float& weight) {
  height = g_block.groundFogHeight;
  weight = g_block.groundFogWeight;
}
void grSetClampLightSize(float height, float width) {
  g_block.clampLightHeight = height;
  g_block.clampLightWidth = width;
}
void grGetClampLightSize(float& height, float& width) {
  height = g_block.clampLightHeight;
  width = g_block.clampLightWidth;
}

// ---- Matrices ----------------------------------------------------------------------

void grMakeGroundProjectionMatrix(base::Matrix4& out, base::Vector3 direction, base::Vector3,
                                  base::Vector3 pivot) {
  base::Matrix4 toPivot, project, back;
  toPivot.SetTranslation(-pivot);
  project.m[1][0] = direction.x;
  project.m[1][1] = 0.0f;
  project.m[1][2] = direction.z;
  project.m[1][3] = 0.0f;
  back.SetTranslation(pivot);
  out = toPivot * project * back;
}

void grMakeReflectionMatrix(base::Matrix4& out, const base::Vector3& point, const base::Vector3& normal) {
  // The plane (n, -p.n), normalised, mirrors x to x - 2 (n.x + d) n.
  const float len = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  const base::Vector3 n = len > 0.0f ? normal / len : base::Vector3{};
  const float dist = -(point.x * normal.x + point.y * normal.y + point.z * normal.z);
  const float d = len > 0.0f ? dist / len : 0.0f;
  const float nv[3] = {n.x, n.y, n.z};
  out = base::Matrix4();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * nv[r] * nv[c];
  for (int c = 0; c < 3; ++c) out.m[3][c] = -2.0f * d * nv[c];
}
