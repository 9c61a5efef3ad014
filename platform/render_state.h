#pragma once
// The render-state functions: blend and texture-stage presets, filters, depth, culling,
// stencil, render target, viewport, transforms, camera, gamma and the fixed-function
// lights, each issuing its device states in full every time (nothing is cached but the
// few values below). They also keep the render-state block that the model shaders read
// when they draw: lights, fog, ground fog, water clamp, clamp-light size, texture factor
// and environment texture.
//
// All of them are for the main thread, between the begin and end of a frame; without a
// graphics device they do nothing.

#include <cstdint>

#include "backend/gpu.h"
#include "foundation/matrix.h"
#include "foundation/vector.h"

namespace base {
class cl_Camera;
}
namespace gfx {
class cl_CubeTexture;
}

namespace win32dx9 {

// What the render-target switch reads of a render target; the graphics assets' render
// target derives from it. The texture's size is the target's size.
struct cl_RenderTargetSurfaces {
  gpu::Texture* texture = nullptr;
  gpu::Surface* colorSurface = nullptr;
  gpu::Surface* depthSurface = nullptr;
};

// Slots of the light table: 0 to 5 ordinary lights, then the two special ones.
constexpr int kMaxOrdinaryLights = 6;
constexpr int kSpecularLightSlot = 6;
constexpr int kClampLightSlot = 7;

struct LightState {
  uint32_t ambient = 0;      // ARGB
  int32_t count = 0;         // ordinary lights
  float factor = 0.0f;       // 1 after grResetLights
  base::Vector3 vectors[8];  // direction or position as the shaders take it
  uint32_t colors[8] = {};
  float ranges[8] = {};
};

// The block the model shaders read.
struct RenderStateBlock {
  bool zWrite = false;
  bool stencilEnable = false;
  uint32_t stencilRef = 0, stencilMask = 0;
  cl_RenderTargetSurfaces* renderTarget = nullptr;  // null: the back buffer
  uint32_t targetWidth = 0, targetHeight = 0;
  uint32_t textureFactor = 0;
  bool waterClamp = false;
  float waterClampHeight = 0.0f;
  bool waterClampInverse = false;
  const gfx::cl_CubeTexture* environmentTexture = nullptr;
  uint32_t fogColor = 0;
  float groundFogHeight = 0.0f, groundFogWeight = 0.0f;
  float clampLightHeight = 0.0f, clampLightWidth = 0.0f;
  LightState lights;
  int32_t nextLightSlot = 0;
};
const RenderStateBlock& GetRenderStateBlock();
// The shader's water-clamp value: 0 off, 1 on, -1 on and inverse.
float GetWaterClampShaderValue();

// Fills the device's steps that the drawing layer takes part in (those still empty):
// creating, resetting and releasing the vertex batches, the gamma ramp and the cursor at
// the end of a frame. The platform does this when it is made.
struct DeviceHooks;
void InstallDrawingHooks(DeviceHooks& hooks);

}  // namespace win32dx9

// ---- Presets ----------------------------------------------------------------------
void grSetBlendNone();
void grSetTextureFactorModulate(uint32_t color);
void grSetColorModulate();
void grSetBlendAdd();
void grSetBlendAddFactor(uint32_t color);
void grSetBlendScreenFactor(uint32_t color);
void grSetTextureFactor(uint32_t color);
void grSetBlendAlpha(bool on);
void grSetBlendAlphaAdd(bool on);
void grSetTextureFactorAlpha(gpu::Texture* texture, uint32_t color);
void grSetBlendMode(uint32_t color);
void grSetAlphaBlendStates(uint32_t color);
void grSetBlendAlphaAddFactor(uint32_t color);
void grSetBlendModeTexAlpha(uint8_t alpha, bool modulate);
void grSetBlendModeTexAlphaAdd(uint8_t alpha, bool modulate);
void grSetBlendMultiply();
void grSetAlphaTest(bool on);
void grSetFilterPoint();
void grSetFilterLinear();
void grSetMipLodBias(float bias);
void grSet3DMode();
void grSet2DMode();
void grSetCullMode(bool first, bool second);
void grSetColorWrite(bool on);
void grSetZEnable(bool on);
void grSetZWrite(bool on);
bool grGetZWrite();
void grSetStencilEnable(bool on);
bool grGetStencilEnable();
void grSetStencilWrite(uint32_t reference, uint32_t mask);
void grSetStencilTest(uint32_t reference, uint32_t mask);

// ---- Clearing, transforms, viewport and target ------------------------------------
void grClearAll(uint32_t color);
void grClearZ();
void grSetWorldTransform(const base::Matrix4& matrix);
void grSetViewport(uint32_t x, uint32_t y, int32_t width, int32_t height, float minZ, float maxZ);
void grSetViewportRect(float x1, float y1, float x2, float y2, float minZ, float maxZ);
void grGetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height, float& minZ, float& maxZ);
void grSetCamera(base::cl_Camera* camera);
base::cl_Camera* grGetCamera();
bool grSetRenderTarget(win32dx9::cl_RenderTargetSurfaces* target);
win32dx9::cl_RenderTargetSurfaces* grGetRenderTarget();
uint32_t grGetTargetWidth();
uint32_t grGetTargetHeight();
// Binds a device texture on a stage (the graphics assets bind their own textures).
void grSetTexture(uint32_t stage, gpu::Texture* texture);
void grSetGammaRamp(float gamma);
// The ramp grSetGammaRamp hands the device: one table for red, green and blue.
void grBuildGammaRamp(float gamma, uint16_t ramp[256]);
bool grIsDeviceReady();
int32_t grGetTLTriangleCount();

// ---- Lights and shader parameters -------------------------------------------------
enum class grLightType { Point, Directional };
void grSetLight(int slot, grLightType type, const base::Vector3& vector, float range, uint32_t color);
bool grAddDirectionalLight(const base::Vector3& direction, uint32_t color);
bool grAddPointLight(const base::Vector3& position, float range, uint32_t color);
void grSetSpecialLight6(const base::Vector3& direction, uint32_t color);
void grSetSpecialLight7(const base::Vector3& direction, uint32_t color);
void grSetSpecialPointLight6(const base::Vector3& position, float range, uint32_t color);
void grSetSpecialPointLight7(const base::Vector3& position, float range, uint32_t color);
void grResetLights();
void grSetAmbient(uint32_t color);
void grSetLightFactor(float factor);
void grSetWaterClamp(bool on);
bool grGetWaterClamp();
void grSetWaterClampHeight(float height);
void grSetWaterClampInverse(bool inverse);
void grSetEnvironmentTexture(const gfx::cl_CubeTexture* texture);
void grSetFogColor(uint32_t color);
void grSetGroundFog(float height, float weight);
void grGetGroundFog(float& height, float& weight);
void grSetClampLightSize(float height, float width);
void grGetClampLightSize(float& height, float& width);

// ---- Matrices ---------------------------------------------------------------------
// Flattens every point onto the horizontal plane through the pivot along the direction
// (its x and z; y and the middle triple are not read).
void grMakeGroundProjectionMatrix(base::Matrix4& out, base::Vector3 direction, base::Vector3 ignored,
                                  base::Vector3 pivot);
// The mirror image about the plane through the point with the normal.
void grMakeReflectionMatrix(base::Matrix4& out, const base::Vector3& point, const base::Vector3& normal);
