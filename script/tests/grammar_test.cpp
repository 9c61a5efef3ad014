// The expression grammar: priorities and associativity, prefix and postfix runs, calls
// and their argument lists, module and member access, indexing, and its errors.
#include <gtest/gtest.h>

#include <string>

#include "script/tests/parse_helpers.h"

namespace {

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct ExprCase {
  const char* name;
  const char* source;  // one expression statement
  const char* tree;    // parsetest::Sexp of its expression
};

// Every row runs through both TEST_P bodies, so a new row checks the expected tree and also the
// agreement of the two ways of resolving operators.
class ExpressionTest : public ::testing::TestWithParam<ExprCase> {};

TEST_P(ExpressionTest, Builds) {
  auto run = parsetest::Compile(GetParam().source);
  ASSERT_TRUE(run->parseOk) << run->FirstError();
  // The tree root's first child is the first statement; the row's source must hold just one, so
  // that node may have no sibling.
  const CSS::SNode* exp = run->state.treeRoot->firstChild.Get();
  ASSERT_NE(exp, nullptr);
  EXPECT_EQ(exp->type, CSS::OT_EXP);
  EXPECT_EQ(exp->next.Get(), nullptr) << "one statement expected";
  EXPECT_EQ(parsetest::Sexp(exp), GetParam().tree);
}

// Resolving a flat operator list in one pass gives the very tree (dump, lines and all)
// and the very errors of splitting it step by step, for every case of the table.
TEST_P(ExpressionTest, FlatResolveBuildsTheSplitTree) {
  // With false, Compile leaves the parsing to the test, so resolveFlat can be cleared on the state
  // before ParseTokens reads it.
  auto split = parsetest::Compile(GetParam().source, false);
  split->state.resolveFlat = false;
  // Tokens are parsed only if lexing went well; otherwise parseOk keeps the value Compile gave it
  // and is compared as it stands.
  if (split->lexOk) split->parseOk = CSS::ParseTokens(split->state);
  auto flat = parsetest::Compile(GetParam().source);
  EXPECT_EQ(flat->parseOk, split->parseOk);
  EXPECT_EQ(flat->Tree(), split->Tree());
  EXPECT_EQ(flat->errors, split->errors);
}

// The same over whole statements: conditions in parentheses, groups that hold calls,
// members, indexes, unary operators or other groups, and broken groups.
TEST(Grammar, FlatResolveBuildsTheSplitTreeOfStatements) {
  // The broken sources, such as "if (a +) x = 1;" and "if () x = 1;", are meant to fail: both ways
  // must then agree on the failure, the partial tree and the error texts.
  const char* const sources[] = {
      "if (c > 10) { c = c - 1; } else { c = c + 2; }\nwhile (c > 100) c = c / 2;",
      "while ((a + b) * c < d) x = (y);",
      "if (f(a) + 1 > 2) x = (m::v + E.k + a[1] - -b);",
      "for (i = 0; (i < n); i++) s += (a[i] * 2);",
      "if (a = b = c) x = (a + b - c + d == e && f || g);",
      "x = (a\n +\n b);\nif (a +) x = 1;",
      "if (a b) x = 1;",
      "if () x = 1;",
      "x = (a, b + c);",
      "switch (a + b) { case 1: x = (2 * 3); }",
  };
  for (const char* source : sources) {
    auto split = parsetest::Compile(source, false);
    split->state.resolveFlat = false;
    if (split->lexOk) split->parseOk = CSS::ParseTokens(split->state);
    auto flat = parsetest::Compile(source);
    EXPECT_EQ(flat->parseOk, split->parseOk) << source;
    EXPECT_EQ(flat->Tree(), split->Tree()) << source;
    EXPECT_EQ(flat->errors, split->errors) << source;
  }
}

// In the expected trees an operator stands before its operands: u- is unary minus, X++ a postfix
// and ++X a prefix increment, _ an empty argument, {c} a group of one expression and [a, b] a
// list. An empty argument counts before a comma but not after the last one: f(, a) gives f(_, a),
// while f(a,) gives f(a). In MixedChains the product c * d * e is grouped first, as (* (* c d) e),
// and the sums then join from the left: a + b, minus that product, plus f. The last argument turns
// each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ExpressionTest,
    ::testing::Values(
        ExprCase{"LeftAssociative", "a - b - c;", "(- (- a b) c)"},
        ExprCase{"AssignmentChain", "a = b = c;", "(= a (= b c))"},
        ExprCase{"CompoundAssignments", "a += b -= 2;", "(+= a (-= b 2))"},
        ExprCase{"ProductFirst", "a + b * c;", "(+ a (* b c))"},
        ExprCase{"ParenthesesFirst", "(a + b) * c;", "(* (+ a b) c)"},
        ExprCase{"PrefixBindsTighter", "-a * b;", "(* (u- a) b)"},
        ExprCase{"PostfixInLeftSlot", "x++ * 2;", "(* (X++ x) 2)"},
        ExprCase{"PrefixOverPostfix", "-a++;", "(u- (X++ a))"}, ExprCase{"PrefixRun", "!-a;", "(not (u- a))"},
        ExprCase{"DoubleNegation", "- -a;", "(u- (u- a))"}, ExprCase{"DoubleNot", "!!a;", "(not (not a))"},
        ExprCase{"PostfixRun", "a++--;", "(X-- (X++ a))"}, ExprCase{"PrefixIncrement", "++i;", "(++X i)"},
        ExprCase{"Logical", "a && b || c;", "(l-or (l-and a b) c)"},
        ExprCase{"Comparisons", "a < b == c >= d;", "(== (< a b) (>= c d))"},
        ExprCase{"BitwiseLevels", "a & b ^ c | d;", "(or (xor (and a b) c) d)"},
        ExprCase{"ShiftBelowSum", "a << 1 + 2;", "(<< a (+ 1 2))"},
        ExprCase{"AssignmentLowest", "x = a || b;", "(= x (l-or a b))"},
        ExprCase{"TildeEqualsIsNotEqual", "a ~= b;", "(!= a b)"}, ExprCase{"Call", "f(a, b);", "f(a, b)"},
        ExprCase{"EmptyMiddleArgument", "f(a, , b);", "f(a, _, b)"},
        ExprCase{"EmptyFirstArgument", "f(, a);", "f(_, a)"}, ExprCase{"TrailingComma", "f(a,);", "f(a)"},
        ExprCase{"NoArguments", "f();", "f()"},
        ExprCase{"NestedCalls", "f(g(1), h(2, 3 + x));", "f(g(1), h(2, (+ 3 x)))"},
        ExprCase{"ArgumentWithParentheses", "f((a, b), (c));", "f([a, b], {c})"},
        ExprCase{"ListInExpression", "x = (a, b);", "(= x [a, b])"},
        ExprCase{"NestedParentheses", "((a));", "{{a}}"}, ExprCase{"BindModule", "::x;", "~bind::x"},
        ExprCase{"BindCall", "::f(1);", "~bind::f(1)"},
        ExprCase{"BindCallAsOperand", "x = 2 * ::Max(a, b);", "(= x (* 2 ~bind::Max(a, b)))"},
        ExprCase{"ModuleName", "m::x = 1;", "(= m::x 1)"}, ExprCase{"ModuleIndex", "m::a[2];", "m::a[2]"},
        ExprCase{"Member", "E.v;", "E.v"}, ExprCase{"Index", "a[i + 1] = 2;", "(= a[(+ i 1)] 2)"},
        ExprCase{"IndexOfIndex", "a[b[1]];", "a[b[1]]"},
        ExprCase{"Literals", "s = \"t\" + 1.5 + true + NULL;", "(= s (+ (+ (+ \"t\" 1.500000) 1) NULL))"},
        ExprCase{"CallInOperands", "f(1) + g();", "(+ f(1) g())"},
        ExprCase{"OperandsOverLines", "a =\n  b\n  + c;", "(= a (+ b c))"},
        ExprCase{"GroupOfOperators", "(a + b * 2 - c);", "{(- (+ a (* b 2)) c)}"},
        ExprCase{"GroupOfOne", "(\"t\");", "{\"t\"}"},
        ExprCase{"MixedChains", "x = a + b - c * d * e + f;", "(= x (+ (- (+ a b) (* (* c d) e)) f))"},
        ExprCase{"ChainsOverLines", "x = a\n + b * c\n - d / e\n / f < 2 && y;",
                 "(= x (l-and (< (- (+ a (* b c)) (/ (/ d e) f)) 2) y))"}),
    [](const ::testing::TestParamInfo<ExprCase>& info) { return std::string(info.param.name); });

