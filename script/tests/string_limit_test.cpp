// A string value never grows past the limit: the operation that would make it longer
// ends the thread with "String too long" at its line, whichever way the text grows; one
// that reaches the limit exactly is made.
#include <string>

#include "script/run/var_string.h"
#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

class StringLimit : public CompileTest {
 protected:
  void TearDown() override {
    SetMaxStringLength(0);
    CompileTest::TearDown();
  }
};

// The doubling loop with the real limit: 2^k - 1 characters after k rounds, so 2^26 - 1
// (under 64 MiB) after 26; round 27's strcat makes 2^26 exactly, and adding that to the
// string would make 2^27 - 1.
TEST_F(StringLimit, DoublingStringEndsAtItsLine) {
  ASSERT_EQ(kMaxStringLength, size_t{1} << 26);
  Compile(
      "function void Run() {\n"
      "  string s = \"x\"; int i;\n"
      "  for (i = 0; i < 40; i++) {\n"
      "    s += strcat(s, \"x\");\n"
      "  }\n"
      "}\n"
      "Run();\n");
  EXPECT_EQ(Output(), "test.cis(4) : String too long\n");
}

// With a limit of 16: each way a string grows reaches 16 and then fails past it.
TEST_F(StringLimit, EveryWayOfGrowingStopsPastTheLimit) {
  struct Case {
    const char* name;
    const char* body;  // lines 2 to 5 of Run
  };
  const Case cases[] = {
      {"added in place", "  string s = \"0123456789\";\n  s += \"012345\";\n  Debugout(s);\n  s += \"x\";\n"},
      {"text plus string",
       "  string a = \"01234567\";\n  string s = \"01234567\" + a;\n  Debugout(s);\n"
       "  s = \"x\" + s;\n"},
      {"string plus string",
       "  string a = \"01234567\";\n  string s = a + a;\n  Debugout(s);\n  s = s + a;\n"},
      {"strcat",
       "  string a = \"01234567\";\n  string s = strcat(a, a);\n  Debugout(s);\n  s = strcat(s, \"y\");\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetMaxStringLength(16);
    Compile(std::string("function void Run() {\n") + c.body +
            "  Debugout(\"not reached\");\n"
            "}\n"
            "Run();\n");
    const std::string sixteen = c.name[0] == 'a' ? "0123456789012345" : "0123456701234567";
    EXPECT_EQ(Output(), sixteen + "\ntest.cis(5) : String too long\n");
  }
}

}  // namespace
}  // namespace CSS::testing
