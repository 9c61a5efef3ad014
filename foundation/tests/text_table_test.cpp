/*
 * Builds binary text tables from CSV text or rows, loads them, and checks lookups, damaged input
 * and the UTF-8 helpers. A reference passes through key search, then the optional parser, and
 * comes out as UTF-16. The fixture takes the whole route through a file on disk, while the plain
 * tests hand the bytes straight to LoadMemory. Error reports are read through TraceCapture.
 */
#include "foundation/text_table.h"

#include <gtest/gtest.h>

#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

namespace text_table_test {

using namespace base;

namespace {

std::u16string U(const UnicodeString& s) { return std::u16string(s.CStr(), static_cast<size_t>(s.Length())); }

// The rows cover a quoted field with a comma and doubled quotes, empty cells, malformed UTF-8, a
// blank line, and a last row with too few cells and a CRLF ending. The blank line makes no key,
// which leaves six. A hex escape swallows any hex digits that follow it, so text placed after one
// must not begin with 0-9 or a-f.
const char* kCsv =
    "key,text,delta,lipsync\n"
    "greeting,\"Hello, \"\"friend\"\"\",0.25,lips/greeting.txt\n"
    "cafe,Caf\xC3\xA9 \xE2\x82\xAC,,\n"
    "smile,\xF0\x9F\x98\x80!,,\n"
    "empty,,1,\n"
    "broken,a\xC3(\xE2\x82z\xED\xA0\x80\xC0\xAF\xF8.,,\n"
    "\n"
    "z_last,Zed\r\n";

class TextTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bin;
    std::string error;
    ASSERT_TRUE(BuildTextTableFromCsv(kCsv, bin, &error)) << error;
    testutil::WriteBytes(dir / "loca/loca.bin", bin);
    // The directory and file name differ in case from the path written above, so loading must
    // resolve both without regard to case.
    ASSERT_TRUE(table.LoadFile((dir.path().string() + "/Loca/LOCA.bin").c_str()));
  }
  std::u16string Text(const char* ref) {
    UnicodeString out;
    table.GetText(ref, out);
    return U(out);
  }
  testutil::ScratchDir dir;
  TextTable table;
};

TEST_F(TextTableTest, ResolvesReferences) {
  EXPECT_EQ(table.GetKeyCount(), 6);
  EXPECT_EQ(table.GetColumnCount(), 2);
  // A key ends at the first space. When it is unknown, a reference with '#' gives back the key
  // alone, while one without '#' is taken as plain text and returned whole.
  struct Case {
    const char* ref;
    std::u16string text;
  } cases[] = {
      {"#greeting", u"Hello, \"friend\""},
      {"#greeting and a readable rest", u"Hello, \"friend\""},
      {"greeting", u"Hello, \"friend\""},
      {"#cafe", u"Caf\u00E9 \u20AC"},
      {"#smile", u"\U0001F600!"},  // a surrogate pair
      {"#empty", u""},
      {"#z_last", u"Zed"},
      {"#missing some words", u"missing"},
      {"missing plain text", u"missing plain text"},
      {"#", u""},
      {nullptr, u""},
      // Each malformed sequence decodes to U+FFFD: a cut 2-byte, a cut 3-byte, an
      // encoded surrogate, an overlong form, a lead byte that UTF-8 never uses.
      {"#broken", u"a\uFFFD(\uFFFDz\uFFFD\uFFFD\uFFFD\uFFFD."},
  };
  // Streaming a null char pointer is undefined, hence the substitute text for the null case.
  for (const Case& c : cases) EXPECT_EQ(Text(c.ref), c.text) << (c.ref ? c.ref : "(null)");
  // A reference longer than any key in the table must come back uncut.
  std::string longKey(300, 'k');
  EXPECT_EQ(Text(longKey.c_str()), std::u16string(300, u'k'));
  EXPECT_EQ(table.FindKey(longKey.c_str()), -1);
}

TEST_F(TextTableTest, ColumnsAndParser) {
  // Column numbers start after key and text, so delta is 0. A name has to match in full: "lip"
  // does not find "lipsync".
  EXPECT_EQ(table.FindColumn("delta"), 0);
  EXPECT_EQ(table.FindColumn("lipsync"), 1);
  EXPECT_EQ(table.FindColumn("lip"), -1);
  EXPECT_STREQ(table.GetColumnText("#greeting rest", "lipsync"), "lips/greeting.txt");
  EXPECT_STREQ(table.GetColumnText("greeting", "delta"), "0.25");
  EXPECT_STREQ(table.GetColumnText("#empty", "delta"), "1");
  // An empty cell and an unknown column or key all give null, so a caller can't tell them apart by
  // the result.
  EXPECT_EQ(table.GetColumnText("#empty", "lipsync"), nullptr);
  EXPECT_EQ(table.GetColumnText("#greeting", "nope"), nullptr);
  EXPECT_EQ(table.GetColumnText("#nokey", "delta"), nullptr);

  struct Upper : i_TextParser {
    bool Parse(const char16_t* text, UnicodeString& result) override {
      std::u16string s(text);
      for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      result = UnicodeString(s.c_str(), static_cast<int32_t>(s.size()));
      return true;
    }
  } upper;
  table.SetTextParser(&upper);
  EXPECT_EQ(Text("#z_last"), u"ZED");
  EXPECT_EQ(Text("#empty"), u"") << "an empty text stays empty with a parser";
  EXPECT_EQ(Text("#unknown"), u"unknown") << "unknown keys bypass the parser";
  // The table is a fixture member and outlives this local parser, so the pointer must be withdrawn
  // before the test body ends.
  table.SetTextParser(nullptr);
}

