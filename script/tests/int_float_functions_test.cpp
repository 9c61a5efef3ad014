// Functions over ints and floats (typed and untyped): each program must write the output
// expected (values, "Debugout" lines, error texts with their lines) on both paths.
// Scenarios and random programs are compared with the plain path (a debugger that
// follows the lines keeps every call there).
#include <functional>
#include <string>

#include "foundation/random.h"
#include "script/run/bincode.h"
#include "script/run/interface.h"
#include "script/run/natives.h"
#include "script/run/thread.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"
#include "script/tests/run_helpers.h"

namespace CSS::testing {
namespace {

// Native registered as Twice for the CalleesOfOtherKinds program. There outer(2) gives 11:
// viaNative 5 (2 * 2 + 1), usesFloat 4, compares 1 and inner 1.
int IntFloatTwice(int v) { return v * 2; }

// One program with its whole expected output. Entries that leave out loopBudget get the default;
// those that set 1000 do it so that a long or endless loop runs out after few rounds.
struct NumberCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores.
  const char* name;
  const char* source;
  const char* expected;  // the whole output, errors included
  uint64_t loopBudget = ScriptVM::kDefaultLoopBudget;
};

// The results pin down details of the language. fact(13) is 6227020800, which wraps to 1932053504
// in 32 bits. args() starts with x = 1 and calls pair(x, x++); the 201 it gets shows that the last
// argument is evaluated first, so a is already 2. Loop rounds add up over calls: with a budget of
// 1000, rec(5) uses 6 * 50 = 300 rounds and returns 6 * 1225 = 7350, and rec(30) runs out on the
// way. A script that stops with an error keeps the lines written before it.
const NumberCase kIntFloatCases[] = {
    {"Recursion",
     "function int fib(int n) {\n"
     "  if (n < 2) return n;\n"
     "  return fib(n - 1) + fib(n - 2);\n"
     "}\n"
     "function int fact(int n) { int r = 1; while (n > 1) { r *= n; n--; } return r; }\n"
     "function int sum(int n) { if (n == 0) return 0; return n + sum(n - 1); }\n"
     "Debugout(fib(20), \" \", fact(10), \" \", fact(13), \" \", sum(25));\n",
     "6765 3628800 1932053504 325\n"},
    {"MutualRecursion",
     "function int even(int n) { if (n == 0) return 1; return odd(n - 1); }\n"
     "function int odd(int n) { if (n == 0) return 0; return even(n - 1); }\n"
     "function int half(int n) { return n >> 1; }\n"
     "function int collatz(int n) {\n"
     "  int steps = 0;\n"
     "  while (n != 1) { if (n % 2 == 0) n = half(n); else n = 3 * n + 1; steps++; }\n"
     "  return steps;\n"
     "}\n"
     "Debugout(even(10), odd(7), even(7), \" \", collatz(27));\n",
     "110 111\n"},
    {"LoopsAndConditions",
     "function int pick(int a, int b) {\n"
     "  int r = 0; if (a > b && b > 0 || a == 7) r = a - b; else r = b - a;\n"
     "  int i = 0; int n = 0;\n"
     "  while (i < 10) { i++; if (i % 3 == 0) continue; n += i; if (n > 20) break; }\n"
     "  int j; int m = 0;\n"
     "  for (i = 0; i < 4; i++) for (j = i; j < 4; j++) m += i * j;\n"
     "  if (!(a < b) && !b) m = -m;\n"
     "  return r * 1000 + n * 100 + m;\n"
     "}\n"
     "Debugout(pick(5, 3), \" \", pick(3, 5), \" \", pick(7, 9), \" \", pick(5, -1), \" \", pick(4, 0));\n",
     "4725 4725 725 -3275 -1325\n"},
    {"OperatorsAtTheirEdges",
     "function int ops(int a, int b) {\n"
     "  int r = 7;\n"
     "  r = r * 31 + (a + b); r = r * 31 + (a - b); r = r * 31 + a * b;\n"
     "  if (b != 0 && !(a == -2147483647 - 1 && b == -1)) { r = r * 31 + a / b; r = r * 31 + a % b; }\n"
     "  r = r * 31 + (a << b); r = r * 31 + (a >> b); r = r * 31 + (a & b); r = r * 31 + (a | b);\n"
     "  r = r * 31 + (a ^ b); r = r * 31 + -a; r = r * 31 + ~b; r = r * 31 + +a; r = r * 31 + (3 - a);\n"
     "  if (a < b) r += 1; if (a <= b) r += 2; if (a > b) r += 4; if (a >= b) r += 8;\n"
     "  if (a == b) r += 16; if (a != b) r += 32; if (!a) r += 64; if (a && b) r += 128;\n"
     "  if (a || b) r += 256; if (2 < a) r += 512; if (a) r += 1024;\n"
     "  int c = a; c += b; c -= 3; c *= b; c <<= 3; c >>= 1; c &= a; c |= 5; c ^= b; r = r * 31 + c;\n"
     "  c = a; c++; ++c; r = r * 31 + c--; r = r * 31 + --c; c = 2147483647; c++; r = r * 31 + c;\n"
     "  return r;\n"
     "}\n"
     "Debugout(ops(7, 3), \" \", ops(-7, 2), \" \", ops(2147483647, 1), \" \", ops(-2147483647 - 1, -1));\n"
     "Debugout(ops(1, 33), \" \", ops(-16, -1), \" \", ops(0, 0), \" \", ops(5, 32), \" \", ops(-5, 31));\n",
     "-569263867 -648811014 -17730048 -331011880\n1984130438 665687800 -2065715712 -1847378113 2041028829\n"},
    {"DivisionByZeroDeepInARecursion",
     "function int down(int n, int z) {\n"
     "  if (n == 0) return 100 / z;\n"
     "  return down(n - 1, z) + 1;\n"
     "}\n"
     "Debugout(down(5, 4));\n"
     "Debugout(down(20, 0));\n"
     "Debugout(\"not reached\");\n",
     "30\ntest.cis(2) : Unable to execute binary operation '/' on value 100(int) and 0(int)\n"},
    {"ModuloAssignByZero",
     "function int q(int a, int b) { a %= b; return a; }\n"
     "function int w(int a, int b) { return q(a, b) + 1; }\n"
     "Debugout(w(7, 4));\n"
     "Debugout(w(7, 0));\n",
     "4\ntest.cis(1) : Unable to assign(%=) the value 0 to a variable with type 'int'\n"},
    {"OverflowingQuotient",
     "function int q(int a, int b) { a /= b; return a; }\n"
     "function int m(int a, int b) { return a % b; }\n"
     "Debugout(q(7, 2), \" \", m(-7, 2));\n"
     "Debugout(m(-2147483647 - 1, -1));\n",
     "3 -1\ntest.cis(2) : Unable to execute binary operation '%' on value -2147483648(int) and -1(int)\n"},
    {"DepthLimit",
     "function int deeper(int n) {\n"
     "  return deeper(n + 1);\n"
     "}\n"
     "Debugout(deeper(0));\n",
     "test.cis(2) : Unable to call script function, because maximal call depth(32) is reached\n"},
    {"EndlessLoop",
     "function int loop(int n) { int s = 0; int i; for (i = 0; i < n; i++) s += i; return s; }\n"
     "function int spin(int n) {\n"
     "  int i = 0;\n"
     "  while (n > 0) { i++; }\n"
     "  return i;\n"
     "}\n"
     "Debugout(loop(100), \" \", loop(300));\n"
     "Debugout(spin(1));\n",
     "4950 44850\ntest.cis(4) : Endless loop: the script ran 1000 loop rounds without waiting and was "
     "stopped\n",
     1000},
    {"LoopBudgetRunsOutInARecursion",
     "function int rec(int n) {\n"
     "  int i; int s = 0;\n"
     "  for (i = 0; i < 50; i++) s += i;\n"
     "  if (n == 0) return s;\n"
     "  return rec(n - 1) + s;\n"
     "}\n"
     "Debugout(rec(5));\n"
     "Debugout(rec(30));\n",
     "7350\ntest.cis(3) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n",
     1000},
    {"MissingReturnValue",
     "function int sign(int a) {\n"
     "  if (a > 0) return 1;\n"
     "  if (a < 0) return -1;\n"
     "}\n"
     "function int twice(int a) { return sign(a) * 2; }\n"
     "Debugout(twice(5), \" \", twice(-5));\n"
     "Debugout(twice(0));\n",
     "2 -2\ntest.cis(3) : return: missing return value (int)\n"},
    {"LocalsAndArguments",
     "function int pair(int a, int b) { return a * 100 + b; }\n"
     "function int zero(int n) { int k; int j; if (n > 0) k = n; return k + j; }\n"
     "function int args() { int x = 1; int y = pair(x, x++); return y * 10 + x; }\n"
     "function int chain(int a) { return pair(pair(a, 1), pair(2, a)) + pair(a + 1, a - 1); }\n"
     "Debugout(zero(0), \" \", zero(5), \" \", args(), \" \", zero(0), \" \", chain(3));\n"
     "int g = 1;\n"
     "Debugout(pair(g, g++), \" \", g);\n",
     "0 5 2012 0 30705\n201 2\n"},
    {"CalleesOfOtherKinds",
     "function int viaNative(int a) { return Twice(a) + 1; }\n"
     "function int usesFloat(int a) { float f = a; return a * 2; }\n"
     "function int compares(int a, int b) { return a < b; }\n"
     "function int outer(int a) { return viaNative(a) + usesFloat(a) + compares(a, 3) + inner(a); }\n"
     "function int inner(int a) { return a - 1; }\n"
     "Debugout(outer(2), \" \", outer(5));\n",
     "11 25\n"},
    {"NotNumbers",
     "function int text(string s) { return 1; }\n"
     "function int list(int a) { int v[2]; v[0] = a; return v[0]; }\n"
     "function auto anything(auto a) { string s; return a; }\n"
     "function int grows(int a) { a += 0.5; return a; }\n"
     "function float shifts(float a) { return a << 1; }\n"
     "Debugout(text(\"x\"), \" \", list(3), \" \", anything(4), \" \", grows(2));\n"
     "Debugout(shifts(1.5));\n",
     "1 3 4 2\ntest.cis(5) : Unable to execute binary operation '<<' on value 1.500000(float) and 1(int)\n"},
    {"FloatHelpers",
     "function float fib(float n) { if (n < 2.0) return n; return fib(n - 1.0) + fib(n - 2.0); }\n"
     "function float lerp(float a, float b, float t) { return a + (b - a) * t; }\n"
     "function float clamp(float v, float lo, float hi) { if (v < lo) return lo; if (v > hi) return hi; "
     "return v; }\n"
     "function float area(float w, float h) { return w * h * 0.5; }\n"
     "function float ease(float t) { return clamp(t * t * (3 - 2 * t), 0, 1); }\n"
     "function float sum(int n) { float s = 0; int i; for (i = 0; i < n; i++) s += i * 0.1; return s; }\n"
     "function int halvings(float x) { int k = 0; while (x > 1.0) { x = x / 2; k++; } return k; }\n"
     "Debugout(fib(15.0), \" \", lerp(1.0, 3.0, 0.25), \" \", clamp(5.5, 0.0, 2.0), \" \", clamp(-1.0, 0.0, "
     "2.0));\n"
     "Debugout(area(3, 5), \" \", ease(0.25), \" \", ease(7), \" \", sum(100), \" \", halvings(1000.5));\n",
     "610.000000 1.500000 2.000000 0.000000\n7.500000 0.156250 0.000000 495.000000 10\n"},
    {"ArgumentsOfEveryFormFromALoop",
     "function float half(float x) { return x / 2; }\n"
     "function int twice(int n) { return n * 2; }\n"
     "function float both(int n, float x) { return n + x; }\n"
     "function int run() {\n"
     "  int i; float f = 1.5; bool b = true; string s = \"2.5\"; float ft = 0.0; int total = 0;\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    ft += half(i) + half(f) + half(3) + half(i * 0.5 + 1) + both(f, i) + both(i * 1.5, 2);\n"
     "    total += twice(f) + twice(i % 3) + twice(-0.75 * i);\n"
     "    if (half(f) > 1.0) total += 100;\n"
     "    if (i == 4) ft += half(b) + half(s);\n"
     "    f = f + 1.25;\n"
     "  }\n"
     "  Debugout(ft, \" \", total);\n"
     "  return total;\n"
     "}\n"
     "run();\n",
     "111.875000 544\n"},
    {"SimpleSitesOfOtherCallees",
     "function int len(int n) { string s = \"ab\"; return n + strlen(s); }\n"
     "function int twice(int n) { return n * 2; }\n"
     "function void run() {\n"
     "  int i; int t = 0;\n"
     "  for (i = 0; i < 5; i++) { t += len(i); t += twice(i); t += len(3); }\n"
     "  Debugout(t);\n"
     "}\n"
     "run();\n",
     "65\n"},
    {"FloatComparisonsNaNAndDivision",
     "function int cmp(float a, float b) {\n"
     "  int r = 0;\n"
     "  if (a < b) r += 1; if (a <= b) r += 2; if (a > b) r += 4; if (a >= b) r += 8;\n"
     "  if (a == b) r += 16; if (a != b) r += 32; if (!a) r += 64; if (a && b) r += 128;\n"
     "  if (a || b) r += 256; if (a) r += 512; if (1.5 < a) r += 1024; if (2.0 > b) r += 2048;\n"
     "  if (!(a < b) && b) r += 4096; if (a * 0 < 1 || b) r += 8192;\n"
     "  return r;\n"
     "}\n"
     "function float div(float a, float b) { return a / b; }\n"
     "function float mod(float a, float b) { return a % b; }\n"
     "function float mixmod(int a, float b) { float f = a; f %= b; return f + a % 3; }\n"
     "function float nan() { return div(0, 0); }\n"
     "Debugout(cmp(1.0, 2.0), \" \", cmp(nan(), 1.0), \" \", cmp(1.0, nan()), \" \", cmp(0.0, -0.0), \" \", "
     "cmp(2, 2));\n"
     "Debugout(div(1.0, 0.0), \" \", div(-1, 0), \" \", mod(7.5, 2.0), \" \", mod(-7.5, 2), \" \", mod(1.0, "
     "0.0));\n"
     "Debugout(mixmod(7, 2.5), \" \", mixmod(-7, 0.0));\n"
     "Debugout(-nan(), \" \", nan() * -nan(), \" \", -nan() * nan(), \" \", -(-nan() + 1));\n",
     "9123 15276 15276 10330 14234\ninf -inf 1.500000 -1.500000 -nan\n3.000000 -nan\n-nan -nan -nan -nan\n"},
    {"IntsAndFloatsMeeting",
     "function int trunc(float x) { return x; }\n"
     "function int half(int n) { return n / 2; }\n"
     "function float whole(int n) { return n; }\n"
     "function float mix(int a, float b) {\n"
     "  float f = a; int i = b;\n"
     "  f += a * 65536; f++; --f; f -= 1; f *= 2; f /= 4;\n"
     "  int j = f; j++;\n"
     "  return f + i * 0.5 + -b + j;\n"
     "}\n"
     "function float nan() { return 0.0 / 0.0; }\n"
     "function int viaFloat(float x) { return half(x) + half(x * -3) + trunc(x); }\n"
     "Debugout(trunc(2.75), \" \", trunc(-2.75), \" \", trunc(100000.0 * 100000), \" \", trunc(-100000 * "
     "100000.0), \" \", trunc(nan()));\n"
     "Debugout(half(7.9), \" \", half(-7.9), \" \", whole(16777217), \" \", whole(-2147483647 - 1));\n"
     "Debugout(mix(16777217, 2.5), \" \", mix(70000, -3.5), \" \", mix(-5, 0.0), \" \", viaFloat(5.75));\n",
     "2 -2 2147483647 -2147483648 0\n3 -3 16777216.000000 -2147483648.000000\n"
     "16842752.000000 292622720.000000 -327685.000000 -1\n"},
    {"CalledFromAScriptLoop",
     "function float area(float w, float h) { return w * h * 0.5; }\n"
     "function int q(int a, int b) { return a / b; }\n"
     "function run() {\n"
     "  int big = 0; int i; float s = 0;\n"
     "  for (i = 0; i < 40; i++) { if (area(i % 16 + 0.5, i % 8) > 20.0) big++; s += area(i, 0.25); s = s - "
     "q(i, 3); }\n"
     "  Debugout(big, \" \", s);\n"
     "  for (i = 2; i >= -1; i--) Debugout(q(12, i));\n"
     "}\n"
     "run();\n",
     "11 -149.500000\n6\n12\ntest.cis(2) : Unable to execute binary operation '/' on value 12(int) and "
     "0(int)\n"},
    {"LoopBudgetRunsOutAcrossCalls",
     "function int inner(int n) { int s = 0; int i; for (i = 0; i < n; i++) s += i; return s; }\n"
     "function int outer() {\n"
     "  int t = 0; int k;\n"
     "  for (k = 0; k < 100; k++) { t += inner(k % 20); if (k % 25 == 0) Debugout(t); }\n"
     "  return t;\n"
     "}\n"
     "outer();\n",
     "0\n1160\n2445\n3980\ntest.cis(1) : Endless loop: the script ran 1000 loop rounds without waiting and "
     "was "
     "stopped\n",
     1000},
    {"FloatDepthLimit",
     "function float deeper(float n) {\n"
     "  return deeper(n + 0.5) * 2;\n"
     "}\n"
     "Debugout(deeper(0));\n",
     "test.cis(2) : Unable to call script function, because maximal call depth(32) is reached\n"},
    // Untyped parameters, locals and results, called with ints and with floats.
    {"UntypedIntsAndFloats",
     "function auto fib(auto n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "function auto half(auto x) { return x / 2; }\n"
     "function int twice(auto x) { return x * 2; }\n"
     "function float scaled(auto x, auto k) { auto r = x * k; r++; return r; }\n"
     "function auto add(auto a, auto b) { auto s = a; s += b; return s; }\n"
     "function float mix(int k) { float f = half(k * 1.0); return f + fib(k) + half(k); }\n"
     "Debugout(fib(20), \" \", fib(15.0), \" \", half(7), \" \", half(7.0), \" \", twice(2.75), \" \", "
     "scaled(3, 4), \" \", scaled(3, 0.5));\n"
     "Debugout(add(1, 2), \" \", add(1, 2.5), \" \", add(2.5, 1), \" \", add(0.25, 0.5), \" \", mix(7));\n",
     "6765 610.000000 3 3.500000 5 13.000000 2.500000\n3 3.500000 3.500000 0.750000 19.500000\n"},
    {"UntypedCalledWithOtherKindsFromOneSite",
     "function auto add(auto a, auto b) { auto s = a + b; return s; }\n"
     "function void run() {\n"
     "  auto v = 3; int k;\n"
     "  for (k = 0; k < 4; k++) { Debugout(add(v, 2), \" \", add(2, v)); if (k == 1) v = 0.5; }\n"
     "}\n"
     "run();\n",
     "5 5\n5 5\n2.500000 2.500000\n2.500000 2.500000\n"},
    {"UntypedLocalsThatWouldHoldTwoKinds",
     "function auto grow(auto n) { auto x = n; x = x * 0.5; return x; }\n"
     "function auto bump(auto n) { auto x = 1; x += n; return x; }\n"
     "function auto pick(auto n) { if (n > 0) return n; return 0.5; }\n"
     "Debugout(grow(3), \" \", grow(3.0), \" \", bump(2), \" \", bump(0.5));\n"
     "Debugout(pick(3), \" \", pick(-3), \" \", pick(2.0), \" \", pick(-2.0));\n",
     "1.500000 1.500000 3 1.500000\n3 0.500000 2.000000 0.500000\n"},
    {"UntypedDivisionByZeroDeepInARecursion",
     "function auto down(auto n, auto z) {\n"
     "  if (n == 0) return 100 / z;\n"
     "  return down(n - 1, z) + 1;\n"
     "}\n"
     "Debugout(down(5, 4), \" \", down(5, 4.0), \" \", down(3, 0.0));\n"
     "Debugout(down(20, 0));\n"
     "Debugout(\"not reached\");\n",
     "30 30.000000 inf\ntest.cis(2) : Unable to execute binary operation '/' on value 100(int) and 0(int)\n"},
    {"UntypedDepthLimit",
     "function auto deeper(auto n) {\n"
     "  return deeper(n + 0.5);\n"
     "}\n"
     "Debugout(deeper(0.5));\n",
     "test.cis(2) : Unable to call script function, because maximal call depth(32) is reached\n"},
};

// Joins the compile fixture with gtest's parameter interface, so each table entry is a test of its
// own with a new fixture object.
class IntFloatFunctions : public CompileTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(IntFloatFunctions, ExpectedOutputOnBothPaths) {
  const NumberCase& c = GetParam();
  // The expected text is the same for each path, so a case checks the language rule itself as well
  // as the agreement between paths.
  for (int on = 0; on < kPaths; ++on) {
    // The callback chooses the path and binds Twice for this run, because RunFresh() starts from a
    // fresh context.
    const std::string output = RunFresh(c.source, c.loopBudget, 2, [&] {
      SetPath(on);
      RegisterFunction(GetContext(), "Twice", &IntFloatTwice);
    });
    // Path 1 is put back after each run, so that a test that follows doesn't start on the path
    // tried here.
    SetPath(1);
    EXPECT_EQ(output, c.expected) << "path " << on;
  }
}

// Names the tests after the entries, for instance
// Programs/IntFloatFunctions.ExpectedOutputOnBothPaths/Recursion, so that one program can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Programs, IntFloatFunctions, ::testing::ValuesIn(kIntFloatCases),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

// Untyped functions called with ints and with floats: locals that change kind, results
// of two kinds, locals read before they are assigned, truths, bit operators, parameters
// written, recursions. The records' output must be the plain path's.
TEST_F(CompileTest, UntypedFunctionsOfEveryArgumentKind) {
  // The values can be followed by hand. grow(3) starts with an int local and turns it into 1.5;
  // bump(0.5) adds a float to the int 1 and gets 1.5. rec(4) goes down to 0 and adds 1.5 four
  // times, so an int argument still gives 6.000000. assigned(4) starts x at 1 and adds 0 + 1 + 2 +
  // 3 for 7, while assigned(-1) takes the else branch and skips the loop, giving 2. viaHalf()
  // calls half() ahead of its definition.
  const char* const source =
      "function auto same(auto n) { auto x = n; x = x * 2; return x; }\n"
      "function auto grow(auto n) { auto x = n; x = x * 0.5; return x; }\n"
      "function auto bump(auto n) { auto x = 1; x += n; return x; }\n"
      "function auto pick(auto n) { if (n > 0) return n; return 0.5; }\n"
      "function auto early(auto n) { auto x; if (n > 0) x = n; return x + 1; }\n"
      "function auto never(auto n) { auto x; return x; }\n"
      "function auto looped(auto n) { auto x; auto i; for (i = 0; i < n; i++) x = i; return x; }\n"
      "function auto assigned(auto n) { auto x; auto i; if (n > 0) x = 1; else x = 2; for (i = 0; i < n; "
      "i++) x += i; return x; }\n"
      "function auto less(auto a) { return a < 2; }\n"
      "function auto truth(auto a) { auto t = !a; return 3; }\n"
      "function auto bits(auto a) { return ~a; }\n"
      "function auto inc(auto n) { n++; return 1; }\n"
      "function auto text(auto a) { string s; return a; }\n"
      "function auto rec(auto n) { if (n < 1) return n; return rec(n - 1) + 1.5; }\n"
      "function auto even(auto n) { if (n == 0) return 1; return odd(n - 1); }\n"
      "function auto odd(auto n) { if (n == 0) return 0; return even(n - 1); }\n"
      "function auto viaHalf(auto n) { return half(n) + 1; }\n"
      "function auto half(auto n) { return n / 2; }\n"
      "int v = 1; inc(v);\n"
      "Debugout(same(3), \" \", same(1.5), \" \", grow(3), \" \", grow(3.0), \" \", bump(2), \" \", "
      "bump(0.5));\n"
      "Debugout(pick(3), \" \", pick(-3), \" \", pick(2.0), \" \", bits(5), \" \", rec(4), \" \", rec(4.0), "
      "\" \", "
      "even(10), odd(7), even(7), \" \", viaHalf(5), \" \", viaHalf(5.0), \" \", assigned(4), \" \", "
      "assigned(-1));\n"
      "Debugout(early(2), \" \", early(-1), \" \", looped(3), \" \", looped(0), \" \", less(1), \" \", "
      "truth(0), \" \", "
      "v);\n";
  std::string outputs[2];
  // Each run compiles the same source anew for one frame, so nothing but the path differs.
  for (int on = 0; on < 2; ++on)
    outputs[on] = RunFresh(source, ScriptVM::kDefaultLoopBudget, 1, [&] { SetPath(on); });
  SetPath(1);
  // The whole outputs are compared first; the literal check below covers the first two lines. Its
  // inner find() gives the first newline, the outer one the second, and + 1 keeps that newline.
  // With fewer than two newlines the outer find() gives npos, + 1 wraps to 0 and the empty text
  // fails the check.
  EXPECT_EQ(outputs[1], outputs[0]);
  // (the last line's values are the plain path's business: no value read, a truth)
  EXPECT_EQ(outputs[1].substr(0, outputs[1].find('\n', outputs[1].find('\n') + 1) + 1),
            "6 3.000000 1.500000 1.500000 3 1.500000\n"
            "3 0.500000 2.000000 -6 6.000000 6.000000 110 3 3.500000 7 2\n");
}

// Writes a cell as its tag, a mark if it has a type record, and its value. The tag and the mark
// are the cell's own while the text comes through Target(), so cells that print alike but are
// stored differently still differ in the transcript.
std::string Describe(const Var& cell) {
  std::string text = std::to_string(cell.Tag()) + (cell.GetTypeRecord() ? ":typed" : "");
  return text + "=" + cell.Target().ToText();
}

// Callees redefined, shadowed, or changed in kind between calls; the cells a
// native sees behind an int call (its arguments, the caller's stack, the thread's
// result). Played on the plain path and by the records, the transcripts must be the
// same.
TEST_F(CompileTest, CalleesChangingBetweenCalls) {
  // Both paths play the same sequence of compiles and calls. The strings live outside the loop
  // because the bound Probe refers to one of them and may outlast the round that bound it.
  std::string transcripts[2];
  for (int on = 0; on < 2; ++on) {
    // The first round leaves its redefined functions behind, so the second needs a reset context,
    // set up again, before it compiles the first g.
    GetContext().Reset(true, true);
    SetUp();
    SetPath(on);
    std::string& log = transcripts[on];
    // Calls one function of the site module with an int, then logs its result or error. What the
    // script printed during the call follows that line, each with "| " in front. The ASSERT_NE
    // leaves the lambda and not the test, and needs the lambda to return void.
    auto call = [&](const char* function, int arg) {
      Var value;
      value.SetInt(arg);
      // A new thread for each call, held until the lambda ends, so that its result and error can
      // be read after the call returns.
      ahead::tRefPtr<Thread> thread(new Thread);
      // Output lines pile up over the calls; this mark separates the ones that this call adds.
      const size_t before = CompileOutput().size();
      BinCode* code = GetContext().FindFunction("site", function);
      ASSERT_NE(code, nullptr) << function;
      const bool ok = GetContext().CallFunction(thread.Get(), code, false, &value, 1);
      log += std::string(function) + ": ";
      // A call counts as failed if it returns false or leaves an error on the thread. The error
      // text goes into the transcript, so both paths must fail in the same words.
      log += (!ok || thread->HasError()) ? "error " + thread->GetErrorText()
                                         : "= " + thread->GetResult().ToText();
      log += "\n";
      for (size_t i = before; i < CompileOutput().size(); ++i) log += "| " + CompileOutput()[i] + "\n";
    };
    // The native h adds 5 to its argument, so k(3) is 3 + 5 + 3 = 11 until a script h is defined.
    GetContext().BindFunction("h", new LambdaNative([](t_Interface& c, Var& result) {
                                result.SetInt(c.argc > 0 ? c.GetArgRaw(0)->Target().GetInt() + 5 : 5);
                              }));
    // Sets no result and logs what is visible from inside the call. It writes straight to the log,
    // so its line stands before the "p: " line, which is added once the call is over.
    GetContext().BindFunction("Probe", new LambdaNative([&log](t_Interface& c, Var&) {
                                log += "probe";
                                Frame* frame = c.thread->GetCurrentFrame();
                                // Without a current frame the stack part stays empty instead of
                                // reading through null.
                                for (uint32_t i = 0; frame && i < frame->count; ++i)
                                  (log += " ") += Describe(frame->stack[i]);
                                log += " | args";
                                for (int32_t i = 0; i < c.argc; ++i)
                                  (log += " ") += Describe(*c.GetArgRaw(i));
                                ((log += " | result ") += Describe(c.thread->GetResult())) += "\n";
                              }));
    // w(3) is f(3) + f(4), with f doubling g: (4 + 5) * 2 = 18. In p(2), f(2) is 6, so Probe gets
    // 6, 6 and g(6) + 1 = 7 + 1 = 8, and p returns 6.
    ASSERT_EQ(Compile("function int g(int x) { return x + 1; }\n"
                      "function int f(int x) { return g(x) * 2; }\n"
                      "function int w(int x) { return f(x) + f(x + 1); }\n"
                      "function int k(int x) { return h(x) + x; }\n"
                      "function int p(int x) { int v = f(x); Probe(f(x), v, g(v) + 1); return v; }\n",
                      "site.cis"),
              0);
    call("w", 3);
    call("p", 2);
    // Just g is compiled again; f and w keep their source and must reach the new g: (13 + 14) * 2
    // = 54.
    ASSERT_EQ(Compile("function int g(int x) { return x + 10; }\n", "site.cis"), 0);  // redefined
    call("w", 3);
    // This g prints and returns x as it is: (3 + 4) * 2 = 14, with "g 3" and "g 4" logged after
    // the result.
    ASSERT_EQ(Compile("function int g(int x) { Debugout(\"g \", x); return x; }\n", "site.cis"), 0);
    call("w", 3);  // g is no int function any more
    call("k", 3);  // h is the native
    // Now k(3) is 3 * 3 + 3 = 12 in place of 11.
    ASSERT_EQ(Compile("function int h(int x) { return x * x; }\n", "site.cis"), 0);
    call("k", 3);  // the module's h shadows the native
    // The division fails inside g, two calls below w, and the error must come out the same on both
    // paths.
    ASSERT_EQ(Compile("function int g(int x) { return x / 0; }\n", "site.cis"), 0);
    call("w", 3);
    // f(3) gets 2.25 * 2 = 4.5, cut to 4 by its int result, and f(4) gets 3.0 * 2 = 6, so w(3) is
    // 10.
    ASSERT_EQ(Compile("function float g(int x) { return x * 0.75; }\n", "site.cis"), 0);  // a float now
    call("w", 3);
    // Repeated with nothing redefined in between; the answer must stay 10.
    call("w", 3);
    // The int argument becomes a float on the way in and the result an int on the way out: (30 +
    // 40) * 2 = 140.
    ASSERT_EQ(Compile("function int g(float x) { return x * 10; }\n", "site.cis"), 0);  // takes a float
    call("w", 3);
  }
  SetPath(1);
  // Fixed values are looked for because two equal transcripts could both be wrong. The comparison
  // at the end extends them to the other path and also covers what has no literal here, such as
  // the division's error text and the cells that Probe logs.
  EXPECT_NE(transcripts[1].find("w: = 18\n"), std::string::npos) << transcripts[1];
  EXPECT_NE(transcripts[1].find("w: = 54\n"), std::string::npos) << transcripts[1];
  EXPECT_NE(transcripts[1].find("w: = 14\n| g 3\n| g 4\n"), std::string::npos) << transcripts[1];
  EXPECT_NE(transcripts[1].find("k: = 11\nk: = 12\n"), std::string::npos) << transcripts[1];
  EXPECT_NE(transcripts[1].find("probe"), std::string::npos) << transcripts[1];
  EXPECT_NE(transcripts[1].find("w: = 10\nw: = 10\nw: = 140\n"), std::string::npos) << transcripts[1];
  EXPECT_EQ(transcripts[1], transcripts[0]);
}

// Random int functions calling each other, with every operator, compound assignments,
// ++/--, branches with && || !, loops and divisions now and then by zero: both paths
// must write the same (including where they stop with an error).
class RandomIntProgram {
 public:
  // Writes f0 to f3, each with 2 to 8 random statements, then a recursion and a line that prints
  // three results. current is set before a body is made, because Int() reads it to choose which
  // functions may be called.
  std::string Make() {
    std::string text;
    for (int i = 0; i < kFunctions; ++i) {
      current = i;
      std::string body;
      const int statements = 2 + Pick(7);
      for (int k = 0; k < statements; ++k) body += Statement(2);
      // c mixes both parameters from the start. d has no initial value and reads as 0 until a
      // statement sets it, as the locals of zero() in the table do, which gives the while loops of
      // Statement() their starting point.
      text += "function int f" + std::to_string(i) + "(int a, int b) {\n  int d; int c = a ^ (b << " +
              std::to_string(Pick(5)) + ");\n" + body + "  return " + Int(2) + ";\n}\n";
    }
    // rec(4, 1) makes four nested calls down to n = 0 and passes the running value through f3 at
    // each step, which stays well below the call depth limit of 32.
    text += "function int rec(int n, int x) {\n  if (n <= 0) return x;\n  return rec(n - 1, f" +
            std::to_string(kFunctions - 1) + "(x, n)) + 1;\n}\n";
    text += "Debugout(f" + std::to_string(kFunctions - 1) + "(3, -2), \" \", rec(4, 1), \" \", f0(-7, 5));\n";
    return text;
  }

