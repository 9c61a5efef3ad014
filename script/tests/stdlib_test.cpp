// Standard-library natives that programs alone do not pin down, and the game's
// start-up scripts.
#include <filesystem>

#include "script/run/natives.h"
#include "script/run/stdlib.h"
#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

using StdlibTest = CompileTest;

TEST_F(StdlibTest, CaseTablesFollowWindows1252) {
  // Capitals with accents map to their small forms and back; signs stay.
  EXPECT_EQ(LowerCp1252(0xC0), 0xE0);
  EXPECT_EQ(LowerCp1252(0xDE), 0xFE);
  EXPECT_EQ(LowerCp1252(0x8A), 0x9A);
  EXPECT_EQ(LowerCp1252(0x9F), 0xFF);
  EXPECT_EQ(UpperCp1252(0xFF), 0x9F);
  EXPECT_EQ(UpperCp1252(0xE9), 0xC9);
  for (int same : {0xD7, 0xDF, 0xF7, 0x80, int('1')}) {
    EXPECT_EQ(LowerCp1252(same), same);
    EXPECT_EQ(UpperCp1252(same), same);
  }
}

TEST_F(StdlibTest, SetSizeResizesTheVariablePassedByReference) {
  Compile(
      "auto list;\nSetSize(list, 3);\nlist[2] = 7;\nDebugout(GetSize(list), \" \", list[2]);\n"
      "int n = 1;\nSetSize(n, 2);\nSetSize(list);\nSetSize(3, 2);\nDebugout(GetSize(list, 1));",
      "s.cis");
  EXPECT_EQ(Output(),
            "3 7\n"
            "s.cis(6) : SetSize expected an array as first argument\n"
            "s.cis(7) : SetSize must be called at least with two parameters\n"
            "s.cis(8) : SetSize: LValue expected as first parameter\n"
            "s.cis(9) : GetSize must be called with an array\n0\n");
}

// The string natives where their arguments run out: empty and missing texts, starts
// beyond either end, negative lengths, and text plus a value that has none; a string
// that two variables share is not written through by either.
TEST_F(StdlibTest, StringNativesAtTheirEdges) {
  Compile(
      "Debugout(\"[\", tostring(-2147483647 - 1), \"|\", tostring(0), \"|\", tostring(1.5), \"|\", "
      "tostring(\"lit\"), \"|\", tostring(NULL), \"]\");\n"
      "Debugout(strlen(\"\"), \" \", strlen(tostring(-5)), \" \", strlen(NULL), \" \", strlen(5));\n"
      "Debugout(\"[\", strstr(\"\", \"\"), \"|\", strstr(\"\", \"a\"), \"|\", strstr(\"abcabc\", \"ca\"), "
      "\"|\", "
      "strstr(\"abc\", NULL), \"]\");\n"
      "Debugout(IsNil(substr(\"\", 0, 1)), IsNil(substr(\"abc\", 3, 1)), \" \", substr(\"abc\", 2, 100), \" "
      "\", "
      "substr(\"abc\", -3, 2), \" \", substr(\"abc\", 1, -7), \" \", substr(\"abc\", -2, 1), \" [\", "
      "substr(\"abc\", 0, 0), \"]\");\n"
      "Debugout(\"a\" + tostring(1) + \"b\", \" \", strlen(\"ab\" + 5), \" \", \"x\" + 1.5, \" \", "
      "strlen(strstr(\"actor_177\", \"77\")));\n"
      "string a = strstr(\"shared\", \"sh\");\nstring b = a;\nb = \"other\";\nstring c = a;\nc += \"!\";\n"
      "Debugout(a, \" \", b, \" \", c);",
      "s.cis");
  EXPECT_EQ(Output(),
            "[-2147483648|0|1.500000|lit|NULL]\n"
            "s.cis(2) : invalid parameter 1: found nil / expected string\n"
            "s.cis(2) : invalid parameter 1: found int / expected string\n"
            "0 2 0 0\n"
            "s.cis(3) : invalid parameter 2: found nil / expected string\n"
            "[||cabc|abc]\n"
            "11 c NULL bc b []\n"
            "a1b 2 x 2\n"
            "shared other shared!\n");
}

// A parameter that refers to an element keeps its cell while the array shrinks under
// it; what it writes there then is not an element when the array grows again.
TEST_F(StdlibTest, ArrayGrownAgainStartsNilUnderAKeptReference) {
  Compile(
      "auto list;\nSetSize(list, 2);\nlist[0] = 1;\n"
      "function f(auto x) { SetSize(list, 0); x += 5; Debugout(x); SetSize(list, 3); "
      "Debugout(list[0], \" \", GetSize(list)); }\n"
      "f(list[0]);",
      "a.cis");
  EXPECT_EQ(Output(), "5\nNULL 3\n");
}

TEST_F(StdlibTest, ModuleGetMemberStepsThroughMembersInOrder) {
  Compile(
      "module Bag { int b = 2; int a = 1; }\nstruct it;\n"
      "while (ModuleGetMember(ModuleGet(\"Bag\"), it)) if (strncmp(it.name, \"~\", 1)) Debugout(it.name, "
      "\"=\", it.value);\n"
      "Debugout(ModuleGetMember(5, it));",
      "m.cis");
  EXPECT_EQ(Output(),
            "a=1\nb=2\n"
            "m.cis(4) : ModuleGetMember: expected a module as first parameter\n0\n");
}

