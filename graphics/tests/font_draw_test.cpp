// Text drawn for real on the headless device and read back: glyph quads where
// FreeType's metrics put them, colours, outlines, scale, alignment in boxes, the
// page view, and the draws a run of glyphs costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/tests/font_draw_fixture.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace font_draw_test {

namespace {

using fonttest::FontDrawTest;
using fonttest::InkBox;
using fonttest::kHeight;
using fonttest::kWidth;
using fonttest::Rgb;
using gfx::cl_Font;

TEST_F(FontDrawTest, GlyphsCoverTheirMetricBoxesInTheColour) {
  Use(16);
  const int x = 20, y = 30;
  font->Print(float(x), float(y), u"Hello", 0xFFFF0000, 1.0f);
  Read();
  // The quads FreeType's metrics give for the pen positions.
  struct Box {
    int x0, y0, x1, y1;  // exclusive right and bottom
  };
  std::vector<Box> boxes;
  int pen = x;
  for (char16_t c : std::u16string(u"Hello")) {
    const gfx::GlyphInfo* g = font->FindGlyph(c);
    ASSERT_NE(g, nullptr);
    const int top = y + 16 - g->top;
    boxes.push_back({pen, top, pen + int(g->width), top + int(g->height)});
    pen += int(g->advanceX);
  }
  int red = 0;
  for (int py = 0; py < 80; ++py)
    for (int px = 0; px < 120; ++px) {
      const Rgb c = At(px, py);
      if (!c.Ink()) continue;
      const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
        return px >= b.x0 && px < b.x1 && py >= b.y0 && py < b.y1;
      });
      EXPECT_TRUE(inside) << px << ", " << py;
      EXPECT_LT(c.g, 8) << px << ", " << py;
      EXPECT_LT(c.b, 8) << px << ", " << py;
      red = std::max(red, c.r);
    }
  EXPECT_GT(red, 240);
  // Every glyph box has ink.
  for (const Box& b : boxes) EXPECT_FALSE(Ink(b.x0, b.y0, b.x1, b.y1).Empty());
}

TEST_F(FontDrawTest, OutlineAndScale) {
  Use(16);
  font->MakeCurrent();
  // "l" is a plain stem: the outline shows one pixel left and right of it, and above.
  const InkBox plain = InkOf([] { grPrint(40, 40, "l", 0xFFFFFFFF, 1.0f); });
  ASSERT_FALSE(plain.Empty());
  Clear();
  grPrintOutlined(40, 40, "l", 0xFFFFFFFF, 0xFF0000FF, 1.0f);
  Read();
  const InkBox outlined = Ink();
  EXPECT_EQ(outlined.x0, plain.x0 - 1);
  EXPECT_EQ(outlined.x1, plain.x1 + 1);
  EXPECT_EQ(outlined.y0, plain.y0 - 1);
  EXPECT_EQ(outlined.y1, plain.y1 + 1);
  const int mid = (plain.y0 + plain.y1) / 2;
  EXPECT_GT(At(plain.x0 - 1, mid).b, 100);
  EXPECT_LT(At(plain.x0 - 1, mid).r, 60);
  int white = 0;
  for (int x = plain.x0; x <= plain.x1; ++x) white = std::max(white, std::min(At(x, mid).r, At(x, mid).g));
  EXPECT_GT(white, 200);

  // Scale 2 doubles the quads: size and distance below the pen's line both double.
  const gfx::GlyphInfo* h = font->FindGlyph(u'H');
  ASSERT_NE(h, nullptr);
  const InkBox one = InkOf([&] { font->Print(100, 100, u"H", 0xFFFFFFFF, 1.0f); });
  const InkBox two = InkOf([&] { font->Print(100, 100, u"H", 0xFFFFFFFF, 2.0f); });
  EXPECT_EQ(one.y0 - 100, 16 - h->top);
  EXPECT_EQ(two.y0 - 100, 2 * (16 - h->top));
  EXPECT_NEAR(two.x1 - two.x0 + 1, 2 * (one.x1 - one.x0 + 1), 1);
  EXPECT_NEAR(two.y1 - two.y0 + 1, 2 * (one.y1 - one.y0 + 1), 1);
}

