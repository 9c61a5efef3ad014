// Top-level functions compiled as soon as they are parsed: the same modules, code,
// line maps, errors and run-time results as when every function waits for its turn
// after the whole file is parsed.
#include <cstdio>
#include <map>
#include <string>

#include "script/run/bincode.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"
#include "script/run/thread.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/parse_helpers.h"

namespace CSS::testing {
namespace {

// Functions of many shapes; some (switch, array sizes, qualified declarations) can
// only be compiled in their turn, the others are compiled early.
std::string GeneratedSource(int functions) {
  std::string out = "int g_Total = 0;\nenum Colour { Red, Green = 5, Blue }\n";
  char text[1024];
  for (int i = 0; i < functions; ++i) {
    switch (i % 6) {
      case 0:
        std::snprintf(
            text, sizeof text,
            "function int f%d(int a, int b) {\n  int c = a + b * %d;\n  if (c > 10) {\n    c = c - 1;\n"
            "  } else {\n    c = c + 2;\n  }\n  while (c > 100) {\n    c = c / 2;\n  }\n  return c;\n}\n",
            i, i);
        break;
      case 1:
        std::snprintf(
            text, sizeof text,
            "function string f%d(string s, int n = %d) {\n  string r = \"\";\n  int k;\n  for (k = 0; k < n; "
            "k++) {\n"
            "    r = r + s + \"-\";\n    if (k > 3 && n != 7 || k == 0) continue;\n  }\n  return r;\n}\n",
            i, i % 9);
        break;
      case 2:
        std::snprintf(text, sizeof text,
                      "function int f%d(int v) {\n  switch (v) {\n    case %d: return 1;\n    case "
                      "Colour.Blue: return 2;\n"
                      "    default: return 3;\n  }\n}\n",
                      i, i);
        break;
      case 3:
        std::snprintf(
            text, sizeof text,
            "function float f%d(float x) {\n  int a[4];\n  a[1] = %d;\n  return x * 1.5 + a[1] - -x;\n}\n", i,
            i);
        break;
      case 4:
        std::snprintf(text, sizeof text,
                      "function f%d() {\n  g_Total = g_Total + %d;\n  Debugout(\"f%d \" + "
                      "tostring(g_Total));\n}\nf%d();\n",
                      i, i, i, i);
        break;
      default:
        std::snprintf(
            text, sizeof text,
            "function int f%d(int n) {\n  int s = 0, t = 1;\n  while (n > 0) { s += n %% 3; n--; t = !t; }\n"
            "  return f%d(s, t) + (s << 2) ^ 0x1f;\n}\n",
            i, i - 5);
        break;
    }
    out += text;
  }
  return out;
}

// Everything the compiler leaves in a module: stored form, code, line map and name
// pool of it and of each function, by name.
std::map<std::string, std::string> Fingerprint(BinCode* module) {
  std::map<std::string, std::string> out;
  auto bytesOf = [](BinCode* m) {
    std::string s;
    MemoryIO io;
    io.OpenWrite("memory");
    m->Serialize(io);
    s.assign(io.Bytes().begin(), io.Bytes().end());
    s += '|';
    if (VarBinary* code = m->GetCode()) s.append(reinterpret_cast<const char*>(code->Data()), code->Size());
    s += '|';
    if (MapFile* map = m->GetMap()) s.append(reinterpret_cast<const char*>(map->Data()), map->Size());
    s += '|';
    if (Vocabulary* pool = m->OwnVocabulary()) {
      MemoryIO names;
      names.OpenWrite("memory");
      pool->Write(names);
      s.append(names.Bytes().begin(), names.Bytes().end());
    }
    return s;
  };
  out[""] = bytesOf(module);
  for (auto& [name, cell] : module->Members().Members())
    if (name[0] != '~')
      if (BinCode* function = cell.GetExtension<BinCode>()) out[name] = bytesOf(function);
  return out;
}

class PrebuildTest : public CompileTest {
 protected:
  Compiler& TheCompiler() { return *static_cast<Compiler*>(GetContext().GetCompiler()); }
  // Compiles the text as "prebuild.cis" with early compiling on or off, from a clean
  // context; the result code, the output and the module's fingerprint.
  struct Outcome {
    int result;
    std::string output;
    std::map<std::string, std::string> module;
  };
  Outcome Run(const std::string& text, bool prebuild) {
    SetUp();  // a fresh context and compiler
    TheCompiler().prebuildFunctions = prebuild;
    Outcome o;
    o.result = Compile(text, "prebuild.cis");
    o.output = Output();
    if (BinCode* module = GetContext().FindModule("prebuild")) o.module = Fingerprint(module);
    return o;
  }
  void ExpectSame(const std::string& text) {
    const Outcome early = Run(text, true);
    const Outcome late = Run(text, false);
    EXPECT_EQ(early.result, late.result) << early.output;
    EXPECT_EQ(early.output, late.output);
    EXPECT_EQ(early.module.size(), late.module.size());
    for (auto& [name, bytes] : late.module) {
      auto it = early.module.find(name);
      ASSERT_NE(it, early.module.end()) << name;
      EXPECT_EQ(it->second, bytes) << name;
    }
  }
};

// The parser marks a top-level function as compiled early only when nothing in it
// reaches outside it: nested definitions, switches, declared array sizes and
// qualified declarations, also in a parameter list, keep it for its turn.
TEST(PrebuildMark, ParserMarksOnlyFunctionsThatReachNothingOutside) {
  struct Case {
    const char* source;
    bool early;
  };
  const Case cases[] = {
      {"function int f(int a) { int c = a * 2; return c; }", true},
      {"function f() { x = M::y + ::Max(1, 2); a[1] = 2; }", true},
      {"function f(int a = M::k) { return a; }", true},
      {"function f(int a) { switch (a) { case 1: a = 2; } }", false},
      {"function f() { function g() { } }", false},
      {"function f() { enum E { A } }", false},
      {"function f() { module M { } }", false},
      {"function f() { int x[3]; }", false},
      {"function f() { int M::y; }", false},
      {"function f(int a[2]) { }", false},
      {"function f() { if (1) { while (0) { int M::z; } } }", false},
  };
  for (const Case& c : cases) {
    auto run = parsetest::Compile(c.source);
    ASSERT_TRUE(run->parseOk) << c.source << ": " << run->FirstError();
    const SNode* definition = run->state.treeRoot->firstChild.Get();
    ASSERT_NE(definition, nullptr) << c.source;
    EXPECT_EQ(run->state.selfContained == definition, c.early) << c.source;
  }
  // A function after one that reaches outside is judged on its own.
  auto run = parsetest::Compile("function f() { int x[2]; }\nfunction g() { }");
  ASSERT_TRUE(run->parseOk) << run->FirstError();
  EXPECT_EQ(run->state.selfContained, run->state.treeRoot->lastChild);
}

TEST_F(PrebuildTest, GeneratedProgramCompilesToTheSameModule) {
  const std::string text = GeneratedSource(120);
  ExpectSame(text);
  const Outcome early = Run(text, true);
  EXPECT_EQ(early.result, Compiler::kOk) << early.output;
  EXPECT_EQ(early.module.size(), 120u + 1u);
  // Compiling the same text again replaces every function with an equal one.
  const std::map<std::string, std::string> first = early.module;
  EXPECT_EQ(Compile(text, "prebuild.cis"), Compiler::kOk);
  EXPECT_EQ(Fingerprint(GetContext().FindModule("prebuild")), first);
}

TEST_F(PrebuildTest, ErrorsComeInSourceOrderAsBefore) {
  const char* const cases[] = {
      // A later parse error wins over an earlier function's code error, and no
      // function is defined before the file parses.
      "function f() {\n  break;\n}\nfunction g() { return 1; }\nint a;\nif (a {\n",
      "function int f() { return 1; }\nDebugout(\"ran\");\nfunction g( {\n",
      // A code error in a function comes after the top-level code before it has run.
      "Debugout(\"first\");\nfunction f(int a,\n int a) { }\nDebugout(\"never\");\n",
      "function int h() { return 2; }\nDebugout(tostring(h()));\nfunction k() {\n  continue;\n}\n",
      "function E() { }\nenum E { A }\n",
      "function int f() { return 1; }\nfunction int f() { return 2; }\nDebugout(tostring(f()));\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpectSame(text);
  }
  EXPECT_EQ(Run(cases[0], true).output, "prebuild.cis(6) : unexpected operation found: (\n");
  EXPECT_EQ(GetContext().FindFunction("prebuild", "g"), nullptr);
}

TEST_F(PrebuildTest, TopLevelCodeSeesFunctionsInTheirTurn) {
  const std::string text =
      "function int a() { return 1; }\nint x = a();\nDebugout(\"x \" + tostring(x));\n"
      "function int b() {\n  switch (x) { case 1: return 20; }\n  return 0;\n}\n"
      "function int c() { return a() + b() + x; }\nDebugout(\"c \" + tostring(c()));\n";
  const Outcome early = Run(text, true);
  EXPECT_EQ(early.result, Compiler::kOk);
  EXPECT_EQ(early.output, "x 1\nc 22\n");
  ExpectSame(text);
}

// Statements without code at the top level leave the module the line map of the last
// statement translated, also when a later statement fails.
TEST_F(PrebuildTest, ModuleKeepsTheLineMapOfItsLastStatement) {
  struct Case {
    const char* text;
    int result;
    int line;  // the one line the module's map holds
  };
  const Case cases[] = {
      {"function f() { }\nDebugout(\"a\");\nfunction g() { }\nint h;\n", Compiler::kOk, 4},
      {"Debugout(\"a\");\nfunction g() { }\n", Compiler::kOk, 2},
      {"function g() { }\nint x;\nbreak;\n", Compiler::kCodeFailed, 2},
      {"function g() { }\nfunction k() { break; }\n", Compiler::kCodeFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = Run(c.text, true);
    EXPECT_EQ(o.result, c.result);
    BinCode* module = GetContext().FindModule("prebuild");
    ASSERT_NE(module, nullptr);
    ASSERT_NE(module->GetMap(), nullptr);
    for (int line = 1; line <= 4; ++line) EXPECT_EQ(module->HasLine(line), line == c.line) << line;
  }
}

}  // namespace
}  // namespace CSS::testing
