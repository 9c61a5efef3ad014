#pragma once
// The GUI's own counted texture: its size in pixels, screen-space quads through the GUI
// manager's draw modes, direct pixel access, and a pick mask that tells visible pixels
// from transparent ones.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/gpu.h"
#include "foundation/refobj.h"

namespace ahead {

// Run-length map of a 32-bit image's opaque pixels (alpha above 32). One record per
// row: a 16-bit little-endian length (header included), then run bytes, bit 7 set for
// an opaque run, bits 0-6 its length.
class PickMask {
 public:
  // Encodes `height` rows of `width` pixels starting `pitch` bytes apart. `bytes` bounds
  // what may be read; a layout that does not fit in it (or a row too wide for a 16-bit
  // record) leaves the mask empty. False then.
  bool Build(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, size_t bytes = SIZE_MAX);
  // Whether pixel (x, y) is opaque; false outside the mask.
  bool Test(int32_t x, int32_t y) const;

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  std::vector<uint8_t> m_bytes;
};

class GuiTexture : public RefObj {
 public:
  enum : uint32_t { HAS_TEXTURE = 4 };

  GuiTexture() = default;
  // A blank one-level texture in the managed pool.
  GuiTexture(int32_t width, int32_t height, gpu::Format format);
  // Wraps a device texture (the caller's reference passes here) whose drawn part is
  // width x height and whose content ends at (u, v).
  GuiTexture(gpu::Texture* texture, float width, float height, float u, float v);
  ~GuiTexture() override;
  GuiTexture(const GuiTexture&) = delete;
  GuiTexture& operator=(const GuiTexture&) = delete;

  bool Create(int32_t width, int32_t height, gpu::Format format);
  // An image file held in memory (DDS, TGA, BMP): its own size and format, full mips.
  bool LoadFromMemory(const void* data, size_t size);
  void SetTexture(gpu::Texture* texture);
  void ReleaseTexture();

  // Level 0 locked whole; null (pitch untouched) without a texture.
  uint8_t* Lock(int32_t& pitch);
  void Unlock();
  // Built on first request from an A8R8G8B8 texture; null for other formats (the
  // picture then counts as opaque everywhere).
  const PickMask* GetPickMask();
  // The mask when one was built, without building it.
  const PickMask* PeekPickMask() const { return m_mask.get(); }

  // Screen-space quads. A negative width or height stands for the texture's own.
  void DrawQuad(float x, float y, float width, float height, float alpha);
  void DrawQuadUV(float x, float y, float width, float height, float alpha, float u0, float u1, float v0,
                  float v1);
  void DrawQuadTinted(float x, float y, float width, float height, float u0, float u1, float v0, float v1,
                      uint32_t colour);
  // Rotated by `angle` degrees about (x, y), which lies at (anchorX, anchorY) of the quad.
  void DrawRotated(float x, float y, float width, float height, float anchorX, float anchorY, float alpha,
                   float angle);

  gpu::Texture* GetD3DTexture() const { return m_texture; }
  uint32_t GetFlags() const { return m_flags; }
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  float GetU() const { return m_u; }
  float GetV() const { return m_v; }
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }

 private:
  void Quad(const float xs[4], const float ys[4], const float us[4], const float vs[4], uint32_t colour);

  gpu::Texture* m_texture = nullptr;
  std::unique_ptr<PickMask> m_mask;
  uint32_t m_flags = 0;
  float m_width = 0.0f;
  float m_height = 0.0f;
  float m_u = 1.0f;
  float m_v = 1.0f;
  std::string m_name;
};

}  // namespace ahead