TEST_F(FontDrawTest, ScriptsBeyondLatinDrawEveryGlyph) {
  Use(16);
  font->MakeCurrent();
  const std::u16string text = u"\u00e9\u00df\u00c5\u20ac\u03a9\u03bb\u0416\u044f";
  for (char16_t c : text) {
    const char16_t one[2] = {c, 0};
    const InkBox ink = InkOf([&] { font->Print(50, 50, one, 0xFFFFFFFF, 1.0f); });
    EXPECT_FALSE(ink.Empty()) << int(c);
    const gfx::GlyphInfo* g = font->FindGlyph(c);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->glyphIndex, 0) << int(c);
  }
  // The whole run in one print spreads over its advances.
  const InkBox all = InkOf([&] { font->Print(50, 50, text.c_str(), 0xFFFFFFFF, 1.0f); });
  EXPECT_GE(all.x1 - 50, font->LineWidth(text.c_str(), -1, 1.0f) - 12);
  // 8-bit text is Windows-1252: 0x80 is the euro sign.
  const InkBox euro8 = InkOf([] { grPrint(50, 50, "\x80", 0xFFFFFFFF, 1.0f); });
  const InkBox euro16 = InkOf([&] { font->Print(50, 50, u"\u20ac", 0xFFFFFFFF, 1.0f); });
  EXPECT_EQ(euro8, euro16);
}

TEST_F(FontDrawTest, AlignmentInBoxes) {
  Use(16);
  const int row = font->GetRowHeight();
  const char16_t* word = u"Hello";
  const int lw = font->LineWidth(word, -1, 1.0f);
  const float x = 30, y = 40, w = 300, h = 200;
  auto boxed = [&](int32_t align, int32_t valign, const char16_t* text, float bw, float bh) {
    font->SetAlignment(align);
    font->SetVAlignment(valign);
    return InkOf([&] { font->Print(x, y, bw, bh, text, 0xFFFFFFFF, 1.0f); });
  };
  auto at = [&](float px, float py, const char16_t* text) {
    font->SetAlignment(cl_Font::ALIGN_LEFT);
    font->SetVAlignment(cl_Font::VALIGN_TOP);
    return InkOf([&] { font->Print(px, py, text, 0xFFFFFFFF, 1.0f); });
  };
  const InkBox right = boxed(cl_Font::ALIGN_RIGHT, cl_Font::VALIGN_TOP, word, w, h);
  EXPECT_EQ(right, at(x + w - float(lw), y, word));
  const InkBox centre = boxed(cl_Font::ALIGN_CENTER, cl_Font::VALIGN_TOP, word, w, h);
  EXPECT_EQ(centre, at(x + float(int((w - float(lw)) * 0.5f)), y, word));
  const InkBox bottom = boxed(cl_Font::ALIGN_LEFT, cl_Font::VALIGN_BOTTOM, word, w, h);
  EXPECT_EQ(bottom, at(x, y + h - float(row), word));
  const InkBox middle = boxed(cl_Font::ALIGN_LEFT, cl_Font::VALIGN_CENTER, word, w, h);
  EXPECT_EQ(middle, at(x, y + float(int((h - float(row)) * 0.5f)), word));
  // Centring in a box narrower than the line never moves it left of x.
  const InkBox narrow = boxed(cl_Font::ALIGN_CENTER, cl_Font::VALIGN_TOP, word, 10, h);
  EXPECT_EQ(narrow, at(x, y, word));

  // Each wrapped line is aligned by its own width.
  const char16_t* two = u"Hi there";
  const int box = font->LineWidth(u"Hi the", -1, 1.0f);
  const InkBox wrapped = boxed(cl_Font::ALIGN_RIGHT, cl_Font::VALIGN_TOP, two, float(box), h);
  Clear();
  font->SetAlignment(cl_Font::ALIGN_LEFT);
  font->Print(x + float(box - font->LineWidth(u"Hi", -1, 1.0f)), y, u"Hi", 0xFFFFFFFF, 1.0f);
  font->Print(x + float(box - font->LineWidth(u"there", -1, 1.0f)), y + float(row), u"there", 0xFFFFFFFF,
              1.0f);
  Read();
  EXPECT_EQ(wrapped, Ink());

  // Lines past the box height are not drawn: two rows fit in 2.4 rows, the third not.
  const char16_t* three = u"one\ntwo\nthree";
  const InkBox cut = boxed(cl_Font::ALIGN_LEFT, cl_Font::VALIGN_TOP, three, w, float(row) * 2.4f);
  EXPECT_EQ(cut, at(x, y, u"one\ntwo"));
  // Half a pixel over still draws the line.
  const InkBox fits = boxed(cl_Font::ALIGN_LEFT, cl_Font::VALIGN_TOP, three, w, float(3 * row) - 0.5f);
  EXPECT_EQ(fits, at(x, y, three));

  // Without word break, a box print is one run at the point: no alignment, and the
  // line feed is drawn as a glyph on the same line.
  font->SetWordBreak(false);
  const InkBox run = boxed(cl_Font::ALIGN_RIGHT, cl_Font::VALIGN_BOTTOM, u"ab\ncd", w, h);
  EXPECT_LT(run.y1, y + float(row));
  EXPECT_LT(run.x0, x + 3);
  EXPECT_GT(run.x1, x + float(font->LineWidth(u"abcd", -1, 1.0f)) - 4);
}

