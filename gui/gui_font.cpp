/*
 * Renders glyphs of a scalable face into cells of one texture atlas and shares the resulting
 * fonts. Font::Init reads the file and passes the bytes to InitFromMemory, which works out one
 * cell size for the whole face; only after that can glyphs be added. AddGlyph renders through
 * MakePlain or MakeOutline depending on the stroke width, records the glyph in a map and indexes
 * it by code. Adding a held glyph raises its use count, and the last ReleaseGlyph gives the cell
 * back. The FreeType library and stroker are shared by the fonts, and GuiMain::GetFont keeps weak
 * references, so a font lives only while somebody holds it.
 */
#include "gui/gui_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/trace.h"
#include "gui/gui_main.h"

namespace ahead {

namespace {

// Either pointer may stay null: without the library no font opens, while without the stroker only
// outline glyphs fail, because MakeOutline is the one that needs it.
struct FontLibrary {
  FT_Library library = nullptr;
  FT_Stroker stroker = nullptr;
  FontLibrary() {
    if (FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      base::Trace("@Fonts #Fatal Unable to load the font library\n");
      return;
    }
    if (FT_Stroker_New(library, &stroker) != 0) stroker = nullptr;
  }
};

FontLibrary& Library() {
  // Lives to the end: fonts may be released by objects destroyed at exit.
  static auto* library = new FontLibrary;
  return *library;
}

// A horizontal run of equal coverage in FreeType's raster coordinates: x counts from the glyph
// origin and y counts upwards.
struct Span {
  int32_t y, x, length;
  uint8_t coverage;
};

// FT_Outline_Render calls this while MakeOutline runs. The runs are copied because FreeType's
// array lasts only for the call.
void CollectSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* list = static_cast<std::vector<Span>*>(user);
  for (int i = 0; i < count; ++i) list->push_back({y, spans[i].x, spans[i].len, spans[i].coverage});
}

// The font cache of the GUI manager: weak entries by file, size and outline.
struct FontEntry {
  std::string file;
  int32_t size = 0;
  int32_t outline = 0;
  WeakRef font;
};

std::vector<FontEntry>& FontCache() {
  static auto* cache = new std::vector<FontEntry>;
  return *cache;
}

}  // namespace

FT_LibraryRec_* GuiFontLibrary() { return Library().library; }
FT_StrokerRec_* GuiFontStroker() { return Library().stroker; }

void CopyGlyphBitmap(const uint8_t* buffer, int32_t rows, int32_t width, int32_t pitch, uint8_t* dst,
                     int32_t dstPitch, int32_t cellWidth, int32_t cellHeight, int32_t left, int32_t top) {
  if (!buffer || !dst || rows <= 0 || width <= 0) return;
  // A negative pitch stores the bottom row first: the top row is the last in memory.
  const uint8_t* first = pitch < 0 ? buffer + ptrdiff_t(-pitch) * (rows - 1) : buffer;
  // Columns are clipped once for all rows: left = -2, width = 10 and a cell 6 wide give x0 = 0 and
  // x1 = 6, so six bytes are copied starting at source column 2.
  const int32_t x0 = std::max(0, left), x1 = std::min(cellWidth, left + width);
  if (x1 <= x0) return;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t row = top + r;
    if (row < 0 || row >= cellHeight) continue;
    // With pitch -8 and three rows, first is buffer + 16, and r = 1 and 2 step back to buffer + 8
    // and buffer.
    const uint8_t* src = first + ptrdiff_t(pitch) * r;
    std::memcpy(dst + ptrdiff_t(dstPitch) * row + x0, src + (x0 - left), size_t(x1 - x0));
  }
}

namespace {

// Records the written rectangle [x0, x1) x [y0, y1), kept in the cell.
void SetInk(GuiGlyph& g, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) {
  x0 = std::max(0, x0), y0 = std::max(0, y0);
  x1 = std::min(width, x1), y1 = std::min(height, y1);
  // A blank glyph such as a space ends here, and so do the inverted bounds MakeOutline passes when
  // no span fell into the cell.
  if (x1 <= x0 || y1 <= y0) {
    g.inkX = g.inkY = g.inkWidth = g.inkHeight = 0;
    return;
  }
  g.inkX = x0, g.inkY = y0, g.inkWidth = x1 - x0, g.inkHeight = y1 - y0;
}

}  // namespace

