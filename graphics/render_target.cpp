/*
 * Builds an off-screen colour texture with a depth-stencil surface of the same size and offers the
 * picture as a texture object. The target holds one reference to that object and separate ones to
 * the two surfaces, so the surfaces stay usable after the object is handed away. Create first
 * releases what an earlier call made, so it can be repeated with a new size.
 */
#include "graphics/render_target.h"

#include "foundation/trace.h"
#include "graphics/texture.h"
#include "platform/graphics_device.h"

namespace gfx {

namespace {
bool g_failDepth = false;
}

void cl_RenderTarget::InjectDepthFailure(bool fail) { g_failDepth = fail; }

cl_RenderTarget::cl_RenderTarget() : m_texture(new cl_Texture()) { m_texture->AddRef(); }

cl_RenderTarget::~cl_RenderTarget() {
  // Unbinds itself first, so that the render state does not keep a pointer to a deleted target.
  if (grGetRenderTarget() == this) grSetRenderTarget(nullptr);
  ReleaseSurfaces();
  if (m_texture) m_texture->Release();
}

void cl_RenderTarget::ReleaseSurfaces() {
  if (depthSurface) depthSurface->Release();
  if (colorSurface) colorSurface->Release();
  depthSurface = colorSurface = nullptr;
  // Only cleared, not released: the device texture was adopted by the texture object.
  texture = nullptr;
}

cl_Texture* cl_RenderTarget::TakeTexture() {
  cl_Texture* t = m_texture;
  m_texture = nullptr;
  return t;  // with the reference this target held: the caller's Release deletes it
}

bool cl_RenderTarget::Create(int32_t width, int32_t height) {
  ReleaseSurfaces();
  // The object is gone after TakeTexture, so a repeated Create needs a new one.
  if (!m_texture) {
    m_texture = new cl_Texture();
    m_texture->AddRef();
  }
  m_texture->ReleaseTexture();
  m_width = width;
  m_height = height;
  int32_t format = m_texture->GetFormat();
  if (format != kFormatA8R8G8B8 && format != kFormatX8R8G8B8) format = kFormatA8R8G8B8;
  m_texture->SetFormat(format);
  m_texture->SetSize(width, height);
  gpu::Device* device = grGetD3DDevice();
  if (!device || width <= 0 || height <= 0) {
    base::Trace("%s\n", gpu::ResultName(gpu::Result::InvalidCall));
    return false;
  }
  gpu::Texture* t = nullptr;
  gpu::Result r = device->CreateTexture(uint32_t(width), uint32_t(height), 1, gpu::kUsageRenderTarget,
                                        ToGpuFormat(format), gpu::Pool::Default, &t);
  if (!gpu::Succeeded(r)) {
    base::Trace("%s\n", gpu::ResultName(r));
    return false;
  }
  r = g_failDepth ? gpu::Result::OutOfVideoMemory
                  : device->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), gpu::Format::D24S8,
                                                      0, &depthSurface);
  // An injected failure is used up by one attempt that gets this far.
  g_failDepth = false;
  if (!gpu::Succeeded(r)) {
    // A target without depth would draw wrongly and quietly; refuse it instead.
    base::Trace("render target %ix%i: no depth buffer: %s\n", width, height, gpu::ResultName(r));
    depthSurface = nullptr;
    // The texture object has not adopted the device texture yet, so it has to be released here.
    t->Release();
    return false;
  }
  m_texture->AdoptTexture(t);
  m_texture->SetSize(width, height);
  texture = t;
  return gpu::Succeeded(t->GetSurfaceLevel(0, &colorSurface));
}

}  // namespace gfx
