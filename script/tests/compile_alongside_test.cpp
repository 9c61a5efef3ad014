// Tokenizing in steps alongside the parser gives what tokenizing the whole text
// first gives: the same result code, output, errors (a tokenizer error anywhere wins
// over an earlier parse error) and the same module, byte for byte.
#include <cstdio>
#include <map>
#include <string>

#include "script/run/bincode.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"
#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

// Compiles script text twice, once with the tokenizer stepping alongside the parser and once with
// it running first, and requires equal outcomes. A run rebuilds the context, sets the compiler's
// switch, compiles, then copies the result code, the captured output and the bytes of the module
// and its functions into a plain value. Those copies outlive the context, which the next run
// resets, so the two can be compared afterwards. A table of small programs, a generated program
// and a very long function feed the comparison, and some of them also check fixed results.
std::string Bytes(BinCode* m) {
  std::string s;
  MemoryIO io;
  io.OpenWrite("memory");
  m->Serialize(io);
  s.assign(io.Bytes().begin(), io.Bytes().end());
  // The separators stay even when the code or the map is null, so bytes moving from one part to
  // the next still show up as a difference. A null part adds nothing, just like an empty one.
  s += '|';
  if (VarBinary* code = m->GetCode()) s.append(reinterpret_cast<const char*>(code->Data()), code->Size());
  s += '|';
  if (MapFile* map = m->GetMap()) s.append(reinterpret_cast<const char*>(map->Data()), map->Size());
  return s;
}

struct Outcome {
  int result = -1;
  std::string output;
  // Serialized bytes by function name; the empty key holds the module itself. The map stays empty
  // when the compile leaves no module, so a module present in one mode and absent in the other
  // fails the comparison.
  std::map<std::string, std::string> module;
};

class AlongsideTest : public CompileTest {
 protected:
  Outcome Run(const std::string& text, bool alongside) {
    // Needed although the test framework has already called it once: it clears the captured output
    // and drops what the previous run defined.
    SetUp();  // a fresh context and compiler
    // Must come after SetUp, which installs a new Compiler, and before Compile, which has to see
    // the switch.
    static_cast<Compiler*>(GetContext().GetCompiler())->tokenizeAlongside = alongside;
    Outcome o;
    o.result = Compile(text, "alongside.cis");
    o.output = Output();
    if (BinCode* module = GetContext().FindModule("alongside")) {
      o.module[""] = Bytes(module);
      // Members whose names start with '~' are left out, and so are those without a BinCode
      // extension, such as plain variables.
      for (auto& [name, cell] : module->Members().Members())
        if (name[0] != '~')
          if (BinCode* function = cell.GetExtension<BinCode>()) o.module[name] = Bytes(function);
    }
    return o;
  }
  // Both ways, compared; the outcome of the stepped one.
  Outcome ExpectSame(const std::string& text) {
    // Both runs use the same file name, so error prefixes and the module name cannot differ
    // between them. The whole-text run comes second, so its context is the one still live when
    // this returns.
    const Outcome stepped = Run(text, true);
    const Outcome whole = Run(text, false);
    EXPECT_EQ(stepped.result, whole.result);
    EXPECT_EQ(stepped.output, whole.output);
    EXPECT_EQ(stepped.module, whole.module);
    return stepped;
  }
};

struct AlongsideCase {
  const char* name;
  const char* text;
  // A negative value means that no particular code is expected and the two modes just have to
  // agree.
  int result;
  const char* output;  // null: not checked beyond the comparison
};