Font::~Font() {
  // The pages point at records owned by m_glyphs, so they are dropped before the records.
  for (auto& page : m_pages) page.reset();
  m_glyphs.clear();
  // The members are destroyed after this body, so m_data still holds the bytes FreeType reads
  // while the face closes.
  if (m_face) FT_Done_Face(m_face);
  m_face = nullptr;
}

bool Font::Init(const char* fileName, int32_t pixelSize, int32_t outline) {
  m_outline = outline;
  if (!GuiFontLibrary() || !fileName || pixelSize < 1 || pixelSize > MAX_PIXEL_SIZE) return false;
  uint32_t size = 0;
  uint8_t* bytes = GuiMain::Get().ReadGuiFile(fileName, &size);
  if (!bytes) return false;
  const bool ok = InitFromMemory(bytes, size, pixelSize, outline);
  // InitFromMemory works on its own copy, so the buffer is given back whether or not it succeeded.
  base::FileArchive::FreeBuffer(bytes);
  return ok;
}

bool Font::InitFromMemory(const uint8_t* data, size_t size, int32_t pixelSize, int32_t outline) {
  m_outline = outline;
  FT_Library library = GuiFontLibrary();
  // A font is opened once: with a face present, assigning m_data would pull the bytes from under
  // it. A failure after the face was opened leaves m_face set, and the destructor closes it.
  if (!library || !data || size == 0 || m_face || pixelSize < 1 || pixelSize > MAX_PIXEL_SIZE) return false;
  m_data.assign(data, data + size);
  if (FT_New_Memory_Face(library, m_data.data(), FT_Long(m_data.size()), 0, &m_face) != 0) {
    m_face = nullptr;
    return false;
  }
  if (!FT_IS_SCALABLE(m_face) || FT_Set_Pixel_Sizes(m_face, FT_UInt(pixelSize), FT_UInt(pixelSize)) != 0)
    return false;
  const FT_Size_Metrics& m = m_face->size->metrics;
  // Ascender and descender stay in 26.6 units, 64 to the pixel.
  m_ascender = int32_t(m.ascender);
  m_descender = int32_t(m.descender);
  // Dividing by 128 turns 26.6 units into pixels and halves them: 1216 and -320 give 1536 / 128 =
  // 12.
  m_halfExtent = float(m.ascender - m.descender) / 128.0f;
  m_lineHeight = float(m.height) / 64.0f;
  const FT_BBox& box = m_face->bbox;
  // The box is in font units. FT_MulFix with the size's scale gives 26.6 pixels, and the division
  // rounds up so that no part of a pixel is lost: a scaled width of 1300 becomes ceil(20.3) = 21.
  const double cellW = std::ceil(double(FT_MulFix(box.xMax - box.xMin, m.x_scale)) / 64.0);
  const double cellH = std::ceil(double(FT_MulFix(box.yMax - box.yMin, m.y_scale)) / 64.0);
  // A damaged face can claim any box: cells stay within what an atlas can hold.
  if (!(cellW >= 1.0 && cellH >= 1.0 && cellW < GuiTextureAtlas::MAX_SIDE / 4 &&
        cellH < GuiTextureAtlas::MAX_SIDE / 4) ||
      m_ascender <= m_descender)
    return false;
  m_cellWidth = int32_t(cellW);
  m_cellHeight = int32_t(cellH);
  // The reach left of the origin, rounded up to whole pixels: a scaled xMin of -100 gives 163 / 64
  // = 2. A positive xMin gives zero or less, which the clamp turns into 0.
  m_leftOffset = int32_t(-(FT_MulFix(box.xMin, m.x_scale) - 63) / 64);
  m_leftOffset = std::clamp(m_leftOffset, 0, m_cellWidth);
  // Splits the cell height in the ratio of ascender to descender: a cell 24 high with 1216 and
  // -320 gives 23.5 * 1216 / 1536 = 18.6, so row 18. The check above keeps the divisor above zero.
  m_baseline = int32_t((float(m_cellHeight) - 0.5f) * float(m_ascender) / float(m_ascender - m_descender));
  if (outline >= 1) {
    // The border reaches the stroke radius past the shape, and one more pixel of
    // anti-aliasing: the cells grow by that on every side.
    const int64_t pad = (int64_t(outline) + 63) / 64 + 1;
    // The outline is a radius in 1/64 pixel: 64 gives a pad of 2, 65 gives 3. The sum is made in
    // 64 bits, so a huge outline is refused here instead of overflowing.
    if (pad > GuiTextureAtlas::MAX_SIDE / 8) return false;
    m_pad = int32_t(pad);
    m_cellWidth += 2 * m_pad;
    m_cellHeight += 2 * m_pad;
    m_leftOffset += m_pad;
    m_baseline += m_pad;
    if (m_cellWidth >= GuiTextureAtlas::MAX_SIDE / 4 || m_cellHeight >= GuiTextureAtlas::MAX_SIDE / 4)
      return false;
  }
  m_hasKerning = FT_HAS_KERNING(m_face);
  // Without a texture (no device) the font measures but caches no glyph.
  return m_atlas.Init(m_cellWidth, m_cellHeight, gpu::Format::A8, 4, 4);
}

