#pragma once
// Animated water over a painted scene: the mask image's tiles drawn through the water
// effect with a scrolling wave normal map and the reflection the scene rendered into
// this object's render target.

#include <cstdint>

#include "foundation/variant.h"
#include "platform/graphics_device.h"

namespace gfx {

class cl_Image;
class cl_RenderTarget;
class cl_Texture;

class cl_ImageFxWater : public win32dx9::i_ResetCriticalResource {
 public:
  static constexpr const char* kEffectFile = "Shader\\WaterSingle.fx";
  static constexpr const char* kWaveFile = "Shader/WaterNormal2.tga";

  cl_ImageFxWater();
  ~cl_ImageFxWater() override;

  void ReadParameters(const base::Variant& settings);
  // Null while the device is not valid; made on the first call.
  cl_RenderTarget* GetRenderTarget();
  void Draw(float x, float y, cl_Image* image, float scale);

  // Before a device reset: the target goes, the shared effect is released.
  void OnLostDevice() override;
  void OnResetDevice() override;

  // The target size for a screen: powers of two near half the screen.
  static int32_t TargetExtent(int32_t screen);

  // The animation shared by every water object.
  static float GetPhase();
  static void GetScroll(float& x, float& y);
  static void ResetAnimation();

  float scaleFactor1 = 1.5f;
  float scaleFactor2 = 12.0f;
  float scrollX = 0.4f;
  float scrollY = -0.29f;
  float specSize = 0.5f;
  float specIntensity = 1.0f;
  float specRed = 1.0f, specGreen = 1.0f, specBlue = 1.0f;
  uint32_t backgroundColor = 0xFF000000u;

 private:
  cl_RenderTarget* m_renderTarget = nullptr;
  bool m_deviceValid = true;
};

// Frees the shared water effect and wave texture (end of the program, tests).
void ReleaseWaterResources();

}  // namespace gfx
