// Cube textures: six faces of one edge in an OpenGL cube map, their bytes kept in
// memory for locks (as compressed textures keep theirs).
#include <epoxy/gl.h>

#include <algorithm>

#include "backend/gpu.h"
#include "backend/gpu_formats.h"

namespace gpu {

namespace {

using CubeFormat = detail::TexFormat;
using detail::RowBytes;

// Cube maps take the colour and block-compressed formats, not the one-channel ones.
const CubeFormat* Find(Format f) {
  return f == Format::A8 || f == Format::L8 ? nullptr : detail::FindTexFormat(f);
}
// Bytes are counted in rows of blocks, so a compressed face 8 high in blocks of 4 has 2 rows, not
// 8.
uint32_t Rows(const CubeFormat& f, uint32_t h) { return detail::BlockRows(f, h); }

// Defines the whole level of the face anew from its kept bytes, which lets creation and UnlockRect
// share it. OpenGL numbers the face targets +X, -X, +Y, -Y, +Z, -Z, so face 3 goes to -Y.
void UploadFace(const CubeFormat& f, GLuint texture, uint32_t face, uint32_t level, uint32_t edge,
                const std::vector<uint8_t>& bytes) {
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
  if (f.blockSize > 1) {
    glCompressedTexImage2D(target, GLint(level), f.internal, GLsizei(edge), GLsizei(edge), 0,
                           GLsizei(bytes.size()), bytes.data());
  } else {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, GLint(level), GLint(f.internal), GLsizei(edge), GLsizei(edge), 0, f.glFormat,
                 f.glType, bytes.data());
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

}  // namespace

CubeTexture::CubeTexture(Device* device, Pool pool, uint32_t edge, uint32_t levels, Format format)
    : Resource(device, pool), m_edge(edge), m_levels(levels), m_format(format) {}

void CubeTexture::FlushDevice(Device* device) { device->FlushDraws(); }

// Waiting draws may still use the texture, so they go out before it is deleted.
CubeTexture::~CubeTexture() {
  if (m_device) m_device->FlushDraws();
  if (m_device && m_texture) glDeleteTextures(1, &m_texture);
}

Result CreateCubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, CubeTexture** out) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  if (!device || edge == 0 || edge > 16384 || usage != 0 || pool == Pool::SystemMem)
    return Result::InvalidCall;
  const CubeFormat* f = Find(format);
  if (!f) return Result::NotAvailable;
  if (f->blockSize > 1 && !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"))
    return Result::NotAvailable;
  CubeTexture::FlushDevice(device);
  // Counts the halvings down to 1: an edge of 256 halves eight times and has 9 levels. Asking for
  // 0 levels, or for more than that, gives the full chain.
  uint32_t chain = 1;
  for (uint32_t e = edge; e > 1; e /= 2) ++chain;
  if (levels == 0 || levels > chain) levels = chain;
  auto* c = new CubeTexture(device, pool, edge, levels, format);
  glGenTextures(1, &c->m_texture);
  for (uint32_t face = 0; face < 6; ++face)
    for (uint32_t l = 0; l < levels; ++l) {
      const uint32_t e = std::max(1u, edge >> l);
      // The levels of face 0 come first, then those of face 1 and so on; LockRect and UnlockRect
      // rely on this order. With 9 levels, face 2 level 3 is entry 2 * 9 + 3 = 21.
      c->m_memory.emplace_back(size_t(RowBytes(*f, e)) * Rows(*f, e), 0);
      UploadFace(*f, c->m_texture, face, l, e, c->m_memory.back());
    }
  glBindTexture(GL_TEXTURE_CUBE_MAP, c->m_texture);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
  // Without this limit a texture with fewer levels than its full chain would be incomplete under a
  // mipmapping filter.
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
  glTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    c->Release();
    return Result::OutOfVideoMemory;
  }
  *out = c;
  return Result::Ok;
}

Result CubeTexture::LockRect(CubeFace face, uint32_t level, LockedRect* out, uint32_t) {
  const uint32_t fi = uint32_t(face);
  // One lock at a time for the whole cube, whatever the face; a locked level of -1 means none.
  if (!out || fi >= 6 || level >= m_levels || m_lockedLevel >= 0) return Result::InvalidCall;
  const CubeFormat& f = *Find(m_format);
  out->pitch = int32_t(RowBytes(f, std::max(1u, m_edge >> level)));
  out->bits = m_memory[size_t(fi) * m_levels + level].data();
  m_lockedFace = int32_t(fi);
  m_lockedLevel = int32_t(level);
  return Result::Ok;
}

Result CubeTexture::UnlockRect(CubeFace face, uint32_t level) {
  // The face and level must be those of the open lock. The whole level is sent again, as LockRect
  // keeps no rectangle.
  if (m_lockedFace != int32_t(face) || m_lockedLevel != int32_t(level)) return Result::InvalidCall;
  if (m_device) {
    m_device->FlushDraws();
    const uint32_t fi = uint32_t(face);
    UploadFace(*Find(m_format), m_texture, fi, level, std::max(1u, m_edge >> level),
               m_memory[size_t(fi) * m_levels + level]);
  }
  m_lockedFace = m_lockedLevel = -1;
  return Result::Ok;
}

}  // namespace gpu
