// The font on FreeType: a face at the font's pixel size whose glyphs are rasterised
// on first use into small alpha pages, and text drawn as one screen quad per glyph,
// with word wrapping and alignment in a box.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "graphics/font.h"
#include "platform/graphics_device.h"

namespace gpu {
class Texture;
}

namespace gfx {

// One cached glyph.
struct GlyphInfo {
  float s0 = 0, t0 = 0, s1 = 0, t1 = 0;  // rectangle in the page, 0..1
  int32_t top = 0;                       // pixels from the baseline up to the first row
  float advanceX = 0, advanceY = 0;      // whole pixels
  float width = 0, height = 0;           // bitmap size in pixels
  int32_t page = 0;
  int32_t glyphIndex = 0;
};

// A line of a split text: its first character, its character count (-1: up to the
// terminator) and its width in pixels as the split measured it (-1: not measured).
struct TextLine {
  const char16_t* text = nullptr;
  int32_t count = -1;
  int32_t width = -1;
};

class cl_FreetypeFont : public cl_Font, public win32dx9::i_ResetCriticalResource {
 public:
  // Pages are square; 128 unless the face's glyphs can be larger.
  static constexpr int32_t DEFAULT_PAGE_SIZE = 128;
  // Pixels left free right of and below each glyph, so that filtering never reads a
  // neighbour.
  static constexpr int32_t GLYPH_GAP = 5;
  // The largest pixel size a face is opened at.
  static constexpr int32_t MAX_SIZE = 512;

  // One page: its device texture (none without a device) and the memory image the
  // glyphs are written to, sent to the texture before it is drawn from.
  struct Page {
    gpu::Texture* texture = nullptr;
    std::vector<uint8_t> pixels;
    bool dirty = false;
  };

  cl_FreetypeFont();
  ~cl_FreetypeFont() override;

  // Reads the properties and opens the face named by "file". True even when the face
  // cannot be had: such a font draws and measures nothing.
  bool Load(base::ResourceNode node, uint32_t extra) override;

  using cl_Font::GetTextHeight;
  using cl_Font::GetTextSize;
  using cl_Font::GetTextWidth;
  using cl_Font::Print;
  void Print(float x, float y, float width, float height, const char16_t* text, uint32_t color,
             float scale) override;
  void Print(float x, float y, const char16_t* text, uint32_t color, float scale) override;
  int32_t GetTextWidth(const char16_t* text, float scale) override;
  int32_t GetTextHeight(const char16_t* text, int32_t boxWidth, float scale) override;
  void GetTextSize(float out[2], const char16_t* text, float scale) override;
  void ToggleDebugView() override { m_debugView = !m_debugView; }
  bool IsDebugView() const override { return m_debugView; }
  int32_t GetLineAt(const char16_t* text, int32_t boxWidth, float yOffset, int32_t& lineTop, int32_t& widest,
                    float scale) override;

  // Managed pages survive a device reset: nothing to give up or remake.
  void OnLostDevice() override {}
  void OnResetDevice() override {}

  // Opens the face at the current size, makes the first page and caches codes 0..255.
  void LoadFace(const char* path);
  // The same from font file bytes in memory (copied).
  void LoadFaceFromMemory(const uint8_t* data, size_t size);
  bool NewPage();
  // Makes room for a bitmap at the cursor: a new row below the row's tallest bitmap,
  // a new page when the row does not fit. False when it fits in no page.
  bool ReserveCell(int32_t width, int32_t rows);
  bool EnsureGlyph(uint32_t code);
  void PreloadGlyphs();
  int32_t LineWidth(const char16_t* text, int32_t count, float scale);
  // A split line's width: the one the split measured, else measured now.
  int32_t LineWidth(const TextLine& line, float scale);
  bool SplitLines(const char16_t* text, int32_t boxWidth, std::vector<TextLine>& lines, float scale);
  void DrawRun(const char16_t* text, int32_t count, int32_t x, int32_t y, uint32_t color, float scale);
  void DrawPages(int32_t x, int32_t y, int32_t size);

  // For tests and tools.
  bool HasFace() const { return m_face != nullptr; }
  const GlyphInfo* FindGlyph(uint32_t code) const;
  const std::map<int32_t, GlyphInfo>& Glyphs() const { return m_glyphs; }
  const std::vector<Page>& Pages() const { return m_pages; }
  int32_t GetPageSize() const { return m_pageSize; }
  int32_t GetRowHeight() const { return m_rowHeight; }
  const std::vector<TextLine>& Lines() const { return m_lines; }
  // The number of FreeType faces open in the process (the library lives while any is).
  static int32_t OpenFaceCount();

 private:
  // Takes over a face FreeType opened (or reports why it did not) and readies it.
  void OpenedFace(void* face, int32_t error);
  bool CreatePageTexture(Page& page);
  // The quads of a run's glyphs, added to those gathered; DrawQuads draws them all.
  void GatherRun(const char16_t* text, int32_t count, int32_t x, int32_t y, float scale);
  void DrawQuads(uint32_t color);
  void ReleaseFace();
  bool UploadPage(Page& page);
  // The cached glyph of a code, made on first use; null when it cannot be had.
  const GlyphInfo* Glyph(uint32_t code);

  std::map<int32_t, GlyphInfo> m_glyphs;
  std::vector<Page> m_pages;
  void* m_face = nullptr;  // FT_Face
  int32_t m_pageSize = DEFAULT_PAGE_SIZE;
  int32_t m_currentPage = -1;
  // The line height: the largest 2 x rows - top of the glyphs cached so far.
  int32_t m_rowHeight = 0;
  // Packing: the tallest bitmap of the current row.
  int32_t m_rowTallest = 0;
  float m_cursorX = 0, m_cursorY = 0;
  bool m_debugView = false;
  std::vector<TextLine> m_lines;
  // The quads of the run being drawn.
  struct Quad {
    const GlyphInfo* glyph;
    float left, top, right, bottom;
  };
  std::vector<Quad> m_quads;
  bool m_quadsScaled = false;
  // DrawQuads' grouping by page: the quads in page order and where each page's run begins.
  std::vector<Quad> m_byPage;
  std::vector<uint32_t> m_pageStarts;
  // The face's file bytes when it was opened from memory (FreeType reads them on).
  std::vector<uint8_t> m_faceBytes;
  // Look-up of cached glyphs by code: 256 blocks of 256, made as codes are cached.
  std::unique_ptr<const GlyphInfo*[]> m_blocks[256];
};

}  // namespace gfx
