/*
 * Turns an image's alpha channel into a compact run-length mask for testing single pixels, and
 * draws a device texture as plain, tinted or rotated quads. PickMask::Build writes the row records
 * that Test later walks. GuiTexture holds one reference to its device texture, which Create,
 * LoadFromMemory and SetTexture replace and ReleaseTexture gives up. The drawing methods first set
 * the GUI's draw mode, then work out four corners and pass them to Quad, which sends them through
 * the shared bitmap batch. GetPickMask joins the two halves: it locks the texture, encodes its
 * pixels and keeps the result.
 */
#include "gui/gui_texture.h"

#include <cmath>

#include "foundation/trace.h"
#include "gui/gui_main.h"
#include "platform/graphics_device.h"
#include "platform/vertex_batch.h"

namespace ahead {

namespace {

constexpr uint8_t kOpaqueBit = 0x80;
constexpr int32_t kMaxRun = 127;
// A row record's length is 16-bit: the worst row (every pixel its own run) must fit.
constexpr int32_t kMaxMaskWidth = 0xFFFF - 2;

}  // namespace

// An image with no rows succeeds but leaves no records, so Test answers false everywhere. A
// refused image ends with zero size as well, since the bounds are checked before the first pixel
// is read.
bool PickMask::Build(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, size_t bytes) {
  m_bytes.clear();
  m_width = width;
  m_height = height;
  bool ok = true;
  if (height >= 1) {
    // The last pixel read is the alpha byte of the last row's last pixel.
    const bool fits = pixels && width >= 0 && width <= kMaxMaskWidth && pitch >= 0 &&
                      (width == 0 || (uint64_t(height - 1) * uint64_t(pitch) + uint64_t(width) * 4 <= bytes));
    if (!fits) {
      base::TraceTagged("PickMask", "Refusing a %dx%d image with pitch %d", width, height, pitch);
      m_width = m_height = 0;
      ok = false;
    } else {
      for (int32_t y = 0; y < height; ++y) {
        const size_t start = m_bytes.size();
        // These two bytes hold the place of the row's length, which is known only once its runs
        // are written. They are filled in by index after the pixel loop, because push_back may
        // move the buffer.
        m_bytes.push_back(0);
        m_bytes.push_back(0);
        const uint8_t* row = pixels + size_t(y) * size_t(pitch);
        bool opaque = false;
        int32_t run = 0;
        for (int32_t x = 0; x < width; ++x) {
          const bool here = row[size_t(x) * 4 + 3] > 32;
          if (run == 0) {
            opaque = here;
            run = 1;
          } else if (here == opaque) {
            ++run;
          } else {
            m_bytes.push_back(uint8_t(run | (opaque ? kOpaqueBit : 0)));
            opaque = here;
            run = 1;
          }
          // A full run is written at once and the counter returns to 0, so the next pixel opens a
          // new run even when its opacity is the same. A row of 200 opaque pixels becomes 0xFF
          // (127 pixels) and 0xC9 (73 pixels), a record of 4 bytes with its header.
          if (run == kMaxRun) {
            m_bytes.push_back(uint8_t(run | (opaque ? kOpaqueBit : 0)));
            run = 0;
          }
        }
        if (run >= 1) m_bytes.push_back(uint8_t(run | (opaque ? kOpaqueBit : 0)));
        const size_t length = m_bytes.size() - start;
        m_bytes[start] = uint8_t(length & 0xFF);
        m_bytes[start + 1] = uint8_t(length >> 8);
      }
    }
  }
  base::TraceTagged("PickMask", "Packing %dx%d(%d) in %d", m_width, m_height,
                    int32_t(int64_t(m_width) * m_height), int32_t(m_bytes.size()));
  return ok;
}

bool PickMask::Test(int32_t x, int32_t y) const {
  if (m_bytes.empty() || x < 0 || x >= m_width || y < 0 || y >= m_height) return false;
  size_t at = 0;
  // Records vary in length and have no index, so reaching row y means stepping over the y records
  // before it. A length below 2 cannot cover its own header, and a zero would stop the walk from
  // advancing.
  for (int32_t row = 0; row < y; ++row) {
    if (at + 2 > m_bytes.size()) return false;
    const size_t length = size_t(m_bytes[at]) | size_t(m_bytes[at + 1]) << 8;
    if (length < 2) return false;
    at += length;
  }
  if (at + 2 > m_bytes.size()) return false;
  const size_t end = at + (size_t(m_bytes[at]) | size_t(m_bytes[at + 1]) << 8);
  // Each run passed is taken off x until x falls inside one. In a row of 200 opaque pixels, x =
  // 150 passes the first run of 127 and becomes 23, which is below 73, so the second byte's flag
  // gives the answer.
  for (at += 2; at < end && at < m_bytes.size(); ++at) {
    const int32_t run = m_bytes[at] & 0x7F;
    if (x < run) return (m_bytes[at] & kOpaqueBit) != 0;
    x -= run;
  }
  return false;
}

GuiTexture::GuiTexture(int32_t width, int32_t height, gpu::Format format) { Create(width, height, format); }

GuiTexture::GuiTexture(gpu::Texture* texture, float width, float height, float u, float v)
    : m_texture(texture), m_width(width), m_height(height), m_u(u), m_v(v) {}

GuiTexture::~GuiTexture() { ReleaseTexture(); }

void GuiTexture::ReleaseTexture() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_flags &= ~HAS_TEXTURE;
  m_width = m_height = 0.0f;
}

