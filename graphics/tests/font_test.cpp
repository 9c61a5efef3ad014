// Font properties, line splitting and measuring on DejaVu's real metrics, glyph
// packing and bad font input; no device (pages stay in memory).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "graphics/tests/font_test_util.h"
#include "platform/draw.h"

namespace font_test {

namespace {

using fonttest::Entry;
using fonttest::LineTexts;
using fonttest::LoadFont;
using fonttest::TraceCapture;
using gfx::cl_Font;
using gfx::cl_FreetypeFont;

// ---- Properties ---------------------------------------------------------------------

TEST(FontProperties, ReadFromTheEntryAndDefaults) {
  // Checked on a font that has read nothing, so these are the constructor's values: opaque white,
  // word break on, left and top.
  cl_FreetypeFont font;
  EXPECT_EQ(font.GetColor(), 0xFFFFFFFFu);
  EXPECT_TRUE(font.GetWordBreak());
  EXPECT_EQ(font.GetAlignment(), cl_Font::ALIGN_LEFT);
  EXPECT_EQ(font.GetVAlignment(), cl_Font::VALIGN_TOP);

  // One row is an attribute string for the entry and what the font must report after reading it;
  // the two alignments are held as their raw codes.
  struct Case {
    const char* name;
    const char* attributes;
    int32_t alignment, vAlignment, size, spacing;
    bool italic, fat;
  };
  // The expected codes show the mapping: right is 1, bottom is 3, and center is 4 on both axes. An
  // unknown word such as "middle" ends at the same 0 and 2 as a missing attribute, so a
  // misspelling is not an error.
  const Case cases[] = {
      {"nothing given", "", 0, 2, 0, 0, false, false},
      {"right, bottom", "alignment=\"right\" v_alignment=\"bottom\"", 1, 3, 0, 0, false, false},
      {"center, center", "alignment=\"center\" v_alignment=\"center\"", 4, 4, 0, 0, false, false},
      {"unknown words", "alignment=\"middle\" v_alignment=\"middle\"", 0, 2, 0, 0, false, false},
      {"numbers", "size=\"14\" spacing=\"3\" italic=\"1\" fat=\"2\"", 0, 2, 14, 3, true, true},
      {"negative flags", "italic=\"-1\" fat=\"0\"", 0, 2, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl_FreetypeFont f;
    // A colour other than white is set first, so the white expected further down proves that
    // reading an entry resets the colour and does not just leave it alone.
    f.SetColor(0x12345678);
    Entry entry(std::string("<FreetypeFont ") + c.attributes + "/>");
    EXPECT_TRUE(f.ReadProperties(entry.Node()));
    EXPECT_EQ(f.GetAlignment(), c.alignment);
    EXPECT_EQ(f.GetVAlignment(), c.vAlignment);
    EXPECT_EQ(f.GetSize(), c.size);
    EXPECT_EQ(f.GetSpacing(), c.spacing);
    // The flags are true for numbers above zero, not for anything nonzero: italic "1" and fat "2"
    // switch on, italic "-1" and fat "0" stay off.
    EXPECT_EQ(f.IsItalic(), c.italic);
    EXPECT_EQ(f.IsFat(), c.fat);
    EXPECT_EQ(f.GetColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(f.IsChanged());
  }
}

TEST(FontProperties, XmlReadOnlyWhatIsPresentAndWriteBack) {
  // A row is read from XML and then written back. The written words are listed apart from the
  // codes because the two directions do not mirror each other: vertical codes 2 and 3 are both
  // written as "default".
  struct Case {
    const char* name;
    const char* xml;
    int32_t alignment, vAlignment;
    bool wordBreak;
    const char* writtenAlignment;  // null: not written
    const char* writtenVAlignment;
    int writtenWordBreak;
  };
  // Words match in either case, as "RIGHT" and "Center" show. Word break is true just for the
  // number 1: "2", "0" and the unreadable "x" turn it off, while a missing attribute leaves the
  // default of true.
  const Case cases[] = {
      {"v middle reads top, written default", "<P v_alignment=\"middle\"/>", 0, 2, true, "left", "default",
       1},
      {"upper case words", "<P alignment=\"RIGHT\" v_alignment=\"Center\"/>", 1, 4, true, "right", "center",
       1},
      {"bottom written default", "<P alignment=\"center\" v_alignment=\"bottom\"/>", 4, 3, true, "center",
       "default", 1},
      {"word break 1", "<P word_break=\"1\"/>", 0, 2, true, "left", "default", 1},
      {"word break 2", "<P word_break=\"2\"/>", 0, 2, false, "left", "default", 0},
      {"word break x", "<P word_break=\"x\"/>", 0, 2, false, "left", "default", 0},
      {"word break 0", "<P word_break=\"0\"/>", 0, 2, false, "left", "default", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new font per row keeps one row's values out of the next, which matters here because an
    // attribute that is absent leaves its property as it was.
    cl_FreetypeFont f;
    base::Variant v;
    ASSERT_TRUE(base::Variant::LoadXmlText(v, c.xml));
    f.ReadXmlProperties(v);
    EXPECT_EQ(f.GetAlignment(), c.alignment);
    EXPECT_EQ(f.GetVAlignment(), c.vAlignment);
    EXPECT_EQ(f.GetWordBreak(), c.wordBreak);
    base::Variant out = f.WriteXmlProperties();
    EXPECT_STREQ(out.GetName(), "Properties");
    base::String text;
    // The call's result says whether the attribute exists, so a null in the table would demand
    // that it was left out, not that it was written empty.
    EXPECT_EQ(out.GetAttributeString("alignment", text), c.writtenAlignment != nullptr);
    if (c.writtenAlignment) {
      EXPECT_STREQ(text.CStr(), c.writtenAlignment);
    }
    ASSERT_TRUE(out.GetAttributeString("v_alignment", text));
    EXPECT_STREQ(text.CStr(), c.writtenVAlignment);
    // Starts at a value that no row expects, so a call that succeeded without storing a number
    // would still fail the comparison.
    int wb = -1;
    ASSERT_TRUE(out.GetAttributeInt("word_break", wb));
    EXPECT_EQ(wb, c.writtenWordBreak);
    // The flags can be read from this XML, as the italic and underlined case below shows, but
    // italic is not among what is written back.
    EXPECT_EQ(out.FindAttribute("italic"), nullptr);
  }
  // Flags change only when present; an alignment code without a word is not written.
  cl_FreetypeFont f;
  base::Variant v;
  ASSERT_TRUE(base::Variant::LoadXmlText(v, "<P italic=\"3\" underlined=\"1\"/>"));
  // "3" counts as set, just like "1". The fat flag is missing from the text and so keeps its
  // default of false.
  f.ReadXmlProperties(v);
  EXPECT_TRUE(f.IsItalic());
  EXPECT_TRUE(f.IsUnderlined());
  EXPECT_FALSE(f.IsFat());
  f.SetAlignment(7);
  EXPECT_EQ(f.WriteXmlProperties().FindAttribute("alignment"), nullptr);
}

TEST(FontProperties, SettersAndTheCurrentFont) {
  cl_FreetypeFont a;
  // The fractional size is cut, not rounded: 12.9 becomes 12, where rounding would give 13.
  a.SetSize(12.9f);
  EXPECT_EQ(a.GetSize(), 12);
  // The mark is cleared before the next setter; otherwise the one left by an earlier call would
  // let the check pass whatever the setter did.
  a.ClearChanged();
  a.SetSpacing(2);
  EXPECT_TRUE(a.IsChanged());
  a.ClearChanged();
  a.SetItalic(true);
  EXPECT_TRUE(a.IsChanged());

  // The current font is shared by the whole program and read through a static call, so the steps
  // below depend on the order in which fonts are made and destroyed.
  a.MakeCurrent();
  EXPECT_EQ(cl_Font::GetCurrent(), &a);
  {
    cl_FreetypeFont b;  // a new font clears the current one, whichever it was
    EXPECT_EQ(cl_Font::GetCurrent(), nullptr);
    b.MakeCurrent();
    EXPECT_EQ(cl_Font::GetCurrent(), &b);
  }
  // The font that was current before b does not come back by itself, so it has to be made current
  // again before the toggle is tried.
  EXPECT_EQ(cl_Font::GetCurrent(), nullptr);  // b is gone

  // The debug view is the flag immediate drawing toggles.
  a.MakeCurrent();
  // The toggle returns the state it has just switched to: true on the first call, false on the
  // second. The pair leaves the debug view off again.
  EXPECT_TRUE(grToggleFontFlag());
  EXPECT_TRUE(a.IsDebugView());
  EXPECT_FALSE(grToggleFontFlag());
}

TEST(FontMeasures, ImmediateDrawingMeasuresWithTheCurrentFont) {
  // Real metrics are needed here. A font without a face measures 0 for any text, and then the
  // comparisons below would agree without proving anything.
  auto font = LoadFont(fonttest::kSans, 16);
  ASSERT_TRUE(font->HasFace());
  font->MakeCurrent();
  // Byte text in a single-byte code page: 0xE9 must come out as U+00E9 and 0x80 as U+20AC, which
  // the comparison with the wide literal checks. The space after each escape also ends it, since a
  // hex escape takes in as many hex digits as follow.
  const char* text = "Caf\xE9 \x80 10\nline two is longer";
  const int32_t width = font->GetTextWidth(text, 1.0f);
  EXPECT_GT(width, 0);
  EXPECT_EQ(grGetTextWidth(text, 1.0f), float(width));
  EXPECT_EQ(grGetTextWidth(text, 1.0f),
            float(font->GetTextWidth(u"Caf\u00e9 \u20ac 10\nline two is longer", 1.0f)));
  // Wide texts measure the same way: the widest line.
  EXPECT_EQ(grGetWideTextWidth(u"Caf\u00e9 \u20ac 10\nline two is longer", 1.0f), float(width));
  float size[2] = {};
  grGetTextSize(size, text, 1.0f);
  float own[2] = {};
  font->GetTextSize(own, text, 1.0f);
  EXPECT_EQ(size[0], own[0]);
  EXPECT_EQ(size[1], own[1]);
  // The text has one line feed, so two lines, and at scale 1 the height is exactly two rows with
  // nothing added between or after them.
  EXPECT_EQ(size[1], float(2 * font->GetRowHeight()));
  // Height without a box: lines at line feeds only.
  EXPECT_EQ(grGetTextHeight(text, 1.0f), float(2 * font->GetRowHeight()));
  // Null text is accepted by the immediate call and has no width.
  EXPECT_EQ(grGetTextWidth(nullptr, 1.0f), 0.0f);
}

// ---- Splitting and measuring --------------------------------------------------------

// Widths are taken from the font itself: a box is the width of a prefix plus a delta.
struct SplitCase {
  // Shown in the trace when the row fails, and worded as the rule that the row pins down.
  const char* name;
  std::u16string text;
  const char16_t* boxPrefix;  // null: the box width is `delta` alone
  // Added to the prefix width. Without a prefix it is the box itself, so -1 there asks for no box
  // and 15 is one pixel short of the font size.
  int32_t delta;
  float scale;
  // The lines expected in order, without the line feeds and the spaces at which the text was
  // broken.
  std::vector<std::u16string> lines;
};

// Expected widths come from the font's own measuring, so the rows state where a line breaks
// without fixing pixel counts that depend on the rasteriser.
TEST(FontLayout, SplitLinesOnDejaVuMetrics) {
  auto font = LoadFont(fonttest::kSans, 16);
  ASSERT_TRUE(font->HasFace());
  // The box value picks the mode. From 0 up to just below the font size nothing is split, not even
  // at a line feed. At -1 line feeds split but nothing wraps. Any other box wraps, including -5,
  // where nothing fits and a line still takes one character so that the split moves forward. The
  // "WWW" row uses 16, the smallest box that wraps at this size.
  const std::vector<SplitCase> cases = {
      {"box narrower than the size is one line", u"Hello world", nullptr, 15, 1, {u"Hello world"}},
      {"box 0 is one line", u"Hello\nworld", nullptr, 0, 1, {u"Hello\nworld"}},
      {"no box splits at line feeds only", u"one two\nthree", nullptr, -1, 1, {u"one two", u"three"}},
      {"space belongs to neither line", u"Hello world", u"Hello wor", 0, 1, {u"Hello", u"world"}},
      {"hyphen kept at the end", u"well-known", u"well-kn", 0, 1, {u"well-", u"known"}},
      {"no break before a question mark", u"ab cd ?", u"ab cd ", 0, 1, {u"ab", u"cd ?"}},
      {"no break before ;!:", u"ab cd ;", u"ab cd ", 0, 1, {u"ab", u"cd ;"}},
      {"last break wins", u"aa bb cc dd", u"aa bb c", 0, 1, {u"aa bb", u"cc dd"}},
      {"word without break cut", u"abcdefgh", u"abcd", 0, 1, {u"abcd", u"efgh"}},
      {"line feed restarts the width", u"abcd\nabcd ef", u"abcd ef", 0, 1, {u"abcd", u"abcd ef"}},
      {"trailing line feed gives an empty line", u"ab\n", nullptr, -1, 1, {u"ab", u""}},
      {"empty text is one empty line", u"", nullptr, 200, 1, {u""}},
      {"scale 2 wraps at half the box", u"Hello world", u"Hello worldHello wor", 0, 2, {u"Hello", u"world"}},
      {"every line takes a character", u"WWW", nullptr, 16, 3, {u"W", u"W", u"W"}},
      {"negative box takes a character a line", u"ab", nullptr, -5, 1, {u"a", u"b"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix is measured at scale 1 even if the row splits at another scale. For scale 2 the
    // box is "Hello world" plus "Hello wor", and half of that lies between the two widths: too
    // narrow for the full text, wide enough for "Hello" and its space.
    const int32_t box = (c.boxPrefix ? font->LineWidth(c.boxPrefix, -1, 1.0f) : 0) + c.delta;
    std::vector<gfx::TextLine> lines;
    ASSERT_TRUE(font->SplitLines(c.text.c_str(), box, lines, c.scale));
    std::vector<std::u16string> got;
    for (const gfx::TextLine& l : lines) {
      // A negative count means that the line runs to the terminating zero, so the length must not
      // be used in that case.
      got.push_back(l.count < 0 ? std::u16string(l.text) : std::u16string(l.text, size_t(l.count)));
      // The width the split kept (aligned lines are not measured again) is the line's.
      if (l.width >= 0) {
        // A width below zero marks a line that the split did not measure. A stored width has to
        // match a fresh measurement at the same scale, or aligned text would be shifted by the
        // difference.
        EXPECT_EQ(l.width, font->LineWidth(l.text, l.count, c.scale)) << got.size();
      }
    }
    EXPECT_EQ(got, c.lines);
  }
  std::vector<gfx::TextLine> lines;
  // Null text is reported as a failure, unlike empty text, which succeeds with one empty line.
  EXPECT_FALSE(font->SplitLines(nullptr, 100, lines, 1.0f));
}

TEST(FontLayout, MeasuresAndTheLineUnderAPoint) {
  auto font = LoadFont(fonttest::kSans, 16);
  ASSERT_TRUE(font->HasFace());
  const int32_t row = font->GetRowHeight();
  // A row is taller than the nominal size of 16. If it were not, mixing up size and row height
  // could go unnoticed in the checks below.
  ASSERT_GT(row, 16);
  const char16_t* text = u"short\na much longer line\nmid";
  // The middle line is the widest, so a measure that stopped at the first or took the last would
  // be caught.
  EXPECT_EQ(font->GetTextWidth(text, 1.0f), font->LineWidth(u"a much longer line", -1, 1.0f));
  EXPECT_EQ(font->GetTextWidth(text, 2.0f), font->LineWidth(u"a much longer line", -1, 2.0f));
  EXPECT_EQ(font->GetTextHeight(text, -1, 1.0f), 3 * row);
  EXPECT_EQ(font->GetTextHeight(text, 0, 1.5f), int32_t(float(row) * 1.5f));  // box 0: one row
  // The box decides even without text: box 0 answers one row before the text matters, while a real
  // box of 100 finds no lines and gives 0. The cast selects the wide-text call.
  EXPECT_EQ(font->GetTextHeight(static_cast<const char16_t*>(nullptr), 0, 1.0f), row);
  EXPECT_EQ(font->GetTextHeight(static_cast<const char16_t*>(nullptr), 100, 1.0f), 0);
  // Wrapped at a box, the height counts the wrapped lines.
  const int32_t box = font->LineWidth(u"a much", -1, 1.0f) + 2;
  EXPECT_EQ(font->GetTextHeight(text, box, 1.0f), 5 * row);

  // The index is the position in the text of the first character of the line that was hit, and top
  // is the y where that line starts.
  struct Case {
    const char* name;
    float y;
    int32_t index, top;
  };
  // "short" and its line feed take 6 characters, so the second line starts at 6; its 18 characters
  // and line feed put "mid" at 25. A line owns its top edge but not its bottom one: 2 * row is
  // already the third line, and 3 * row is past the text. On a miss top ends below the last line,
  // even for a point above the text.
  const Case cases[] = {
      {"first line", 0.0f, 0, 0},
      {"inside the second line", float(row) + 3.0f, 6, row},
      {"third line", float(2 * row), 25, 2 * row},
      {"below the text", float(3 * row), -1, 3 * row},
      {"minus one means none", -1.0f, -1, 3 * row},
      {"above the text", float(-2 * row), -1, 3 * row},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both start at a value that no row expects, so an output left unset shows up as a failure.
    int32_t top = -7, widest = -7;
    EXPECT_EQ(font->GetLineAt(text, -1, c.y, top, widest, 1.0f), c.index);
    EXPECT_EQ(top, c.top);
    // The widest line is reported for a hit on the first line and for a miss too, so the scan may
    // not stop at the line it finds.
    EXPECT_EQ(widest, font->LineWidth(u"a much longer line", -1, 1.0f));
  }
  int32_t top = 0, widest = 0;
  EXPECT_EQ(font->GetLineAt(nullptr, -1, 0.0f, top, widest, 1.0f), -1);
}

// ---- Glyph pages --------------------------------------------------------------------

TEST(FontPages, GlyphsPackedInsidePagesWithoutOverlap) {
  auto font = LoadFont(fonttest::kSans, 16);
  ASSERT_TRUE(font->HasFace());
  EXPECT_EQ(font->GetPageSize(), 128);
  // 600 characters DejaVu has beyond the preloaded 256: Latin Extended, Greek, Cyrillic.
  std::u16string text;
  // Adds 336 codes. The next range adds 239 and reaches 575 before its limit of 600 applies, and
  // the 25 Greek letters then bring the text to exactly 600.
  for (char16_t c = 0x100; c < 0x250; ++c) text += c;
  for (char16_t c = 0x410; c < 0x4FF && text.size() < 600; ++c) text += c;
  ASSERT_EQ(text.size(), 575u);
  for (char16_t c = 0x3B1; c < 0x3CA; ++c) text += c;
  ASSERT_GE(text.size(), 600u);
  // Measuring gets the glyphs of the text cached, so it has to come before the lookups and the
  // count of pages.
  font->GetTextWidth(text.c_str(), 1.0f);
  for (char16_t c : text) {
    const gfx::GlyphInfo* g = font->FindGlyph(c);
    ASSERT_NE(g, nullptr) << int(c);
    // Glyph 0 is a font's missing-glyph box. A code that mapped to it would share one cell with
    // the others and would not test the packing.
    EXPECT_NE(g->glyphIndex, 0) << int(c);
  }
  EXPECT_GE(font->Pages().size(), 4u);

  // A glyph's cell in whole pixels; x1 and y1 lie one past the last column and row.
  struct Box {
    int page, x0, y0, x1, y1, glyph;
  };
  std::vector<Box> boxes;
  // Texture coordinates are fractions of the page, so multiplying by its size gives pixel edges:
  // 0.25 on a page of 128 is column 32. The products are rounded, since cutting could lose a pixel
  // to float error.
  const float ps = float(font->GetPageSize());
  for (const auto& [code, g] : font->Glyphs()) {
    ASSERT_GE(g.page, 0);
    ASSERT_LT(g.page, int(font->Pages().size()));
    const Box b{g.page,
                int(std::lround(g.s0 * ps)),
                int(std::lround(g.t0 * ps)),
                int(std::lround(g.s1 * ps)),
                int(std::lround(g.t1 * ps)),
                g.glyphIndex};
    EXPECT_EQ(b.x1 - b.x0, int(g.width)) << code;
    EXPECT_EQ(b.y1 - b.y0, int(g.height)) << code;
    EXPECT_GE(b.x0, 0);
    EXPECT_GE(b.y0, 0);
    EXPECT_LE(b.x1, font->GetPageSize()) << code;
    EXPECT_LE(b.y1, font->GetPageSize()) << code;
    // Blank glyphs such as the space cover no pixels, so several may have the same origin without
    // clashing. They would break the comparison of origins below.
    if (g.width > 0 && g.height > 0) boxes.push_back(b);
  }
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      // Codes of one glyph share its cell; distinct glyphs never overlap.
      const bool same = a.glyph == b.glyph;
      // Checked in both directions: codes with one glyph index must reuse its cell, and two
      // different glyphs may not start at the same place on a page.
      EXPECT_EQ(same, a.page == b.page && a.x0 == b.x0 && a.y0 == b.y0) << i << " " << j;
      // The comparisons are strict, so cells that merely touch, with one's x1 equal to the other's
      // x0, do not count as overlapping.
      const bool overlap = a.page == b.page && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
      ASSERT_TRUE(same || !overlap) << i << " " << j;
    }
  // Control codes have no glyph of their own: all show the one missing-glyph box.
  EXPECT_EQ(font->FindGlyph(1)->glyphIndex, 0);
  EXPECT_EQ(font->FindGlyph(1)->s0, font->FindGlyph(0x9F)->s0);
  // The bitmaps were written where the rectangles say: the 'H' rectangle has ink and
  // its left column is full (a straight stem).
  const gfx::GlyphInfo* h = font->FindGlyph(u'H');
  ASSERT_NE(h, nullptr);
  // One value per pixel, row after row, so a pixel is found at row * page size + column.
  const auto& pixels = font->Pages()[size_t(h->page)].pixels;
  const int x0 = int(std::lround(h->s0 * ps)), y0 = int(std::lround(h->t0 * ps));
  for (int r = 0; r < int(h->height); ++r)
    EXPECT_GT(pixels[size_t(y0 + r) * size_t(ps) + size_t(x0)], 100) << r;
}

TEST(FontPages, LargeSizesGetPagesHoldingTheirLargestGlyph) {
  auto font = LoadFont(fonttest::kSans, 200);
  ASSERT_TRUE(font->HasFace());
  EXPECT_GT(font->GetPageSize(), 128);
  const gfx::GlyphInfo* w = font->FindGlyph(u'W');
  ASSERT_NE(w, nullptr);
  // Shows that a page of 128 could not have held this glyph, which is why the page has to grow
  // with the font size.
  EXPECT_GT(w->width, 128.0f);
  for (const auto& [code, g] : font->Glyphs()) {
    EXPECT_LE(g.s1, 1.0f) << code;
    EXPECT_LE(g.t1, 1.0f) << code;
  }
}

// ---- Bad input ----------------------------------------------------------------------

class FontBadInput : public ::testing::Test {
 protected:
  // The random number in the folder name keeps test processes that run side by side from writing
  // and deleting each other's files.
  void SetUp() override {
    folder =
        std::filesystem::temp_directory_path() / ("quarvel_font_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
  }
  // Runs after the test body's local fonts are destroyed, so none of them still holds a file when
  // the folder goes.
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before its path is handed out. Binary mode keeps newline bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Sans() {
    std::ifstream in(fonttest::kSans, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path folder;
};

// A font that could not be had is a valid resource that draws and measures nothing.
void ExpectMeasuresNothing(cl_FreetypeFont& font) {
  EXPECT_FALSE(font.HasFace());
  EXPECT_EQ(font.GetTextWidth(u"Hello", 1.0f), 0);
  EXPECT_EQ(font.GetTextHeight(u"Hello", -1, 1.0f), 0);
  EXPECT_EQ(font.GetTextHeight(u"Hello", 0, 1.0f), 0);
  // Both begin at -1 and must come back as 0, so a font without a face still has to write its
  // outputs and not just return.
  int32_t top = -1, widest = -1;
  EXPECT_EQ(font.GetLineAt(u"Hello\nworld", 40, 5.0f, top, widest, 1.0f), -1);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(widest, 0);
  font.Print(0, 0, 100, 100, u"Hello", 0xFFFFFFFF, 1.0f);
  EXPECT_FALSE(font.EnsureGlyph(u'A'));
}

TEST_F(FontBadInput, TracedAndDrawsNothing) {
  const std::string sans = Sans();
  std::string corrupt = sans;
  // The fixed seed damages the same bytes with the same values on each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  // Starts behind the 12-byte file header, so the data still looks like a font at first and the
  // damage lands in the table records and the tables.
  for (size_t i = 12; i < corrupt.size(); i += 97) corrupt[i] = char(random());
  struct Case {
    const char* name;
    std::string file;
    int size;
    const char* trace;  // null: any trace or none, but no face
  };
  // The files are written while this table is built. The cut one keeps 40 bytes: the 12-byte
  // header, one 16-byte table record and 12 bytes of the next. Sizes 0, -12 and 513 use a good
  // file, so it is the size that gets them refused.
  const Case cases[] = {
      {"missing file", (folder / "none.ttf").string(), 16, "FreetypeFont: ERROR Could not read font file"},
      {"a folder", folder.string(), 16, "FreetypeFont: ERROR"},
      {"text file", Write("readme.ttf", "This is not a font at all.\n"), 16,
       "FreetypeFont: ERROR Unsupported font format"},
      {"empty file", Write("empty.ttf", ""), 16, "FreetypeFont: ERROR"},
      {"truncated header", Write("cut.ttf", sans.substr(0, 40)), 16, "FreetypeFont: ERROR"},
      {"size 0", fonttest::kSans, 0, "FreetypeFont: ERROR"},
      {"negative size", fonttest::kSans, -12, "FreetypeFont: ERROR"},
      {"size above 512", fonttest::kSans, 513, "FreetypeFont: ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must exist before the load, and a new one per row empties the captured lines, so a message
    // from an earlier row cannot satisfy this one.
    TraceCapture trace;
    // LoadFont itself expects Load to return true, so even these inputs count as loaded; the
    // failure shows in the trace and in the missing face.
    auto font = LoadFont(c.file, c.size);
    EXPECT_TRUE(trace.Contains(c.trace)) << (TraceCapture::Lines().empty() ? "" : TraceCapture::Lines()[0]);
    ExpectMeasuresNothing(*font);
  }
  // A load that failed halfway must not leave a face counted as open.
  EXPECT_EQ(cl_FreetypeFont::OpenFaceCount(), 0);

  // Damaged inside: whatever FreeType makes of it, nothing crashes and what was
  // cached stays inside the pages.
  for (const std::string& bytes : {sans.substr(0, sans.size() / 3), corrupt}) {
    // Both rounds write the same file name; the font of the first round is gone before the second
    // is loaded.
    auto font = LoadFont(Write("damaged.ttf", bytes), 16);
    font->GetTextWidth(u"Hello world \u20ac\u03a9", 1.0f);
    for (const auto& [code, g] : font->Glyphs()) {
      EXPECT_LE(g.s1, 1.0f);
      EXPECT_LE(g.t1, 1.0f);
    }
  }
  // A font without a file attribute has no face and says nothing.
  cl_FreetypeFont none;
  Entry entry("<FreetypeFont label=\"x\" size=\"16\"/>");
  EXPECT_TRUE(none.Load(entry.Node(), 0));
  ExpectMeasuresNothing(none);
}

// A face whose every glyph is far larger than a page (its em made 16 units, so the
// outlines scale 128 times): none is cached or rasterised, and a glyph index is loaded
// from the face once however often a text asks for its codes.
TEST_F(FontBadInput, GlyphsLargerThanAPageAreRefusedOnce) {
  std::string bytes = Sans();
  // Font files store numbers with the high byte first. Each char goes through uint8_t because a
  // signed char of 0x80 or more would otherwise extend its sign into the upper bits.
  const auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]); };
  const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  bool patched = false;
  // The table count is at byte 4, and the 16-byte records follow the 12-byte header. A record
  // holds the tag, a checksum, then the table's offset at +8.
  for (size_t i = 0, tables = u16(4); i < tables; ++i) {
    const size_t record = 12 + 16 * i;
    if (bytes.compare(record, 4, "head") != 0) continue;
    // The head table keeps its units per em 18 bytes in. Writing 0 and 16 there stores the number
    // 16, high byte first.
    const size_t unitsPerEm = u32(record + 8) + 18;
    bytes[unitsPerEm] = 0;
    bytes[unitsPerEm + 1] = 16;
    patched = true;
  }
  ASSERT_TRUE(patched);
  auto font = LoadFont(Write("huge.ttf", bytes), 16);
  ASSERT_TRUE(font->HasFace());
  const std::u16string text = u"Hello world \u20ac\u03a9\u4e2d";
  font->GetTextWidth(text.c_str(), 1.0f);
  // Taken after the first measurement, so these counts hold the one attempt that each glyph is
  // allowed. The rounds below must not raise them, which means that refusals are remembered too.
  const int32_t loads = font->GlyphLoads(), renders = font->GlyphRenders();
  EXPECT_GT(loads, 0);
  for (int round = 0; round < 3; ++round) {
    font->GetTextWidth(text.c_str(), 1.0f);
    font->Print(0, 0, 200, 100, text.c_str(), 0xFFFFFFFF, 1.0f);
  }
  EXPECT_EQ(font->GlyphLoads(), loads);
  EXPECT_EQ(font->GlyphRenders(), renders);
  // Only blank glyphs (the space's, say) are cached, and each glyph rasterised was one of them.
  std::set<int32_t> cached;
  for (const auto& [code, g] : font->Glyphs()) {
    EXPECT_EQ(g.width, 0.0f) << code;
    EXPECT_EQ(g.height, 0.0f) << code;
    cached.insert(g.glyphIndex);
  }
  EXPECT_EQ(font->GlyphRenders(), int32_t(cached.size()));
  // A refused glyph has no cache entry, so callers get null here and not a blank glyph.
  EXPECT_EQ(font->FindGlyph(u'H'), nullptr);
}

TEST(FontFaces, OneLibraryWhileAnyFaceIsOpenAndOtherFormats) {
  // The count covers the whole process, so this also fails if an earlier test left a font open.
  EXPECT_EQ(cl_FreetypeFont::OpenFaceCount(), 0);
  {
    auto a = LoadFont(fonttest::kSans, 16);
    auto b = LoadFont(fonttest::kMono, 12);
    EXPECT_EQ(cl_FreetypeFont::OpenFaceCount(), 2);
    // Monospaced: every letter advances alike.
    EXPECT_EQ(b->LineWidth(u"iiii", -1, 1.0f), b->LineWidth(u"WWWW", -1, 1.0f));
    // Loading again replaces the face.
    Entry entry(fonttest::FontEntry(fonttest::kSans, 20));
    // Two faces before and two after: the old face has to be closed when the new one opens, or the
    // count would be 3.
    EXPECT_TRUE(a->Load(entry.Node(), 0));
    EXPECT_EQ(cl_FreetypeFont::OpenFaceCount(), 2);
  }
  EXPECT_EQ(cl_FreetypeFont::OpenFaceCount(), 0);

  // A CFF-based OpenType font made by another tool.
  auto cff = LoadFont(QUARVEL_TEST_DATA "/cff_font.otf", 24);
  ASSERT_TRUE(cff->HasFace());
  const gfx::GlyphInfo* a = cff->FindGlyph(u'A');
  ASSERT_NE(a, nullptr);
  // A nonzero index means that the font's own character map was read and the letter did not fall
  // back to the missing-glyph box.
  EXPECT_NE(a->glyphIndex, 0);
  EXPECT_GT(a->width, 0.0f);
  EXPECT_GT(cff->GetTextWidth(u"AAA", 1.0f), 0);
}

}  // namespace

}  // namespace font_test
