// The game text parser's table: tags, entities, the order of the patterns and what is
// kept as it stands.
#include "game/game_text_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text_table.h"

namespace game_text_parser_test {

namespace {

// Uses a new parser and a new target for each text, so no case can influence another. The result
// is cut by Length, not at the terminator, so a wrong length would show up as a difference.
std::u16string Convert(const char16_t* text) {
  cl_GameTextParser parser;
  base::UnicodeString out;
  EXPECT_TRUE(parser.Parse(text, out));
  return std::u16string(out.CStr(), size_t(out.Length()));
}

// `name` becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct Case {
  const char* name;
  const char16_t* source;
  const char16_t* expected;
};

class GameTextParserTable : public ::testing::TestWithParam<Case> {};

TEST_P(GameTextParserTable, Converts) { EXPECT_EQ(Convert(GetParam().source), GetParam().expected); }

// Two cases depend on how the scan moves on. "&amp;lt;" turns into "&" and goes on behind the
// match, so the remaining "lt;" is not read as a second entity. "&#xA;" has to be tried before the
// bare "&#xA", or "a&#xA;b" would keep a stray semicolon. The bare form also matches in "&#xAb",
// although b is a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, GameTextParserTable,
    ::testing::Values(
        Case{"break_between_words", u"one[BR]two", u"one\ntwo"},
        Case{"lower_case_tag_kept", u"one[br]two", u"one[br]two"},
        Case{"tab_is_four_spaces", u"[T]x", u"    x"},
        Case{"entities", u"a &amp; b &lt;c&gt; &apos;d&apos; &quot;e&quot;", u"a & b <c> 'd' \"e\""},
        Case{"carriage_return_reference", u"a&#xD;b", u"a\nb"},
        Case{"line_feed_reference_with_semicolon", u"a&#xA;b", u"a\nb"},
        Case{"bare_line_feed_reference", u"a&#xAb", u"a\nb"},
        Case{"entity_not_decoded_twice", u"&amp;lt;", u"&lt;"},
        Case{"unknown_and_cut_patterns_kept", u"&nbsp; [B [BR &am &#x", u"&nbsp; [B [BR &am &#x"},
        Case{"pattern_at_the_end", u"end[BR]", u"end\n"}, Case{"empty_source", u"", u""},
        Case{"no_patterns", u"plain text", u"plain text"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The target starts with eight characters, so a parser that appended or returned early on null
// would leave them there. The second call checks that the four characters of "[BR]" shrink to one
// line feed.
TEST(GameTextParser, NullSourceAndAReusedTargetGiveEmptyText) {
  cl_GameTextParser parser;
  base::UnicodeString out(u"old text");
  EXPECT_TRUE(parser.Parse(nullptr, out));
  EXPECT_EQ(out.Length(), 0);
  EXPECT_TRUE(parser.Convert(u"[BR]", out));
  EXPECT_EQ(out.Length(), 1);
}

TEST(GameTextParser, InstalledItShapesTheTableTexts) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(base::BuildTextTableFromCsv("key,text\nmenu_new,New[BR]game &amp; more\n", bytes, &error))
      << error;
  base::TextTable& table = base::TextTable::Get();
  // TextTable is a single shared object, so the parser found here is kept and put back at the end.
  // The ASSERT lines that can leave the test early stand before the installation.
  base::i_TextParser* old = table.GetTextParser();
  ASSERT_TRUE(table.LoadMemory(bytes.data(), bytes.size()));
  // Installed after the table was loaded, so texts that are already in it must be shaped too.
  InstallGameTextParser();
  base::UnicodeString text;
  // The key is "menu_new" in the CSV and is looked up with a leading '#'.
  table.GetText("#menu_new", text);
  EXPECT_EQ(std::u16string(text.CStr()), u"New\ngame & more");
  table.SetTextParser(old);
  table.Clear();
}

}  // namespace

}  // namespace game_text_parser_test
