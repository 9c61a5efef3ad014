/*
 * Packs small one-byte-per-pixel images into a single texture, laid out as a grid of equal cells
 * with a one-pixel gap after each. A cell keeps its number while in use, but its position and the
 * texture behind it can change when the grid grows. Init has to come first; Add then gets the
 * lowest free number from FindFree, with Grow called when the image or the count does not fit, and
 * hands back a slot for the caller to fill. Free only forgets the cell and lowers the hint where
 * the next search starts.
 */
#include "gui/gui_texture_atlas.h"

#include <algorithm>
#include <cstring>

#include "foundation/trace.h"

namespace ahead {

GuiTextureAtlas::~GuiTextureAtlas() {
  m_cells.clear();
  m_texture.Reset();
}

// Gives the smallest power of two, at least 4, that holds the cells with their gaps, or 0 past
// MAX_SIDE. Ten cells of 8 pixels need 10 * 9 + 1 = 91, so the side is 128, and Init then finds
// room for 128 / 9 = 14 columns.
int32_t GuiTextureAtlas::SideFor(int64_t count, int32_t cell) {
  const int64_t need = count * (int64_t(cell) + 1) + 1;
  int64_t side = 4;
  while (side < need) side <<= 1;
  return side > MAX_SIDE ? 0 : int32_t(side);
}

void GuiTextureAtlas::Position(int32_t number, Cell& cell) const {
  cell.x = (number % m_columns) * (m_cellWidth + 1);
  cell.y = (number / m_columns) * (m_cellHeight + 1);
}

bool GuiTextureAtlas::Init(int32_t cellWidth, int32_t cellHeight, gpu::Format format, int32_t columns,
                           int32_t rows) {
  m_texture.Reset();
  m_cells.clear();
  m_freeHint = 0;
  m_texWidth = m_texHeight = m_columns = m_rows = 0;
  if (format != gpu::Format::A8) {
    base::Trace("GuiTextureAtlas::Init - only A8 atlases are supported\n");
    return false;
  }
  if (cellWidth < 1) cellWidth = 8;
  if (cellHeight < 1) cellHeight = 8;
  m_cellWidth = cellWidth;
  m_cellHeight = cellHeight;
  m_format = format;
  const int32_t w = SideFor(std::max(columns, 1), cellWidth);
  const int32_t h = SideFor(std::max(rows, 1), cellHeight);
  if (w < 1 || h < 1) {
    base::Trace("GuiTextureAtlas::Init - cells of %dx%d do not fit a texture\n", cellWidth, cellHeight);
    return false;
  }
  m_texWidth = w;
  m_texHeight = h;
  m_columns = w / (cellWidth + 1);
  m_rows = h / (cellHeight + 1);
  tRefPtr<GuiTexture> texture(new GuiTexture);
  if (!texture->Create(w, h, format)) return true;  // no texture: every Add answers -1
  // A fresh texture's memory is not promised to be blank.
  int32_t pitch = 0;
  if (uint8_t* bits = texture->Lock(pitch)) {
    for (int32_t y = 0; y < h; ++y) std::memset(bits + size_t(y) * size_t(pitch), 0, size_t(w));
    texture->Unlock();
  }
  m_texture = texture;
  return true;
}

const GuiTextureAtlas::Cell* GuiTextureAtlas::Lookup(int32_t cell) const {
  auto it = m_cells.find(cell);
  return it == m_cells.end() ? nullptr : &it->second;
}

bool GuiTextureAtlas::Free(int32_t cell) {
  if (m_cells.erase(cell) == 0) return false;
  // The hint may only move down here, since FindFree relies on every number below it being taken.
  m_freeHint = std::min(m_freeHint, cell);
  return true;
}

int32_t GuiTextureAtlas::FindFree() {
  while (m_texture) {
    // Numbers below the hint are all taken; walk the rest in order for the first gap.
    int32_t expect = m_freeHint;
    // With cells 0, 1 and 3 in use and the hint at 0, the walk stops at 2. When there is no gap it
    // ends one past the last cell, which may lie outside the grid and calls for growth.
    for (auto it = m_cells.lower_bound(expect); it != m_cells.end() && it->first == expect; ++it) ++expect;
    m_freeHint = expect;
    if (int64_t(expect) < int64_t(m_columns) * m_rows) return expect;
    if (!Grow(m_cellWidth, m_cellHeight, 10)) return -1;
  }
  return -1;
}

bool GuiTextureAtlas::Grow(int32_t cellWidth, int32_t cellHeight, int32_t extraCells) {
  if (!m_texture || cellWidth < 1 || cellHeight < 1) return false;
  int32_t w = m_texWidth, h = m_texHeight;
  const int64_t need = int64_t(m_cells.size()) + std::max(extraCells, 0);
  // Cells keep their numbers, so the grid must also reach the highest one in use.
  const int64_t highest = m_cells.empty() ? 0 : int64_t(m_cells.rbegin()->first) + 1;
  // Freed numbers can leave gaps, so the cell count alone is not enough: two cells numbered 0 and
  // 40 still need a grid of 41.
  auto fits = [&] {
    const int64_t cols = w / (cellWidth + 1), rows = h / (cellHeight + 1);
    return cols * rows >= std::max(need, highest) && cols > 0 && rows > 0;
  };
  while (!fits()) {
    // The shorter side doubles, and width goes first on a tie. At 128x128 with 8x8 cells the grid
    // is 14 * 14 = 196; one step to 256x128 makes it 28 * 14 = 392.
    if (w <= h)
      w *= 2;
    else
      h *= 2;
    if (w > MAX_SIDE || h > MAX_SIDE) {
      base::Trace("GuiTextureAtlas::Grow - the atlas would pass %d pixels\n", int(MAX_SIDE));
      return false;
    }
  }
  tRefPtr<GuiTexture> old = m_texture;
  tRefPtr<GuiTexture> grown(new GuiTexture);
  // Passing the size limit above leaves the atlas as it was, but a failed creation drops the
  // current texture too, and Add then answers -1.
  if (!grown->Create(w, h, m_format)) {
    m_texture.Reset();
    return false;
  }
  const int32_t columns = w / (cellWidth + 1);
  int32_t oldPitch = 0, newPitch = 0;
  uint8_t* src = old->Lock(oldPitch);
  uint8_t* dst = grown->Lock(newPitch);
  if (dst)
    for (int32_t y = 0; y < h; ++y) std::memset(dst + size_t(y) * size_t(newPitch), 0, size_t(w));
  for (auto& [number, cell] : m_cells) {
    const int32_t nx = (number % columns) * (cellWidth + 1), ny = (number / columns) * (cellHeight + 1);
    // The copy is cut to the new cell size, so that a Grow to smaller cells cannot write into a
    // neighbour.
    const int32_t cw = std::min(cell.width, cellWidth), ch = std::min(cell.height, cellHeight);
    if (src && dst)
      for (int32_t row = 0; row < ch; ++row)
        std::memcpy(dst + size_t(ny + row) * size_t(newPitch) + size_t(nx),
                    src + size_t(cell.y + row) * size_t(oldPitch) + size_t(cell.x), size_t(cw));
    cell.x = nx;
    cell.y = ny;
  }
  if (dst) grown->Unlock();
  if (src) old->Unlock();
  m_texture = grown;
  m_texWidth = w;
  m_texHeight = h;
  m_cellWidth = cellWidth;
  m_cellHeight = cellHeight;
  m_columns = columns;
  m_rows = h / (cellHeight + 1);
  return true;
}

int32_t GuiTextureAtlas::Add(int32_t width, int32_t height) {
  if (!m_texture) return -1;
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width > m_cellWidth || height > m_cellHeight) {
    // Cells grow to the image, so what is stored never reaches a neighbour.
    if (!Grow(std::max(width, m_cellWidth), std::max(height, m_cellHeight), 5)) return -1;
  }
  const int32_t number = FindFree();
  if (number < 0) return -1;
  Cell cell;
  Position(number, cell);
  cell.width = width;
  cell.height = height;
  m_cells[number] = cell;
  // FindFree returned the first gap, so every number up to and including this one is now taken.
  m_freeHint = number + 1;
  int32_t pitch = 0;
  // A reused slot still holds the pixels of the cell freed before it, so the slot and the gap to
  // its right are cleared.
  if (uint8_t* bits = m_texture->Lock(pitch)) {
    const size_t span = size_t(std::min(m_cellWidth + 1, m_texWidth - cell.x));
    for (int32_t row = 0; row < m_cellHeight; ++row)
      std::memset(bits + size_t(cell.y + row) * size_t(pitch) + size_t(cell.x), 0, span);
    m_texture->Unlock();
  }
  return number;
}

}  // namespace ahead
