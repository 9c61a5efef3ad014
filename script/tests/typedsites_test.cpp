// The decoded form's typed cases (float constants, int and float operators in place,
// cached structure members) must be invisible: each program runs on the plain path and
// with the decoded form (its int segments too), and both runs write the expected
// output, errors with their lines included.
#include <string>

#include "script/run/debug_hooks.h"
#include "script/run/decoded.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"
#include "script/tests/run_helpers.h"

namespace CSS::testing {
namespace {

// Forwards what a debugger receives to the captured output.
struct QuietDebugger : NullDebugger {
  void Output(const char* text) override { CompileOutput().push_back(text); }
};

struct SiteCase {
  const char* name;
  const char* source;
  const char* expected;
};

const SiteCase kSiteCases[] = {
    {"TypeChangesMidLoop",
     "function f() {\n"
     "  auto v = 1; int i;\n"
     "  for (i = 0; i < 8; i++) {\n"
     "    if (i == 3) v = 1.5;\n"
     "    if (i == 6) v = \"t\";\n"
     "    v = v + 1;\n"
     "    Debugout(v, \" \", v < 4, \" \", v == 4.5);\n"
     "  }\n"
     "}\n"
     "f();\n",
     "2 1 0\n3 1 0\n4 0 0\n2.500000 1 0\n3.500000 1 0\n4.500000 0 1\nt 0 0\nt 0 0\n"},
    {"IntsAndFloatsMixed",
     "function f(int a, float b) {\n"
     "  float c = a; c += b; c *= 2; c -= a; c /= 4; int d = 7; d += 0.5;\n"
     "  float e = 3; e = a; int g = 9; g = b;\n"
     "  Debugout(a + b, \" \", b - a, \" \", a * b, \" \", a / b, \" \", b / a, \" \", c, \" \", d, \" \", "
     "e, \" \", g);\n"
     "  Debugout(a < b, a <= b, a > b, a >= b, a == b, a != b, \" \", 2 == 2.0, \" \", 7 % 2.5, \" \", -b);\n"
     "}\n"
     "f(3, 1.25);\nf(-2, -2.0);\n",
     "4.250000 -1.750000 3.750000 2.400000 0.416667 1.375000 7.500000 3.000000 1\n"
     "001101 1 2.000000 -1.250000\n"
     "-4.000000 0.000000 4.000000 1.000000 1.000000 -1.500000 7.500000 -2.000000 -2\n"
     "010110 1 2.000000 2.000000\n"},
    {"IntOverflowAndDivisionByZero",
     "function f(int z) {\n"
     "  int big = 2147483647; big += 1; int twice = big * 2; float ff = big;\n"
     "  Debugout(big, \" \", twice, \" \", ff * 2, \" \", 1.0 / z, \" \", -1.0 / z);\n"
     "  float r = 5.0; r /= z; Debugout(r);\n"
     "  Debugout(7 / z);\n"
     "  Debugout(\"not reached\");\n"
     "}\n"
     "f(0);\n",
     "-2147483648 0 -4294967296.000000 inf -inf\ninf\n"
     "test.cis(5) : Unable to execute binary operation '/' on value 7(int) and 0(int)\n"},
    {"FloatNaN",
     "function f() {\n"
     "  float n = 0.0 / 0.0; float one = 1.0;\n"
     "  Debugout(n < one, n <= one, n > one, n >= one, n == n, n != n, \" \", one > n, one >= n);\n"
     "  if (n > one) Debugout(\"greater\"); if (n < one) Debugout(\"less\");\n"
     "}\n"
     "f();\n",
     "001101 11\ngreater\n"},
    {"MembersCachedThroughChanges",
     "function f() {\n"
     "  struct s; s.x = 1.5; s.n = 0; int i;\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    s.x += 0.5; s.n++;\n"
     "    if (i == 1) Drop(s, \"x\");\n"
     "    if (i == 2) Drop(s, \"n\");\n"
     "    if (i == 3) s.y = i;\n"
     "    Debugout(s.x, \" \", s.n);\n"
     "  }\n"
     "}\n"
     "function g(int k) { struct t; t.v = k; return t.v * 2; }\n"
     "f();\nDebugout(g(1), g(2), g(3));\n",
     "2.000000 1\nNULL 2\n0.500000 NULL\ntest.cis(4) : Unable to execute unary operation 'X++' on value "
     "'NULL'\n"},
    {"ArrayElementResizedUnderAReference",
     "auto list;\nSetSize(list, 2);\nlist[0] = 1.5;\nlist[1] = 2;\n"
     "function grow(auto x) { SetSize(list, 100); x += 0.25; Debugout(x); }\n"
     "grow(list[0]);\n"
     "Debugout(list[0], \" \", GetSize(list));\n",
     // The auto variable's array starts over empty, emptied in place: the parameter
     // still refers to its first element, now nil, and writes into it.
     "0.250000\n0.250000 100\n"},
    {"ArrayElementResizedWhileShared",
     "auto list;\nSetSize(list, 2);\nlist[0] = 1.5;\nauto keep = list;\n"
     "function grow(auto x) { SetSize(list, 3); x += 0.25; Debugout(x, \" \", keep[0]); }\n"
     "grow(list[0]);\n"
     "Debugout(list[0], \" \", GetSize(list), \" \", GetSize(keep));\n",
     // Held elsewhere too, the old array lives on with its element: the variable gets a
     // new one.
     "1.750000 1.750000\nNULL 3 2\n"},
    {"OperandsChangeType",
     // A local or a constant as the right operand of an operator, while the values on
     // either side change type between rounds.
     "function f() {\n"
     "  auto a = 1; auto b = 2; int i;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    if (i == 1) b = 2.5;\n"
     "    if (i == 2) a = \"s\";\n"
     "    if (i == 3) { a = 7; b = 0; }\n"
     "    Debugout(a + b, \" \", a * b, \" \", a < b, \" \", a - 1.5, \" \", a == 7, \" \", a / b);\n"
     "  }\n"
     "}\n"
     "f();\n",
     "3 2 1 -0.500000 0 0\n3.500000 2.500000 1 -0.500000 0 0.400000\n"
     // (the string and the float add up as texts; the product fails)
     "test.cis(7) : Unable to execute binary operation '*' on value s(string) and 2.500000(float)\n"},
    {"AssignmentsOfLocalsAndConstants",
     // Assignments of a local or a constant: typed and auto targets, int and float
     // values, compound operators, a wrap, a division by zero.
     "function f() {\n"
     "  int n = 5; float x = 1.5; auto v = 2; int k = 7;\n"
     "  n = k; x = k; x += n; x -= 0.25; n *= 3; n %= 4; n += 2147483647; k -= x; v = 1.25; v += k;\n"
     "  Debugout(n, \" \", x, \" \", v, \" \", k);\n"
     "  n = 2.75; x = 2; v = 3; v *= 0.5; x /= 0; Debugout(n, \" \", x, \" \", v);\n"
     "  n /= 0;\n"
     "  Debugout(\"not reached\");\n"
     "}\n"
     "f();\n",
     // (an int less a float: the value operators make the variable a float)
     "-2147483648 13.750000 -5.500000 -6.750000\n2 inf 1.500000\n"
     "test.cis(6) : Unable to assign(/=) the value 0 to a variable with type 'int'\n"},
    {"CachedMembersOfOtherValues",
     // A cached member while the variable gets another structure, and members read
     // from a value that is no structure.
     "function f() {\n"
     "  struct s; s.x = 1; struct t; t.x = 2.5; int i;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    s.x += 1;\n"
     "    if (i == 1) s = t;\n"
     "    Debugout(s.x, \" \", t.x);\n"
     "  }\n"
     "  float q = 3;\n"
     "  Debugout(q.y);\n"
     "}\n"
     "f();\n",
     // (after `s = t` both name one structure)
     "2 2.500000\n2.500000 2.500000\n3.500000 3.500000\n4.500000 4.500000\nNULL\n"},
    {"MembersThroughArrayElements",
     // One site meets many structures: the same names (the member's place kept),
     // another member before or after it, a member added or removed between rounds (a
     // removed one comes back nil and auto at the next read), a value that is no
     // structure.
     "function struct Make(int k) {\n"
     "  struct a;\n"
     "  if (k == 1) a.w = 10;\n"
     "  a.x = k;\n"
     "  if (k == 2) a.z = 5;\n"
     "  return a;\n"
     "}\n"
     "function f() {\n"
     "  auto list; SetSize(list, 5); int i; int round;\n"
     "  for (i = 0; i < 4; i++) list[i] = Make(i);\n"
     "  list[4] = 7;\n"
     "  for (round = 0; round < 3; round++) {\n"
     "    for (i = 0; i < 4; i++) {\n"
     "      struct b; b = list[i];\n"
     "      b.x += 0.5;\n"
     "      if (round == 0 && i == 0) b.a = 1;\n"
     "      if (round == 1 && i == 1) Drop(b, \"w\");\n"
     "      if (round == 1 && i == 3) Drop(b, \"x\");\n"
     "      Debugout(round, \" \", i, \" \", b.x);\n"
     "    }\n"
     "  }\n"
     "  auto c = list[4];\n"
     "  Debugout(c.x);\n"
     "}\n"
     "f();\n",
     "0 0 0.500000\n0 1 1.500000\n0 2 2.500000\n0 3 3.500000\n"
     "1 0 1.000000\n1 1 2.000000\n1 2 3.000000\n1 3 NULL\n"
     "2 0 1.500000\n2 1 2.500000\n2 2 3.500000\n2 3 0.500000\nNULL\n"},
    {"DebuggerAttachedMidRun",
     "function f() {\n"
     "  float x = 0.5; int i;\n"
     "  for (i = 0; i < 4; i++) { if (i == 2) AttachDebugger(); x = x * 2 + i; }\n"
     "  Debugout(x);\n"
     "  Debugout(x / 0 > 1, \" \", 1 / 0);\n"
     "}\n"
     "f();\n",
     "19.000000\ntest.cis(5) : Unable to execute binary operation '/' on value 1(int) and 0(int)\n"},
};

class TypedSitesTest : public CompileTest, public ::testing::WithParamInterface<SiteCase> {
 protected:
  void TearDown() override {
    SetPath(1);
    GetContext().SetDebugger(nullptr);
    CompileTest::TearDown();
  }
  std::string RunProgram(int path) {
    return RunFresh(GetParam().source, ScriptVM::kDefaultLoopBudget, 2, [&] {
      SetPath(path);
      GetContext().BindFunction("Drop", new LambdaNative([](t_Interface& call, Var&) {
                                  Var* holder = call.GetArg(0);
                                  t_Named* named = holder ? holder->GetExtension<t_Named>() : nullptr;
                                  const Var* name = call.GetArg(1);
                                  if (named && name) named->RemoveMember(name->GetCString());
                                }));
      GetContext().BindFunction("AttachDebugger", new LambdaNative([](t_Interface&, Var&) {
                                  GetContext().SetDebugger(new QuietDebugger);
                                }));
    });
  }
};

TEST_P(TypedSitesTest, ExpectedOutputOnEveryPath) {
  EXPECT_EQ(RunProgram(0), GetParam().expected);
  EXPECT_EQ(RunProgram(1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, TypedSitesTest, ::testing::ValuesIn(kSiteCases),
                         [](const ::testing::TestParamInfo<SiteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace CSS::testing
