// A string value never grows past the limit: the operation that would make it longer
// ends the thread with "String too long" at its line, whichever way the text grows; one
// that reaches the limit exactly is made.
#include <string>

#include "script/run/var_string.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"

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

// A refusal belongs to the operation refused: a native that lets a refused join pass and
// goes on leaves no trace, so the error that comes after it reads its own text.
TEST_F(StringLimit, ARefusalANativeLetsPassExplainsNoLaterError) {
  struct Case {
    const char* statement;  // line 3 of Run, after the native's call
    const char* error;
  };
  const Case cases[] = {
      {"  x = x / 0;", "Unable to execute binary operation '/' on value 1(int) and 0(int)"},
      {"  x -= \"x\";", "Unable to assign(-=) the value x to a variable with type 'int'"},
      {"  f = \"x\";", "Unable to assign(=) the value x to a variable with type 'float'"},
      {"  v[5] = 1;", "index 5 is out of range or value is not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    SetUp();
    SetMaxStringLength(16);
    GetContext().BindFunction("Swallow", new LambdaNative([](t_Interface&, Var&) {
                                Var s;
                                s.SetString("0123456789");
                                if (s.Add(s)) s.Reset();  // twenty bytes: refused, and let pass
                              }));
    Compile(std::string("function void Run() {\n"
                        "  int x = 1; float f; int v[2]; Swallow();\n") +
            c.statement +
            "\n"
            "}\n"
            "Run();\n");
    EXPECT_EQ(Output(), std::string("test.cis(3) : ") + c.error + "\n");
  }
}

}  // namespace
}  // namespace CSS::testing
