// Strings are values: of variables given the same text constant, a change made through
// one never shows in another or in the constant's next use.
// A string compares with a text constant as strcmp orders their bytes, its text ending
// at its first NUL.
#include <string>

#include "script/run/var_string.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"

namespace CSS::testing {
namespace {

class StringValues : public CompileTest {
 protected:
  void BindNatives() {
    // Writes a text into its argument's variable, as a native with an out parameter does.
    GetContext().BindFunction("Rename", new LambdaNative([](t_Interface& call, Var&) {
                                if (Var* cell = call.GetArg(0)) {
                                  Var text;
                                  text.SetCString("Tom");
                                  cell->AssignTyped(text);
                                }
                              }));
    // Adds to its argument's string where it is.
    GetContext().BindFunction("Extend", new LambdaNative([](t_Interface& call, Var&) {
                                Var tail;
                                tail.SetCString("x");
                                if (Var* cell = call.GetArg(0)) cell->Add(tail);
                              }));
    // A string whose bytes go on past a NUL: "Tom", NUL, "x".
    GetContext().BindFunction("WithNul", new LambdaNative([](t_Interface&, Var& result) {
                                result.SetExtension(new VarString("Tom\0x", 5));
                              }));
  }
};

TEST_F(StringValues, AChangeThroughOneVariableShowsNowhereElse) {
  struct Case {
    const char* change;  // a statement changing `a`
    const char* shown;   // a, b and the constant's next use
  };
  const Case cases[] = {
      {"a = \"Tom\";", "Tom Anna Anna"},
      {"a += \"belle\";", "Annabelle Anna Anna"},
      {"a = a + \"belle\";", "Annabelle Anna Anna"},
      {"Rename(a);", "Tom Anna Anna"},
      {"Extend(a);", "Annax Anna Anna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    SetUp();
    BindNatives();
    // Twice round: the second round's variables are given what the first left.
    Compile(std::string("function string Name() { return \"Anna\"; }\n"
                        "function void Run() {\n"
                        "  int i;\n"
                        "  for (i = 0; i < 2; i++) {\n"
                        "    string a = Name();\n"
                        "    string b = Name();\n"
                        "    string k = \"Anna\";\n"
                        "    ") +
            c.change +
            "\n"
            "    Debugout(a, \" \", b, \" \", Name());\n"
            "    Debugout(k);\n"
            "  }\n"
            "}\n"
            "Run();\n");
    const std::string round = std::string(c.shown) + "\nAnna\n";
    EXPECT_EQ(Output(), round + round);
  }
}

// Each comparison of a string variable with a text constant, in the forms the run takes
// for it: a branch on it, its value pushed, and a call's result compared.
TEST_F(StringValues, ComparisonWithATextConstantOrdersBytes) {
  struct Case {
    const char* left;  // the string's value
    const char* op;
    const char* right;  // the text constant
    bool holds;
  };
  const Case cases[] = {
      {"\"Tom\"", "==", "Tom", true},
      {"\"Tom\"", "!=", "Tom", false},
      {"\"Tomas\"", "==", "Tom", false},  // longer
      {"\"To\"", "==", "Tom", false},     // shorter
      {"\"Anna\"", "==", "Tom", false},   // first bytes differ
      {"\"Tim\"", "==", "Tom", false},    // a later byte differs
      {"\"\"", "==", "", true},
      {"\"\"", "!=", "Tom", true},
      {"WithNul()", "==", "Tom", true},  // its text ends at the NUL
      {"WithNul()", "!=", "Tom", false},
      {"WithNul()", "<", "Tomx", true},
      {"\"Tom\"", "<", "Tomas", true},  // a proper beginning is less
      {"\"Tomas\"", "<=", "Tom", false},
      {"\"Anna\"", "<", "Tom", true},
      {"\"\xE9t\xE9\"", ">", "zoo", true},  // bytes are unsigned: 0xE9 above 'z'
      {"\"Tom\"", ">=", "Tom", true},
      {"\"Tim\"", ">", "Tom", false},
      {"\"\"", "<", "a", true},
      {"\"Tom\"", "<=", "Tom", true},
      {"\"a text longer than sixteen.\"", "==", "a text longer than sixteen.", true},
      {"\"a text longer than sixteen!\"", "==", "a text longer than sixteen.", false},  // the last byte
  };
  std::string source =
      "function string Same(string t) { return t; }\n"
      "function void Run() {\n"
      "  string s;\n"
      "  int i;\n"
      "  int n;\n"
      "  bool pushed;\n";
  std::string expected;
  for (const Case& c : cases) {
    const std::string test = std::string(c.op) + " \"" + c.right + "\"";
    source += std::string("  s = ") + c.left + ";\n  n = 0;\n" + "  for (i = 0; i < 2; i++) { if (s " + test +
              ") n++; }\n" + "  if (Same(s) " + test + ") n++;\n" + "  pushed = s " + test + ";\n" +
              "  Debugout(n, \" \", pushed);\n";
    expected += c.holds ? "3 1\n" : "0 0\n";
  }
  source += "}\nRun();\n";
  BindNatives();
  Compile(source);
  EXPECT_EQ(Output(), expected);
}

}  // namespace
}  // namespace CSS::testing
