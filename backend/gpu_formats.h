// The texture formats of the device as OpenGL keeps them, shared by 2D and cube
// textures. Internal to the backend: it includes OpenGL.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "backend/gpu.h"

namespace gpu::detail {

// How each texture format is kept in OpenGL. Texels keep their memory layout, so that
// the bytes a lock hands out are the bytes the engine expects.
struct TexFormat {
  Format format;
  uint32_t blockBytes;  // bytes per texel, or per 4x4 block when compressed
  uint32_t blockSize;   // 1, or 4 for block compression
  GLenum internal, glFormat, glType;
  GLint swizzle[4];
};
inline constexpr TexFormat kTexFormats[] = {
    {Format::A8R8G8B8,
     4,
     1,
     GL_RGBA8,
     GL_BGRA,
     GL_UNSIGNED_INT_8_8_8_8_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {Format::X8R8G8B8,
     4,
     1,
     GL_RGBA8,
     GL_BGRA,
     GL_UNSIGNED_INT_8_8_8_8_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    // Glyph pages are drawn with their colour from the texture factor multiplied by
    // the texture, so an alpha-only texture must read white.
    {Format::A8, 1, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ONE, GL_ONE, GL_ONE, GL_RED}},
    {Format::L8, 1, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {Format::DXT1, 8, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {Format::DXT3, 16, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {Format::DXT5, 16, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
};

inline const TexFormat* FindTexFormat(Format f) {
  for (const TexFormat& t : kTexFormats)
    if (t.format == f) return &t;
  return nullptr;
}

inline uint32_t RowBytes(const TexFormat& t, uint32_t width) {
  return (width + t.blockSize - 1) / t.blockSize * t.blockBytes;
}
inline uint32_t BlockRows(const TexFormat& t, uint32_t height) {
  return (height + t.blockSize - 1) / t.blockSize;
}

}  // namespace gpu::detail