// The old texture is released before the new one is made, so a failure leaves the object with no
// texture and zero size, not with its former picture.
bool GuiTexture::Create(int32_t width, int32_t height, gpu::Format format) {
  ReleaseTexture();
  gpu::Device* device = grGetD3DDevice();
  gpu::Texture* t = nullptr;
  // The size is tested before the casts, because a negative value would turn into a huge unsigned
  // one.
  const gpu::Result r =
      device && width > 0 && height > 0
          ? device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, format, gpu::Pool::Managed, &t)
          : gpu::Result::InvalidCall;
  if (!gpu::Succeeded(r) || !t) {
    base::Trace("ERROR: failed to create texture %dx%d.\n", width, height);
    return false;
  }
  m_texture = t;
  m_flags |= HAS_TEXTURE;
  m_width = float(width);
  m_height = float(height);
  return true;
}

bool GuiTexture::LoadFromMemory(const void* data, size_t size) {
  ReleaseTexture();
  gpu::Device* device = grGetD3DDevice();
  gpu::Texture* t = nullptr;
  // A full mip chain in the file's own format and size.
  const gpu::Result r = device && data && size
                            ? gpu::CreateTextureFromFileInMemory(device, data, size, 0, gpu::Format::Unknown,
                                                                 gpu::Pool::Managed, &t)
                            : gpu::Result::InvalidCall;
  if (!gpu::Succeeded(r) || !t) {
    base::Trace("ERROR: failed to load texture from memory.\n");
    return false;
  }
  m_texture = t;
  m_width = float(t->Width());
  m_height = float(t->Height());
  m_flags |= HAS_TEXTURE;
  return true;
}

void GuiTexture::SetTexture(gpu::Texture* texture) {
  m_flags |= HAS_TEXTURE;
  // No reference is added for the incoming texture; the caller's own passes to this object.
  // Setting the texture already held must therefore not release it, or the stored pointer could be
  // left dangling.
  if (m_texture && m_texture != texture) m_texture->Release();
  m_texture = texture;
  if (texture) {
    m_width = float(texture->Width());
    m_height = float(texture->Height());
  }
}

uint8_t* GuiTexture::Lock(int32_t& pitch) {
  if (!m_texture) return nullptr;
  gpu::LockedRect rect;
  if (!gpu::Succeeded(m_texture->LockRect(0, &rect, nullptr, 0)) || !rect.bits) return nullptr;
  pitch = rect.pitch;
  return static_cast<uint8_t*>(rect.bits);
}