 private:
  static constexpr int kFunctions = 4;
  // Gives 0 to n - 1, so n must be above 0. The remainder is taken on unsigned numbers and can't
  // be negative.
  static int Pick(int n) { return static_cast<int>(base::Random::Word() % static_cast<uint32_t>(n)); }
  // Returns the text of a random int expression. Nested calls get depth - 1, and depth 0 gives a
  // variable or a constant, so the recursion ends.
  std::string Int(int depth) {
    // Values at the edges of the operators: shift counts around 32, zero for the divisions and
    // both ends of the int range. The lowest int is written as a subtraction because 2147483648
    // itself doesn't fit in an int. The Pick(13) below must match the number of entries.
    static const char* const kConstants[] = {
        "0", "1", "2", "3", "-1", "31", "32", "33", "-7", "100", "65536", "2147483647", "(-2147483647 - 1)"};
    static const char* const kVariables[] = {"a", "b", "c", "d"};
    // Repeated entries make +, - and * more frequent. The positions of / and % matter, since the
    // code below knows them as 3 and 4.
    static const char* const kOps[] = {"+", "-", "*", "/", "%", "<<", ">>",
                                       "&", "|", "^", "+", "-", "*",  "+"};
    if (depth == 0 || Pick(4) == 0) {
      // Seven leaves in twelve are variables, the other five constants.
      const int kind = Pick(12);
      if (kind < 7) return kVariables[Pick(4)];
      return kConstants[Pick(13)];
    }
    switch (Pick(16)) {
      case 0:
        // The parentheses keep a constant such as -1 from following the minus directly, which
        // would spell --1.
        return "-(" + Int(depth - 1) + ")";
      case 1:
        return "~(" + Int(depth - 1) + ")";
      case 2:
      case 3:
        // f0 has no earlier function to call, and Pick(0) would divide by zero, so it falls
        // through to a binary operator. Since calls go to lower numbers, the f functions can't
        // recurse into each other.
        if (current > 0) {
          return "f" + std::to_string(Pick(current)) + "(" + Int(depth - 1) + ", " + Int(depth - 1) + ")";
        }
        [[fallthrough]];
      default: {
        const int op = Pick(14);
        std::string right = Int(depth - 1);
        // | 1 sets the lowest bit, so 0 becomes 1 and the divisor can't be zero in seven of eight
        // cases. The eighth keeps its operand as it is, so that the error for a zero divisor turns
        // up too. The lowest int divided by -1 remains possible, since -2 | 1 is -1.
        if ((op == 3 || op == 4) && Pick(8) != 0)
          right = "(" + right + " | 1)";  // mostly no division by zero
        return "(" + Int(depth - 1) + " " + kOps[op] + " " + right + ")";
      }
    }
  }
  // Besides comparisons, which take three picks of seven, a bare int stands as a condition or as
  // an operand of !, && and ||, so that its truth is tested as well.
  std::string Condition() {
    static const char* const kCompare[] = {"<", "<=", ">", ">=", "==", "!="};
    switch (Pick(7)) {
      case 0:
        return Int(1);
      case 1:
        return "!(" + Int(1) + ")";
      case 2:
        return "a && " + Int(1);
      case 3:
        return "(" + Int(1) + " < " + Int(1) + ") || b";
      default:
        return "(" + Int(2) + " " + kCompare[Pick(6)] + " " + Int(2) + ")";
    }
  }
  std::string Statement(int depth) {
    // The two divisions stand last, so that Pick(10) leaves them out and Pick(12) lets them in.
    static const char* const kAssign[] = {
        "=", "=", "+=", "-=", "*=", "<<=", ">>=", "&=", "|=", "^=", "/=", "%="};
    // Favours the locals c and d, but also writes the parameters a and b.
    static const char* const kTargets[] = {"c", "d", "c", "d", "a", "b"};
    const std::string target = kTargets[Pick(6)];
    // At depth 0 the picks are 0 to 4, which reach the increments and assignments but no nested
    // statement, so Statement(2) nests at most two blocks.
    switch (depth > 0 ? Pick(10) : Pick(5)) {
      case 0:
        return "  " + target + "++;\n";
      case 1:
        // Leaves the target as it was, after a prefix -- and a plain addition.
        return "  --" + target + "; " + target + " = " + target + " + 1;\n";
      case 5:
        return "  if (" + Condition() + ") {\n" + Statement(depth - 1) + "  } else {\n" +
               Statement(depth - 1) + "  }\n";
      case 6:
        // d++ moves toward a limit of 0 to 5, but the statement after it may set d back. Such a
        // loop ends when the budget given to RunFresh() is used up, and both paths must stop at
        // the same point.
        return "  while (d < " + std::to_string(Pick(6)) + ") {\n  d++;\n" + Statement(depth - 1) + "  }\n";
      case 7:
        return "  if (" + Condition() + ") return " + Int(1) + ";\n";
      default:
        // One time in six /= and %= join the choice, which makes them 1 in 36 of these statements.
        // Their right side isn't forced odd as in Int(), so a zero can end the program here.
        return "  " + target + " " + kAssign[Pick(Pick(6) == 0 ? 12 : 10)] + " " + Int(2) + ";\n";
    }
  }
  // Index of the function being written; Int() calls functions below it.
  int current = 0;
};

// Random functions over ints and floats mixed: every float operator and comparison,
// conversions both ways (assignments, arguments, results), NaN and infinities from
// divisions by zero, and int divisions by zero now and then. With `untyped`, parameters,
// locals and results are auto here and there: locals that change kind, results of two
// kinds, parameters written, and calls with every mix of kinds.
class RandomNumberProgram {
 public:
  explicit RandomNumberProgram(bool untyped = false) : untyped(untyped) {}
  // Follows the plan of RandomIntProgram without the recursion: g0 to g3 get 2 to 7 statements
  // each, and the closing lines print what g3 and g0 return.
  std::string Make() {
    std::string text;
    for (int i = 0; i < kFunctions; ++i) {
      current = i;
      std::string body;
      const int statements = 2 + Pick(6);
      for (int k = 0; k < statements; ++k) body += Statement(2);
      // The typed result and head are made first even for an untyped program, which then replaces
      // them. Their random draws are spent either way, so moving them would change the programs
      // that a seed gives.
      const char* result = Pick(2) ? "float" : "int";
      // a and c are floats, b and d ints. Statement() relies on these kinds when it picks an
      // assignment.
      std::string head = "(float a, int b) {\n  float c = a * " + Number(0) + "; int d = b;\n";
      if (untyped) {
        static const char* const kResults[] = {"auto", "auto", "float", "int"};
        result = kResults[Pick(4)];
        // Pick(3) counts as true for 1 and 2, so two declarations in three become auto. The result
        // is auto for two of the four entries of kResults.
        auto type = [](bool isAuto, const char* typed) { return isAuto ? "auto" : typed; };
        head = std::string("(") + type(Pick(3), "float") + " a, " + type(Pick(3), "int") + " b) {\n  " +
               type(Pick(3), "float") + " c = a * " + Number(0) + "; " + type(Pick(3), "int") + " d = b;\n";
      }
      // The returned expression may be of another kind than the declared result, so a typed
      // function also tests the conversion on return.
      text += std::string("function ") + result + " g" + std::to_string(i) + head + body + "  return " +
              Number(2) + ";\n}\n";
    }
    const std::string last = "g" + std::to_string(kFunctions - 1);
    text += "Debugout(" + last + "(1.5, 3), \" \", g0(-2.25, 7), \" \", " + last + "(0.0, 0));\n";
    // Adds a call with two ints, one with an int and a float in swapped places, and one with two
    // floats, so that the same functions meet several mixes of kinds in one run.
    if (untyped)
      text += "Debugout(" + last + "(2, 3), \" \", g0(1, 0.5), \" \", " + last + "(-1.5, -2.5));\n";
    return text;
  }

