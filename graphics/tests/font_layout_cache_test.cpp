// Prints kept laid out between frames: drawn from the kept layout (moved, or at the
// same place) they give exactly the pixels of placing the print anew; new glyphs, new
// pages and a reopened face drop what was kept; the cache stays within its limits; a
// page of more quads than 16-bit indices reach goes out in several draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/tests/font_draw_fixture.h"

namespace font_layout_cache_test {

namespace {

using fonttest::FontDrawTest;
using gfx::cl_Font;
using gfx::cl_TextLayoutCache;

const char16_t* const kParagraph =
    u"The lantern flickered as the keeper pushed open the door; salt wind carried voices "
    u"from the harbour below.\nSomewhere a bell rang twice - then fell silent.";

struct Point {
  float x, y;
};

struct Box {
  float width = -1, height = -1;
};

class FontLayoutCacheTest : public FontDrawTest {
 protected:
  void SetUp() override {
    FontDrawTest::SetUp();
    Use(16);
  }
  void Print(const char16_t* text, Point at, Box box = {}, float scale = 1.0f) {
    font->Print(at.x, at.y, box.width, box.height, text, 0xFFFFFFFF, scale);
  }
  // The picture of the print placed anew, without kept layouts.
  std::vector<uint8_t> Placed(const char16_t* text, Point at, Box box = {}, float scale = 1.0f) {
    font->Layouts().SetLimits(0, 0);
    std::vector<uint8_t> picture = PictureOf([&] { Print(text, at, box, scale); });
    font->Layouts().SetLimits(cl_TextLayoutCache::DEFAULT_ENTRIES, cl_TextLayoutCache::DEFAULT_BYTES);
    return picture;
  }
  cl_TextLayoutCache::Key KeyOf(const char16_t* text, Box box = {}, float scale = 1.0f) const {
    const gfx::cl_FreetypeFont& f = *font;
    return {text,        box.width,        box.height,        scale,
            f.GetSize(), f.GetAlignment(), f.GetVAlignment(), f.GetWordBreak()};
  }
};

TEST_F(FontLayoutCacheTest, KeptLayoutsDrawWhatPlacingDraws) {
  struct Case {
    const char* name;
    int32_t align, valign;
    bool wordBreak;
    const char16_t* text;
    Box box;
    float scale;
    Point first, then;  // kept at the first print, drawn from it at the second
  };
  // clang-format off
  const Case cases[] = {
      {"moved paragraph", cl_Font::ALIGN_CENTER, cl_Font::VALIGN_TOP, true, kParagraph, {300, -1}, 1, {20, 30},
       {57, 141}},
      {"same place", cl_Font::ALIGN_LEFT, cl_Font::VALIGN_TOP, true, kParagraph, {300, -1}, 1, {20, 30}, {20, 30}},
      {"partly off the target", cl_Font::ALIGN_RIGHT, cl_Font::VALIGN_TOP, true, kParagraph, {250, -1}, 1,
       {40, 40}, {-113, -29}},
      {"fractional points", cl_Font::ALIGN_CENTER, cl_Font::VALIGN_TOP, true, kParagraph, {280.5f, -1}, 1,
       {20.75f, 30.25f}, {-3.5f, 61.9f}},
      {"bottom of a box", cl_Font::ALIGN_LEFT, cl_Font::VALIGN_BOTTOM, true, kParagraph, {300, 400}, 1, {10, 10},
       {0, -0.5f}},
      {"centred in a short box", cl_Font::ALIGN_CENTER, cl_Font::VALIGN_CENTER, true, kParagraph, {300, 70}, 1,
       {10, 10}, {200, 333}},
      {"scaled, moved", cl_Font::ALIGN_LEFT, cl_Font::VALIGN_TOP, true, kParagraph, {300, -1}, 1.37f, {20, 30},
       {31, 47}},
      // Pens left of 0 truncate towards it: the print is placed anew, not moved.
      {"scaled, moved left of the target", cl_Font::ALIGN_LEFT, cl_Font::VALIGN_TOP, true, kParagraph,
       {300, -1}, 1.37f, {20, 30}, {-141, 47}},
      {"scaled at the same place", cl_Font::ALIGN_LEFT, cl_Font::VALIGN_TOP, true, kParagraph, {300, -1}, 0.8f,
       {20, 30}, {20, 30}},
      {"no word break", cl_Font::ALIGN_RIGHT, cl_Font::VALIGN_BOTTOM, false, u"ab\ncd ef", {300, 200}, 1,
       {5, 5}, {300, 400}},
  };
  // clang-format on
  for (const Case& c : cases) {
    font->SetAlignment(c.align);
    font->SetVAlignment(c.valign);
    font->SetWordBreak(c.wordBreak);
    const std::vector<uint8_t> placed = Placed(c.text, c.then, c.box, c.scale);
    Print(c.text, c.first, c.box, c.scale);
    EXPECT_EQ(font->Layouts().Count(), 1u) << c.name;
    EXPECT_TRUE(PictureOf([&] { Print(c.text, c.then, c.box, c.scale); }) == placed) << c.name;
    EXPECT_EQ(font->Layouts().Count(), 1u) << c.name;
  }
}

TEST_F(FontLayoutCacheTest, ChangedTextOrBoxIsPlacedAgain) {
  font->SetAlignment(cl_Font::ALIGN_CENTER);
  // A clock whose caller writes each second into the same buffer.
  char16_t clock[] = u"12:00:59";
  Print(clock, {100, 100}, {200, -1});
  clock[4] = u'1';
  clock[6] = clock[7] = u'0';
  const std::vector<uint8_t> placed = Placed(clock, {100, 100}, {200, -1});
  Print(u"12:00:59", {100, 100}, {200, -1});
  EXPECT_TRUE(PictureOf([&] { Print(clock, {100, 100}, {200, -1}); }) == placed);

  // The same text in another box, or with another alignment or size.
  const std::vector<uint8_t> narrow = Placed(kParagraph, {30, 30}, {140, -1});
  Print(kParagraph, {30, 30}, {300, -1});
  EXPECT_TRUE(PictureOf([&] { Print(kParagraph, {30, 30}, {140, -1}); }) == narrow);
  font->SetAlignment(cl_Font::ALIGN_RIGHT);
  const std::vector<uint8_t> right = Placed(kParagraph, {30, 30}, {140, -1});
  font->SetAlignment(cl_Font::ALIGN_CENTER);
  Print(kParagraph, {30, 30}, {140, -1});
  font->SetAlignment(cl_Font::ALIGN_RIGHT);
  EXPECT_TRUE(PictureOf([&] { Print(kParagraph, {30, 30}, {140, -1}); }) == right);
  font->SetSize(10);  // the face stays; the size moves each glyph against the line
  const std::vector<uint8_t> smaller = Placed(kParagraph, {30, 30}, {140, -1});
  font->SetSize(16);
  Print(kParagraph, {30, 30}, {140, -1});
  font->SetSize(10);
  EXPECT_TRUE(PictureOf([&] { Print(kParagraph, {30, 30}, {140, -1}); }) == smaller);
}

TEST_F(FontLayoutCacheTest, NewGlyphsPagesAndFacesDropKeptLayouts) {
  const Box box{300, -1};
  Print(kParagraph, {20, 20}, box);
  ASSERT_EQ(font->Layouts().Count(), 1u);

  // A glyph reaching further below the line than any before (the integral's lower
  // half) raises the line height: the kept paragraph's lines move apart.
  const int32_t rowHeight = font->GetRowHeight();
  Print(u"\u2321", {400, 400});
  ASSERT_GT(font->GetRowHeight(), rowHeight);
  EXPECT_EQ(font->Layouts().Count(), 1u) << "only the print that added the glyph is kept";
  std::vector<uint8_t> kept = PictureOf([&] { Print(kParagraph, {20, 20}, box); });
  EXPECT_TRUE(kept == Placed(kParagraph, {20, 20}, box));

  // New pages.
  const size_t pages = font->Pages().size();
  Print(kParagraph, {20, 20}, box);
  std::u16string many;
  for (char16_t c = 0x100; c < 0x250; ++c) many += c;
  font->GetTextWidth(many.c_str(), 1.0f);
  ASSERT_GT(font->Pages().size(), pages);
  EXPECT_EQ(font->Layouts().Count(), 0u);

  // The face opened again at another size.
  Print(kParagraph, {20, 20}, box);
  font->SetSize(22);
  font->LoadFace(fonttest::kSans.c_str());
  ASSERT_TRUE(font->HasFace());
  EXPECT_EQ(font->Layouts().Count(), 0u);
  kept = PictureOf([&] {
    Print(kParagraph, {10, 10}, box);
    Print(kParagraph, {20, 20}, box);
  });
  font->SetSize(22);
  const std::vector<uint8_t> placed = PictureOf([&] {
    font->Layouts().SetLimits(0, 0);
    Print(kParagraph, {10, 10}, box);
    Print(kParagraph, {20, 20}, box);
  });
  EXPECT_TRUE(kept == placed);
}

TEST_F(FontLayoutCacheTest, KeptWithinItsLimitsMostRecentlyUsedLast) {
  cl_TextLayoutCache& layouts = font->Layouts();
  // A counter drawing a new text every frame.
  layouts.SetLimits(16, cl_TextLayoutCache::DEFAULT_BYTES);
  const char16_t* often = u"Score";
  Print(often, {10, 10});
  for (int frame = 0; frame < 200; ++frame) {
    const std::u16string text = u"Frame " + std::u16string(1, char16_t(u'0' + frame % 10)) +
                                std::u16string(1, char16_t(u'0' + frame / 10 % 10)) +
                                std::u16string(1, char16_t(u'0' + frame / 100));
    Print(text.c_str(), {10, 40});
    if (frame % 8 == 0) Print(often, {10, 10});
    EXPECT_LE(layouts.Count(), 16u);
  }
  EXPECT_NE(layouts.Find(KeyOf(often)), nullptr) << "drawn every few frames, never pushed out";
  EXPECT_EQ(layouts.Find(KeyOf(u"Frame 000")), nullptr);

  // Bounded in bytes too; a print too large to keep is still drawn.
  layouts.SetLimits(1000, 16384);
  EXPECT_LE(layouts.Bytes(), 16384u);
  for (int frame = 0; frame < 100; ++frame) {
    const std::u16string text = kParagraph + std::u16string(size_t(frame % 7), u'!');
    Print(text.c_str(), {10, 10}, {300, -1});
    EXPECT_LE(layouts.Bytes(), 16384u);
  }
  std::u16string page;
  while (page.size() < 2000) page += kParagraph;
  const size_t count = layouts.Count();
  const std::vector<uint8_t> placed = Placed(page.c_str(), {0, 0}, {600, -1});
  layouts.SetLimits(1000, 16384);
  EXPECT_TRUE(PictureOf([&] { Print(page.c_str(), {0, 0}, {600, -1}); }) == placed);
  EXPECT_EQ(layouts.Find(KeyOf(page.c_str(), {600, -1})), nullptr);
  EXPECT_LE(layouts.Count(), count);
}

}  // namespace

TEST_F(FontLayoutCacheTest, PagesBeyondOneDrawsIndicesGoOutInSeveralDraws) {
  // 17,000 dots on one page, the last 40 of them on the target: 16-bit indices reach
  // 16,384 quads, so the tail comes from a second draw, and must look as 40 dots do.
  font->SetWordBreak(false);
  const int32_t advance = font->LineWidth(u".", -1, 1.0f);
  ASSERT_GT(advance, 0);
  const std::u16string dots(17000, u'.'), tail(40, u'.');
  const float x = float(10 - advance * int32_t(dots.size() - tail.size()));
  const uint32_t before = device->Stats().drawCalls;
  Clear();
  Print(dots.c_str(), {x, 100});
  device->EndScene();  // sends what the device gathered
  EXPECT_EQ(device->Stats().drawCalls - before, 2u);
  device->BeginScene();
  Read();
  // Dots before the tail reach into x 0 to 9.
  const fonttest::InkBox all = Ink(10, 0);
  EXPECT_FALSE(all.Empty());
  Clear();
  Print(tail.c_str(), {10, 100});
  Read();
  EXPECT_EQ(all, Ink(10, 0));
}

}  // namespace font_layout_cache_test
