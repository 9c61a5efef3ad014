#pragma once
// The dynamic-light pass: a picture of normals and depths (an image) lit in screen
// space by one moving light, whose falloff and direction come from a sphere texture
// mapped around the light's position.

#include <cstdint>

#include "foundation/pixel_buffer.h"

namespace gfx {

class cl_Image;

// What the game world reads from a scene's "DynamicLight" node; positions in
// render-target pixels.
struct DynamicLightSettings {
  float lightX = 0.0f, lightY = 0.0f, lightZ = 0.0f;
  float sizeX = 0.5f, sizeY = 0.5f;
  float zScale = 1.0f;
  float color[3] = {1.0f, 1.0f, 1.0f};
  float ambient[3] = {0.0f, 0.0f, 0.0f};
  float zPosScale = 0.0f;
  float zPosOffset = 0.0f;
  int32_t viewMode = 0;
  float debugDirection[3] = {0.0f, 0.0f, 1.0f};
};
DynamicLightSettings& GetDynamicLightSettings();

void DrawDynamicLights(cl_Image* image, float x, float y, float scale);
// Releases the shared effect (before a device reset); the next pass makes it again.
void ReleaseDynLightEffect();
// Also the light-source texture (end of the program, tests).
void ReleaseDynLightResources();

// The 512 x 512 light-source sphere.
void MakeLightSphere(base::PixelBuffer32& out);

}  // namespace gfx
