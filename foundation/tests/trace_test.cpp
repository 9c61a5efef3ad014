/*
 * Checks that one trace call feeds two receivers in different forms: the output callback gets the
 * full text with a newline, the log hook gets the tag apart from the text. Both hooks are plain
 * function pointers, so their lambdas can't capture and write to globals that SetUp clears.
 */
#include "foundation/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {

namespace trace_test {
namespace {

std::vector<std::string> g_output;
std::vector<std::pair<std::string, std::string>> g_log;

class TraceTest : public testing::Test {
 protected:
  void SetUp() override {
    g_output.clear();
    g_log.clear();
    SetTraceOutput([](const char* text) { g_output.emplace_back(text); });
    SetTraceLogHook([](const char* tag, const char* text) { g_log.emplace_back(tag, text); });
  }
  void TearDown() override {
    SetTraceOutput(nullptr);
    SetTraceLogHook(nullptr);
  }
};

TEST_F(TraceTest, LineGoesToLogWithStampAndToOutputWithout) {
  Trace("value %d of %s", 3, "x");
  ASSERT_EQ(g_output.size(), 1u);
  EXPECT_EQ(g_output[0], "value 3 of x\n");
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].first, "default");
  const std::string& line = g_log[0].second;
  size_t colon = line.find(": ");
  ASSERT_NE(colon, std::string::npos);
  EXPECT_EQ(line.substr(colon), ": value 3 of x");
  // In a stamp such as 1.2345 the dot stands five places before the colon.
  EXPECT_EQ(line[colon - 5], '.');  // four decimals
}

TEST_F(TraceTest, TaggedLine) {
  TraceTagged("LOGGER", "%s", "hello");
  EXPECT_EQ(g_output.at(0), "LOGGER : hello\n");
  EXPECT_EQ(g_log.at(0).first, "LOGGER");
  EXPECT_EQ(g_log.at(0).second, "hello");
}

TEST_F(TraceTest, LongMessageIsCutInTheLineButWholeInTheOutput) {
  std::string big(5000, 'x');
  Trace("%s", big.c_str());
  EXPECT_EQ(g_output.at(0).size(), 5001u);
  // One place of the buffer goes to the terminating null.
  EXPECT_EQ(g_log.at(0).second.size(), static_cast<size_t>(kTraceLineBuffer - 1));
}

}  // namespace
}  // namespace trace_test

}  // namespace base