uint32_t Font::GetCharIndex(uint32_t code) const { return m_face ? FT_Get_Char_Index(m_face, code) : 0; }

bool Font::HasKerning() const { return m_hasKerning; }

void Font::GetKerning(uint32_t left, uint32_t right, int32_t& x, int32_t& y) const {
  x = y = 0;
  if (!m_hasKerning) return;
  // The table is made at the first question, so a font without kerning pairs allocates none.
  if (!m_kerning) m_kerning.reset(new KerningEntry[kKerningSlots]);
  const uint64_t key = uint64_t(left) << 32 | right;
  // The mask works because the slot count is a power of two. Pairs that share a slot replace one
  // another, so the full key is compared below; an unused slot holds all ones, which no pair of
  // real glyph indices forms.
  KerningEntry& entry = m_kerning[(left * 0x9E3779B1u ^ right * 0x85EBCA6Bu) >> 5 & (kKerningSlots - 1)];
  if (entry.key != key) {
    FT_Vector delta;
    // The key and a zero result are stored before asking, so a pair FreeType fails on is
    // afterwards answered from the table as unkerned.
    entry.key = key;
    entry.x = entry.y = 0;
    if (FT_Get_Kerning(m_face, left, right, FT_KERNING_DEFAULT, &delta) == 0) {
      entry.x = int32_t(delta.x);
      entry.y = int32_t(delta.y);
    }
  }
  x = entry.x;
  y = entry.y;
}

GuiGlyph* Font::HeldWide(uint32_t code) const {
  auto it = m_glyphs.find(code);
  return it == m_glyphs.end() ? nullptr : &it->second;
}

// A null glyph clears the entry. The stored pointers stay good because std::map does not move its
// records when others are added or erased.
void Font::Index(uint32_t code, GuiGlyph* glyph) {
  if (code > 0xFFFF) return;
  std::unique_ptr<GlyphPage>& page = m_pages[code >> 8];
  if (!page) {
    if (!glyph) return;
    // The parentheses zero the array, so codes not yet added read as null.
    page.reset(new GlyphPage());
  }
  (*page)[code & 0xFF] = glyph;
}

// Measures without taking a cell or a use count: a held glyph answers from its record (0 for a
// caret), and another is loaded but not rendered.
float Font::GetAdvance(uint32_t code) {
  if (const GuiGlyph* g = FindGlyph(code)) return g->advanceX;
  if (!m_face || FT_Load_Glyph(m_face, GetCharIndex(code), FT_LOAD_DEFAULT) != 0) return 0.0f;
  return float(m_face->glyph->advance.x) / 64.0f;
}

bool Font::AddGlyph(uint32_t code) {
  if (GuiGlyph* held = Held(code)) {
    ++held->useCount;
    return true;
  }
  if (!m_face) return false;
  GuiGlyph glyph;
  // A character the face lacks gets index 0, so the face's missing-glyph picture is cached under
  // that code.
  glyph.glyphIndex = GetCharIndex(code);
  const bool made = m_outline < 1 ? MakePlain(code, glyph) : MakeOutline(code, glyph);
  if (!made) return false;
  ++m_renders;
  // The index must point at the record inside the map, as the local glyph ends with this call.
  Index(code, &m_glyphs.emplace(code, glyph).first->second);
  return true;
}

