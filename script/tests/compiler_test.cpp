// The compiler driver and code generation: result codes, module registration, error
// reports with file and line, and the instruction layouts other phases rely on.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <vector>

#include "script/compile/assembler.h"
#include "script/run/bincode.h"
#include "script/run/natives.h"
#include "script/run/var_string.h"
#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

using CompilerTest = CompileTest;

// One row of the table below. The name becomes the suffix of a generated test, so each row needs
// its own, made of letters, digits or underscores, as googletest demands.
struct BadSource {
  const char* name;
  const char* source;
  int result;
  const char* firstError;  // the whole first output line
};

class CompileErrorTest : public CompileTest, public ::testing::WithParamInterface<BadSource> {};

// Only the first output line is compared, so a source may report further errors after it. The
// ASSERT on non-empty output has to come before front(), which is undefined on an empty vector.
TEST_P(CompileErrorTest, ReportsFileAndLineAndKeepsRunning) {
  const BadSource& c = GetParam();
  EXPECT_EQ(Compile(c.source, "bad.cis"), c.result);
  ASSERT_FALSE(CompileOutput().empty());
  EXPECT_EQ(CompileOutput().front(), c.firstError);
  // The program goes on: another file compiles and runs.
  CompileOutput().clear();
  // The exact match on "ok\n" needs the first source's errors cleared beforehand. It then shows
  // that the failed compile left no late message and that top-level code still runs.
  EXPECT_EQ(Compile("Debugout(\"ok\");", "good.cis"), Compiler::kOk);
  EXPECT_EQ(Output(), "ok\n");
}

const BadSource kBadSources[] = {
    {"UnknownCharacter", "int a;\nint b = 1 $ 2;", Compiler::kTokenizerFailed,
     "bad.cis(2) : Unexpected token found '$'"},
    {"Syntax", "int a;\n\nif (a {", Compiler::kParserFailed, "bad.cis(3) : unexpected operation found: ("},
    {"BreakOutsideLoop", "int a;\nbreak;", Compiler::kCodeFailed, "bad.cis(2) : unexpected continue"},
    {"ContinueOutsideLoop", "\ncontinue;", Compiler::kCodeFailed, "bad.cis(2) : unexpected continue"},
    {"BreakoutOutsideLoop", "\n\nbreakout;", Compiler::kCodeFailed, "bad.cis(3) : unexpected continue"},
    {"DuplicateCase", "function f(int v) {\n switch (v) {\n case 2: break;\n case 2: break;\n }\n}",
     Compiler::kCodeFailed, "bad.cis(4) : case value 2 is defined twice"},
    {"CaseNotConstant", "function f(int v) {\n switch (v) {\n case nothing: break;\n }\n}",
     Compiler::kCodeFailed, "bad.cis(3) : The variable 'nothing' is undefined."},
    {"TwoDefaults", "function f(int v) {\n switch (v) {\n default: break;\n default: break;\n }\n}",
     Compiler::kCodeFailed, "bad.cis(4) : two default statement found"},
    {"ParameterTwice", "function f(int a,\n int a) { }", Compiler::kCodeFailed,
     "bad.cis(2) : The parameter 'a' is declared twice"},
    {"EnumFloat", "enum E {\n A = 1.5 }", Compiler::kCodeFailed,
     "bad.cis(2) : HiGrammar::Handle_ConstantDefinition : Expected int value for constant"},
    {"EnumOverFunction", "function E() { }\nenum E { A }", Compiler::kCodeFailed,
     "bad.cis(2) : Name is already in use E"},
    {"RunTimeFailure", "int a = 1;\n\nmissing(a);", Compiler::kCodeFailed,
     "bad.cis(3) : The variable 'missing' is undefined."},
};

INSTANTIATE_TEST_SUITE_P(Bad, CompileErrorTest, ::testing::ValuesIn(kBadSources),
                         [](const ::testing::TestParamInfo<BadSource>& info) { return info.param.name; });

// ---- chains of one priority: built and walked without a recursion per operator ----------