const AlongsideCase kAlongsideCases[] = {
    {"functions_and_top_level_code",
     "int n = 2;\nfunction int a(int x) { return x * n; }\nDebugout(tostring(a(3)));\n"
     "function int b() {\n  if (n > 1) { return 1; } else { return 2; }\n}\nDebugout(tostring(b()));\n",
     Compiler::kOk, "6\n1\n"},
    {"tokenizer_error_after_parse_error",
     "function f() { if (1 { } }\nfunction g() { }\nfunction h() { string s = \"open; }\n",
     Compiler::kTokenizerFailed, "alongside.cis(3) : String end marker \" missing in this line\n"},
    {"tokenizer_error_after_many_functions",
     "function a() { }\nfunction b() { }\nfunction c() { int x = 3q; }\n", Compiler::kTokenizerFailed,
     nullptr},
    {"open_comment_at_the_end", "function a() { }\nfunction b() { a( ; }\nfunction c() { }\n/* open\n",
     Compiler::kTokenizerFailed, "alongside.cis(4) : Comment end marker */ missing\n"},
    {"parse_error_before_a_function", "if (1 {\n}\nfunction f() { }\nDebugout(\"never\");\n",
     Compiler::kParserFailed, nullptr},
    {"parse_error_in_the_last_function", "Debugout(\"x\");\nfunction f() { }\nfunction g() { return (1; }\n",
     Compiler::kParserFailed, nullptr},
    {"open_parenthesis_across_functions", "x = (1\n;\nfunction f() { return 2; }\n)\n",
     Compiler::kParserFailed, nullptr},
    {"open_block_across_functions", "function f() {\n  int a;\n;\nfunction g() { }\n",
     Compiler::kParserFailed, nullptr},
    {"stray_close_brace", "}\nfunction f() { }\n", Compiler::kParserFailed, nullptr},
    {"else_before_a_function", "int v = 1;\nif (v) ; else\nfunction f() { }\nDebugout(\"after\");\n", -1,
     nullptr},
    {"then_after_a_semicolon", "int v = 0;\nif (v) { }\nfunction f() { Debugout(\"f\"); }\nf();\n",
     Compiler::kOk, "f\n"},
    {"module_before_a_function", "module m\nfunction f() { }\n", -1, nullptr},
    {"comment_around_a_function", "/* function a() { } */\nfunction b() { }\n// function c() {\nb();\n",
     Compiler::kOk, ""},
    {"line_variables_in_later_functions",
     "function f() { }\nfunction string g() { return @line; }\nfunction int h() { return @linenumber; }\n"
     "Debugout(g());\nDebugout(tostring(h()));\n",
     -1, nullptr},
    {"unknown_system_variable_late", "function f() { }\nfunction g() { int x = @nothing; }\n",
     Compiler::kTokenizerFailed, nullptr},
    {"switch_and_enum",
     "enum E { A, B = 4 }\nfunction int f(int v) {\n  switch (v) { case E.B: return 1; }\n"
     "  return 0;\n}\nDebugout(tostring(f(4)));\n",
     Compiler::kOk, "1\n"},
    {"function_first", "function f() { }", Compiler::kOk, ""},
    {"empty_text", "", Compiler::kOk, ""},
};

class AlongsideCases : public AlongsideTest, public ::testing::WithParamInterface<AlongsideCase> {};

TEST_P(AlongsideCases, SameAsTokenizingFirst) {
  const AlongsideCase& c = GetParam();
  const Outcome o = ExpectSame(c.text);
  if (c.result >= 0) {
    EXPECT_EQ(o.result, c.result) << o.output;
  }
  // An empty string is a real expectation here: the program must print nothing.
  if (c.output) {
    EXPECT_EQ(o.output, c.output);
  }
}