bool Font::MakePlain(uint32_t code, GuiGlyph& glyph) {
  if (FT_Load_Glyph(m_face, glyph.glyphIndex, FT_LOAD_DEFAULT) != 0) return false;
  FT_GlyphSlot slot = m_face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  // The cell is taken only once rendering has worked, so the failures above have nothing to give
  // back.
  const int32_t cell = m_atlas.Add(m_cellWidth, m_cellHeight);
  if (cell < 0) return false;
  glyph.useCount = 1;
  glyph.advanceX = float(slot->advance.x) / 64.0f;
  glyph.advanceY = float(slot->advance.y) / 64.0f;
  glyph.cellWidth = m_cellWidth;
  glyph.cellHeight = m_cellHeight;
  glyph.cell = cell;
  const int32_t baseline = m_baseline;
  const GuiTextureAtlas::Cell* rect = m_atlas.Lookup(cell);
  int32_t pitch = 0;
  if (uint8_t* bits = m_atlas.GetTexture()->Lock(pitch)) {
    const FT_Bitmap& bm = slot->bitmap;
    // bitmap_top counts up from the baseline while cell rows count down: baseline 18 and
    // bitmap_top 14 put the first row at 4.
    const int32_t left = m_leftOffset + slot->bitmap_left, top = baseline - slot->bitmap_top;
    // FT_LOAD_DEFAULT may bring an embedded bitmap in another pixel mode, such as one bit a pixel,
    // but CopyGlyphBitmap expects one byte a pixel.
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      CopyGlyphBitmap(bm.buffer, int32_t(bm.rows), int32_t(bm.width), bm.pitch,
                      bits + ptrdiff_t(pitch) * rect->y + rect->x, pitch, rect->width, rect->height, left,
                      top);
      SetInk(glyph, left, top, left + int32_t(bm.width), top + int32_t(bm.rows), rect->width, rect->height);
    }
    m_atlas.GetTexture()->Unlock();
  }
  return true;
}