TEST_F(FontDrawTest, PagesShownByTheFontFlagAndRunsDrawnTogether) {
  Use(16);
  font->MakeCurrent();
  // A run costs one draw for each page its glyphs lie on.
  const std::u16string run = u"A run of glyphs, drawn page by page";
  std::vector<int> pages;
  for (char16_t c : run) {
    const gfx::GlyphInfo* g = font->FindGlyph(c);
    ASSERT_NE(g, nullptr);
    if (g->width > 0 && std::find(pages.begin(), pages.end(), g->page) == pages.end())
      pages.push_back(g->page);
  }
  ASSERT_GE(pages.size(), 2u);
  device->EndScene();
  device->Present();
  device->BeginScene();
  Clear();
  const uint32_t before = device->Stats().drawCalls;
  font->Print(10, 10, run.c_str(), 0xFFFFFFFF, 1.0f);
  device->EndScene();  // sends what the device gathered
  EXPECT_EQ(device->Stats().drawCalls - before, pages.size());
  device->BeginScene();

  std::u16string text;
  for (char16_t c = 0x100; c < 0x250; ++c) text += c;
  font->GetTextWidth(text.c_str(), 1.0f);
  ASSERT_GE(font->Pages().size(), 2u);
  EXPECT_TRUE(grToggleFontFlag());
  Clear();
  grPrint(0, 0, "x", 0xFFFFFFFF, 1.0f);
  Read();
  // Page 0 at (25, 400), 256 pixels a side, framed in white; page 1 five pixels on.
  EXPECT_GT(At(25, 420).r, 200);  // the frame's left edge
  EXPECT_GT(At(25 + 256 + 5, 420).r, 200);
  EXPECT_FALSE(Ink(26, 401, 25 + 255, kHeight).Empty());  // glyphs inside page 0
  EXPECT_FALSE(grToggleFontFlag());
  Clear();
  grPrint(0, 0, "x", 0xFFFFFFFF, 1.0f);
  Read();
  EXPECT_TRUE(Ink(0, 380, kWidth, kHeight).Empty());
}

}  // namespace

}  // namespace font_draw_test