void GuiTexture::Unlock() {
  if (m_texture) m_texture->UnlockRect(0);
}

const PickMask* GuiTexture::GetPickMask() {
  if (m_mask || !m_texture) return m_mask.get();
  // Build reads opacity from the fourth byte of each pixel, which is where this format keeps its
  // alpha in memory.
  if (m_texture->GetFormat() != gpu::Format::A8R8G8B8) return nullptr;
  int32_t pitch = 0;
  uint8_t* bits = Lock(pitch);
  if (!bits) return nullptr;
  m_mask = std::make_unique<PickMask>();
  const int32_t w = int32_t(m_width), h = int32_t(m_height);
  m_mask->Build(bits, w, h, pitch, size_t(pitch) * size_t(h > 0 ? h : 0));
  Unlock();
  return m_mask.get();
}

void GuiTexture::Quad(const float xs[4], const float ys[4], const float us[4], const float vs[4],
                      uint32_t colour) {
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!batch) return;
  // The corners are checked before AddQuad reserves room in the batch, so a NaN or infinite
  // position drops the whole quad and never leaves one with some of its four vertices missing.
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return;
  if (!batch->AddQuad()) return;
  for (int i = 0; i < 4; ++i) win32dx9::AddBitmapVertex(xs[i], ys[i], us[i], vs[i], colour);
  batch->Flush();
}

void GuiTexture::DrawQuad(float x, float y, float width, float height, float alpha) {
  DrawQuadUV(x, y, width, height, alpha, 0.0f, m_u, 0.0f, m_v);
}

void GuiTexture::DrawQuadUV(float x, float y, float width, float height, float alpha, float u0, float u1,
                            float v0, float v1) {
  if (!m_texture) return;
  if (width < 0) width = m_width;
  if (height < 0) height = m_height;
  SetGuiDrawMode(m_texture);
  SetGuiAlpha(alpha);
  // Direct3D 9 puts pixel centres on whole coordinates, so edges are moved back half a pixel to
  // line texels up with pixels. With x = 10 and width 4 the quad spans 9.5 to 13.5 and covers
  // pixels 10 to 13.
  const float l = x - 0.5f, t = y - 0.5f, r = l + width, b = t + height;
  const float xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  Quad(xs, ys, us, vs, 0xFFFFFFFF);
}

void GuiTexture::DrawQuadTinted(float x, float y, float width, float height, float u0, float u1, float v0,
                                float v1, uint32_t colour) {
  if (!m_texture) return;
  if (width < 0) width = m_width;
  if (height < 0) height = m_height;
  // The tint is handed to the draw mode, so the vertices stay white here as in the untinted quads.
  SetGuiTintMode(m_texture, colour);
  const float l = x - 0.5f, t = y - 0.5f, r = l + width, b = t + height;
  const float xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  Quad(xs, ys, us, vs, 0xFFFFFFFF);
}

void GuiTexture::DrawRotated(float x, float y, float width, float height, float anchorX, float anchorY,
                             float alpha, float angle) {
  if (!m_texture) return;
  if (width < 0) width = m_width;
  if (height < 0) height = m_height;
  SetGuiDrawMode(m_texture);
  SetGuiAlpha(alpha);
  const float a = angle * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
  // Corners are first taken relative to the anchor, so that the rotation leaves (x, y) in place.
  // For a 40x20 quad anchored at (0.5, 0.5), the top left corner is (-20, -10); at 90 degrees it
  // lands at (x + 10, y - 20), which is a clockwise turn with y pointing down.
  const float l = -anchorX * width, t = -anchorY * height, r = l + width, b = t + height;
  const float cx[4] = {l, r, r, l}, cy[4] = {t, t, b, b};
  float xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = x + cx[i] * c - cy[i] * s;
    ys[i] = y + cx[i] * s + cy[i] * c;
  }
  const float us[4] = {0.0f, m_u, m_u, 0.0f}, vs[4] = {0.0f, 0.0f, m_v, m_v};
  Quad(xs, ys, us, vs, 0xFFFFFFFF);
}

}  // namespace ahead