std::string Chain(const std::string& first, const std::string& link, int count) {
  // The result holds first and then count copies of link, so a chain has count + 1 operands: 9999
  // links make 10,000 joined texts.
  std::string out = first;
  // The cast widens the product to size_t before multiplying. A negative count would turn into a
  // huge size here, so callers must pass zero or more.
  out.reserve(first.size() + link.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out += link;
  return out;
}

TEST_F(CompilerTest, LongChainsOfOnePriorityCompileAndRun) {
  // 100,000 terms: 1 + 2 + 3 + ... alternating with a subtraction, in a function
  // and at file level; 10,000 texts joined.
  std::string sum = "int total = 0";
  // Each fourth term from the third on is subtracted: 0 + 1 + 2 - 3 + 4 + 5 + 6 - 7 and so on.
  // Taking i % 1000 keeps the total below 100,000 * 999 in size, so no partial sum leaves the
  // 32-bit range.
  for (int i = 1; i <= 100000; ++i) sum += (i % 4 == 3 ? " - " : " + ") + std::to_string(i % 1000);
  // The same rule is applied natively, term by term from the left; the sign choice must stay
  // identical to the one used for building the source.
  long long expected = 0;
  for (int i = 1; i <= 100000; ++i) expected += i % 4 == 3 ? -(i % 1000) : i % 1000;
  // One "<" and 9999 times "ab" give 1 + 2 * 9999 = 19999 characters, starting with "<abab".
  const std::string text = Chain("string s = \"<\"", " + \"ab\"", 9999);
  // all(5) passes all 2001 comparisons and prints 1, while all(1) fails at the first "a > 1" and
  // prints 0. In mixed(3) the first term is 6 and each of the 3000 links adds 6 and takes off 3,
  // giving 9006.
  const std::string source = sum + ";\nDebugout(total);\n" + text +
                             ";\nDebugout(strlen(s), \" \", substr(s, 0, 5));\n"
                             "function bool all(int a) { return " +
                             Chain("a > 0", " && a > 1", 2000) +
                             "; }\nDebugout(all(5), all(1));\n"
                             "function int mixed(int a) { return " +
                             Chain("a * 2", " + a * 2 - a", 3000) + "; }\nDebugout(mixed(3));\n";
  ASSERT_EQ(Compile(source, "chain.cis"), Compiler::kOk) << Output();
  EXPECT_EQ(Output(), std::to_string(expected) + "\n19999 <abab\n10\n" + std::to_string(6 + 3000 * 3) + "\n");
}

// The numbers tell left from right grouping: 100 - 10 - 5 - 1 is 84 from the left but 94 from the
// right, 100 / 10 / 5 is 2 and not 50, and 2 << 1 << 2 is 16 and not 32. In the second line &&
// stops after one call and || after three, so hits ends at 4. In the last line, 1 < 2 == 1 is 1
// only if the comparison binds tighter than the equality, and 21 - (-8) prints 29 after 7, 7 and
// 1.
TEST_F(CompilerTest, ChainsKeepAssociativityPriorityAndShortCuts) {
  Compile(
      "Debugout(100 - 10 - 5 - 1, \" \", 100 / 10 / 5, \" \", 1 + 2 * 3 - 4 / 2 * 3 + 7 % 4, \" \", 2 << 1 "
      "<< 2);\n"
      "int hits = 0;\nfunction bool hit(bool v) { hits++; return v; }\n"
      "Debugout(hit(0) && hit(1) && hit(1), \" \", hits, \" \", hit(0) || hit(0) || hit(1) || hit(1), \" \", "
      "hits);\n"
      "int a = 1; int b = 2;\na = b = 7;\nDebugout(a, b, 1 < 2 == 1, (1 + 2) * (3 + 4) - (5 - 6 - 7));\n",
      "order.cis");
  // Arguments are passed as references: both reads of hits see the final count.
  EXPECT_EQ(Output(), "84 2 4 16\n0 4 1 4\n77129\n");
}

TEST_F(CompilerTest, ModulesAreRegisteredAndReusedByName) {
  // The module is found as "same": folder and extension are dropped and the case is folded, which
  // is why "same.cis" below meets the same entry.
  ASSERT_EQ(Compile("int a = 1;", "Scripts/Same.cis"), Compiler::kOk);
  BinCode* first = GetContext().FindModule("same");
  ASSERT_NE(first, nullptr);
  Var held;
  // This value is set before the second compile and read after it. It sees a == 2 only because the
  // compile refills the existing module object; a fresh object under the same name would leave
  // such holders with the old contents.
  held.SetExtension(first);
  ASSERT_EQ(Compile("int a = 2;", "same.cis"), Compiler::kOk);
  EXPECT_EQ(GetContext().FindModule("same"), first);
  EXPECT_EQ(held.GetExtension<BinCode>()->GetMember("a")->GetInt(), 2);
  // The top-level code has run and is not kept.
  EXPECT_EQ(first->GetCode(), nullptr);

  // The module is registered even though parsing fails, and an empty source counts as success with
  // a module of its own. A registered module therefore doesn't prove that its source compiled.
  EXPECT_EQ(Compile("int b;\nif (b {", "broken.cis"), Compiler::kParserFailed);
  EXPECT_NE(GetContext().FindModule("broken"), nullptr);
  EXPECT_EQ(Compile("", "empty.cis"), Compiler::kOk);
  EXPECT_NE(GetContext().FindModule("empty"), nullptr);
}

// A script that gives its own module's name another value lets the module go while
// values elsewhere still hold its functions: those lose their module (no name, no
// module variables) and read nothing of the one that went.
TEST_F(CompilerTest, FunctionsOutliveAModuleWhoseNameIsGivenAnotherValue) {
  ASSERT_EQ(Compile("int counter = 4;\n"
                    "function int Seven() { return 7; }\n"
                    "function int Count() { counter++; return counter; }\n"
                    "function void Drop() { Count(); string s = \"y\"; gone = s; }\n",
                    "gone.cis"),
            Compiler::kOk);
  // A plain pointer that holds no reference. It must not be used once Drop has run, because the
  // module goes away then.
  BinCode* const module = GetContext().FindModule("gone");
  ASSERT_NE(module, nullptr);
  // These references keep the three function objects alive past the module; without them the later
  // calls would use freed objects.
  std::vector<ahead::tRefPtr<BinCode>> functions;
  for (const char* name : {"Seven", "Count", "Drop"})
    functions.emplace_back(module->GetMember(name)->GetExtension<BinCode>());
  EXPECT_STREQ(functions[0]->GetDisplayName(), "Seven");
  // Runs a function without arguments on a fresh thread and folds the outcome into one text: an
  // optional "failed: ", the error text and the result. A clean run without a result reads "NULL".
  const auto run = [](BinCode* function) {
    ahead::tRefPtr<Thread> thread(new Thread);
    const bool ok = ScriptVM::CallFunction(thread.Get(), function, false, nullptr, 0);
    return (ok ? "" : "failed: ") + thread->GetErrorText() + thread->GetResult().ToText();
  };
  // Drop loses its module in its last statement, while it is still running, and must nevertheless
  // finish without an error.
  EXPECT_EQ(run(functions[2].Get()), "NULL");
  EXPECT_EQ(GetContext().FindModule("gone"), nullptr);
  for (const ahead::tRefPtr<BinCode>& function : functions) {
    EXPECT_EQ(function->GetParent(), nullptr);
    EXPECT_STREQ(function->GetDisplayName(), "(unknown)");
  }
  // Seven needs nothing from the module and still gives 7. Count looks up counter, which went with
  // the module, so it fails; the report still has file and line, and the trailing "NULL" is the
  // empty result.
  EXPECT_EQ(run(functions[0].Get()), "7");
  EXPECT_EQ(run(functions[1].Get()), "failed: gone.cis(3) : The variable 'counter' is undefined.NULL");
}

// A function's locals keep the type each declaration gave, also where runs of one
// type are broken by other types and by sized declarations of the same type.
TEST_F(CompilerTest, LocalsKeepTheirDeclaredTypes) {
  // The declarations break each run of a type in a different way: d[3] sits between two plain
  // ints, f and g share one declaration, and i[1] is followed by a plain int.
  ASSERT_EQ(Compile("function int F(int a, float b) {\n  int c; int d[3]; int e; float f, g; int h;\n"
                    "  string s; int i[1]; int j; return 0;\n}\n",
                    "types.cis"),
            Compiler::kOk);
  BinCode* f = GetContext().FindModule("types")->GetMember("F")->GetExtension<BinCode>();
  ASSERT_NE(f, nullptr);
  // The table is in slot order, parameters first and then locals as declared, because the loop
  // uses its index as the slot. The array of three shows its size as "#3:int", while the array of
  // one reads as a plain int.
  const struct {
    const char* name;
    const char* type;
  } expected[] = {{"a", "int"},    {"b", "float"}, {"c", "int"},   {"d", "#3:int"},
                  {"e", "int"},    {"f", "float"}, {"g", "float"}, {"h", "int"},
                  {"s", "string"}, {"i", "int"},   {"j", "int"}};
  // This must stop the test on a mismatch, as the loop below indexes the locals by the length of
  // the table.
  ASSERT_EQ(f->Locals().Count(), static_cast<int32_t>(std::size(expected)));
  for (size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_STREQ(f->Locals().GetName(static_cast<int32_t>(k)), expected[k].name);
    EXPECT_STREQ(f->Locals().GetCell(static_cast<int32_t>(k))->GetDeclarationText(), expected[k].type)
        << expected[k].name;
  }
}

TEST_F(CompilerTest, MissingFileReturnsOneAndMakesNoModule) {
  Compiler compiler;
  EXPECT_EQ(compiler.CompileFile("/nonexistent/nothing.cis"), Compiler::kCannotOpen);
  EXPECT_EQ(GetContext().FindModule("nothing"), nullptr);
}

TEST_F(CompilerTest, TopLevelStatementsRunWhileCompiling) {
  std::vector<std::string> seen;
  // The native below is turned into a plain function pointer by the leading +, which only works
  // for a lambda without captures. The static pointer is its way to the local vector, and it is
  // valid only while this test runs.
  static std::vector<std::string>* sink = nullptr;
  sink = &seen;
  RegisterFunction(
      GetContext(), "Note", +[](const char* text) { sink->push_back(text ? text : ""); });
  // The body of f runs at the call and not at its definition, so "in f" lands between the two
  // top-level notes.
  ASSERT_EQ(Compile("Note(\"first\");\nfunction f() { Note(\"in f\"); }\nf();\nNote(\"last\");"),
            Compiler::kOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "in f", "last"}));
}

