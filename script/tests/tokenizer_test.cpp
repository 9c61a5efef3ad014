// The tokenizer: number literals, operators told apart by context, comments, strings,
// system variables, and the errors of malformed text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tests/case_name.h"
#include "script/run/var_string.h"
#include "script/tests/parse_helpers.h"

namespace {

// The token list as "kind:text" words, the text being the token's value for values and
// names and the row's text otherwise.
std::string Tokens(const parsetest::Run& run) {
  std::string out;
  if (!run.state.tokenRoot) return out;
  for (const CSS::SNode* t = run.state.tokenRoot->firstChild.Get(); t; t = t->next.Get()) {
    if (!out.empty()) out += ' ';
    out += CSS::GetOpTypeName(t->type);
    out += ':';
    if (t->type == CSS::OT_VALUE || t->type == CSS::OT_NAME) {
      const bool quoted = t->type == CSS::OT_VALUE && t->value.Kind() == CSS::kString;
      if (quoted) out += '"';
      out += t->value.ToText();
      if (quoted) out += '"';
    } else {
      out += t->text;
    }
  }
  return out;
}

// ---- number literals --------------------------------------------------------------------

struct NumberCase {
  const char* text;
  bool ok;
  uint32_t kind;  // kInt or kFloat when ok
  double value;
  int length;    // when ok
  int errorPos;  // -1: not a number at all
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, Reads) {
  const NumberCase& c = GetParam();
  CSS::Var v;
  int length = -1;
  int errorPos = 99;
  bool ok = CSS::ParseNumber(c.text, length, v, errorPos);
  ASSERT_EQ(ok, c.ok) << c.text;
  if (!ok) {
    EXPECT_EQ(errorPos, c.errorPos) << c.text;
    return;
  }
  EXPECT_EQ(errorPos, -1);
  EXPECT_EQ(length, c.length) << c.text;
  ASSERT_EQ(v.Kind(), c.kind) << c.text;
  if (c.kind == CSS::kInt)
    EXPECT_EQ(v.GetInt(), static_cast<int32_t>(c.value)) << c.text;
  else
    EXPECT_FLOAT_EQ(v.GetFloat(), static_cast<float>(c.value)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Literals, NumberTest,
    ::testing::Values(
        NumberCase{"0x1F", true, CSS::kInt, 31, 4, -1}, NumberCase{"0xff;", true, CSS::kInt, 255, 4, -1},
        NumberCase{"0b101", true, CSS::kInt, 5, 5, -1},
        NumberCase{"017", true, CSS::kInt, 17, 3, -1},  // no octal
        NumberCase{"0x", true, CSS::kInt, 0, 2, -1}, NumberCase{"0b", true, CSS::kInt, 0, 2, -1},
        NumberCase{"4294967297", true, CSS::kInt, 1, 10, -1},  // wraps at 32 bits
        NumberCase{"4294967295", true, CSS::kInt, -1, 10, -1},
        NumberCase{"2147483648", true, CSS::kInt, -2147483648.0, 10, -1},
        NumberCase{"1.5", true, CSS::kFloat, 1.5, 3, -1}, NumberCase{"1.5f", true, CSS::kFloat, 1.5, 4, -1},
        NumberCase{"1.f", true, CSS::kFloat, 1.0, 3, -1}, NumberCase{"1.", true, CSS::kFloat, 1.0, 2, -1},
        NumberCase{"0x1.8", true, CSS::kFloat, 1.5, 5, -1},
        NumberCase{"0b1.1", true, CSS::kFloat, 1.5, 5, -1},
        NumberCase{"4294967295.5", true, CSS::kFloat, -0.5, 12, -1},  // integer part wraps, read signed
        NumberCase{"7_", true, CSS::kInt, 7, 1, -1}, NumberCase{"1f", false, 0, 0, 0, 1},
        NumberCase{"12ab", false, 0, 0, 0, 2}, NumberCase{"1.5.2", false, 0, 0, 0, 3},
        NumberCase{"1.5x", false, 0, 0, 0, 3}, NumberCase{"0b102", false, 0, 0, 0, 4},
        NumberCase{"0X1F", false, 0, 0, 0, 1},  // upper-case X is no prefix
        NumberCase{"0xg", false, 0, 0, 0, 2}, NumberCase{".5", false, 0, 0, 0, -1},
        NumberCase{"x1", false, 0, 0, 0, -1}),
    testutil::TextMemberName());

// ---- token sequences ----------------------------------------------------------------------

struct TokenCase {
  const char* name;
  const char* source;
  const char* tokens;
};

class TokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTest, Reads) {
  auto run = parsetest::Compile(GetParam().source, false);
  ASSERT_TRUE(run->lexOk) << run->FirstError();
  EXPECT_EQ(Tokens(*run), GetParam().tokens);
  EXPECT_TRUE(run->errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TokenTest,
    ::testing::Values(
        TokenCase{"Empty", "", ""}, TokenCase{"OnlyBlanks", " \t\r\n\n", ""},
        TokenCase{"PointBeforeDigit", ".5", "keyword:. value:5"},
        TokenCase{"UnaryMinusAtStart", "-5", "prefix:- value:5"},
        TokenCase{"BinaryMinus", "a-b", "name:a binary:- name:b"},
        TokenCase{"BinaryThenPrefix", "a - -b", "name:a binary:- prefix:- name:b"},
        TokenCase{"PostfixThenBinary", "x++ + y", "name:x postfix:++ binary:+ name:y"},
        TokenCase{"PrefixIncrement", "++x", "prefix:++ name:x"},
        TokenCase{"PostfixBeforeParen", "x++)", "name:x postfix:++ sys:)"},
        TokenCase{"MinusAfterParen", "(a) - b", "sys:( name:a sys:) binary:- name:b"},
        TokenCase{"MinusAfterBracket", "a[1]-2", "name:a sys:[ value:1 sys:] binary:- value:2"},
        TokenCase{"MinusBeforeParen", "a - (b)", "name:a binary:- sys:( name:b sys:)"},
        TokenCase{"PlusBeforeBrace", "a + {", "name:a binary:+ sys:{"},
        TokenCase{"LongestOperator", "a <<= b >>= c", "name:a binary:<<= name:b binary:>>= name:c"},
        TokenCase{"TildeEquals", "a ~= b", "name:a binary:~= name:b"},
        TokenCase{"LogicalOps", "a && !b || c", "name:a binary:&& prefix:! name:b binary:|| name:c"},
        TokenCase{"BitOps", "a & b | c ^ ~d",
                  "name:a binary:& name:b binary:| name:c binary:^ prefix:~ name:d"},
        TokenCase{"TripleMinus", "a---b", "name:a postfix:-- binary:- name:b"},
        // "*" and "/" begin comment delimiters too; alone they are operators.
        TokenCase{"MulAndDiv", "a * b / 2 *c/d*-e",
                  "name:a binary:* name:b binary:/ value:2 binary:* name:c binary:/ name:d binary:* prefix:- "
                  "name:e"},
        TokenCase{"DivBeforeBlockComment", "a / /* x */ b", "name:a binary:/ name:b"},
        TokenCase{"OperatorOverLineEnd", "a -\n b", "name:a binary:- name:b"},
        // The look-ahead reads past a line comment to the operand on the next line.
        TokenCase{"OperatorBeforeLineComment", "a - // note\n b", "name:a binary:- name:b"},
        TokenCase{"OperatorBeforeBlockComment", "a - /* x */ b", "name:a binary:- name:b"},
        TokenCase{"KeywordPrefixOfIdentifier", "iffy", "name:iffy"},
        TokenCase{"KeywordBeforeParen", "if(", "keyword:if sys:("},
        // Names of a keyword's first letter and length, or of another length, are names.
        TokenCase{"NamesBesideKeywordLengths", "fur whale elsE retUrn f fo whiles",
                  "name:fur name:whale name:elsE name:retUrn name:f name:fo name:whiles"},
        TokenCase{"BreakAndBreakout", "break breakout breaker",
                  "keyword:break keyword:breakout name:breaker"},
        // A keyword is a whole identifier: digits or "_" after it make a name.
        TokenCase{"KeywordsAgainstNames", "if1 else_ while\twhile2 for(return",
                  "name:if1 name:else_ keyword:while name:while2 keyword:for sys:( keyword:return"},
        TokenCase{"Scope", "a::b", "name:a keyword::: name:b"},
        TokenCase{"LeadingScope", "::f", "keyword::: name:f"},
        TokenCase{"OperatorBeforeScope", "x = ::f - ::g",
                  "name:x binary:= keyword::: name:f binary:- keyword::: name:g"},
        TokenCase{"PostfixBeforeScope", "x++ ::f", "name:x binary:+ prefix:+ keyword::: name:f"},
        TokenCase{"Member", "E.v", "name:E keyword:. name:v"},
        TokenCase{"Literals", "true false NULL", "value:1 value:0 value:NULL"},
        TokenCase{"LiteralPrefixIsName", "trueish", "name:trueish"},
        TokenCase{"StringNoEscapes", "\"a\\n\"", "value:\"a\\n\""},
        TokenCase{"StringWithHighBytes", "\"\xE4\xF6\"", "value:\"\xE4\xF6\""},
        TokenCase{"EmptyString", "\"\"", "value:\"\""},
        TokenCase{"NestedComment", "/* a /* b */ c */ x", "name:x"},
        TokenCase{"LineCommentInBlockHidesEnd", "/* a // */ \n */ x", "name:x"},
        TokenCase{"LineComment", "a // b c\nd", "name:a name:d"},
        TokenCase{"FloatToken", "1.5f+2", "value:1.500000 binary:+ value:2"},
        TokenCase{"HexToken", "0x10", "value:16"},
        // Decimal ints keep leading zeros out of the value and wrap at 32 bits.
        TokenCase{"DecimalForms", "0 007 4294967301 10;", "value:0 value:7 value:5 value:10 sys:;"},
        TokenCase{"Underscore", "_a1 @VERSION", "name:_a1 value:34"}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// ---- errors ---------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  const char* source;
  const char* error;  // the one reported message with file and line
};

const std::string kLongOperatorRun = std::string(200, '-') + "x";

class TokenErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TokenErrorTest, ReportsFirstErrorOnly) {
  auto run = parsetest::Compile(GetParam().source, false);
  EXPECT_FALSE(run->lexOk);
  ASSERT_EQ(run->errors.size(), 1u);
  EXPECT_EQ(run->errors[0], GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, TokenErrorTest,
    ::testing::Values(
        ErrorCase{"StrayCommentEnd", "a\n*/", "test.cis(2) : Unexpected end of comment"},
        ErrorCase{"UnterminatedString", "x = \"abc\ny",
                  "test.cis(1) : String end marker \" missing in this line"},
        ErrorCase{"StringWithTab", "\"a\tb\"", "test.cis(1) : String end marker \" missing in this line"},
        ErrorCase{"StringAtEnd", "\n\n\"abc", "test.cis(3) : String end marker \" missing in this line"},
        ErrorCase{"UnterminatedComment", "a\n/* open\n/* nested */\n",
                  "test.cis(2) : Comment end marker */ missing"},
        ErrorCase{"LetterAfterNumber", "x = 1f;",
                  "test.cis(1) : Unexpected token 'f' found after number '1'"},
        ErrorCase{"LettersAfterNumber", "12ab", "test.cis(1) : Unexpected token 'a' found after number '12'"},
        ErrorCase{"SecondPoint", "1.5.2", "test.cis(1) : Unexpected token '.' found after number '1.5'"},
        ErrorCase{"BadBinaryDigit", "0b12", "test.cis(1) : Unexpected token '2' found after number '0b1'"},
        ErrorCase{"UnknownCharacter", "a $ b", "test.cis(1) : Unexpected token found '$'"},
        ErrorCase{"HighByteOutsideString", "a \xE4", "test.cis(1) : Unexpected token found '\xE4'"},
        ErrorCase{"UnknownSysVariable", "\n@FOO", "test.cis(2) : unknown sys variable FOO"},
        ErrorCase{"BareAtSign", "@ x", "test.cis(1) : unknown sys variable "},
        // The look-ahead meets the broken string first; nothing further is reported.
        ErrorCase{"ErrorWhileLookingAhead", "a +\n\"abc",
                  "test.cis(2) : String end marker \" missing in this line"},
        ErrorCase{"BinaryWithoutOperand", "a + ;", "test.cis(1) : Unexpected token found '+'"},
        ErrorCase{"OperatorRunTooLong", kLongOperatorRun.c_str(),
                  "test.cis(1) : Too many operators in a row"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(Tokenizer, TokensBeforeAnErrorStay) {
  auto run = parsetest::Compile("a b\n$", false);
  EXPECT_FALSE(run->lexOk);
  EXPECT_EQ(Tokens(*run), "name:a name:b");
}

TEST(Tokenizer, TokensCarryTheirLine) {
  auto run = parsetest::Compile("a\n\n  b /* x\n y */ c\r\n\"s\"", false);
  ASSERT_TRUE(run->lexOk);
  std::vector<int> lines;
  for (const CSS::SNode* t = run->state.tokenRoot->firstChild.Get(); t; t = t->next.Get())
    lines.push_back(t->line);
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(run->state.tokenRoot->line, 1);
}

TEST(Tokenizer, SystemVariables) {
  auto run = parsetest::Compile(
      "@PREVLINE\n"             // 1: no earlier line
      "\t  // first  \t\r\n"    // 2
      "\n"                      // 3: blank
      "x = @PREVLINE;\n"        // 4
      "y = @LINE;\n"            // 5
      "\n\nz = @LINENUMBER;\n"  // 8
      "@MODULE @VERSION",       // 9
      false);
  ASSERT_TRUE(run->lexOk) << run->FirstError();
  EXPECT_EQ(Tokens(*run),
            "value:\"\" "
            "name:x binary:= value:\"  // first  \" sys:; "
            "name:y binary:= value:\"y = @LINE;\" sys:; "
            "name:z binary:= value:8 sys:; "
            "value:\"test\" value:34");
}

TEST(Tokenizer, KeywordTokensHoldTheirText) {
  auto run = parsetest::Compile("while", false);
  ASSERT_TRUE(run->lexOk);
  const CSS::SNode* t = run->state.tokenRoot->firstChild.Get();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, CSS::OT_KEYWORD);
  EXPECT_EQ(t->subType, CSS::ST_WHILE);
  EXPECT_STREQ(t->value.GetCString(), "while");
}

// Runs of operators are resolved by nested look-aheads; each position is looked at a
// bounded number of times, so long runs stay fast instead of branching exponentially.
TEST(Tokenizer, OperatorRunsStayLinear) {
  std::string source = "a";
  for (int i = 0; i < 60; ++i) source += "+";
  source += "b";
  auto run = parsetest::Compile(source, false);
  EXPECT_TRUE(run->lexOk) << run->FirstError();
  std::string spaced = "a";
  for (int i = 0; i < 60; ++i) spaced += " - ";
  spaced += "b";
  auto run2 = parsetest::Compile(spaced, false);
  ASSERT_TRUE(run2->lexOk) << run2->FirstError();
  EXPECT_EQ(run2->state.tokenRoot->ChildCount(), 62);
}

// An operator followed by a plain name or number is told apart without the general
// look-ahead; a comment in place of each blank makes the look-ahead decide instead.
// Both must read the same tokens and report the same errors.
TEST(Tokenizer, QuickOperandCheckMatchesLookAhead) {
  const char* sources[] = {"a - 1",     "a -1",      "a- b",           "x = -y",         "x = - 2",
                           "n-- - 1",   "a + -b",    "c > 10",         "k = 0x1f - 0b1", "f(1) - 2.5",
                           "a + true",  "a - NULL",  "a - - b",        "a -  x1 + 3",    "x = 1f",
                           "a - while", "a - 1.5.2", "-1 - -2",        "a ! b",          "i++ + ++j",
                           "a - 0;",    "a - 07a",   "a - 4294967301", "a - 1.x",        "a - 0b"};
  for (const char* source : sources) {
    std::string commented;
    for (const char* c = source; *c; ++c) commented += *c == ' ' ? std::string("/**/") : std::string(1, *c);
    auto quick = parsetest::Compile(source, false);
    auto general = parsetest::Compile(commented, false);
    EXPECT_EQ(quick->lexOk, general->lexOk) << source;
    EXPECT_EQ(quick->errors, general->errors) << source;
    EXPECT_EQ(Tokens(*quick), Tokens(*general)) << source;
  }
}

TEST(Tokenizer, RunReplacesAPreviousTokenList) {
  parsetest::Run run;
  run.state.source = "a";
  CSS::Tokenizer first;
  ASSERT_TRUE(first.Run(run.state));
  CSS::SNodeRef old = run.state.tokenRoot;
  run.state.source = "b c";
  CSS::Tokenizer second;
  ASSERT_TRUE(second.Run(run.state));
  EXPECT_NE(run.state.tokenRoot.Get(), old.Get());
  EXPECT_EQ(run.state.tokenRoot->ChildCount(), 2);
}

// Names are pooled: each text is kept once, whatever the table went through since
// (growth moves every name to a new place), and a name is never taken for another
// that shares its start or its hash place.
TEST(Tokenizer, NamePoolKeepsEachTextOnce) {
  CSS::t_Vocals names;
  std::vector<std::string> texts;
  for (int i = 0; i < 2000; ++i) texts.push_back(std::string("n").append(std::to_string(i)));
  texts.insert(texts.end(), {"a", "ab", "abc", "b", std::string(70000, 'x'), std::string(70000, 'x') + "y"});
  std::vector<const char*> first;
  for (const std::string& t : texts) first.push_back(names.AddName(t.data(), t.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    EXPECT_EQ(std::string(first[i]), t);
    if (t.size() <= 0xFFFF) {
      EXPECT_EQ(names.AddName(t.data(), t.size()), first[i]) << t;
    }
  }
  // Part of a longer text is a name of its own.
  const char* part = names.AddName("abcd", 2);
  EXPECT_EQ(part, first[texts.size() - 5]);
  // Every call counts, the two over-long texts (kept apart, not pooled) added once.
  EXPECT_EQ(names.Count(), texts.size() + (texts.size() - 2) + 1);
}

}  // namespace
