#pragma once
// An off-screen colour buffer with its own depth-stencil buffer, read afterwards as a
// texture. Its device objects live in the Default pool: owners delete their targets
// before a device reset and make new ones after it.

#include <cstdint>

#include "backend/gpu.h"
#include "platform/render_state.h"

namespace gfx {

class cl_Texture;

class cl_RenderTarget : public win32dx9::cl_RenderTargetSurfaces {
 public:
  cl_RenderTarget();
  virtual ~cl_RenderTarget();
  cl_RenderTarget(const cl_RenderTarget&) = delete;
  cl_RenderTarget& operator=(const cl_RenderTarget&) = delete;

  // False, with a trace and nothing held, when the colour texture or the depth
  // buffer cannot be made.
  bool Create(int32_t width, int32_t height);

  cl_Texture* GetTexture() const { return m_texture; }
  gpu::Surface* GetSurface() const { return colorSurface; }
  gpu::Surface* GetDepthSurface() const { return depthSurface; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  // Hands the texture object, with its one reference, to the caller (whose Release
  // deletes it); the target then deletes
  // no texture (its surfaces keep drawing into the same picture).
  cl_Texture* TakeTexture();

  // Tests: the next Create finds no depth buffer.
  static void InjectDepthFailure(bool fail);

 private:
  void ReleaseSurfaces();

  cl_Texture* m_texture = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

}  // namespace gfx