TEST_F(CompilerTest, EvaluateHandsOutTheLastValueOrLeavesItUntouched) {
  Var out;
  ASSERT_EQ(GetContext().GetCompiler()->Evaluate("return 6 * 7;", nullptr, out), Compiler::kOk);
  EXPECT_EQ(out.GetInt(), 42);
  // A marker value: the failing evaluation must leave this 5 in place and not clear or overwrite
  // it.
  out.SetInt(5);
  EXPECT_NE(GetContext().GetCompiler()->Evaluate("return (;", nullptr, out), Compiler::kOk);
  EXPECT_EQ(out.GetInt(), 5);
}

TEST_F(CompilerTest, DumpsArePerPhaseAndWrittenEvenWhenTheParserFails) {
  const auto dir = std::filesystem::temp_directory_path() / "quarvel_compiler_dumps";
  // Files left by an earlier run would satisfy the exists checks, or break the one that expects no
  // file, so the folder starts empty.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Temp");
  const auto old = std::filesystem::current_path();
  // The dumps are looked up under the relative path "Temp", so the working directory has to move.
  // It is process-wide state and is put back before the folder is deleted.
  std::filesystem::current_path(dir);
  Compiler compiler(true);
  // The missing parenthesis stops the job in the parser: the dumps up to that phase are there, but
  // no assembler dump. The second source gets through and writes one such dump for the file and
  // one for its function.
  compiler.CompileText("dumped.cis", "int a = 1;\nif (a {");
  EXPECT_TRUE(std::filesystem::exists("Temp/dumped_lex.txt"));
  EXPECT_TRUE(std::filesystem::exists("Temp/dumped_gra.txt"));
  EXPECT_FALSE(std::filesystem::exists("Temp/dumped_asm.txt"));
  compiler.CompileText("whole.cis", "function f() { return 1; }");
  EXPECT_TRUE(std::filesystem::exists("Temp/whole_asm.txt"));
  EXPECT_TRUE(std::filesystem::exists("Temp/f_asm.txt"));
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// Code layouts: the bytes of one function's module.
std::vector<uint8_t> FunctionCode(const char* name) {
  // Callers must compile their source as "layout.cis" first. Any missing link on the way, from the
  // module to its code, gives an empty vector, so a lost function shows up as a failed comparison
  // and not as a crash.
  BinCode* module = GetContext().FindModule("layout");
  Var* member = module ? module->GetMember(name) : nullptr;
  BinCode* function = member ? member->GetExtension<BinCode>() : nullptr;
  VarBinary* code = function ? function->GetCode() : nullptr;
  if (!code) return {};
  return std::vector<uint8_t>(code->Data(), code->Data() + code->Size());
}

TEST_F(CompilerTest, EmptyFunctionIsParamcpyAndStop) {
  ASSERT_EQ(Compile("function f() { }", "layout.cis"), Compiler::kOk);
  EXPECT_EQ(FunctionCode("f"), (std::vector<uint8_t>{OP_PARAMCPY, OP_STOP}));
}

// The cases are written in the order 3, 1, 2 and must come out as 1, 2, 3, so the test can tell
// value order from source order.
TEST_F(CompilerTest, SwitchTableListsCaseLabelsInValueOrder) {
  ASSERT_EQ(Compile("function f(int v) {\nswitch (v) { case 3: v = 0; case 1: v = 0; case 2: v = 0; }\n}",
                    "layout.cis"),
            Compiler::kOk);
  const std::vector<uint8_t> code = FunctionCode("f");
  // Find the switch and read its three table entries; each points at a "data" whose
  // constant is the case value.
  size_t at = 0;
  while (at < code.size() && code[at] != OP_SWITCH) at += InstructionSize(code.data() + at, code.size() - at);
  ASSERT_LT(at, code.size());
  // The table starts behind the opcode byte and the constant encoded after it. That constant has a
  // variable length, so its size is asked for and not assumed.
  const size_t table = at + 1 + ConstantSize(code.data() + at + 1, code.size() - at - 1);
  std::vector<int32_t> values;
  for (int k = 0; k < 3; ++k) {
    // Entries are five bytes apart: a head byte, of which only the low six bits are compared, and
    // a target offset in four bytes, lowest first. The bytes 13, 0, 0, 0 mean offset 13.
    const uint8_t* e = code.data() + table + 5 * k;
    ASSERT_EQ(e[0] & 0x3F, 8);
    const uint32_t target =
        uint32_t(e[1]) | uint32_t(e[2]) << 8 | uint32_t(e[3]) << 16 | uint32_t(e[4]) << 24;
    // The target is used as an index right after this, so it must be proven to lie inside the code
    // first.
    ASSERT_LT(target, code.size());
    EXPECT_EQ(code[target], OP_DATA);
    Var v;
    v.DecodeConstant(code.data() + target + 1, code.size() - target - 1, nullptr);
    values.push_back(v.GetInt());
  }
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3}));
}

