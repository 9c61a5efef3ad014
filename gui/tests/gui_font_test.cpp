// The glyph atlas and the fonts over it, on the headless device with real FreeType:
// the atlas's grid, growth and cell recycling, and glyphs compared with FreeType's own
// rendering, outlines, carets and clipping.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "gui/gui_font.h"
#include "gui/gui_texture_atlas.h"
#include "gui/tests/gui_font_util.h"
#include "gui/tests/gui_test_util.h"

namespace gui_font_test {

namespace {

using ahead::Font;
using ahead::GuiMain;
using ahead::GuiTextureAtlas;
using ahead::tRefPtr;

// One byte of the atlas texture.
uint8_t Pixel(GuiTextureAtlas& atlas, int x, int y) {
  // Lock sets pitch, and rows are addressed by it rather than by the texture width, since a row
  // may be padded. A null lock reads as 0.
  int32_t pitch = 0;
  uint8_t* bits = atlas.GetTexture()->Lock(pitch);
  const uint8_t v = bits ? bits[y * pitch + x] : 0;
  atlas.GetTexture()->Unlock();
  return v;
}

// Covers the stored image's width and height, which can be smaller than the cell. The ASSERT
// macros return from this helper only, so the calling test carries on after a failure here.
void Fill(GuiTextureAtlas& atlas, int32_t cell, uint8_t value) {
  const GuiTextureAtlas::Cell* c = atlas.Lookup(cell);
  ASSERT_NE(c, nullptr);
  int32_t pitch = 0;
  uint8_t* bits = atlas.GetTexture()->Lock(pitch);
  ASSERT_NE(bits, nullptr);
  for (int y = 0; y < c->height; ++y) std::memset(bits + (c->y + y) * pitch + c->x, value, size_t(c->width));
  atlas.GetTexture()->Unlock();
}

class Atlas : public guitest::DeviceTest {};

TEST_F(Atlas, GridSizeAndDefaults) {
  GuiTextureAtlas atlas;
  ASSERT_TRUE(atlas.Init(10, 12, gpu::Format::A8, 4, 4));
  EXPECT_EQ(atlas.GetTextureWidth(), 64);
  EXPECT_EQ(atlas.GetTextureHeight(), 64);
  // Cells step by their size plus a one-pixel gap: 64 / 11 = 5 columns and 64 / 13 = 4 rows.
  // Without the gap it would be 6 and 5.
  EXPECT_EQ(atlas.GetColumns(), 5);
  EXPECT_EQ(atlas.GetRows(), 4);
  ASSERT_NE(atlas.GetTexture(), nullptr);

  GuiTextureAtlas zero;
  // A cell size of zero is accepted and falls back to 8 x 8.
  ASSERT_TRUE(zero.Init(0, 0, gpu::Format::A8, 4, 4));
  EXPECT_EQ(zero.GetCellWidth(), 8);
  EXPECT_EQ(zero.GetCellHeight(), 8);

  GuiTextureAtlas colour;
  EXPECT_FALSE(colour.Init(10, 12, gpu::Format::A8R8G8B8, 4, 4)) << "copies move one byte a pixel";
  // An atlas whose Init was refused hands out no cells: Add answers -1, never a usable index.
  EXPECT_EQ(colour.Add(4, 4), -1);
  GuiTextureAtlas huge;
  EXPECT_FALSE(huge.Init(100000, 12, gpu::Format::A8, 4, 4));
}

TEST_F(Atlas, LowestFreeCellAndCellsGivenBack) {
  GuiTextureAtlas atlas;
  ASSERT_TRUE(atlas.Init(10, 12, gpu::Format::A8, 4, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(atlas.Add(10, 12), i);
  // Only the first Free of a cell succeeds. The second reports false, and Lookup gives null until
  // the cell is handed out again.
  ASSERT_TRUE(atlas.Free(2));
  EXPECT_FALSE(atlas.Free(2));
  EXPECT_EQ(atlas.Lookup(2), nullptr);
  EXPECT_EQ(atlas.FindFree(), 2) << "cells 0, 1 and 3 in use";
  const GuiTextureAtlas::Cell* c = atlas.Lookup(3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, 3 * 11);
  EXPECT_EQ(c->y, 0);
  // A reused cell comes back cleared.
  Fill(atlas, 1, 0x77);
  // Cell 1 starts at x = 11, so Pixel(11, 0) is its first byte. It held 0x77 and must read 0 after
  // the smaller 5 x 5 image takes the cell over.
  ASSERT_TRUE(atlas.Free(1));
  EXPECT_EQ(atlas.Add(5, 5), 1);
  EXPECT_EQ(Pixel(atlas, 11, 0), 0);
}

TEST_F(Atlas, FullGridDoublesWidthFirstAndKeepsPixels) {
  GuiTextureAtlas atlas;
  ASSERT_TRUE(atlas.Init(10, 12, gpu::Format::A8, 4, 4));
  // Twenty images fill the grid of 5 x 4 exactly. The values run from 1 to 20, so a cell that lost
  // its pixels and reads 0 can't pass for a kept one.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(atlas.Add(10, 12), i);
    Fill(atlas, i, uint8_t(i + 1));
  }
  EXPECT_EQ(atlas.Add(10, 12), 20);
  EXPECT_EQ(atlas.GetTextureWidth(), 128);
  EXPECT_EQ(atlas.GetTextureHeight(), 64);
  // 128 / 11 gives 11 columns. Indices survive the growth but positions don't: cell 7 moves from
  // column 2 of row 1 (x = 22) to column 7 of row 0 (x = 77). Callers must look the rectangle up
  // again after an Add.
  EXPECT_EQ(atlas.GetColumns(), 11);
  for (int i = 0; i < 20; ++i) {
    const GuiTextureAtlas::Cell* c = atlas.Lookup(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->x, (i % 11) * 11) << i;
    EXPECT_EQ(Pixel(atlas, c->x, c->y), i + 1) << "cell " << i << " moved with its pixels";
    // Offset (9, 11) is the last pixel of a 10 x 12 image, so both opposite corners are checked.
    EXPECT_EQ(Pixel(atlas, c->x + 9, c->y + 11), i + 1) << i;
  }
}

TEST_F(Atlas, ImageLargerThanACellGrowsTheCells) {
  GuiTextureAtlas atlas;
  ASSERT_TRUE(atlas.Init(8, 8, gpu::Format::A8, 4, 4));
  ASSERT_EQ(atlas.Add(8, 8), 0);
  Fill(atlas, 0, 9);
  // 20 x 30 doesn't fit an 8 x 8 cell, so the whole grid is laid out again with larger cells. Cell
  // 0 keeps its index and its pixels.
  const int32_t big = atlas.Add(20, 30);
  ASSERT_GE(big, 0);
  EXPECT_GE(atlas.GetCellWidth(), 20);
  EXPECT_GE(atlas.GetCellHeight(), 30);
  const GuiTextureAtlas::Cell* a = atlas.Lookup(0);
  const GuiTextureAtlas::Cell* b = atlas.Lookup(big);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->width, 20);
  EXPECT_EQ(b->height, 30);
  // Filling the big image after the move shows an overlap: both corners of the small image must
  // still read 9, not 200.
  Fill(atlas, big, 200);
  EXPECT_EQ(Pixel(atlas, a->x, a->y), 9) << "the big image stays inside its own cell";
  EXPECT_EQ(Pixel(atlas, a->x + 7, a->y + 7), 9);
}

// ---- glyph copies -------------------------------------------------------------------------

TEST(GlyphCopy, PitchNegativePitchAndClipping) {
  // Two rows of three: top row 1 2 3, bottom row 4 5 6, each row padded to four bytes.
  const uint8_t down[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  // The same picture stored bottom row first, for the case with pitch -4.
  const uint8_t up[8] = {4, 5, 6, 0, 1, 2, 3, 0};
  struct Case {
    const char* name;
    const uint8_t* buffer;
    int pitch, left, top;
    std::vector<uint8_t> expect;  // the 4 x 3 cell, row by row
  };
  // At (2, 2) only the pixels 1 and 2 reach the last row of the 4 x 3 cell; 3 falls off the right
  // and the second row falls below. At (-1, -1) the top row and left column are lost, so 5 and 6
  // land in the cell's first two bytes.
  const Case cases[] = {
      {"pitch wider than width", down, 4, 0, 0, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
      {"negative pitch is bottom-up", up + 4, -4, 0, 0, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
      {"clipped right and below", down, 4, 2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"clipped left and above", down, 4, -1, -1, {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"wholly outside", down, 4, 9, 0, std::vector<uint8_t>(12, 0)},
  };
  for (const Case& c : cases) {
    // The cell sits inside a wider buffer whose guard bytes must stay untouched.
    std::vector<uint8_t> dst(8 * 5, 0xEE);
    // The cell covers rows 1 to 3 and columns 2 to 5 of the 8 x 5 buffer. It starts at zero, so
    // pixels the bitmap doesn't reach compare as 0, while the guard stays 0xEE.
    for (int y = 1; y < 4; ++y) std::memset(&dst[y * 8 + 2], 0, 4);
    // The negative case's buffer pointer is its first stored row (the bottom one).
    const uint8_t* buffer = c.pitch < 0 ? up : c.buffer;
    // Arguments are the source's rows, width and pitch, then the destination pointer and its pitch
    // of 8, the cell's 4 x 3 size, and the offset of the bitmap inside the cell.
    ahead::CopyGlyphBitmap(buffer, 2, 3, c.pitch, &dst[8 + 2], 8, 4, 3, c.left, c.top);
    std::vector<uint8_t> got;
    for (int y = 1; y < 4; ++y)
      for (int x = 2; x < 6; ++x) got.push_back(dst[y * 8 + x]);  // GCC 12 at -O3 misreads a ranged insert
    EXPECT_EQ(got, c.expect) << c.name;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x)
        if (y == 0 || y == 4 || x < 2 || x >= 6) {
          EXPECT_EQ(dst[y * 8 + x], 0xEE) << c.name << " wrote outside";
        }
  }
}

// ---- fonts ----------------------------------------------------------------------------------

class Fonts : public guitest::DeviceTest {
 protected:
  // The archive is opened once for the whole suite, so a test that opens another one must open
  // this one again before it ends.
  static void SetUpTestSuite() { ASSERT_TRUE(guitest::OpenFontArchive()); }
  static void TearDownTestSuite() { guitest::RemoveFontArchive(); }
};

// The glyph cell of `font` for `code` as bytes, cell width x cell height.
std::vector<uint8_t> CellBytes(Font& font, uint32_t code) {
  // A glyph that isn't held, or has no cell, gives an empty vector, so a comparison with expected
  // pixels fails instead of reading through null.
  const ahead::GuiGlyph* g = font.FindGlyph(code);
  const GuiTextureAtlas::Cell* c = g ? font.GetCellRect(g->cell) : nullptr;
  if (!c) return {};
  std::vector<uint8_t> out;
  int32_t pitch = 0;
  uint8_t* bits = font.GetTexture()->Lock(pitch);
  // Rows are packed without the texture's padding, so pixel (x, y) is at y * width + x.
  // RowCoverage relies on that.
  for (int y = 0; y < c->height; ++y)
    out.insert(out.end(), bits + (c->y + y) * pitch + c->x, bits + (c->y + y) * pitch + c->x + c->width);
  font.GetTexture()->Unlock();
  return out;
}

TEST_F(Fonts, SharedByFileSizeAndOutline) {
  GuiMain& gui = GuiMain::Get();
  tRefPtr<Font> a = gui.GetFont(guitest::kFont, 20, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(gui.GetFont(guitest::kFont, 20, 0).Get(), a.Get());
  // Outline widths count in 1/64 pixel, so 64 is a one-pixel border and 128 a two-pixel one. The
  // width is part of the sharing key along with file and size.
  tRefPtr<Font> thin = gui.GetFont(guitest::kFont, 20, 64);
  tRefPtr<Font> thick = gui.GetFont(guitest::kFont, 20, 128);
  ASSERT_TRUE(thin && thick);
  EXPECT_NE(thin.Get(), thick.Get()) << "one file at two outline widths is two fonts";
  EXPECT_NE(thin.Get(), a.Get());
  EXPECT_FALSE(gui.GetFont("missing.ttf", 20, 0));
  EXPECT_FALSE(gui.GetFont(guitest::kFont, 0, 0));
  // A missing file, a size of zero and an absurdly large size each end in a null pointer, not in a
  // font that fails later.
  EXPECT_FALSE(gui.GetFont(guitest::kFont, 1000000000, 0));
}

TEST_F(Fonts, AddTwiceRendersOnceReleaseTwiceRemoves) {
  tRefPtr<Font> font = GuiMain::Get().GetFont(guitest::kFont, 20, 0);
  ASSERT_TRUE(font);
  ASSERT_TRUE(font->AddGlyph('A'));
  ASSERT_TRUE(font->AddGlyph('A'));
  // The second AddGlyph only raises useCount to 2; the picture is rendered once. Each ReleaseGlyph
  // takes one use off, and a third finds nothing and returns false.
  EXPECT_EQ(font->RenderCount(), 1u);
  ASSERT_NE(font->FindGlyph('A'), nullptr);
  EXPECT_EQ(font->FindGlyph('A')->useCount, 2);
  // The cell index is copied out now because the glyph's entry is gone after the last release.
  const int32_t cell = font->FindGlyph('A')->cell;
  EXPECT_TRUE(font->ReleaseGlyph('A'));
  EXPECT_NE(font->FindGlyph('A'), nullptr);
  EXPECT_TRUE(font->ReleaseGlyph('A'));
  EXPECT_EQ(font->FindGlyph('A'), nullptr);
  EXPECT_FALSE(font->ReleaseGlyph('A'));
  EXPECT_EQ(font->GetCellRect(cell), nullptr) << "the last use gives the cell back";
  EXPECT_GT(font->GetAdvance('A'), 5.0f) << "measured without caching";
  EXPECT_EQ(font->FindGlyph('A'), nullptr);
}

TEST_F(Fonts, CellPixelsEqualFreeTypesRendering) {
  tRefPtr<Font> font = GuiMain::Get().GetFont(guitest::kFont, 20, 0);
  ASSERT_TRUE(font);
  uint32_t size = 0;
  uint8_t* data = GuiMain::Get().ReadGuiFile(guitest::kFont, &size);
  // FT_New_Memory_Face doesn't copy the bytes, so this buffer has to stay alive until the face is
  // done.
  ASSERT_NE(data, nullptr);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(library, data, FT_Long(size), 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 20, 20), 0);
  const FT_Size_Metrics& m = face->size->metrics;
  // The bounding box is in font units. FT_MulFix with the 16.16 scale turns it into 1/64 pixels,
  // and the division and ceil give whole pixels large enough for the face's box.
  const int cellW = int(std::ceil(double(FT_MulFix(face->bbox.xMax - face->bbox.xMin, m.x_scale)) / 64.0));
  const int cellH = int(std::ceil(double(FT_MulFix(face->bbox.yMax - face->bbox.yMin, m.y_scale)) / 64.0));
  // The descender is negative in FreeType, so the divisor is the full extent. For example, a cell
  // height of 24 with 1216 and -320 gives 23.5 * 1216 / 1536 = 18.6, cut to 18.
  const int baseline = int((float(cellH) - 0.5f) * float(m.ascender) / float(m.ascender - m.descender));
  for (uint32_t code : {uint32_t('g'), uint32_t('W'), uint32_t(0xE9), uint32_t('|')}) {
    ASSERT_TRUE(font->AddGlyph(code));
    ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_DEFAULT), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    std::vector<uint8_t> expect(size_t(cellW * cellH), 0);
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        const int x = font->GetLeftOffset() + face->glyph->bitmap_left + int(c);
        // bitmap_top counts upwards from the baseline while rows count downwards, hence the
        // subtraction: baseline 18 and top 11 put the first row at 7.
        const int y = baseline - face->glyph->bitmap_top + int(r);
        // Pixels beyond the cell are dropped here, matching the clipping the glyph copy does.
        if (x >= 0 && x < cellW && y >= 0 && y < cellH)
          expect[size_t(y * cellW + x)] = bm.buffer[r * bm.pitch + c];
      }
    EXPECT_EQ(CellBytes(*font, code), expect) << "code " << code;
    EXPECT_FLOAT_EQ(font->FindGlyph(code)->advanceX, float(face->glyph->advance.x) / 64.0f);
  }
  // The face goes before its library, and the font bytes go last because the face reads from them.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  base::FileArchive::FreeBuffer(data);
}

// Coverage summed along the cell's middle row, in pixels.
float RowCoverage(Font& font, uint32_t code, int row) {
  // The glyph must already be added and the row must lie inside its cell. A fully covered pixel
  // counts 1 and a half-covered edge about 0.5, so the sum measures a stem's width with its
  // fraction.
  const std::vector<uint8_t> bytes = CellBytes(font, code);
  const ahead::GuiGlyph* g = font.FindGlyph(code);
  const GuiTextureAtlas::Cell* c = font.GetCellRect(g->cell);
  float sum = 0.0f;
  for (int x = 0; x < c->width; ++x) sum += float(bytes[size_t(row * c->width + x)]) / 255.0f;
  return sum;
}

TEST_F(Fonts, OutlineOf64DrawsAOnePixelBorder) {
  tRefPtr<Font> plain = GuiMain::Get().GetFont(guitest::kFont, 40, 0);
  tRefPtr<Font> outline = GuiMain::Get().GetFont(guitest::kFont, 40, 64);
  ASSERT_TRUE(plain && outline);
  EXPECT_EQ(outline->GetOutline(), 64);
  ASSERT_TRUE(plain->AddGlyph('l'));
  ASSERT_TRUE(outline->AddGlyph('l'));
  // The stem of an l, half way down the ascender: the border adds one pixel a side.
  const ahead::GuiGlyph* g = plain->FindGlyph('l');
  const int baseline =
      int((float(g->cellHeight) - 0.5f) * float(plain->GetAscender()) / (plain->GetHalfExtent() * 128.0f));
  // The same formula as in the FreeType comparison, with GetHalfExtent() * 128 in place of
  // ascender minus descender.
  EXPECT_EQ(plain->GetBaseline(), baseline);
  EXPECT_EQ(plain->GetPad(), 0);
  // The ascender is in 1/64 pixel, so dividing by 128 gives half of it in pixels, measured up from
  // the baseline.
  const int row = baseline - plain->GetAscender() / 128;
  const float stem = RowCoverage(*plain, 'l', row);
  // The outlined picture sits lower in its cell by the pad, so the same height of the stem is
  // found pad rows further down.
  const float outer = RowCoverage(*outline, 'l', row + outline->GetPad());
  EXPECT_GT(stem, 2.0f);
  // One pixel on the left and one on the right make 2. The tolerance leaves room for partly
  // covered edge pixels.
  EXPECT_NEAR(outer - stem, 2.0f, 0.6f);
  // The border's cell is the plain cell grown by the pad on each side, on one baseline.
  const ahead::GuiGlyph* o = outline->FindGlyph('l');
  EXPECT_EQ(outline->GetPad(), 2);
  EXPECT_EQ(o->cellHeight, g->cellHeight + 4);
  // The cell is 2 * 2 = 4 taller and its baseline 2 lower, so drawing it 2 higher puts both fonts
  // on one line.
  EXPECT_EQ(o->yOffset, -2);
  EXPECT_EQ(outline->GetBaseline(), baseline + 2);
  EXPECT_EQ(outline->GetLeftOffset(), plain->GetLeftOffset() + 2);
}

TEST_F(Fonts, CaretIsFourByTheAscender) {
  tRefPtr<Font> font = GuiMain::Get().GetFont(guitest::kFont, 20, 0);
  ASSERT_TRUE(font);
  ASSERT_TRUE(font->AddCaret(30));
  const ahead::GuiGlyph* g = font->FindGlyph(30);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cellWidth, 4);
  EXPECT_EQ(g->cellHeight, font->GetAscender() / 64);
  // With no advance, a caret drawn between two letters doesn't push the text apart.
  EXPECT_EQ(g->advanceX, 0.0f);
  EXPECT_EQ(g->yOffset, int(font->GetLineHeight() - float(g->cellHeight)));
  const std::vector<uint8_t> bytes = CellBytes(*font, 30);
  EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), 255));
  // The comparison above takes its length from bytes itself and would hold for an empty vector.
  // This line rules that out.
  EXPECT_EQ(bytes.size(), size_t(4 * g->cellHeight));
}

