/*
 * Checks that a ReadLine loop delivers the non-empty lines of a buffer or a file, and that the
 * token calls split the current line. Both readers follow the same order: ReadLine makes a line
 * current, then the token calls look at it. Without a current line they return zero or an empty
 * result.
 */
#include "foundation/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/scratch_dir.h"

namespace text_reader_test {

using namespace base;

namespace {

std::vector<std::string> BufferLines(const std::string& text) {
  cl_TextBufferReader r(text.data(), static_cast<int32_t>(text.size()));
  std::vector<std::string> lines;
  while (r.ReadLine()) lines.emplace_back(r.GetLine());
  return lines;
}

TEST(TextReader, BufferLoopSeesEveryLine) {
  using V = std::vector<std::string>;
  // A line comes out in pieces of at most 256 characters, so 300 become 256 and 44.
  const std::string longLine(300, 'x');
  struct Case {
    std::string text;
    V lines;
  } cases[] = {
      {"first\n\nlast", V{"first", "last"}},
      {"first\r\nsecond\r\n", V{"first", "second"}},
      {"only", V{"only"}},
      {"", V{}},
      {std::string("a\0b", 3), V{"a", "b"}},
      {"head\n" + longLine + "\ntail", V{"head", std::string(256, 'x'), std::string(44, 'x'), "tail"}},
  };
  for (const Case& c : cases) EXPECT_EQ(BufferLines(c.text), c.lines) << c.text.substr(0, 20);
}

TEST(TextReader, Tokens) {
  // Commas and spaces both separate and a run of them counts once, so the trailing commas add no
  // empty token. In the second line the number ends where the letters begin.
  const std::string text = "1, 2 3,,\n2.5abc word\n";
  cl_TextBufferReader r(text.data(), static_cast<int32_t>(text.size()));
  ASSERT_TRUE(r.ReadLine());
  EXPECT_EQ(r.CountTokens(), 3);
  EXPECT_EQ(r.GetTokenInt(2), 3);
  EXPECT_EQ(r.GetTokenInt(3), 0);
  EXPECT_EQ(r.GetToken(3), nullptr);
  EXPECT_EQ(r.GetToken(-1), nullptr);
  ASSERT_TRUE(r.ReadLine());
  EXPECT_FLOAT_EQ(r.GetTokenFloat(0), 2.5f);
  EXPECT_STREQ(r.GetTokenString(1).CStr(), "word");
  EXPECT_FALSE(r.ReadLine());

  cl_TextBufferReader empty(nullptr, 0);
  EXPECT_FALSE(empty.ReadLine());
  EXPECT_EQ(empty.CountTokens(), 0);
}

TEST(TextReader, FileLoopSeesTheLastLine) {
  testutil::ScratchDir dir;
  const std::string path = dir / "Lips.txt";
  testutil::WriteText(path, "0.0 A\r\n0.5, B\n1.25 C");
  cl_TextFileReader r;
  EXPECT_TRUE(r.GetTokenString(0).IsEmpty()) << "not open";
  EXPECT_EQ(r.CountTokens(), 0);
  EXPECT_FALSE(r.ReadLine());
  // The file was written as Lips.txt, so Open has to find it whatever the case of the name.
  ASSERT_TRUE(r.Open((dir / "LIPS.TXT").c_str()));
  std::vector<std::pair<float, std::string>> got;
  while (r.ReadLine()) {
    ASSERT_EQ(r.CountTokens(), 2);
    got.emplace_back(r.GetTokenFloat(0), r.GetTokenString(1).CStr());
  }
  // Must stop the test on failure, because got[2] is read below.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FLOAT_EQ(got[2].first, 1.25f);
  EXPECT_EQ(got[2].second, "C");
  r.Close();
  EXPECT_EQ(r.GetTokenInt(0), 0);
  EXPECT_FALSE(r.Open((dir / "missing.txt").c_str()));
}

}  // namespace

}  // namespace text_reader_test
