#pragma once
// Screen pictures of any size, cut into a grid of power-of-two tiles (at most 16 by
// 16, each at most 1024 on a side) whose texture files stay in memory for the cache,
// and drawn as screen quads.

#include <cstdint>
#include <vector>

#include "backend/gpu.h"
#include "foundation/file_helpers.h"
#include "foundation/pixel_buffer.h"
#include "foundation/resource.h"
#include "foundation/string.h"

namespace gfx {

class cl_Texture;

class cl_Image : public base::i_Resource {
 public:
  static constexpr int kMaxTiles = 16;
  // The largest extent 16 tiles can hold: fifteen of 1023 and one of 1024.
  static constexpr int kMaxExtent = 16369;

  cl_Image() = default;
  ~cl_Image() override;

  // "file", and "compressed" (non-zero: DXT tiles).
  bool Load(base::ResourceNode node, uint32_t extra) override;
  // The picture file, uncompressed tiles. False for a missing or undecodable file.
  bool Load(const char* file, uint32_t context = 0);
  bool ReadCache(base::File& file) override;
  bool WriteCache(base::File& file) override;

  // (Re)builds every tile from a region of the pixels. False, with a trace and the
  // image left released, for a region that is empty, negative, larger than the
  // grid holds or outside an empty source.
  bool Build(const base::PixelBuffer32& pixels, int32_t sourceX, int32_t sourceY, int32_t width,
             int32_t height, bool compressed, bool alpha);
  void Draw(float x, float y, float scale);
  // Gives up the textures and the initialised flag; the tile bytes stay.
  void ReleaseTextures();

  // Splits one axis: at most kMaxTiles tiles; -1 when the extent needs more.
  static int SplitAxis(int32_t extent, int32_t positions[kMaxTiles], int32_t sizes[kMaxTiles]);
  // The smallest power of two (from 1) not below n.
  static int32_t TextureSize(int32_t n);

  bool IsInitialised() const { return m_initialised; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetColumns() const { return m_columns; }
  int32_t GetRows() const { return m_rows; }
  int32_t GetColumnX(int c) const { return m_columnX[c]; }
  int32_t GetRowY(int r) const { return m_rowY[r]; }
  int32_t GetColumnWidth(int c) const { return m_columnWidth[c]; }
  int32_t GetRowHeight(int r) const { return m_rowHeight[r]; }
  float GetOffsetX() const { return m_offsetX; }
  float GetOffsetY() const { return m_offsetY; }
  void SetOffset(float x, float y) { m_offsetX = x, m_offsetY = y; }
  const base::String& GetName() const { return m_name; }
  size_t GetTileCount() const { return m_tiles.size(); }
  const base::Blob& GetTileBytes(size_t i) const { return m_tiles[i]; }
  gpu::Texture* GetTileTexture(size_t i) const { return i < m_textures.size() ? m_textures[i] : nullptr; }

 private:
  void CreateTileTexture(size_t index);
  void Reset();

  float m_offsetX = 0.0f;
  float m_offsetY = 0.0f;
  bool m_initialised = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_columnX[kMaxTiles] = {};
  int32_t m_rowY[kMaxTiles] = {};
  int32_t m_columnWidth[kMaxTiles] = {};
  int32_t m_rowHeight[kMaxTiles] = {};
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  std::vector<base::Blob> m_tiles;
  base::String m_name;
  std::vector<gpu::Texture*> m_textures;
};

// The picture loader registered for "bmp", "tga" and "dds": the file's own size, as
// ARGB pixels.
bool LoadPictureFile(const char* path, uint32_t context, base::PixelBuffer32& buffer);
// Registers it for the three extensions.
void RegisterPictureLoaders();

}  // namespace gfx

// The drawing layer's entry points for images and textures.
void grDrawImage(gfx::cl_Image* image, float x, float y, float scale);
void grDrawTexture(gfx::cl_Texture* texture, float x, float y, float scale);