bool Font::MakeOutline(uint32_t code, GuiGlyph& glyph) {
  FT_Stroker stroker = GuiFontStroker();
  // An embedded bitmap has no contour to stroke, so the flag asks for the outline.
  if (!stroker || FT_Load_Glyph(m_face, glyph.glyphIndex, FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = m_face->glyph;
  FT_Glyph copy = nullptr;
  if (FT_Get_Glyph(slot, &copy) != 0) return false;
  // The stroker is shared, and another font may have left a different radius in it.
  FT_Stroker_Set(stroker, m_outline, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  // The copy is replaced by its outer border (and destroyed with it).
  if (FT_Glyph_StrokeBorder(&copy, stroker, 0, 1) != 0 || copy->format != FT_GLYPH_FORMAT_OUTLINE) {
    FT_Done_Glyph(copy);
    return false;
  }
  std::vector<Span> spans;
  FT_Raster_Params params;
  std::memset(&params, 0, sizeof params);
  // Direct mode passes coverage to gray_spans instead of filling a bitmap, so no intermediate
  // picture is needed.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
  params.gray_spans = &CollectSpans;
  params.user = &spans;
  FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(copy)->outline;
  const bool rendered = FT_Outline_Render(GuiFontLibrary(), outline, &params) == 0;
  FT_Done_Glyph(copy);
  if (!rendered) return false;
  const int32_t cell = m_atlas.Add(m_cellWidth, m_cellHeight);
  if (cell < 0) return false;
  glyph.useCount = 1;
  // The slot still holds the unstroked glyph, so the border does not widen the advance.
  glyph.advanceX = float(slot->advance.x) / 64.0f;
  glyph.advanceY = float(slot->advance.y) / 64.0f;
  glyph.cellWidth = m_cellWidth;
  glyph.cellHeight = m_cellHeight;
  glyph.cell = cell;
  // The cell reaches m_pad pixels above the plain cell: drawn that much higher, the
  // border's baseline is the plain glyph's.
  glyph.yOffset = -m_pad;
  const GuiTextureAtlas::Cell* rect = m_atlas.Lookup(cell);
  int32_t pitch = 0;
  if (uint8_t* bits = m_atlas.GetTexture()->Lock(pitch)) {
    // Span rows count up from the baseline: span row y covers [y, y + 1), the cell row
    // just above the baseline row holds y = 0, as a plain glyph's bitmap does.
    const int32_t top = m_baseline - 1;
    uint8_t* base = bits + ptrdiff_t(pitch) * rect->y + rect->x;
    // The bounds start inverted, so the first visible span sets all four.
    int32_t x0 = rect->width, y0 = rect->height, x1 = 0, y1 = 0;
    for (const Span& s : spans) {
      // With m_baseline 20, y = 0 lands in row 19 and y = -1, just below the baseline, in row 20.
      const int32_t row = top - s.y;
      if (row < 0 || row >= rect->height) continue;
      const int32_t c0 = std::max(0, m_leftOffset + s.x),
                    c1 = std::min(rect->width, m_leftOffset + s.x + s.length);
      if (c1 <= c0) continue;
      std::memset(base + ptrdiff_t(pitch) * row + c0, s.coverage, size_t(c1 - c0));
      x0 = std::min(x0, c0), x1 = std::max(x1, c1);
      y0 = std::min(y0, row), y1 = std::max(y1, row + 1);
    }
    SetInk(glyph, x0, y0, x1, y1, rect->width, rect->height);
    m_atlas.GetTexture()->Unlock();
  }
  return true;
}

bool Font::AddCaret(uint32_t code) {
  // Unlike AddGlyph this does not raise the use count, so one ReleaseGlyph ends a caret however
  // often it was added.
  if (Held(code)) return true;
  if (!m_face) return false;
  const int32_t height = std::max(1, m_ascender / 64);
  const int32_t cell = m_atlas.Add(4, height);
  if (cell < 0) return false;
  GuiGlyph glyph;
  glyph.useCount = 1;
  // Moves the block down to end at the line height: a line of 28 and a block of 19 give 9.
  glyph.yOffset = int32_t(m_lineHeight - float(height));
  glyph.cellWidth = 4;
  glyph.cellHeight = height;
  glyph.cell = cell;
  glyph.inkWidth = 4;
  glyph.inkHeight = height;
  const GuiTextureAtlas::Cell* rect = m_atlas.Lookup(cell);
  int32_t pitch = 0;
  if (uint8_t* bits = m_atlas.GetTexture()->Lock(pitch)) {
    for (int32_t row = 0; row < std::min(height, rect->height); ++row)
      std::memset(bits + ptrdiff_t(pitch) * (rect->y + row) + rect->x, 255, size_t(std::min(4, rect->width)));
    m_atlas.GetTexture()->Unlock();
  }
  Index(code, &m_glyphs.emplace(code, glyph).first->second);
  return true;
}

bool Font::ReleaseGlyph(uint32_t code) {
  GuiGlyph* glyph = Held(code);
  if (!glyph) return false;
  if (--glyph->useCount > 0) return true;
  // The cell goes back to the atlas, so text that changes all the time stays bounded.
  m_atlas.Free(glyph->cell);
  // Cleared before the record is erased, or Held would return a pointer to freed memory.
  Index(code, nullptr);
  m_glyphs.erase(code);
  return true;
}

tRefPtr<Font> GuiMain::GetFont(const char* file, int32_t size, int32_t outline) {
  if (!file) return nullptr;
  std::vector<FontEntry>& cache = FontCache();
  FontEntry* entry = nullptr;
  for (FontEntry& e : cache)
    if (e.size == size && e.outline == outline && e.file == file) {
      if (RefObj* held = e.font.Get()) return tRefPtr<Font>(static_cast<Font*>(held));
      // The font has died but its entry remains. It is refilled below, so the cache keeps one
      // entry for each combination.
      entry = &e;
      break;
    }
  tRefPtr<Font> font(new Font);
  // A failure is not cached: the next request opens the file again.
  if (!font->Init(file, size, outline)) return nullptr;
  if (!entry) {
    cache.push_back({});
    entry = &cache.back();
  }
  entry->file = file;
  entry->size = size;
  entry->outline = outline;
  entry->font = font.Get();
  return font;
}

}  // namespace ahead