// The three assignments give one flag value each: the parameter is addressed by slot and has none
// set, the global goes by name, and the name with "::" carries the qualified flag as well.
TEST_F(CompilerTest, LocalsByslotGlobalsAndQualifiedNamesByName) {
  ASSERT_EQ(Compile("int g;\nfunction f(int a) { a = 1; g = 2; layout::g = 3; }", "layout.cis"),
            Compiler::kOk);
  const std::vector<uint8_t> code = FunctionCode("f");
  std::vector<int32_t> flags;
  for (size_t at = 0; at < code.size();) {
    if (code[at] == OP_PUSH_VAR) {
      Var v;
      v.DecodeConstant(code.data() + at + 1, code.size() - at - 1, nullptr);
      flags.push_back(v.GetInt());
    }
    const size_t n = InstructionSize(code.data() + at, code.size() - at);
    // An instruction size of zero would keep the walk on the same byte for ever, so the test ends
    // here instead.
    ASSERT_GT(n, 0u);
    at += n;
  }
  EXPECT_EQ(flags, (std::vector<int32_t>{0, PUSHVAR_BY_NAME, PUSHVAR_BY_NAME | PUSHVAR_QUALIFIED}));
}

TEST_F(CompilerTest, AssemblerResolvesForwardAndBackwardLabels) {
  t_CompileJob job;
  job.fileName = "asm.cis";
  job.module = new BinCode;
  job.module->CreateVocabulary();
  job.instructionRoot.Start();
  const t_CodeOut root{&job.instructionRoot, 0};
  AddJump(root, OP_LABEL, 1, 1);  // at 1
  AddJump(root, OP_JUMP, 2, 1);   // 1..6, forward
  AddJump(root, OP_JUMP, 1, 2);   // 7..12, backward
  AddJump(root, OP_LABEL, 2, 2);  // at 13
  AddInstruction(root, OP_LINE, 3)->value.SetInt(3);
  AddInstruction(root, OP_LINE, 3)->value.SetInt(3);
  Assembler assembler;
  ASSERT_TRUE(assembler.Assemble(job));
  // OP_PARAMCPY at 0 and OP_STOP at the end are added by the assembler itself. The jump at 1 takes
  // six bytes and targets 13, the jump at 7 takes six more and targets 1, and the stop lands on
  // 13, giving 14 bytes.
  const std::vector<uint8_t> expected = {OP_PARAMCPY, OP_JUMP, 8, 13, 0, 0, 0,
                                         OP_JUMP,     8,       1, 0,  0, 0, OP_STOP};
  VarBinary* code = job.module->GetCode();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(code->Data(), code->Data() + code->Size()), expected);
  EXPECT_EQ(job.module->LineAt(13), 3);
  EXPECT_EQ(job.module->GetFileName(), std::string("asm.cis"));

  // A jump to a label never placed fails and leaves the code as it was.
  AddJump(root, OP_JUMP, 9, 4);
  // The job still holds the earlier instructions, so this is a second run over the longer list. It
  // must fail before the module's code is replaced, hence the unchanged size.
  EXPECT_FALSE(assembler.Assemble(job));
  EXPECT_EQ(job.module->GetCode()->Size(), expected.size());
}