TEST_F(Fonts, DamagedFontBytesFail) {
  // The archive holds only the good font; a damaged one goes through its own archive.
  const auto dir = guitest::FontArchiveDir() / "bad";
  std::filesystem::create_directories(dir / "src");
  std::ifstream in(std::filesystem::path(QUARVEL_SOURCE_DIR) / "data" / "fonts" / guitest::kFont,
                   std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first 2000 bytes keep the start of the file, but most of what it refers to lies past the
  // cut.
  std::ofstream(dir / "src" / "cut.ttf", std::ios::binary) << bytes.substr(0, 2000);
  std::ofstream(dir / "src" / "zero.ttf", std::ios::binary) << std::string(4000, '\0');
  ASSERT_TRUE(GuiMain::Get().OpenArchive((dir / "gui.dat2").c_str(), (dir / "src").c_str()));
  // The font is created directly instead of through GetFont, so that the object survives a failed
  // Init and its later calls can be tried.
  tRefPtr<Font> zero(new Font);
  EXPECT_FALSE(zero->Init("zero.ttf", 20, 0));
  EXPECT_FALSE(zero->AddGlyph('A'));
  EXPECT_FALSE(zero->AddCaret(30));
  EXPECT_FALSE(GuiMain::Get().GetFont("zero.ttf", 20, 0));
  // A cut file may open; its glyphs then fail or draw, but nothing breaks.
  for (int outline : {0, 64}) {
    tRefPtr<Font> cut(new Font);
    if (cut->Init("cut.ttf", 20, outline))
      for (uint32_t c = 32; c < 128; ++c) cut->AddGlyph(c);
  }
  // The bad archive replaced the suite's one in the GUI manager, so the good one is put back for
  // tests that run after this.
  ASSERT_TRUE(guitest::OpenFontArchive());
}

}  // namespace

}  // namespace gui_font_test
