#pragma once
// Many small alpha images of nearly one size (a font's glyphs) packed into one texture
// as a grid of equal cells with one pixel of gap. Cells are handed out by number, the
// lowest free first; a full grid doubles the texture and moves the used cells over.

#include <cstdint>
#include <map>

#include "backend/gpu.h"
#include "foundation/refobj.h"
#include "gui/gui_texture.h"

namespace ahead {

class GuiTextureAtlas : public RefObj {
 public:
  // The used part of a cell: its top-left pixel in the texture and the stored size.
  struct Cell {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  // No side grows past this: a hostile font size fails instead of eating the device.
  static constexpr int32_t MAX_SIDE = 8192;

  GuiTextureAtlas() = default;
  ~GuiTextureAtlas() override;
  GuiTextureAtlas(const GuiTextureAtlas&) = delete;
  GuiTextureAtlas& operator=(const GuiTextureAtlas&) = delete;

  // A blank texture for `columns` x `rows` cells; a cell side below 1 becomes 8. Only
  // one-byte alpha (A8) is taken: the copies move one byte per pixel.
  bool Init(int32_t cellWidth, int32_t cellHeight, gpu::Format format, int32_t columns, int32_t rows);
  // Reserves and clears a cell for an image of that size; -1 when none can be had.
  // An image larger than a cell first enlarges every cell to its size.
  int32_t Add(int32_t width, int32_t height);
  // Gives a cell back; true when it was in use.
  bool Free(int32_t cell);
  const Cell* Lookup(int32_t cell) const;
  // The lowest free cell number, growing when the grid is full; -1 without a texture.
  int32_t FindFree();
  bool Grow(int32_t cellWidth, int32_t cellHeight, int32_t extraCells);

  GuiTexture* GetTexture() const { return m_texture.Get(); }
  int32_t GetTextureWidth() const { return m_texWidth; }
  int32_t GetTextureHeight() const { return m_texHeight; }
  int32_t GetCellWidth() const { return m_cellWidth; }
  int32_t GetCellHeight() const { return m_cellHeight; }
  int32_t GetColumns() const { return m_columns; }
  int32_t GetRows() const { return m_rows; }
  size_t UsedCells() const { return m_cells.size(); }

 private:
  // Smallest power of two from 4 up that holds `count` cells of `cell` pixels plus the
  // gaps; 0 when that passes MAX_SIDE.
  static int32_t SideFor(int64_t count, int32_t cell);
  void Position(int32_t number, Cell& cell) const;

  tRefPtr<GuiTexture> m_texture;
  std::map<int32_t, Cell> m_cells;
  int32_t m_texWidth = 0, m_texHeight = 0;
  int32_t m_cellWidth = 0, m_cellHeight = 0;
  int32_t m_columns = 0, m_rows = 0;
  gpu::Format m_format = gpu::Format::A8;
  // Every number below it is in use: the walk for a free cell starts here.
  int32_t m_freeHint = 0;
};

}  // namespace ahead
