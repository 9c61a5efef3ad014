/*
 * Pins down the string classes and text helpers through what a caller can observe: buffer pointer,
 * length, capacity and content. Null and empty input run through the whole set, since most helpers
 * must accept both. The tests share no state; number classification runs from a table of cases,
 * and the last test takes Windows-1252 bytes to UTF-16 and back.
 */
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "foundation/tests/case_name.h"
#include "foundation/text_encoding.h"

namespace base {

namespace string_test {
namespace {

TEST(StringTest, EmptyStringsHoldNoBlock) {
  String fromNull(static_cast<const char*>(nullptr));
  String fromEmpty("");
  String assigned("abc");
  assigned = "";
  String assignedNull("abc");
  assignedNull = static_cast<const char*>(nullptr);
  // All four ways of becoming empty must end alike: no block, yet CStr() still gives a readable
  // empty text.
  for (const String* s : {&fromNull, &fromEmpty, &assigned, &assignedNull}) {
    EXPECT_EQ(s->Buffer(), nullptr);
    EXPECT_EQ(s->Length(), 0);
    EXPECT_STREQ(s->CStr(), "");
  }
  EXPECT_EQ(SafeStrCmp(nullptr, ""), 0);
  EXPECT_TRUE(fromNull == "");
  EXPECT_TRUE(fromNull == static_cast<const char*>(nullptr));
}

TEST(StringTest, SetLengthKeepsLeadingCharactersAndZeroFills) {
  String s("abcdef");
  s.SetLength(3);
  EXPECT_STREQ(s.CStr(), "abc");
  String t("ab");
  t.SetLength(5);
  EXPECT_EQ(t.Length(), 5);
  // Six bytes are compared: the two kept characters, three zeros of fill and the terminator.
  EXPECT_EQ(std::memcmp(t.Buffer(), "ab\0\0\0\0", 6), 0);
  // A negative length empties the string and drops its block, as an empty assignment does.
  t.SetLength(-5);
  EXPECT_EQ(t.Buffer(), nullptr);
  EXPECT_EQ(t.Length(), 0);

  String filled;
  // A null source with a length gives that many zero characters; the fifth byte compared is the
  // terminator.
  filled.Assign(nullptr, 4);
  EXPECT_EQ(std::memcmp(filled.Buffer(), "\0\0\0\0\0", 5), 0);
}

TEST(StringTest, SelfAssignmentAndOverlappingAppend) {
  String s("hello");
  const String& alias = s;
  s = alias;
  EXPECT_STREQ(s.CStr(), "hello");
  // The source lies inside the string's own block, so the characters must be copied before that
  // block is released or overwritten.
  s = s.CStr() + 2;
  EXPECT_STREQ(s.CStr(), "llo");
  s.Append(s.CStr());
  EXPECT_STREQ(s.CStr(), "llollo");
}

TEST(StringTest, RightSubStringToLower) {
  String abc("abc");
  EXPECT_STREQ(abc.Right(10).CStr(), "abc");
  EXPECT_STREQ(abc.Right(2).CStr(), "bc");
  EXPECT_EQ(abc.Right(0).Buffer(), nullptr);
  // The count comes first, then the start: two characters from index 1. Three from index 1 would
  // pass the end.
  EXPECT_STREQ(abc.SubString(2, 1).CStr(), "bc");
  EXPECT_STREQ(abc.SubString(3, 1).CStr(), "abc");  // past the end: whole string
  // Only the ASCII capitals change; the Windows-1252 capital A grave (0xC0) stays.
  EXPECT_STREQ(String("AB_C\xC0"
                      "9")
                   .ToLower()
                   .CStr(),
               "ab_c\xC0"
               "9");
}

TEST(StringTest, TextCapacityGrowsByDoubling) {
  Text t;
  t.Assign("0123456789", 10);
  ASSERT_EQ(t.Capacity(), 10);
  // Kept to show that a shorter text reuses the block instead of allocating a new one.
  const char* block = t.Buffer();
  t.Assign("abcd", 4);
  EXPECT_EQ(t.Buffer(), block);
  EXPECT_EQ(t.Capacity(), 10);
  EXPECT_STREQ(t.CStr(), "abcd");
  t.SetLength(11);
  // The capacity becomes twice the length asked for, 2 * 11, not twice the old capacity of 10.
  EXPECT_EQ(t.Capacity(), 22);
  EXPECT_EQ(t.Length(), 11);
  EXPECT_EQ(t[10], 0);
  t.SetLength(2);
  EXPECT_EQ(t.Capacity(), 22);
  EXPECT_STREQ(t.CStr(), "ab");
}

TEST(StringTest, PlusAndAppendFormat) {
  String s("ab");
  EXPECT_TRUE((s + nullptr) == "ab");
  EXPECT_TRUE((s + "") == "ab");
  EXPECT_STREQ((s + "cd").CStr(), "abcd");

  Text text;
  text.AppendFormat("%s=\"%d\"", "x", 12);
  EXPECT_STREQ(text.CStr(), "x=\"12\"");
  // The text x="12" has 6 characters, which gives 12.
  EXPECT_EQ(text.Capacity(), 12);  // doubling through the virtual SetLength
  String plain("a");
  plain.AppendFormat("%s", "");
  EXPECT_STREQ(plain.CStr(), "a");
  plain.AppendFormat("%.2f", 1.5);
  EXPECT_STREQ(plain.CStr(), "a1.50");
  Text viaPlus = Text("abc") + "d";
  EXPECT_EQ(viaPlus.Capacity(), 8);
}

TEST(StringTest, OrderingAndMaps) {
  EXPECT_TRUE(String("a") < String("b"));
  EXPECT_FALSE(String("b") < String("a"));
  EXPECT_TRUE(String() < String("a"));
  // 0xE9 is 233 and sorts after 'z' (122); as a signed char it would be -23 and sort before it.
  EXPECT_EQ(SafeStrCmp("\xE9", "z"), 1);  // unsigned bytes
  // The third argument makes String its own comparator, so the map depends on its call operator.
  std::map<String, int, String> m;
  m[String("b")] = 2;
  m[String("a")] = 1;
  EXPECT_STREQ(m.begin()->first.CStr(), "a");
}

TEST(StringTest, UnicodeString) {
  UnicodeString u(u"h\u00e9llo");
  EXPECT_EQ(u.Length(), 5);
  EXPECT_EQ(WStrLen(nullptr), 0);
  EXPECT_EQ(UnicodeString(static_cast<const char16_t*>(nullptr)).Buffer(), nullptr);
  EXPECT_TRUE((u + u"!") == u"h\u00e9llo!");
}

struct NumberCase {
  const char* text;
  int kind;
  int length;
};

class ClassifyNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ClassifyNumberTest, KindAndLength) {
  // Neither -1 is an expected value, so both outputs must be written even when no number is found.
  int kind = -1, length = -1;
  EXPECT_TRUE(ClassifyNumber(GetParam().text, kind, length));
  EXPECT_EQ(kind, GetParam().kind);
  EXPECT_EQ(length, GetParam().length);
}

// Kind 0 is no number, 1 an integer, 2 a number with a point or exponent; the length is how much
// of the text was used. "1.5e+3x" stops before the x after 6 characters. A lone "-" has length 1
// but kind 0, and a leading point counts only after a sign.
INSTANTIATE_TEST_SUITE_P(Cases, ClassifyNumberTest,
                         testing::Values(NumberCase{"-", 0, 1}, NumberCase{"1e5", 2, 3},
                                         NumberCase{"1.5e+3x", 2, 6}, NumberCase{"abc", 0, 0},
                                         NumberCase{"3.", 2, 2}, NumberCase{"12abc", 1, 2},
                                         NumberCase{"-42", 1, 3}, NumberCase{".5", 0, 0},
                                         NumberCase{"+.5", 2, 3}, NumberCase{"", 0, 0},
                                         NumberCase{"1.2.3", 2, 3}),
                         testutil::TextMemberName());

TEST(StringTest, ClassifyNullAndParse) {
  int kind = 5, length = 5;
  // Null returns false, while the empty text in the table returns true; both leave kind 0.
  EXPECT_FALSE(ClassifyNumber(nullptr, kind, length));
  EXPECT_EQ(kind, 0);
  // Fractions are cut toward zero, so -2.9 gives -2 and not -3.
  EXPECT_EQ(ParseInt("2.9"), 2);
  EXPECT_EQ(ParseInt("-2.9"), -2);
  EXPECT_EQ(ParseInt("abc"), 0);
  EXPECT_EQ(ParseInt(nullptr), 0);
  EXPECT_EQ(ParseInt("1e300"), INT32_MAX);  // clamped, not undefined
  EXPECT_EQ(ParseInt("99999999999"), INT32_MAX);
  EXPECT_EQ(ParseFloat("7"), 7.0f);
  EXPECT_EQ(ParseFloat("0.1"), 0.1f);
  EXPECT_EQ(ParseFloat(nullptr), 0.0f);
}

TEST(StringTest, ScanHelpers) {
  EXPECT_STREQ(SkipSpace(" \t\r\nx "), "x ");
  EXPECT_STREQ(SkipIdentifier("ab_9-c"), "-c");
  EXPECT_STREQ(FindChar("abc", 'b'), "bc");
  EXPECT_STREQ(FindChar("abc", 'z'), "");
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_FALSE(StartsWith("a", "ab"));
  char small[4];
  std::string longer = "abcdef";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"  // the truncation is what is tested
#endif
  // The result is the full length the text needed, 6, while the buffer holds three characters and
  // the terminator.
  EXPECT_EQ(SPrintf(small, "%s", longer.c_str()), 6);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  EXPECT_STREQ(small, "abc");
}

TEST(TextEncodingTest, Windows1252RoundTrip) {
  // Euro sign, curly quotes, e acute and an undefined byte.
  const char bytes[] = "\x80\x93x\x94\xE9\x81";
  UnicodeString wide = ToUnicodeString(bytes);
  ASSERT_EQ(wide.Length(), 6);
  EXPECT_EQ(wide[0], u'\u20AC');
  EXPECT_EQ(wide[1], u'\u201C');
  EXPECT_EQ(wide[3], u'\u201D');
  EXPECT_EQ(wide[4], u'\u00E9');
  // The undefined byte keeps its own value as a character, which lets the loop below get all bytes
  // from 1 to 255 back unchanged.
  EXPECT_EQ(wide[5], u'\u0081');
  EXPECT_STREQ(ToCp1252String(wide).CStr(), bytes);
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(static_cast<unsigned char>(b))), b) << b;
  EXPECT_EQ(UnicodeToCp1252(u'\u4E2D'), '?');
}

}  // namespace
}  // namespace string_test

}  // namespace base
