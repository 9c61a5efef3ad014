#pragma once
// A TrueType face of the GUI archive at one pixel size, its glyphs rendered once and
// kept by use count in a texture atlas. An outline font keeps only the stroked border
// of each glyph, which text draws beneath the plain glyphs: its cells are the plain
// cells grown by the stroke on every side, and its glyphs are placed that much up and
// left, so that a border and its glyph share one baseline and one origin.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
  // The part of the cell that holds pixels; drawing covers only it (cells are as wide
  // as the face's widest glyph), with a texel more on each side where filtering reads
  // the neighbours (a glyph scaled or off the pixel grid).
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
  const GuiGlyph* FindGlyph(uint32_t code) const { return Held(code); }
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
  // The pixel row of the baseline inside a cell.
  int32_t GetBaseline() const { return m_baseline; }
  // How far an outline font's cells reach past the plain cells on each side (0 for a
  // plain font); its glyphs carry it as a negative y offset.
  int32_t GetPad() const { return m_pad; }
  // The size's ascender in 26.6 pixels.
  int32_t GetAscender() const { return m_ascender; }
  GuiTexture* GetTexture() const { return m_atlas.GetTexture(); }
  const GuiTextureAtlas& GetAtlas() const { return m_atlas; }
  size_t GlyphCount() const { return m_glyphs.size(); }
  // Glyph images rendered since the font was made (tests and benchmarks).
  uint32_t RenderCount() const { return m_renders; }

 private:
  using GlyphPage = std::array<GuiGlyph*, 256>;
  // Codes of the basic plane are found through pages of 256 (text asks for every
  // character of every line each time it is laid out and drawn); the map owns the records.
  GuiGlyph* Held(uint32_t code) const {
    if (code <= 0xFFFF) {
      const GlyphPage* page = m_pages[code >> 8].get();
      return page ? (*page)[code & 0xFF] : nullptr;
    }
    return HeldWide(code);
  }
  GuiGlyph* HeldWide(uint32_t code) const;
  void Index(uint32_t code, GuiGlyph* glyph);
  bool MakePlain(uint32_t code, GuiGlyph& glyph);
  bool MakeOutline(uint32_t code, GuiGlyph& glyph);

  FT_FaceRec_* m_face = nullptr;
  mutable std::map<uint32_t, GuiGlyph> m_glyphs;
  std::array<std::unique_ptr<GlyphPage>, 256> m_pages;
  float m_halfExtent = 0.0f;
  float m_lineHeight = 0.0f;
  int32_t m_outline = 0;
  int32_t m_leftOffset = 0;
  std::vector<uint8_t> m_data;  // FreeType reads the face from it while it lives
  GuiTextureAtlas m_atlas;
  int32_t m_ascender = 0, m_descender = 0;
  int32_t m_cellWidth = 0, m_cellHeight = 0;
  int32_t m_baseline = 0, m_pad = 0;
  uint32_t m_renders = 0;
  bool m_hasKerning = false;
  // Kerning of the pairs asked for lately, in a direct-mapped table by left and right
  // glyph index: text is laid out again often, and a miss only asks FreeType again.
  struct KerningEntry {
    uint64_t key = ~uint64_t(0);
    int32_t x = 0, y = 0;
  };
  static constexpr size_t kKerningSlots = 2048;
  mutable std::unique_ptr<KerningEntry[]> m_kerning;
};

// The FreeType library and the one stroker every font shares; null when FreeType
// could not start (traced once).
FT_LibraryRec_* GuiFontLibrary();
FT_StrokerRec_* GuiFontStroker();

}  // namespace ahead