 private:
  static constexpr int kFunctions = 4;
  // As in RandomIntProgram, n must be above 0.
  static int Pick(int n) { return static_cast<int>(base::Random::Word() % static_cast<uint32_t>(n)); }
  // Returns the text of a random expression whose operands may be ints or floats, nested at most
  // depth levels.
  std::string Number(int depth) {
    // 16777217 is 2^24 + 1, the first positive int that a 32-bit float can't hold; it turns into
    // 16777216, as whole() in the table shows. Negative zero, NaN and infinity are included, the
    // last two written as float divisions by zero.
    static const char* const kConstants[] = {"0",   "1",          "-3",          "0.5",
                                             "2.0", "-0.0",       "1000000.0",   "16777217",
                                             "0.1", "2147483647", "(0.0 / 0.0)", "(1.0 / 0.0)"};
    static const char* const kVariables[] = {"a", "b", "c", "d"};
    static const char* const kOps[] = {"+", "-", "*", "/", "%", "+", "*"};
    // Two leaves in three are variables, since Pick(3) is nonzero for 1 and 2.
    if (depth == 0 || Pick(4) == 0) return Pick(3) ? kVariables[Pick(4)] : kConstants[Pick(12)];
    switch (Pick(10)) {
      case 0:
        return "-(" + Number(depth - 1) + ")";
      case 1:
      case 2:
        // Calls go to lower numbers, so g0 falls through to the binary operator. Arguments may be
        // of either kind, whatever the parameter declares, so calls convert in both directions.
        if (current > 0)
          return "g" + std::to_string(Pick(current)) + "(" + Number(depth - 1) + ", " + Number(depth - 1) +
                 ")";
        [[fallthrough]];
      default:
        // Divisors are left as they come. With a float operand a zero divisor gives an infinity or
        // NaN and the program goes on; with two ints it stops with an error, which both paths must
        // report alike.
        return "(" + Number(depth - 1) + " " + kOps[Pick(7)] + " " + Number(depth - 1) + ")";
    }
  }
  // c and a stand bare in two of the forms, so that a float, NaN included, is read as a truth.
  std::string Condition() {
    static const char* const kCompare[] = {"<", "<=", ">", ">=", "==", "!="};
    switch (Pick(6)) {
      case 0:
        return Number(1);
      case 1:
        return "!(" + Number(1) + ")";
      case 2:
        return "c && " + Number(1);
      case 3:
        return "(" + Number(1) + " < " + Number(1) + ") || a";
      default:
        return "(" + Number(2) + " " + kCompare[Pick(6)] + " " + Number(2) + ")";
    }
  }
  std::string Statement(int depth) {
    static const char* const kAssign[] = {"=", "=", "+=", "-=", "*=", "/=", "%="};
    // Even numbers pick the variables that are floats in a typed program, a and c, and odd ones
    // the ints b and d.
    const int target = Pick(4);
    const std::string name = target == 0 ? "a" : target == 1 ? "b" : target == 2 ? "c" : "d";
    const bool isFloat = target == 0 || target == 2;
    // Pick(4) at depth 0 reaches case 0 and the default alone, so the nesting ends there.
    switch (depth > 0 ? Pick(8) : Pick(4)) {
      case 0:
        // One up and two down, so the value ends one lower after both the prefix and the postfix
        // form of --.
        return "  " + name + "++; --" + name + "; " + name + "--;\n";
      case 4:
        return "  if (" + Condition() + ") {\n" + Statement(depth - 1) + "  } else {\n" +
               Statement(depth - 1) + "  }\n";
      case 5:
        // The inner statement may lower d again, and then the loop budget ends the loop. If an
        // untyped d becomes NaN, the comparison is false and the loop ends at once.
        return "  while (d < " + std::to_string(Pick(5)) + ") {\n  d++;\n" + Statement(depth - 1) + "  }\n";
      case 6:
        return "  if (" + Condition() + ") return " + Number(1) + ";\n";
      // The first two entries of kAssign are plain =, so Pick(2) holds b and d to it in a typed
      // program. Pick(7) opens the whole list to a and c, and to all four targets in an untyped
      // one.
      default:
        // An int takes only ints by a compound assignment (a float would make it a float).
        return "  " + name + " " + kAssign[Pick(isFloat || untyped ? 7 : 2)] + " " + Number(2) + ";\n";
    }
  }
  // Set by Make() before each body; Number() calls functions below it.
  int current = 0;
  // Lets Make() write auto and add calls with other kinds, and lets Statement() use compound
  // assignments on b and d.
  bool untyped;
};

// 200 random programs from `make` (after seeding with `seed`) write the same on both
// paths.
class RandomProgramTest : public CompileTest {
 protected:
  // Shared by the tests below, which differ in seed and generator. It has to return void because
  // of the ASSERT inside.
  void ExpectSameOnBothPaths(uint32_t seed, const std::function<std::string()>& make) {
    // Seeding once makes the 200 programs a single sequence of draws that repeats when the test is
    // run again. A draw added or removed in a generator shifts the programs after it.
    base::Random::Seed(seed);
    for (int round = 0; round < 200; ++round) {
      const std::string source = make();
      std::string outputs[2];
      // Both runs get the same text, a budget of 20000 loop rounds and one frame. The budget ends
      // loops that a generated statement keeps alive, with an error that is part of the compared
      // output.
      for (int on = 0; on < 2; ++on) outputs[on] = RunFresh(source, 20000, 1, [&] { SetPath(on); });
      // Comes before the ASSERT, which leaves the function when the outputs differ, so path 1 is
      // put back in that case as well.
      SetPath(1);
      // Stops at the first difference and prints the program, which can then be run by itself.
      ASSERT_EQ(outputs[1], outputs[0]) << source;
    }
  }
};

TEST_F(RandomProgramTest, RandomNumberFunctionsRunTheSameOnBothPaths) {
  // A new generator is made for each program, so current starts at 0 again. The test sets its own
  // seed, so the order in which tests run doesn't change its programs.
  ExpectSameOnBothPaths(20261214, [] { return RandomNumberProgram().Make(); });
}

TEST_F(RandomProgramTest, RandomUntypedFunctionsRunTheSameOnBothPaths) {
  // The same generator with auto declarations, the added calls and the free compound assignments
  // turned on.
  ExpectSameOnBothPaths(20261215, [] { return RandomNumberProgram(true).Make(); });
}

TEST_F(RandomProgramTest, RandomIntFunctionsRunTheSameOnBothPaths) {
  // With ints alone, the paths could differ in how they wrap, shift, divide or stop at an error.
  ExpectSameOnBothPaths(20261213, [] { return RandomIntProgram().Make(); });
}

}  // namespace
}  // namespace CSS::testing