// A malformed source and the whole message it must give, file name and line number included, so a
// change of wording or of the reported line fails the row.
struct ExprErrorCase {
  const char* name;
  const char* source;
  const char* error;
};

class ExpressionErrorTest : public ::testing::TestWithParam<ExprErrorCase> {};

// The message must be the only one: a parser that reports the same fault again on its way out of
// nested calls fails here.
TEST_P(ExpressionErrorTest, ReportsOnce) {
  parsetest::ExpectOnlyParseError(GetParam().source, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, ExpressionErrorTest,
    ::testing::Values(
        ExprErrorCase{"CallOfIndex", "a[1](2);", "test.cis(1) : Unexpected '(' after array declaration"},
        ExprErrorCase{"IndexOfMember", "E.v[0];", "test.cis(1) : Invalid '[' after enum declaration"},
        ExprErrorCase{"CallOfMember", "E.v(1);", "test.cis(1) : Unexpected '(' after enum value"},
        ExprErrorCase{"ModuleWithoutName", "a:: ;", "test.cis(1) : Missing identifier after module name"},
        ExprErrorCase{"MemberWithoutName", "E. ;", "test.cis(1) : Missing enum identifier after '.'"},
        ExprErrorCase{"EmptyIndex", "a[] = 1;", "test.cis(1) : Invalid expressing after '['"},
        ExprErrorCase{"UnclosedIndex", "x = a[1;", "test.cis(1) : Missing ']' after '['"},
        ExprErrorCase{"IndexNotClosedByBracket", "x = a[1 2];", "test.cis(1) : Missing ']' after '['"},
        ExprErrorCase{"LastArgumentBroken", "f(a b);",
                      "test.cis(1) : invalid function parameter 0 at function call"},
        ExprErrorCase{"ThirdArgumentBroken", "f(x, y, a b);",
                      "test.cis(1) : invalid function parameter 2 at function call"},
        ExprErrorCase{"ArgumentBeforeCommaBroken", "f(a b, c);",
                      "test.cis(1) : Unable to interpret parameter_1 of the parenthesis from f."},
        ExprErrorCase{"ParenthesisArgumentBroken", "x = (a b, c);",
                      "test.cis(1) : Unable to interpret parameter_1 of the parenthesis from (null)."},
        ExprErrorCase{"CallNotClosed", "f(a;", "test.cis(1) : unable to find closing ')' for ')'"},
        ExprErrorCase{"GroupNotClosed", "x = (a;", "test.cis(1) : unexpected operation found: ("},
        ExprErrorCase{"GroupBroken", "x = (a b);",
                      "test.cis(1) : invalid function parameter 0 at function call"},
        ExprErrorCase{"EmptyGroup", "x = ();", "test.cis(1) : unexpected operation found: ()"},
        ExprErrorCase{"EmptyGroupStatement", "();", "test.cis(1) : unexpected operation found: ()"},
        ExprErrorCase{"StrayCloseParen", "x = a);",
                      "test.cis(1) : Unable to parse expression (grammar step)"},
        ExprErrorCase{"ScopeWithoutName", ":: 1;", "test.cis(1) : Unable to parse expression (grammar step)"},
        ExprErrorCase{"ErrorOnLaterLine", "x =\n  f(a\n b);",
                      "test.cis(2) : invalid function parameter 0 at function call"}),
    [](const ::testing::TestParamInfo<ExprErrorCase>& info) { return std::string(info.param.name); });

// Tokens of "a + b", used directly: the tokenizer never leaves a binary operator
// without its operand, but a limit can cut one off.
TEST(Grammar, BinaryOperatorCutOffByLimitIsNoExpression) {
  auto run = parsetest::Compile("a + b", false);
  ASSERT_TRUE(run->lexOk);
  // The token list is a, +, b, so its first and last children are the two operands.
  CSS::SNode* a = run->state.tokenRoot->firstChild.Get();
  CSS::SNode* b = run->state.tokenRoot->lastChild;
  CSS::ScriptGrExp parser(run->state);
  // The limit is exclusive: stopping at b leaves "a +", an operator without its right side.
  // Without a limit the scan reaches b and returns it as the last token of the expression.
  EXPECT_EQ(parser.FindExpressionEnd(a, b), nullptr);
  EXPECT_EQ(parser.FindExpressionEnd(a, nullptr), b);
  // A parent for the parser to build under, held by a reference for the length of the test. Its
  // child count shows whether a failed parse left nodes behind.
  CSS::SNodeRef scratch(CSS::SNode::Create(CSS::OT_CHUNK, 0, 1));
  EXPECT_EQ(parser.ParseExpression(a, b, scratch.Get()), nullptr);
  EXPECT_EQ(scratch->ChildCount(), 0) << "nothing is built for a failed scan";
  EXPECT_EQ(parser.ParseExpression(a, a, scratch.Get()), nullptr) << "an empty range is no expression";
  // A failed scan returns null without adding an error, so reporting is left to whoever asked for
  // the expression.
  EXPECT_TRUE(run->errors.empty());
}

TEST(Grammar, ScanTakesOneSemicolon) {
  auto run = parsetest::Compile("a = 1;; b", false);
  ASSERT_TRUE(run->lexOk);
  CSS::SNode* a = run->state.tokenRoot->firstChild.Get();
  CSS::ScriptGrExp parser(run->state);
  // No limit and no parent node here; only the returned token matters, which is the last one the
  // expression took.
  CSS::SNode* end = parser.ParseExpression(a, nullptr, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->subType, CSS::ST_SEMICOLON);
  EXPECT_EQ(end->next->subType, CSS::ST_SEMICOLON) << "only the first ';' belongs to the expression";
}

TEST(Grammar, NodesCarryTheirLines) {
  auto run = parsetest::Compile("\n\nx =\n f(\n  a,\n  b[1]);");
  ASSERT_TRUE(run->parseOk) << run->FirstError();
  const CSS::SNode* exp = run->state.treeRoot->firstChild.Get();
  EXPECT_EQ(exp->line, 3);
  const CSS::SNode* call = exp->lastChild->firstChild.Get();  // the right slot's call
  ASSERT_EQ(call->type, CSS::OT_FUNC_CALL);
  EXPECT_EQ(call->line, 4);
  const CSS::SNode* params = call->FindChild(CSS::OT_PARAMS);
  EXPECT_EQ(params->line, 4);
  // Each argument keeps the line of its own token rather than that of the call.
  EXPECT_EQ(params->firstChild->line, 5);
  EXPECT_EQ(params->lastChild->line, 6);
}

TEST(Grammar, OperatorNodesKeepTheirRows) {
  auto run = parsetest::Compile("a *= 2;");
  ASSERT_TRUE(run->parseOk);
  // An operation's children are the operator node, then the left slot, then the right slot, which
  // is why the test above finds the right side at lastChild.
  const CSS::SNode* op = run->state.treeRoot->firstChild->firstChild.Get();
  EXPECT_EQ(op->type, CSS::OT_BINARY);
  EXPECT_EQ(op->subType, CSS::ST_ASSIGN);
  EXPECT_EQ(op->command, CSS::OP_MUL_ASSIGN);
  // Zero means grouping from the right, in line with the table's "a += b -= 2", which becomes (+=
  // a (-= b 2)).
  EXPECT_EQ(op->leftToRight, 0u);
  EXPECT_EQ(op->priority, 17);
  // The slots are numbered by their values, 0 for the left operand and 1 for the right.
  EXPECT_EQ(op->next->value.GetInt(), 0);
  EXPECT_EQ(op->next->next->value.GetInt(), 1);
}

}  // namespace