TEST_F(StdlibTest, GlobalsAndModules) {
  Compile(
      "SetGlobalVar(NULL, \"shared\", 5);\nDebugout(GetGlobalVar(\"shared\"));\n"
      "module Outer { function string f() { return ModuleGetName(ModuleGetThis()); } }\n"
      "Debugout(Outer::f(), \" \", ModuleGetName(ModuleCreate(\"fresh\")), \" \", ModuleRelease(\"fresh\"), "
      "\" \","
      " IsNil(ModuleGet(\"fresh\")));",
      "g.cis");
  // A missing module argument goes through the binding's report, then the global module is used.
  EXPECT_EQ(Output(),
            "g.cis(1) : invalid parameter 1: found nil / expected VarExtension*\n"
            "g.cis(2) : invalid parameter 2: found (null) / expected VarExtension*\n"
            "5\nouter (global) 1 1\n");
}

TEST_F(StdlibTest, ModuleCreateMakesAnEmptyModuleOrFindsTheExistingOne) {
  Compile(
      "module Kept { int k = 1; }\nfunc made = ModuleCreate(\"made\");\nstruct it;\n"
      "Debugout(ModuleGetMember(made, it));\n"
      "SetGlobalVar(made, \"x\", 4);\n"
      "while (ModuleGetMember(made, it)) Debugout(it.name, \"=\", it.value);\n"
      "Debugout(ModuleCreate(\"made\") == made, \" \", GetGlobalVar(\"k\", ModuleCreate(\"kept\")));\n"
      "SetGlobalVar(NULL, \"plain\", 3);\nDebugout(IsNil(ModuleCreate(\"plain\")));",
      "mc.cis");
  // A global that is no module gives nil.
  EXPECT_EQ(Output(),
            "0\nx=4\n1 1\nmc.cis(8) : invalid parameter 1: found nil / expected VarExtension*\n1\n");
}

TEST_F(StdlibTest, DebugoutWritesRawWhileErrorsTakeTheOutputChannel) {
  std::string raw, errors;
  static std::string* rawOut;
  static std::string* errorOut;
  rawOut = &raw;
  errorOut = &errors;
  GetContext().SetOutputs([](const char* text) { *rawOut += text; },
                          [](const char* text) { *errorOut += text; });
  Compile("Debugout(\"a\", 1, \" \", 2.5);\nDebugout();\nSetSize(3, 2);\n", "d.cis");
  EXPECT_EQ(raw, "a1 2.500000");
  EXPECT_EQ(errors, "d.cis(3) : SetSize: LValue expected as first parameter");
}

// The string natives and string addition: texts cut, found, joined and converted,
// at the edges of their ranges. A string copied by assignment and then assigned a new
// text leaves the original as it was.
TEST_F(StdlibTest, StringNativesAndAddition) {
  Compile(
      "Debugout(tostring(0), \" \", tostring(-2147483647 - 1), \" \", tostring(123456789), \" \", "
      "tostring(2.5), \" \", tostring(\"abc\"), \" \", tostring(NULL), \" \", tostring(1 < 2));\n"
      "Debugout(substr(\"abcdef\", 2, 3), \"|\", substr(\"abcdef\", -2, 5), \"|\", substr(\"abcdef\", 4), "
      "\"|\", substr(\"abcdef\", 1, -1), \"|\", substr(\"abc\", 0, 100), \"|\", substr(\"abcdef\", 6, 1), "
      "\"|\", substr(\"abcdef\", -6, 1), \"|\", substr(\"abcdef\", -2147483647 - 1, 1), \"|\", "
      "substr(\"abcdef\", -5, 2));\n"
      "Debugout(strstr(\"actor_77x\", \"77\"), \"|\", strstr(\"abc\", \"z\"), \"|\", strstr(\"abc\", \"\"), "
      "\"|\", strcat(\"ab\", \"cd\"), \"|\", strcat(\"\", \"x\"), \"|\", strlen(\"abc\"), \"|\", "
      "strlen(tostring(-5)), \"|\", strlen(strstr(\"abc\", \"q\")));\n"
      "string s = \"ab\" + tostring(5); string t = \"ab\" + tostring(2.5); string u = \"ab\" + \"cd\"; "
      "string v = \"x\" + NULL;\n"
      "string w = s; w = \"other\"; string z = s + t;\n"
      "Debugout(s, \"|\", t, \"|\", u, \"|\", v, \"|\", w, \"|\", z, \"|\", strupr(\"ab\" + \"c\"), \"|\", "
      "strrev(s));\n"
      "Debugout(strcat(5, \"x\"));\n",
      "str.cis");
  EXPECT_EQ(Output(),
            "0 -2147483648 123456789 2.500000 abc NULL 1\n"
            "cde|ef||bcdef|abc|NULL|NULL|NULL|bc\n"
            "77x||abc|abcd|x|3|2|0\n"
            "ab5|ab2.500000|abcd|x|other|ab5ab2.500000|ABC|5ba\n"
            "str.cis(7) : invalid parameter 1: found int / expected string\nx\n");
}

TEST_F(StdlibTest, StartupScriptsCompileAndRun) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(QUARVEL_SOURCE_DIR "/data");
  const bool ok = GetContext().IncludeFile("System/MainInclude.cis");
  std::filesystem::current_path(old);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Output(), "MainInclude: scripts ready (Util 1)\n");
  EXPECT_NE(GetContext().FindModule("Game"), nullptr);
}

}  // namespace
}  // namespace CSS::testing
