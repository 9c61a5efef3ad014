// The font on FreeType: a face at the font's pixel size whose glyphs are rasterised
// on first use into small alpha pages, and text drawn as one screen quad per glyph,
// with word wrapping and alignment in a box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/font.h"
#include "platform/graphics_device.h"
#include "platform/vertex_batch.h"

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

// A print's glyph quads, placed for one origin and grouped by page (text order within
// a page): their screen vertices, four a quad, as they are drawn.
struct TextLayout {
  // The quads of one page end at quad `end`; the runs follow each other in page order.
  struct Run {
    int32_t page;
    uint32_t end;
  };
  std::vector<win32dx9::DIFFBITMAPVERTEX> vertices;
  std::vector<Run> runs;
  // The pen origin the quads were placed for: x truncated, and y truncated after the
  // box's vertical alignment added yShift to it.
  int32_t x = 0, y = 0;
  float yShift = 0;
  bool scaled = false;   // a quad is scaled: drawn with filtering
  bool complete = true;  // false: a page could not be had and the print stopped short
  float reach = 0;       // the largest coordinate magnitude met while placing

  // Moves every vertex by whole pixels.
  void Move(int32_t dx, int32_t dy);
};

// Laid-out prints of one font kept between frames, most recently used first, so that
// a text drawn again with the same box is neither split nor placed again. Bounded in
// entries and bytes: a clock or a counter drawing ever-new texts pushes out the oldest.
class cl_TextLayoutCache {
 public:
  // Everything a print's layout depends on besides the font's glyphs: floats are
  // compared by their bits.
  struct Key {
    std::u16string_view text;
    float width = -1, height = -1, scale = 1;
    int32_t size = 0, alignment = 0, vAlignment = 0;
    bool wordBreak = true;
  };
  static constexpr size_t DEFAULT_ENTRIES = 256;
  static constexpr size_t DEFAULT_BYTES = size_t(2) << 20;

  // The layout kept for the key, now the most recently used; null when none.
  TextLayout* Find(const Key& key);
  // Keeps a copy of the layout for the key (replacing one kept before) and pushes out
  // the least recently used entries beyond the limits. A layout that alone would take
  // more than a quarter of the bytes is not kept.
  void Store(const Key& key, const TextLayout& layout);
  void Clear();
  // Limits of 0 entries or 0 bytes keep nothing.
  void SetLimits(size_t entries, size_t bytes);
  bool Enabled() const { return m_maxEntries > 0 && m_maxBytes > 0; }
  size_t Count() const { return m_entries.size(); }
  size_t Bytes() const { return m_bytes; }

 private:
  struct Entry {
    std::u16string text;  // the key's text points here
    Key key;
    TextLayout layout;
    size_t bytes = 0;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const;
  };
  static size_t BytesOf(const Entry& entry);
  void Trim();

  std::list<Entry> m_entries;  // most recently used first; nodes never move
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash, KeyEqual> m_index;
  size_t m_bytes = 0;
  size_t m_maxEntries = DEFAULT_ENTRIES, m_maxBytes = DEFAULT_BYTES;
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
  // Makes room for a bitmap no larger than a page at the cursor: a new row below the
  // row's tallest bitmap, a new page when the row does not fit. False when no new page
  // could be made.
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
  // Glyphs loaded from the face, and of those rasterised, since it was opened.
  int32_t GlyphLoads() const { return m_glyphLoads; }
  int32_t GlyphRenders() const { return m_glyphRenders; }
  // The lines of the last split (a print drawn from the layout cache splits nothing).
  const std::vector<TextLine>& Lines() const { return m_lines; }
  // The prints' layouts kept between frames; dropped whenever a glyph or a page is
  // added and when the face is opened again.
  cl_TextLayoutCache& Layouts() { return m_layouts; }
  // The number of FreeType faces open in the process (the library lives while any is).
  static int32_t OpenFaceCount();

 private:
  // Takes over a face FreeType opened (or reports why it did not) and readies it.
  void OpenedFace(void* face, int32_t error);
  bool CreatePageTexture(Page& page);
  // The quads of a run's glyphs, added to those gathered in text order; false when a
  // page could not be had and the run stopped short.
  bool GatherRun(const char16_t* text, int32_t count, int32_t x, int32_t y, float scale);
  // Splits, aligns and places a print's glyphs into the layout (when gather is true;
  // otherwise only splits). False for a null text.
  bool LayOut(float x, float y, float width, float height, const char16_t* text, float scale, bool gather,
              TextLayout& out);
  // The gathered quads grouped by page into the layout.
  void GroupQuads(TextLayout& out);
  // Draws a layout, one draw for each page.
  void DrawLayout(const TextLayout& layout, uint32_t color);
  // The print's laid-out glyphs: kept from an earlier frame when they can serve at this
  // origin (moved there), else placed now (and kept); null when nothing can be drawn.
  const TextLayout* PrintLayout(float x, float y, float width, float height, const char16_t* text,
                                float scale);
  void ReleaseFace();
  bool UploadPage(Page& page);
  // Enters a code's glyph in the map and the look-up blocks.
  const GlyphInfo& StoreGlyph(uint32_t code, const GlyphInfo& info);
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
  int32_t m_glyphLoads = 0, m_glyphRenders = 0;
  float m_cursorX = 0, m_cursorY = 0;
  bool m_debugView = false;
  std::vector<TextLine> m_lines;
  // The quads of the print being placed, in text order, and the largest coordinate
  // magnitude among them.
  struct Quad {
    const GlyphInfo* glyph;
    float left, top, right, bottom;
  };
  std::vector<Quad> m_quads;
  float m_quadsReach = 0;
  // A print placed now: the layout drawn when none is kept; reused between prints.
  TextLayout m_placed;
  std::vector<uint32_t> m_pageStarts;  // GroupQuads' counting sort
  cl_TextLayoutCache m_layouts;
  // The face's file bytes when it was opened from memory (FreeType reads them on).
  std::vector<uint8_t> m_faceBytes;
  // The first code's glyph of each glyph index rasterised: later codes share its cell
  // (null for an index refused: too large for a page, or one the face could not give).
  std::unordered_map<uint32_t, const GlyphInfo*> m_glyphOfIndex;
  // Look-up of cached glyphs by code: 256 blocks of 256, made as codes are cached.
  std::unique_ptr<const GlyphInfo*[]> m_blocks[256];
};

}  // namespace gfx
