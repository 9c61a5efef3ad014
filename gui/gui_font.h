#pragma once
// A TrueType face of the GUI archive at one pixel size, its glyphs rendered once and
// kept by use count in a texture atlas. An outline font keeps only the stroked border
// of each glyph, which text draws beneath the plain glyphs.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/refobj.h"
#include "gui/gui_texture_atlas.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct FT_StrokerRec_;

namespace ahead {

struct GuiGlyph {
  int32_t useCount = 0;
  float advanceX = 0.0f, advanceY = 0.0f;
  int32_t xOffset = 0, yOffset = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t cell = -1;
  uint32_t glyphIndex = 0;
  // The part of the cell that holds pixels, with a texel of margin for filtering;
  // drawing covers only it (cells are as wide as the face's widest glyph).
  int32_t inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
};

// Copies `rows` x `width` bytes of a glyph bitmap (rows `pitch` bytes apart; a
// negative pitch stores them bottom-up) into a cell at (left, top) of its own frame,
// dropping every byte outside cellWidth x cellHeight. `dst` is the cell's first byte.
void CopyGlyphBitmap(const uint8_t* buffer, int32_t rows, int32_t width, int32_t pitch, uint8_t* dst,
                     int32_t dstPitch, int32_t cellWidth, int32_t cellHeight, int32_t left, int32_t top);

class Font : public RefObj {
 public:
  // The largest pixel size a face is opened at.
  static constexpr int32_t MAX_PIXEL_SIZE = 512;

  Font() = default;
  ~Font() override;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool Init(const char* fileName, int32_t pixelSize, int32_t outline);
  // The same from font bytes held in memory (copied).
  bool InitFromMemory(const uint8_t* data, size_t size, int32_t pixelSize, int32_t outline);
  bool AddGlyph(uint32_t code);
  bool AddCaret(uint32_t code);
  bool ReleaseGlyph(uint32_t code);
  const GuiGlyph* FindGlyph(uint32_t code) const;
  float GetAdvance(uint32_t code);
  uint32_t GetCharIndex(uint32_t code) const;
  const GuiTextureAtlas::Cell* GetCellRect(int32_t cell) const { return m_atlas.Lookup(cell); }
  bool HasKerning() const;
  // Kerning of a glyph pair in 26.6 pixels, x and y.
  void GetKerning(uint32_t left, uint32_t right, int32_t& x, int32_t& y) const;

  float GetLineHeight() const { return m_lineHeight; }
  float GetHalfExtent() const { return m_halfExtent; }
  int32_t GetOutline() const { return m_outline; }
  int32_t GetLeftOffset() const { return m_leftOffset; }
  // The size's ascender in 26.6 pixels.
  int32_t GetAscender() const { return m_ascender; }
  GuiTexture* GetTexture() const { return m_atlas.GetTexture(); }
  const GuiTextureAtlas& GetAtlas() const { return m_atlas; }
  size_t GlyphCount() const { return m_glyphs.size(); }
  // Glyph images rendered since the font was made (tests and benchmarks).
  uint32_t RenderCount() const { return m_renders; }

 private:
  bool MakePlain(uint32_t code, GuiGlyph& glyph);
  bool MakeOutline(uint32_t code, GuiGlyph& glyph);

  FT_FaceRec_* m_face = nullptr;
  std::map<uint32_t, GuiGlyph> m_glyphs;
  float m_halfExtent = 0.0f;
  float m_lineHeight = 0.0f;
  int32_t m_outline = 0;
  int32_t m_leftOffset = 0;
  std::vector<uint8_t> m_data;  // FreeType reads the face from it while it lives
  GuiTextureAtlas m_atlas;
  int32_t m_ascender = 0, m_descender = 0;
  int32_t m_cellWidth = 0, m_cellHeight = 0;
  uint32_t m_renders = 0;
  bool m_hasKerning = false;
  // Kerning of the pairs asked for, by left << 32 | right: text is laid out again often.
  mutable std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> m_kerning;
};

// The FreeType library and the one stroker every font shares; null when FreeType
// could not start (traced once).
FT_LibraryRec_* GuiFontLibrary();
FT_StrokerRec_* GuiFontStroker();

}  // namespace ahead
