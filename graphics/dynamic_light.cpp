/*
 * Draws an image through the light effect, one clipped tile at a time. Its vertices carry two sets
 * of texture coordinates: the tile's own for normals and depths, and the corner's place in the
 * sphere map around the light. The effect and the sphere texture are made by the first draw that
 * needs them and are shared by later draws until released. The settings are one shared object,
 * read afresh on each draw.
 */
#include "graphics/dynamic_light.h"

#include <cmath>
#include <string>

#include "backend/gpu.h"
#include "graphics/effect_error.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace gfx {

namespace {

gpu::Effect* g_effect = nullptr;
bool g_effectFailed = false;
cl_Texture* g_lightTexture = nullptr;
const char* const kTechniques[4] = {"DynLight", "DynLightViewZ", "DynLightLghtOnly", "DynLightLghtNrml"};
constexpr const char* kEffectFile = "Shader\\DynLight.fx";

}  // namespace

DynamicLightSettings& GetDynamicLightSettings() {
  static DynamicLightSettings settings;
  return settings;
}

// Leaves g_effectFailed alone, so an effect that failed to build is not tried again after a device
// reset, only after ReleaseDynLightResources.
void ReleaseDynLightEffect() {
  if (g_effect) g_effect->Release();
  g_effect = nullptr;
}

void ReleaseDynLightResources() {
  ReleaseDynLightEffect();
  if (g_lightTexture) g_lightTexture->Release();
  g_lightTexture = nullptr;
  g_effectFailed = false;
}

void MakeLightSphere(base::PixelBuffer32& out) {
  out.Create(512, 512);
  if (!out.data) return;
  for (int32_t j = 0; j < 512; ++j)
    for (int32_t i = 0; i < 512; ++i) {
      const float nx = float(i - 256) / 256.0f, ny = float(j - 256) / 256.0f;
      const float d = nx * nx + ny * ny;
      // Outside the circle the alpha is 0. Inside, the colour holds the direction from the texel
      // back to the centre, with x and y negated: the centre gives 0xFF8080FF, and the texel at
      // (128, 256), halfway to the left edge, has red 191, green 128 and blue 237.
      uint32_t p = 0x00808080u;
      if (d < 1.0f) {
        const float nz = std::sqrt(1.0f - d);
        const uint32_t r = uint32_t(int(128.0f - 127.0f * nx)), g = uint32_t(int(128.0f - 127.0f * ny));
        const uint32_t b = uint32_t(int(128.0f + 127.0f * nz));
        p = 0xFF000000u | r << 16 | g << 8 | b;
      }
      uint8_t* px = out.Pixel(i, j);
      px[0] = uint8_t(p), px[1] = uint8_t(p >> 8), px[2] = uint8_t(p >> 16), px[3] = uint8_t(p >> 24);
    }
}

void DrawDynamicLights(cl_Image* image, float x, float y, float scale) {
  gpu::Device* device = grGetD3DDevice();
  win32dx9::Diff2TBatch* batch = win32dx9::GetDiff2TBatch();
  if (!image || !device || !batch) return;
  const DynamicLightSettings& s = GetDynamicLightSettings();
  float targetW = 0, targetH = 0;
  GetEffectTargetSize(targetW, targetH);
  if (!g_lightTexture) {
    base::PixelBuffer32 sphere;
    MakeLightSphere(sphere);
    g_lightTexture = new cl_Texture();
    // This reference is the one ReleaseDynLightResources gives back.
    g_lightTexture->AddRef();
    g_lightTexture->CreateFromBitmap(sphere, 0, 0, -1, -1);
    g_lightTexture->Bind(0);
  }
  grSetZEnable(false);
  grSetCullMode(false, false);
  // Coordinates beyond 0 to 1 then read the edge texels instead of repeating the texture.
  device->SetSamplerState(0, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
  device->SetSamplerState(0, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
  EffectOnce(device, kEffectFile, g_effect, g_effectFailed);
  if (!g_effect) return;
  gpu::Effect& e = *g_effect;
  // A view mode outside 0 to 3 keeps the technique the effect already has.
  if (s.viewMode >= 0 && s.viewMode < 4) e.SetTechnique(kTechniques[s.viewMode]);
  gpu::Viewport vp;
  device->GetViewport(&vp);
  // Drawn in by one pixel on each side: 800 x 600 at the origin becomes 1, 1, 798, 598.
  e.SetVector("Viewport", float(vp.x) + 1, float(vp.y) + 1, float(vp.width) - 2, float(vp.height) - 2);
  e.SetFloat("LightZScale", s.zScale);
  e.SetFloat("LightZPos", s.zPosOffset - s.zPosScale * s.lightZ);
  e.SetFloatArray("LightColor", s.color, 3);
  e.SetFloatArray("AmbientColor", s.ambient, 3);
  e.SetFloatArray("DbgDirLight", s.debugDirection, 3);
  e.SetTexture("LightSrcTexture", g_lightTexture->GetD3DTexture());
  // A light of no size lights nothing: its map lies wholly outside the sphere.
  const float spanX = s.sizeX * scale * 1024.0f, spanY = s.sizeY * scale * 1024.0f;
  const bool lit = spanX != 0.0f && spanY != 0.0f && std::isfinite(spanX) && std::isfinite(spanY);
  ForEachEffectTile(*image, x, y, scale, targetW, targetH, [&](const EffectTile& t) {
    e.SetTexture("NrmlZTexture", image->GetTileTexture(t.index));
    uint32_t passes = 0;
    // Leaves only the callback, so the remaining tiles are still tried.
    if (!gpu::Succeeded(e.Begin(&passes))) return;
    for (uint32_t p = 0; p < passes; ++p) {
      e.BeginPass(p);
      if (batch->AddQuad()) {
        const float cx[4] = {t.left, t.right, t.right, t.left}, cy[4] = {t.top, t.top, t.bottom, t.bottom};
        const float cu[4] = {t.u0, t.u1, t.u1, t.u0}, cv[4] = {t.v0, t.v0, t.v1, t.v1};
        for (int i = 0; i < 4; ++i) {
          // The light sits at 0.5 in the map. With a span of 512 and lightX = 400, a corner at 144
          // gets 0 and one at 656 gets 1.
          const float ls = lit ? (cx[i] - s.lightX) / spanX + 0.5f : -1.0f;
          const float lt = lit ? (cy[i] - s.lightY) / spanY + 0.5f : -1.0f;
          win32dx9::AddDiff2TVertex(cx[i], cy[i], 0.5f, cu[i], cv[i], ls, lt, 0xFFFFFFFF);
        }
      }
      // Has to come before EndPass, and before the next tile sets its own texture, or the quad
      // would be drawn with the wrong state.
      batch->Flush();
      e.EndPass();
    }
    e.End();
  });
}

}  // namespace gfx
