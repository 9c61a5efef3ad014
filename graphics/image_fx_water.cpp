/*
 * Draws a picture's tiles through the "Water" effect, which gets the tile as a mask, a wave
 * texture and a reflection taken from a render target. GetRenderTarget must have made that target
 * before Draw, which does nothing while there is none. The effect, the wave texture and the
 * animation counters are shared by all instances, while the target belongs to one. A lost device
 * drops the target and the effect, and later calls to GetRenderTarget and Draw ask for them again.
 */
#include "graphics/image_fx_water.h"

#include <cmath>
#include <string>

#include "foundation/system.h"
#include "foundation/trace.h"
#include "graphics/effect_error.h"
#include "graphics/image.h"
#include "graphics/render_target.h"
#include "graphics/texture.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace gfx {

namespace {

gpu::Effect* g_effect = nullptr;
bool g_effectFailed = false;  // reported once; the effect is not asked for again
cl_Texture* g_wave = nullptr;
float g_phase = 0.0f, g_phase2 = 0.0f, g_scrollX = 0.0f, g_scrollY = 0.0f;

// Leaves g_effectFailed alone, so a failure is remembered across a device reset;
// ReleaseWaterResources clears it.
void ReleaseEffect() {
  if (g_effect) g_effect->Release();
  g_effect = nullptr;
}

}  // namespace

void ReleaseWaterResources() {
  ReleaseEffect();
  if (g_wave) g_wave->Release();
  g_wave = nullptr;
  g_effectFailed = false;
}

float cl_ImageFxWater::GetPhase() { return g_phase; }

void cl_ImageFxWater::GetScroll(float& x, float& y) { x = g_scrollX, y = g_scrollY; }

void cl_ImageFxWater::ResetAnimation() { g_phase = g_phase2 = g_scrollX = g_scrollY = 0.0f; }

cl_ImageFxWater::cl_ImageFxWater() = default;

cl_ImageFxWater::~cl_ImageFxWater() {
  ReleaseEffect();
  delete m_renderTarget;
}

void cl_ImageFxWater::ReadParameters(const base::Variant& s) {
  s.GetAttributeFloat("ScaleFactor1", scaleFactor1);
  s.GetAttributeFloat("ScaleFactor2", scaleFactor2);
  s.GetAttributeFloat("ScrollX", scrollX);
  s.GetAttributeFloat("ScrollY", scrollY);
  s.GetAttributeFloat("SpecSize", specSize);
  s.GetAttributeFloat("SpecIntensity", specIntensity);
  s.GetAttributeFloat("SpecColorRed", specRed);
  s.GetAttributeFloat("SpecColorGreen", specGreen);
  s.GetAttributeFloat("SpecColorBlue", specBlue);
  const struct {
    const char* name;
    int shift;
  } channels[] = {{"BckgColorRed", 16}, {"BckgColorGreen", 8}, {"BckgColorBlue", 0}};
  for (const auto& ch : channels) {
    int v = 0;
    if (!s.GetAttributeInt(ch.name, v)) continue;
    // Replaces one byte and keeps the rest, alpha included: with 0xFF102030 and BckgColorGreen 64
    // the result is 0xFF104030. Values above 255 lose their high bits.
    backgroundColor = (backgroundColor & ~(0xFFu << ch.shift)) | (uint32_t(v) & 0xFFu) << ch.shift;
  }
}

// Finds the smallest power of two not below half the screen: 1920 gives 1024 and 1024 gives 512.
// For a screen of 0 the second loop brings the result down to 0.
int32_t cl_ImageFxWater::TargetExtent(int32_t screen) {
  int32_t e = 1;
  while (e < (screen >> 1)) e *= 2;
  while (screen < e) e /= 2;
  return e;
}

cl_RenderTarget* cl_ImageFxWater::GetRenderTarget() {
  if (!m_deviceValid) return nullptr;
  if (!m_renderTarget) {
    m_renderTarget = new cl_RenderTarget();
    const int32_t w = TargetExtent(base::cl_System::GetScreenWidth());
    const int32_t h = TargetExtent(base::cl_System::GetScreenHeight());
    if (!m_renderTarget->Create(w, h)) {
      delete m_renderTarget;
      m_renderTarget = nullptr;
    }
  }
  return m_renderTarget;
}

// Direct3D 9 cannot reset a device while default-pool resources such as render targets are held.
// The cleared flag stops GetRenderTarget from making another target before the reset.
void cl_ImageFxWater::OnLostDevice() {
  delete m_renderTarget;
  m_renderTarget = nullptr;
  ReleaseEffect();
  m_deviceValid = false;
}

void cl_ImageFxWater::OnResetDevice() { m_deviceValid = true; }

