#pragma once
// The box that reports an effect that does not build, and the screen-space tile
// geometry that the effect passes (water, dynamic light) share.

#include <functional>
#include <string>

namespace gpu {
class Device;
class Effect;
}  // namespace gpu

namespace gfx {

class cl_Image;

// Shows "Shader Error" with the text (warning icon). Tests replace the box.
using ShaderErrorBox = void (*)(const char* text);
void ShowShaderError(const char* text);
void SetShaderErrorBox(ShaderErrorBox box);

// The effect of a file, made on first use. A failure shows the box once and is
// remembered in failed, so the effect is not asked for again until failed is cleared.
gpu::Effect* EffectOnce(gpu::Device* device, const char* file, gpu::Effect*& effect, bool& failed);

// The size of the target being drawn to: what the last render-target switch
// remembered, or the screen's while no switch has happened yet.
void GetEffectTargetSize(float& width, float& height);

// One tile of an image placed for an effect pass: corners in target pixels and the
// tile's own texture coordinates, clipped to the target. Tiles wholly outside it are
// not handed out.
struct EffectTile {
  size_t index;
  float left, top, right, bottom;
  float u0, v0, u1, v1;
};
void ForEachEffectTile(const cl_Image& image, float x, float y, float scale, float targetWidth,
                       float targetHeight, const std::function<void(const EffectTile&)>& draw);

}  // namespace gfx
