// The statement parser: the shape of every kind of statement, its errors (only the
// first of a compilation is shown), bad and deeply nested input, and the golden token
// and tree dumps of the sources in data/parse, with the reported errors beside them
// (written and checked by hand: a change of the parser's output changes them by hand too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script/tests/parse_helpers.h"

namespace {

// A statement tree on one line: expressions in parsetest::Sexp form, other nodes as
// their name with their children in parentheses.
std::string Outline(const CSS::SNode* node);

// Joins the outlines of a node and its following siblings, reached through `next`, with single
// spaces. A null `first` gives an empty string, so a childless node prints as `name()` and an
// empty program as "". It calls Outline for each node, which calls back here for the children, so
// the recursion goes as deep as the tree.
std::string OutlineList(const CSS::SNode* first) {
  std::string out;
  for (const CSS::SNode* c = first; c; c = c->next.Get()) {
    if (!out.empty()) out += ' ';
    out += Outline(c);
  }
  return out;
}

// Three ways out: expression nodes go whole to Sexp, names and copied tokens return bare text, and
// the rest set `name` and reach the last line, which adds the children. For `if (a) b = 1;` that
// gives `if(chunk({a}) chunk((= b 1)) chunk())`: the keyword and the chunks come from here, `{a}`
// and `(= b 1)` from Sexp.
std::string Outline(const CSS::SNode* node) {
  using namespace CSS;
  std::string name;
  switch (node->type) {
    case OT_EXP:
    case OT_LVAL:
    case OT_FUNC_CALL:
    case OT_VALUE:
      return parsetest::Sexp(node);
    // Returns before the child list is added, so the type in `int a;` prints as plain `int` inside
    // `new(int a)` and not as `int()`.
    case OT_NAME:
      return node->value.ToText();  // a declaration's or function's type
    case OT_KEYWORD:
      // Keyword statements share one node type; the subtype is what tells them apart in the
      // outline.
      name = GetOpSubTypeName(node->subType);
      // The value's kind decides whether parentheses follow: `break;` prints as `break`, while
      // `return;` holds no string value, goes on to the child list and prints as `return()`.
      if (node->value.Kind() == kString) return name;  // a copied token: break, continue
      break;
    case OT_FUNCDEF:
      // The declared name lives in the node's value, not in a child, so it is joined to the label.
      // The children then follow in order: return type if one was written, header, body.
      name = "funcdef:" + node->value.ToText();
      break;
    case OT_MODULEDEF:
      name = "moduledef:" + node->value.ToText();
      break;
    case OT_ENUMDEF:
      name = "enumdef:" + node->value.ToText();
      break;
    // The children hold only the written value: in `enum E { A, B = 5 }` the outline is
    // `constant:A()` for the first and `constant:B(5)` for the second.
    case OT_CONSTANT:
      name = "constant:" + node->value.ToText();
      break;
    case OT_FUNCTION_HEADER:
      name = "header";
      break;
    // Other types print under the parser's own type name, for example `chunk`, so renaming one
    // there changes the expected outlines below.
    default:
      name = GetOpTypeName(node->type);
      break;
  }
  return name + "(" + OutlineList(node->firstChild.Get()) + ")";
}

// One row of the shape table. `name` becomes the last part of the test's name, so gtest needs it
// to be unique in the table and made of letters, digits or underscores. `outline` describes the
// children of the root; the root itself is not printed.
struct ShapeCase {
  const char* name;
  const char* source;
  const char* outline;
};

class StatementTest : public ::testing::TestWithParam<ShapeCase> {};

// A good source must parse, report nothing and give the expected tree. The first check is an
// ASSERT so that a failed parse ends the test before the tree is walked.
TEST_P(StatementTest, Builds) {
  auto run = parsetest::Compile(GetParam().source);
  ASSERT_TRUE(run->parseOk) << run->FirstError();
  // Checked apart from `parseOk`, so a parse that succeeds but still records a message fails too.
  EXPECT_TRUE(run->errors.empty());
  EXPECT_EQ(OutlineList(run->state.treeRoot->firstChild.Get()), GetParam().outline);
}

// How to read the outlines: an `if` has three chunks, condition, then and else, the last one empty
// when no else is written. A `while` has its condition chunk followed directly by the body. In a
// `for` header trailing empty parts are dropped, so `(i = 0; i < 3;)` gives two parts and `(;;)`
// none. A declaration list repeats the type: `int a = 1, b;` gives `new(int a) (= a 1) new(int
// b)`, each initialiser being an assignment after its variable.
INSTANTIATE_TEST_SUITE_P(
    Shapes, StatementTest,
    ::testing::Values(
        ShapeCase{"Empty", "", ""}, ShapeCase{"EmptyStatements", ";;", ""},
        ShapeCase{"Block", "{ a; { b; } }", "chunk(a chunk(b))"},
        ShapeCase{"IfElse", "if (a) b = 1; else b = 2;", "if(chunk({a}) chunk((= b 1)) chunk((= b 2)))"},
        ShapeCase{"IfWithoutElse", "if (a) b = 1;", "if(chunk({a}) chunk((= b 1)) chunk())"},
        ShapeCase{"ElseIf", "if (a) x; else if (b) y; else z;",
                  "if(chunk({a}) chunk(x) chunk(if(chunk({b}) chunk(y) chunk(z))))"},
        // After ")" the "-" is binary: the condition runs to the ";", and the next
        // statement is the then-statement.
        ShapeCase{"IfConditionTakesMinus", "if (a) -b; c = 1;", "if(chunk((- a b)) chunk((= c 1)) chunk())"},
        ShapeCase{"While", "while (x > 0) x--;", "while(chunk({(> x 0)}) (X-- x))"},
        ShapeCase{"WhileConditionTakesSemicolon", "while (x); y = 1;", "while(chunk({x}) (= y 1))"},
        ShapeCase{"WhileBlock", "while (true) { break; }", "while(chunk({1}) chunk(break))"},
        ShapeCase{"For", "for (i = 0; i < 3; i = i + 1) x = x + i;",
                  "for(multi_code((= i 0) (< i 3) (= i (+ i 1))) (= x (+ x i)))"},
        ShapeCase{"ForEmptyHeader", "for (;;) break;", "for(multi_code() break)"},
        ShapeCase{"ForWithoutStep", "for (i = 0; i < 3;) continue;",
                  "for(multi_code((= i 0) (< i 3)) continue)"},
        // Parts are told apart by position: an empty one before a filled one stays.
        ShapeCase{"ForEmptyInitialiser", "for (; i < 3; i++) {}",
                  "for(multi_code(_ (< i 3) (X++ i)) chunk())"},
        ShapeCase{"ForOnlyStep", "for (;; i++) breakout;", "for(multi_code(_ _ (X++ i)) breakout)"},
        ShapeCase{"ForCallInHeader", "for (i = f(a, b); g(i); i++) ;",
                  "for(multi_code((= i f(a, b)) g(i) (X++ i)))"},
        ShapeCase{"Switch", "switch (x) { case 1: a; break; case 2: default: b; c; }",
                  "switch(x case(1 a break) case(2) default(b c))"},
        ShapeCase{"SwitchEmpty", "switch (x) {}", "switch(x)"},
        ShapeCase{"SwitchNestedBlocks", "switch (x) { case E.A: { switch (y) { case 2: z; } } }",
                  "switch(x case(E.A chunk(switch(y case(2 z)))))"},
        ShapeCase{"ReturnEmpty", "return;", "return()"},
        ShapeCase{"ReturnValue", "return a + 1;", "return((+ a 1))"},
        ShapeCase{"ReturnList", "return (a, b);", "return([a, b])"},
        ShapeCase{"Jumps", "break; breakout; continue;", "break breakout continue"},
        ShapeCase{"Function", "function int f(int a, int b = 2) { return a + b; }",
                  "funcdef:f(int header(new(int a) new(int b) (= b 2)) chunk(return((+ a b))))"},
        ShapeCase{"FunctionWithoutType", "function g() x = 1;", "funcdef:g(header() (= x 1))"},
        ShapeCase{"FunctionArrayParameter", "function h(int a[2], string s) {}",
                  "funcdef:h(header(new(int a[2]) new(string s)) chunk())"},
        ShapeCase{"Module", "module M { function f() {} x = 1; }",
                  "moduledef:M(chunk(funcdef:f(header() chunk()) (= x 1)))"},
        ShapeCase{"ModuleSingleStatement", "module M x = 1;", "moduledef:M((= x 1))"},
        ShapeCase{"Enum", "enum E { A, B = 5, C }", "enumdef:E(constant:A() constant:B(5) constant:C())"},
        ShapeCase{"EnumValues", "enum F { X = (1 + 2) * 3, Y = f(1, 2), }",
                  "enumdef:F(constant:X((* (+ 1 2) 3)) constant:Y(f(1, 2)))"},
        ShapeCase{"EnumEmpty", "enum G {}", "enumdef:G()"}, ShapeCase{"Declaration", "int a;", "new(int a)"},
        ShapeCase{"DeclarationList", "int a = 1, b;", "new(int a) (= a 1) new(int b)"},
        ShapeCase{"DeclarationInitialisers", "float x = 1.5, y = x * 2;",
                  "new(float x) (= x 1.500000) new(float y) (= y (* x 2))"},
        ShapeCase{"DeclarationIndexed", "int a[3];", "new(int a[3])"},
        ShapeCase{"ExpressionWithoutSemicolon", "a = 1 b = 2", "(= a 1) (= b 2)"},
        ShapeCase{"BindCallStatement", "::Print(\"x\");", "~bind::Print(\"x\")"}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// One row of the error table. `error` is the full expected message with its file and line prefix,
// so rewording a message in the parser means changing its rows here.
struct StatementErrorCase {
  const char* name;
  const char* source;
  const char* error;
};

// A fixture of its own, because a gtest fixture with parameters has a single parameter type and
// this table's rows differ from ShapeCase.
class StatementErrorTest : public ::testing::TestWithParam<StatementErrorCase> {};

TEST_P(StatementErrorTest, ReportsFirstErrorOnly) {
  parsetest::ExpectOnlyParseError(GetParam().source, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, StatementErrorTest,
    ::testing::Values(
        StatementErrorCase{"UnclosedBlock", "x;\n{ a = 1;", "test.cis(2) : unable to find matching '}'"},
        StatementErrorCase{"StrayCloseBrace", "a; }",
                           "test.cis(1) : Unable to parse expression (grammar step)"},
        StatementErrorCase{"StrayElse", "else x;", "test.cis(1) : Unable to parse expression (grammar step)"},
        StatementErrorCase{"IfAlone", "if", "test.cis(1) : Error while parsing if expression"},
        StatementErrorCase{"IfWithoutStatement", "if (a)", "test.cis(1) : Error while parsing if expression"},
        StatementErrorCase{"ElseWithoutStatement", "if (a) b; else",
                           "test.cis(1) : Error while parsing if expression"},
        StatementErrorCase{"IfInBlockCutOff", "{ if (a) }",
                           "test.cis(1) : Error while parsing if expression"},
        StatementErrorCase{"WhileWithoutCondition", "while ;",
                           "test.cis(1) : Error while parsing while loop"},
        StatementErrorCase{"ForWithoutParen", "for i = 0;", "test.cis(1) : chunk bracket missing"},
        StatementErrorCase{"ForBadPart", "for (i = 0; i < 3 j; i++) x;",
                           "test.cis(1) : invalid expression inside (...)"},
        StatementErrorCase{"ForUnclosed", "for (i = 0; i < 3",
                           "test.cis(1) : invalid expression inside (...)"},
        StatementErrorCase{"ForWithoutBody", "for (;;)", "test.cis(1) : Error while parsing for loop"},
        StatementErrorCase{"SwitchWithoutParen", "switch x",
                           "test.cis(1) : Expected '(' after switch statement."},
        StatementErrorCase{"SwitchOpenOnly", "switch (",
                           "test.cis(1) : Incomplete bracket expression after switch statement."},
        StatementErrorCase{"SwitchSelectorOnly", "switch (x",
                           "test.cis(1) : Incomplete bracket expression after switch statement."},
        StatementErrorCase{"SwitchSelectorNotClosed", "switch (x y)",
                           "test.cis(1) : Missing ')' after switch statement."},
        StatementErrorCase{"SwitchWithoutBlock", "switch (x)",
                           "test.cis(1) : Missing code bloack after switch statement."},
        StatementErrorCase{"SwitchBlockMissing", "switch (x) y;",
                           "test.cis(1) : Missing code bloack after switch statement."},
        StatementErrorCase{"StatementBeforeCase", "switch (x) { y = 1; case 1: }",
                           "test.cis(1) : missing case expression"},
        StatementErrorCase{"CaseWithoutColon", "switch (x) { case 1 x; }",
                           "test.cis(1) : missing ':' after case expression"},
        StatementErrorCase{"DefaultWithoutColon", "switch (x) { default x; }",
                           "test.cis(1) : missing ':' after case expression"},
        StatementErrorCase{"CaseWithoutValue", "switch (x) { case : }",
                           "test.cis(1) : unexpected to parse case constant"},
        StatementErrorCase{"SwitchNotClosed", "switch (x) {\n case 1: a;",
                           "test.cis(1) : unexpected end of switch block"},
        StatementErrorCase{"BrokenCaseStatement", "switch (x) {\n case 1:\n  ); }",
                           "test.cis(3) : Unable to parse expression (grammar step)"},
        StatementErrorCase{
            "FunctionAlone", "function",
            "test.cis(1) : Error while parsing 'function declaration' : function type is missing"},
        StatementErrorCase{
            "FunctionBadName", "function 5 () {}",
            "test.cis(1) : Error while parsing 'function declaration' : invalid function name"},
        StatementErrorCase{"FunctionNameOnly", "function f",
                           "test.cis(1) : Error while parsing 'function declaration' : uncomplete"},
        StatementErrorCase{"FunctionWithoutBody", "function f()",
                           "test.cis(1) : Error while parsing 'function declaration' : uncomplete"},
        StatementErrorCase{"FunctionWithoutParameters", "function f ;",
                           "test.cis(1) : function parameters expected here"},
        StatementErrorCase{"ParameterNotDeclaration", "function f(1) {}",
                           "test.cis(1) : invalid parameter declaration"},
        StatementErrorCase{"ParameterEmpty", "function f(int a, ) {}",
                           "test.cis(1) : invalid parameter declaration"},
        StatementErrorCase{"ParameterTypeOnly", "function f(int) {}",
                           "test.cis(1) : lvalue expected after type 'int'"},
        StatementErrorCase{"ModuleWithoutName", "module { }",
                           "test.cis(1) : Error while parsing module declaration: module name is missing"},
        StatementErrorCase{"EnumWithoutName", "enum { A }",
                           "test.cis(1) : Error while parsing 'enum declaration' : invalid enum name"},
        StatementErrorCase{"EnumNameOnly", "enum E",
                           "test.cis(1) : Error while parsing 'enum declaration' : missing brackets"},
        StatementErrorCase{"EnumWithoutBrace", "enum E A", "test.cis(1) : expected '{' here"},
        StatementErrorCase{"EnumNumberName", "enum E { 1 }", "test.cis(1) : constant name expected"},
        StatementErrorCase{"EnumEmptyConstant", "enum E { A, , B }", "test.cis(1) : constant name expected"},
        StatementErrorCase{"EnumMissingValue", "enum E { A = { }",
                           "test.cis(1) : rvalue expected after constant declaration"},
        StatementErrorCase{"EnumTwoNames", "enum E { A B }", "test.cis(1) : invalid constant declaration"},
        StatementErrorCase{"EnumOpenParen", "enum E { A = (1 }",
                           "test.cis(1) : missing ')' in contant declaration"},
        StatementErrorCase{"EnumCloseParen", "enum E { A = 1) }",
                           "test.cis(1) : invalid constant declaration"},
        StatementErrorCase{"EnumNotClosed", "enum E { A", "test.cis(1) : invalid constant declaration"},
        StatementErrorCase{"DeclarationWithoutVariable", "int a, ;",
                           "test.cis(1) : lvalue expected after type 'int'"},
        StatementErrorCase{"DeclarationBadIndex", "int a[];", "test.cis(1) : Invalid expressing after '['"},
        // A broken returned expression fails the statement: the compilation cannot succeed.
        StatementErrorCase{"ReturnBroken", "return (a b);",
                           "test.cis(1) : invalid function parameter 0 at function call"},
        StatementErrorCase{"TwoErrors", "x = (a b);\ny = (c d);\n}",
                           "test.cis(1) : invalid function parameter 0 at function call"},
        StatementErrorCase{"ErrorDeepInside",
                           "module M {\n function f() {\n  if (a) {\n   x = f(1 2);\n  }\n }\n}",
                           "test.cis(4) : invalid function parameter 0 at function call"}),
    [](const ::testing::TestParamInfo<StatementErrorCase>& info) { return std::string(info.param.name); });

// ---- bad and deeply nested input: an error with file and line, never a crash -------------

std::string Repeat(const std::string& s, int n) {
  std::string out;
  // Reserves the full length once, for example 7 * 5000 = 35000 characters for the `if (a) `
  // chain. `n` must not be negative: the cast would turn it into a huge size. Zero gives an empty
  // string.
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// These rows are looped over inside one test, so `name` serves only to label failures. `source` is
// a std::string because Repeat builds it at run time.
struct DeepCase {
  const char* name;
  std::string source;
  bool lexError;  // refused already by the tokenizer
};

TEST(Statements, DeepNestingIsRefusedWithAnError) {
  // Each row nests by a different construct, since a depth limit must hold on each route of
  // recursion. The brackets are balanced, so depth is the reason for refusal and not a missing
  // closer. ElseIfChain looks flat, but each `else if` sits inside the else chunk of the one
  // before, so 5000 of them are 5000 levels.
  const DeepCase cases[] = {
      {"Blocks", "\n" + Repeat("{", 20000) + Repeat("}", 20000), false},
      {"Parentheses", "\nx = " + Repeat("(", 20000) + "a" + Repeat(")", 20000) + ";", false},
      {"Calls", "\n" + Repeat("f(", 5000) + Repeat(")", 5000) + ";", false},
      {"Indexes", "\nx = " + Repeat("a[", 5000) + "1" + Repeat("]", 5000) + ";", false},
      {"IfChain", "\n" + Repeat("if (a) ", 5000) + "x;", false},
      {"ElseIfChain", "\nif (a) x;" + Repeat(" else if (a) x;", 5000), false},
      {"AssignmentChain", "\n" + Repeat("a = ", 5000) + "1;", false},
      {"Modules", "\n" + Repeat("module M ", 5000) + "x;", false},
      {"Prefixes", "\nx = " + Repeat("! ", 100000) + "a;", true},
  };
  for (const DeepCase& c : cases) {
    auto run = parsetest::Compile(c.source);
    // Only the Prefixes row is expected to fail in the tokenizer; the others must get through it
    // and be refused by the parser.
    EXPECT_EQ(run->lexOk, !c.lexError) << c.name;
    EXPECT_FALSE(run->parseOk) << c.name;
    // Guards the `errors[0]` below. It also demands a single message, however many open levels the
    // failure has to unwind through. Being an ASSERT, it ends the whole test, so later rows are
    // not run after it fails.
    ASSERT_EQ(run->errors.size(), 1u) << c.name;
    // `rfind` with position 0 can match only at the start, which makes this a "starts with" test:
    // 0 on a match, npos otherwise.
    EXPECT_EQ(run->errors[0].rfind("test.cis(2) : ", 0), 0u) << c.name << ": " << run->errors[0];
  }
}

// The counterpart of the test above: depths that must stay accepted. For else-if chains, 151
// conditions must parse and 5001 must not; where the limit lies in between is not fixed here.
TEST(Statements, NestingWithinTheLimitParses) {
  // The long chains guard against counting operators as depth: the fifth source has 9000 of them
  // in three priorities and no brackets. The sixth puts 1000 additions inside 300 parentheses, so
  // length and depth are tried together.
  const std::string sources[] = {
      Repeat("{", 100) + Repeat("}", 100),
      "x = " + Repeat("(", 300) + "a" + Repeat(")", 300) + ";",
      Repeat("f(", 100) + Repeat(")", 100) + ";",
      "x = a" + Repeat(" + a", 300) + ";",
      // A chain of one priority is no nesting, however long.
      "x = a" + Repeat(" + a", 3000) + Repeat(" * a", 3000) + Repeat(" || a", 3000) + ";",
      "x = " + Repeat("(", 300) + "a" + Repeat(" + a", 1000) + Repeat(")", 300) + ";",
      "if (a) x;" + Repeat(" else if (a) x;", 150),
  };
  for (const std::string& source : sources) {
    auto run = parsetest::Compile(source);
    // Shows only the first 40 characters of the source, as some of them run to thousands.
    EXPECT_TRUE(run->parseOk) << source.substr(0, 40) << ": " << run->FirstError();
  }
}

TEST(Statements, UnbalancedInputReportsWithLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"a;\n\nf(x;\n", "test.cis(3) : unable to find closing ')' for ')'"},
      {"a;\n\nx = (b;\n", "test.cis(3) : unexpected operation found: ("},
      {"a;\n\nx = b);\n", "test.cis(3) : Unable to parse expression (grammar step)"},
      {"a;\n\n{ { }\n", "test.cis(3) : unable to find matching '}'"},
      {"a;\n\n}\n", "test.cis(3) : Unable to parse expression (grammar step)"},
      {"a;\n\nx = a[1;\n", "test.cis(3) : Missing ']' after '['"},
      {"a;\n\nx = a];\n", "test.cis(3) : Unable to parse expression (grammar step)"},
  };
  for (const auto& [source, error] : cases) {
    auto run = parsetest::Compile(source);
    EXPECT_FALSE(run->parseOk) << source;
    ASSERT_EQ(run->errors.size(), 1u) << source;
    // `errors[0]` is a std::string, so the whole text is compared with the literal, not pointers.
    EXPECT_EQ(run->errors[0], error) << source;
  }
}

TEST(Statements, StatementNodesCarryTheirLines) {
  auto run = parsetest::Compile("\nfunction f()\n{\n  while (a)\n    return;\n}\n");
  ASSERT_TRUE(run->parseOk) << run->FirstError();
  const CSS::SNode* funcdef = run->state.treeRoot->firstChild.Get();
  EXPECT_EQ(funcdef->line, 2);
  // The body is found by type because the header comes before it among the children. The brace's
  // line is expected here, not the function's.
  EXPECT_EQ(funcdef->FindChild(CSS::OT_CHUNK)->line, 3);
  const CSS::SNode* loop = funcdef->FindChild(CSS::OT_CHUNK)->firstChild.Get();
  EXPECT_EQ(loop->line, 4);
  // A `while` node holds its condition chunk first and its body last, so `lastChild` is the
  // `return` statement.
  EXPECT_EQ(loop->lastChild->line, 5);
  // The root stands for no text of the source, so its line is -1.
  EXPECT_EQ(run->state.treeRoot->line, -1);
}

// A state that never went through the tokenizer is refused. That differs from an empty source,
// which the Empty row above expects to parse: tokenizing must come first even when there is
// nothing to read.
TEST(Statements, ParseWithoutTokensFails) {
  CSS::t_CompileState state;
  EXPECT_FALSE(CSS::ParseTokens(state));
}

// ---- golden dumps -------------------------------------------------------------------------

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are on disk, so the dumps are compared byte for byte. A
  // file that cannot be opened gives an empty string and no error, which is why the caller checks
  // for existence itself.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// For a source `x.cis` the expected tokens are in `x.lex.txt`, the tree in `x.gra.txt` and the
// messages in `x.err.txt`. `parseOk` is not checked, so a source that is meant to fail can be kept
// here too, pinned by its messages.
TEST(Statements, GoldenDumps) {
  const std::filesystem::path folder = std::filesystem::path(QUARVEL_TEST_DATA) / "parse";
  int files = 0;
  // Does not enter subfolders, and the order of entries is unspecified; each source is compared
  // only with its own dumps, so the order has no effect.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The dumps lie in the same folder and are passed over here.
    if (entry.path().extension() != ".cis") continue;
    ++files;
    const std::filesystem::path source = entry.path();
    auto run = parsetest::Compile(ReadFile(source));
    std::string lex = run->Lex();
    std::string tree = run->Tree();
    std::string errors;
    // Each message ends with a newline, the last one too, so an error file must end with one as
    // well.
    for (const std::string& e : run->errors) errors += e + "\n";
    std::filesystem::path lexPath = source, treePath = source, errorPath = source;
    // Replaces only the final `.cis`; the rest of the path stays, so the dump is looked up beside
    // its source.
    lexPath.replace_extension(".lex.txt");
    treePath.replace_extension(".gra.txt");
    errorPath.replace_extension(".err.txt");
    // Every source has its token and tree dumps; only the error list may be absent.
    ASSERT_TRUE(std::filesystem::exists(lexPath) && std::filesystem::exists(treePath)) << source;
    EXPECT_EQ(lex, ReadFile(lexPath)) << source;
    EXPECT_EQ(tree, ReadFile(treePath)) << source;
    // A missing error file means that no message is expected: any that is reported is then
    // compared with an empty string and fails.
    EXPECT_EQ(errors, std::filesystem::exists(errorPath) ? ReadFile(errorPath) : std::string()) << source;
  }
  // Without this check a folder with no `.cis` files would pass, having compared nothing.
  EXPECT_GT(files, 0);
}

}  // namespace