TEST_F(CompilerTest, AssemblerWritesIntOperandsAsTheConstantEncodingDoes) {
  // Each length boundary of the encoding, both signs, plain and auto.
  const int32_t values[] = {0,        1,          -1,        127,    128,     -128,    -129,
                            32767,    32768,      -32768,    -32769, 8388607, 8388608, -8388608,
                            -8388609, 0x7FFFFFFF, INT32_MIN, 200,    -200,    70000,   -70000};
  for (const bool autoFlag : {false, true}) {
    t_CompileJob job;
    job.fileName = "ints.cis";
    job.module = new BinCode;
    job.module->CreateVocabulary();
    job.instructionRoot.Start();
    const t_CodeOut root{&job.instructionRoot, 0};
    // The expected bytes come from EncodeConstant on the very value handed to the assembler, auto
    // flag included. Whatever way the assembler writes ints, it must match that encoding byte for
    // byte.
    std::vector<uint8_t> expected = {OP_PARAMCPY};
    for (const int32_t v : values) {
      t_Instr* push = AddInstruction(root, OP_PUSH_VALUE, 1);
      push->value.SetInt(v);
      push->value.SetAuto(autoFlag);
      expected.push_back(OP_PUSH_VALUE);
      ASSERT_TRUE(push->value.EncodeConstant(expected, nullptr));
    }
    expected.push_back(OP_STOP);
    ASSERT_TRUE(Assembler().Assemble(job));
    VarBinary* code = job.module->GetCode();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(code->Data(), code->Data() + code->Size()), expected) << autoFlag;
  }
}

}  // namespace
}  // namespace CSS::testing