// The row's name becomes part of the test's name, so it must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, AlongsideCases, ::testing::ValuesIn(kAlongsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Many functions of many shapes, so that the tokenizer pauses often.
TEST_F(AlongsideTest, GeneratedProgram) {
  std::string text = "int g_Total = 0;\n";
  // Reused for each piece. snprintf cuts off longer text without failing, so a longer template
  // needs a larger buffer.
  char part[512];
  // Thirty pieces of each of five shapes. The total evolves as the top-level code runs: f2 makes
  // it 2, the test at 4 fails, f7 makes it 9, the test at 9 fails, f12 makes it 21, and the test
  // at 14 succeeds and leaves 20.
  for (int i = 0; i < 150; ++i) {
    switch (i % 5) {
      case 0:
        std::snprintf(
            part, sizeof part,
            "function int f%d(int a, int b) {\n  int c = a + b * %d;\n  while (c > 100) { c = c / 2; }\n"
            "  return c;\n}\n",
            i, i);
        break;
      case 1:
        std::snprintf(part, sizeof part,
                      "function string f%d(string s) {\n  string r = \"\";\n  int k;\n  for (k = 0; k < 3; "
                      "k++) r = r + s;"
                      "\n  return r;\n}\n",
                      i);
        break;
      case 2:
        // The call right after the definition mixes running top-level code with functions, so a
        // function must be usable before the rest of the text.
        std::snprintf(part, sizeof part, "function f%d() { g_Total = g_Total + %d; }\nf%d();\n", i, i, i);
        break;
      case 3:
        // The space in "- -a[1]" keeps a subtraction and a negation apart from the decrement
        // operator.
        std::snprintf(part, sizeof part,
                      "function float f%d(float x) { int a[2]; a[1] = %d; return x - -a[1]; }\n", i, i);
        break;
      default:
        std::snprintf(part, sizeof part, "if (g_Total > %d) { g_Total -= 1; }\n", i);
        break;
    }
    text += part;
  }
  text += "Debugout(tostring(g_Total));\n";
  const Outcome o = ExpectSame(text);
  // Equality alone would also hold if both modes failed alike, so success is checked separately.
  EXPECT_EQ(o.result, Compiler::kOk) << o.output;
  // A tokenizer error at the very end still wins over everything before it.
  const Outcome broken = ExpectSame(text + "function z() { int q = 1; } /* open");
  // The text before the open comment is the program that has just compiled, plus one complete
  // function, so the failure comes from the comment.
  EXPECT_EQ(broken.result, Compiler::kTokenizerFailed);
}

// Statements far longer than the tokenizer's blocks of tokens, and functions before
// them whose tokens are long dropped: each token keeps its value and line until its
// statement is parsed, and errors at the last token name the last line.
TEST_F(AlongsideTest, LongStatementsAndErrorsAtTheEnd) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "function int g" + std::to_string(i) + "(int a) { return a + " + std::to_string(i) + "; }\n";
  text += "function int big(int x) {\n";
  for (int i = 0; i < 400; ++i) text += "  x = x + " + std::to_string(i) + ";\n";
  text += "  return x;\n}\nDebugout(tostring(big(1) + g39(1)));\n";
  const int lines = 40 + 1 + 400 + 3;
  const Outcome o = ExpectSame(text);
  EXPECT_EQ(o.result, Compiler::kOk) << o.output;
  // big(1) adds 0 to 399 to 1, giving 1 + 79800 = 79801, and g39(1) adds 40. A dropped or altered
  // number token would change the sum.
  EXPECT_EQ(o.output, "79841\n");
  // A dangling operator, an open string and a stray character are reported by the tokenizer; the
  // unclosed parenthesis gets through to the parser.
  const struct {
    const char* tail;  // the last line
    int result;
    const char* error;
  } cases[] = {
      {"x = ;", Compiler::kTokenizerFailed, "Unexpected token found '='"},
      {"x = 1 +", Compiler::kTokenizerFailed, "Unexpected token found '+'"},
      {"if (x {", Compiler::kParserFailed, "unexpected operation found: ("},
      {"\"open", Compiler::kTokenizerFailed, "String end marker"},
      {"x = 1 $", Compiler::kTokenizerFailed, "Unexpected token found '$'"},
  };
  for (const auto& c : cases) {
    // Names the tail in failure messages, since the cases share one loop.
    SCOPED_TRACE(c.tail);
    const Outcome broken = ExpectSame(text + c.tail);
    EXPECT_EQ(broken.result, c.result);
    // Searches for the file and line prefix separately from the message, so the rest of the
    // wording is left open.
    EXPECT_NE(broken.output.find("alongside.cis(" + std::to_string(lines + 1) + ") : "), std::string::npos)
        << broken.output;
    if (c.error) {
      EXPECT_NE(broken.output.find(c.error), std::string::npos) << broken.output;
    }
  }
}

}  // namespace
}  // namespace CSS::testing