TEST(TextTable, EmptyAndOneKeyTables) {
  std::vector<uint8_t> bin;
  ASSERT_TRUE(BuildTextTable({}, {}, bin));
  TextTable t;
  ASSERT_TRUE(t.LoadMemory(bin.data(), bin.size()));
  EXPECT_EQ(t.FindKey("a"), -1);
  EXPECT_EQ(t.FindColumn("a"), -1);
  ASSERT_TRUE(BuildTextTable({}, {TextTableRow{"only", {"One"}}}, bin));
  ASSERT_TRUE(t.LoadMemory(bin.data(), bin.size()));
  EXPECT_EQ(t.FindKey("only"), 0);
  // A prefix of a stored key must not match.
  EXPECT_EQ(t.FindKey("onl"), -1);
  std::string error;
  EXPECT_FALSE(BuildTextTable({}, {TextTableRow{"a", {}}, TextTableRow{"a", {}}}, bin, &error));
  EXPECT_NE(error.find("duplicate"), std::string::npos);
  EXPECT_FALSE(BuildTextTableFromCsv("key,text\n\"open", bin, &error));
}

TEST(TextTable, DamagedFilesAreRefused) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(BuildTextTableFromCsv("key,text,delta\nb,Bee,1\na,Ay,2\n", good));
  // header 16, "delta\0" 6, "a\0" 2, block "Ay\0\0" "2\0\0" 7, "b\0" 2, block 8 -> table at 41
  auto put = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  // One byte is enough to read the offset, because 41 is below 256. If the sample grows past 255
  // bytes before the table, all four bytes have to be combined.
  const uint32_t table = good[12];
  // The 16 header bytes and "del": the column name breaks off before its terminator.
  std::vector<uint8_t> unterminatedColumns(good.begin(), good.begin() + 19);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
      {"key table past the end", put(12, 0xFFFFFFF0)},
      {"key count past the end", put(4, 0x20000000)},
      {"key table inside the header", put(12, 4)},
      {"column count", put(8, 0x7FFFFFFF)},
      {"columns unterminated", unterminatedColumns},
      {"key offset outside", put(table, 0x00FFFFFF)},
      {"text offset outside", put(table + 4, 0x00FFFFFF)},
  };
  for (const Case& c : cases) {
    TextTable t;
    // A new capture starts with an empty list, so an error from an earlier case can't satisfy this
    // one.
    testutil::TraceCapture trace;
    EXPECT_FALSE(t.LoadMemory(c.bytes.data(), c.bytes.size(), c.name)) << c.name;
    EXPECT_TRUE(trace.Contains("ERROR: Text table")) << c.name;
    EXPECT_EQ(t.FindKey("a"), -1);
  }

  // A text block that runs to the end of the file without its terminators: the
  // lookups stop at the end instead of reading past it.
  std::vector<uint8_t> b = put(table + 4, static_cast<uint32_t>(good.size() - 2));
  TextTable t;
  ASSERT_TRUE(t.LoadMemory(b.data(), b.size()));
  UnicodeString out;
  t.GetText("#a", out);
  EXPECT_EQ(t.GetColumnText("#a", "delta"), nullptr);
  testutil::TraceCapture trace;
  EXPECT_FALSE(t.LoadFile("/nonexistent/loca.bin"));
  EXPECT_TRUE(trace.Contains("ERROR"));
  // "b" is the second key in sorted order, hence index 1.
  EXPECT_EQ(t.FindKey("b"), 1) << "a failed load keeps the table as it was";
}

TEST(TextTable, Utf8Conversions) {
  struct Case {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"A\U0001F600", "A\xF0\x9F\x98\x80"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    UnicodeString s(c.text.c_str(), static_cast<int32_t>(c.text.size()));
    EXPECT_STREQ(UnicodeToUtf8(s).CStr(), c.utf8.c_str());
    UnicodeString back;
    Utf8ToUnicode(c.utf8.c_str(), back);
    EXPECT_EQ(U(back), c.text);
  }
  // 0xD800 is half of a surrogate pair with no partner after it, so it can't be encoded and
  // becomes U+FFFD, bytes EF BF BD. Its neighbours survive.
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  EXPECT_STREQ(U16ToUtf8(lone, 3).CStr(), "x\xEF\xBF\xBDy");
  EXPECT_STREQ(ToUtf8("\x80\xE9").CStr(), "\xE2\x82\xAC\xC3\xA9");  // Windows-1252
  // Characters are counted by code point: one, two and four bytes make three characters. The next
  // check counts bytes, 1 + 2 = 3.
  EXPECT_EQ(Utf8CharCount("a\xC3\xA9\xF0\x9F\x98\x80"), 3);
  EXPECT_EQ(Utf8ByteCount("a\xC3\xA9"), 3);
  int used = 0;
  EXPECT_EQ(DecodeUtf8Char("\xE2\x82", &used), 0xFFFDu);  // stops at the terminator
  EXPECT_EQ(used, 2);
}

TEST(TextTable, TextKeys) {
  // The key follows '#' wherever it stands and runs to the next space. Without '#' the text itself
  // serves as the key.
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"#intro_01 Hello", "intro_01"},
      {"intro_01", "intro_01"},
      {"say #line_2 now", "line_2"},
      {"ends with #tail", "tail"},
  };
  for (const Case& c : cases) {
    String key;
    GetTextKey(c.text, key);
    EXPECT_STREQ(key.CStr(), c.key) << c.text;
  }
}

}  // namespace

}  // namespace text_table_test