void cl_ImageFxWater::Draw(float x, float y, cl_Image* image, float scale) {
  if (!image || !m_renderTarget || !m_renderTarget->GetTexture() ||
      !m_renderTarget->GetTexture()->GetD3DTexture())
    return;
  gpu::Device* device = grGetD3DDevice();
  win32dx9::Diff3TBatch* batch = win32dx9::GetDiff3TBatch();
  if (!device || !batch) return;
  float targetW = 0, targetH = 0;
  GetEffectTargetSize(targetW, targetH);
  if (!g_wave) {
    g_wave = new cl_Texture();
    g_wave->AddRef();
    g_wave->SetFile(kWaveFile, kFormatA8R8G8B8);
    g_wave->Bind(0);
  }
  grSetZEnable(false);
  grSetCullMode(false, false);
  device->SetSamplerState(0, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
  device->SetSamplerState(0, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
  EffectOnce(device, kEffectFile, g_effect, g_effectFailed);
  // The animation moves on per draw even without an effect to show it.
  g_phase += 0.05f;
  // A quarter turn ahead, so the two sines sent below are never zero together. The phase moves per
  // draw, not per second: a full cycle takes about 126 draws.
  g_phase2 = g_phase + 1.5707964f;
  g_scrollX += scrollX / 1000.0f;
  g_scrollY += scrollY / 1000.0f;
  if (!g_effect) return;
  gpu::Effect& e = *g_effect;
  e.SetTechnique("Water");
  e.SetFloat("TexScale0", std::sin(g_phase));
  e.SetFloat("TexScale1", std::sin(g_phase2));
  // Different factors keep the two offsets from moving in step: a scroll of 0.5 on both axes gives
  // 0.6 and 0.875 for the second.
  const float off0[2] = {g_scrollX, g_scrollY}, off1[2] = {g_scrollX * 1.2f, g_scrollY * 1.75f};
  e.SetFloatArray("TexOff0", off0, 2);
  e.SetFloatArray("TexOff1", off1, 2);
  e.SetFloat("ScaleFactor1", scaleFactor1);
  e.SetFloat("ScaleFactor2", scaleFactor2);
  e.SetFloat("SpecSize", specSize);
  e.SetFloat("SpecIntensity", specIntensity);
  const float spec[3] = {specRed, specGreen, specBlue};
  e.SetFloatArray("SpecColor", spec, 3);
  device->SetSamplerState(2, gpu::SamplerState::BorderColor, backgroundColor);
  gpu::Texture* wave = g_wave->GetD3DTexture();
  gpu::Texture* reflection = m_renderTarget->GetTexture()->GetD3DTexture();
  const float rtW = float(m_renderTarget->GetWidth()), rtH = float(m_renderTarget->GetHeight());
  // Switched on after the last early return, so the grSetBlendNone at the end is not skipped.
  grSetBlendAlpha(true);
  ForEachEffectTile(*image, x, y, scale, targetW, targetH, [&](const EffectTile& t) {
    e.SetTexture("MaskTexture", image->GetTileTexture(t.index));
    e.SetTexture("WaveTexture", wave);
    e.SetTexture("ReflectionTexture", reflection);
    gpu::Viewport vp;
    device->GetViewport(&vp);
    e.SetVector("Viewport", float(vp.x), float(vp.y), float(vp.width), float(vp.height));
    // Without a wave picture the reflection stays unbent.
    e.SetFloat("DistTexelWidth", wave ? 1.0f / float(wave->Width()) : 0.0f);
    e.SetFloat("DistTexelHeight", wave ? 1.0f / float(wave->Height()) : 0.0f);
    uint32_t passes = 0;
    if (!gpu::Succeeded(e.Begin(&passes))) return;
    const float bx = x / targetW, by = y / targetH;
    for (uint32_t p = 0; p < passes; ++p) {
      e.BeginPass(p);
      if (batch->AddQuad()) {
        const float cx[4] = {t.left, t.right, t.right, t.left}, cy[4] = {t.top, t.top, t.bottom, t.bottom};
        const float cu[4] = {t.u0, t.u1, t.u1, t.u0}, cv[4] = {t.v0, t.v0, t.v1, t.v1};
        // The last texture pair turns a screen position into a place in the reflection. It is
        // halved because the target is about half the screen or larger: with a target 1024 wide, a
        // corner at 512 reads at 0.25 and one at 1920 at 0.9375.
        for (int i = 0; i < 4; ++i)
          win32dx9::AddDiff3TVertex(cx[i], cy[i], 0.5f, cu[i], cv[i], bx, by, cx[i] / rtW * 0.5f,
                                    cy[i] / rtH * 0.5f, 0xFFFFFFFF);
      }
      // Flushed inside the pass, so the quad is drawn with that pass's states.
      batch->Flush();
      e.EndPass();
    }
    e.End();
  });
  grSetBlendNone();
}

}  // namespace gfx
