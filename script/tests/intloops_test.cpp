// The decoded form's records over ints, array elements and loops (loop steps, loops whose
// body is one element record) must be invisible: each program runs on the plain path and
// in the decoded form, and both runs must write the same output (values, "Debugout"
// lines, error texts with their lines), which must also be the output expected.
#include <string>

#include "foundation/random.h"
#include "script/run/bincode.h"
#include "script/run/decoded.h"
#include "script/run/interface.h"
#include "script/run/module_file.h"
#include "script/run/thread.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/run_helpers.h"

namespace CSS::testing {
namespace {

// Each row gives a test name, a script, the whole output expected of it and, in some rows, a
// budget of loop rounds; a row without one takes the default of ProgramCase. The line in an
// expected error counts the newlines in the script text, so a script line added above the failing
// one shifts it. CalleeInALocal shows how a result comes about: f is tofloat for i 0 and 1, toint
// for 2 and 3, Half for 4, Twice for 5 and 6, so s is 0+1+2+3+2+10+12 = 30.
const ProgramCase kIntLoopCases[] = {
    {"CalleeInALocal",
     // Natives, an int function and another script function called through a local
     // that changes between rounds, then holds no function at all.
     "function int Twice(auto v) { return v * 2; }\n"
     "function float Half(float x) { return x * 0.5; }\n"
     "function void Run() {\n"
     "  auto f = tofloat; int i; float s = 0.0;\n"
     "  for (i = 0; i < 7; i++) {\n"
     "    s = s + f(i);\n"
     "    if (i == 1) f = toint;\n"
     "    if (i == 3) f = Half;\n"
     "    if (i == 4) f = Twice;\n"
     "  }\n"
     "  Debugout(s);\n"
     "  f = 5;\n"
     "  Debugout(f(1));\n"
     "}\n"
     "Run();\n",
     "30.000000\ntest.cis(13) : trying to call a non function\n"},
    {"ModuleStructureMembers",
     // A module structure's members read and written in loops (the variable's cell kept
     // after the first look-up), the structure made another one (both then name it), a
     // member made by reading it.
     "struct actor;\n"
     "function float Walk(int n) {\n"
     "  actor.x = 0.5; int i;\n"
     "  for (i = 0; i < n; i++) { actor.x = actor.x + 1.0; actor.steps++; }\n"
     "  return actor.x;\n"
     "}\n"
     "function void Run() {\n"
     "  actor.steps = 0; Debugout(Walk(4), \" \", actor.steps);\n"
     "  struct other; other.x = 10.0; other.steps = 100; actor = other;\n"
     "  Debugout(Walk(2), \" \", actor.steps, \" \", other.steps);\n"
     "  int i; for (i = 0; i < 2; i++) Debugout(actor.size, \" \", other.size);\n"
     "}\n"
     "Run();\n",
     "4.500000 4\n2.500000 102 102\nNULL NULL\nNULL NULL\n"},
    {"ModuleVariableElements",
     // A module array read and written by index in loops (its cell kept after the first
     // look-up), then given another array's copy and a number between runs.
     "auto numbers;\n"
     "function int Fill(int n) {\n"
     "  SetSize(numbers, n); int i;\n"
     "  for (i = 0; i < n; i++) numbers[i] = i * 2;\n"
     "  int s = 0; for (i = 0; i < n; i++) s += numbers[i];\n"
     "  return s;\n"
     "}\n"
     "function void Run() {\n"
     "  Debugout(Fill(10), \" \", numbers[9]);\n"
     "  auto other; SetSize(other, 3); other[2] = 7; numbers = other;\n"
     "  Debugout(numbers[2], \" \", GetSize(numbers));\n"
     "  Debugout(Fill(4), \" \", other[2], \" \", GetSize(other));\n"
     "  numbers = 5; Debugout(numbers[0]);\n"
     "  int i; for (i = 0; i < 3; i++) Debugout(numbers[i]);\n"
     "}\n"
     "Run();\n",
     "90 18\n7 3\n12 7 3\n5\n5\n"
     "test.cis(14) : index 1 is out of range or value is not an array\n"},
    {"WrapAround",
     "function void Run() {\n"
     "  int a = 2147483647; int b = a + 1; int c = b - 1; int d = a * 3; int e = -b;\n"
     "  Debugout(b, \" \", c, \" \", d, \" \", e, \" \", ~a);\n"
     "  a += 1; Debugout(a); a -= 1; Debugout(a); a *= -1; Debugout(a);\n"
     "  int i = 2147483647; i++; Debugout(i); i--; Debugout(i); ++i; --i; Debugout(i);\n"
     "  int m = -2147483647 - 1; int k = m / 1; int r = m % 7; Debugout(k, \" \", r, \" \", -m);\n"
     "}\n"
     "Run();\n",
     "-2147483648 2147483647 2147483645 -2147483648 -2147483648\n-2147483648\n2147483647\n-2147483647\n"
     "-2147483648\n2147483647\n2147483647\n-2147483648 -2 -2147483648\n"},
    {"Shifts",
     "function void Run() {\n"
     "  int a = -16; int s = -1; int t = 33; int u = 32;\n"
     "  int r1 = a >> 2; int r2 = a << s; int r3 = 1 << t; int r4 = a >> u; int r5 = 1 << 31;\n"
     "  Debugout(r1, \" \", r2, \" \", r3, \" \", r4, \" \", r5);\n"
     "  a >>= 1; Debugout(a); a <<= 3; Debugout(a); a >>= s; Debugout(a);\n"
     "  Debugout(a & 12, \" \", a | 3, \" \", a ^ 5);\n"
     "}\n"
     "Run();\n",
     "-4 0 2 -16 -2147483648\n-8\n-64\n-1\n12 -1 -6\n"},
    {"Division",
     "function void Run() {\n"
     "  int a = 7; int b = -2; int z = 0;\n"
     "  Debugout(a / b, \" \", a % b, \" \", -a / 2, \" \", -a % 2);\n"
     "  a /= b; Debugout(a);\n"
     "  int q = a / z;\n"
     "  Debugout(\"not reached\");\n"
     "}\n"
     "Run();\n",
     "-3 1 -3 -1\n-3\n"
     "test.cis(5) : Unable to execute binary operation '/' on value -3(int) and 0(int)\n"},
    {"ModuloAssignByZero",
     "function void Run() {\n"
     "  int a = 7; int z = 0;\n"
     "  a %= z;\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : Unable to assign(%=) the value 0 to a variable with type 'int'\n"},
    {"OverflowingQuotient",
     "function void Run() {\n"
     "  int m = -2147483647 - 1; int n = -1;\n"
     "  int r = m % n;\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : Unable to execute binary operation '%' on value -2147483648(int) and -1(int)\n"},
    {"ComparisonsStored",
     "function void Run() {\n"
     "  int a = 3; int b = 5;\n"
     "  bool lt = a < b; int ge = a >= b; auto eq = a == b; bool nt = !a; auto ne = a != b;\n"
     "  Debugout(lt, \" \", ge, \" \", eq, \" \", nt, \" \", ne, \" \", !b, \" \", a <= 3, \" \", b > a);\n"
     "  Debugout((a < b) == true, \" \", (a < b) + 1);\n"
     "  bool f = false; if (!f) Debugout(\"not f\"); if (f) Debugout(\"f\");\n"
     "  while (f) { a++; }\n"
     "  if (a) Debugout(\"a\");\n"
     "  int n = -(a > b);\n"
     "}\n"
     "Run();\n",
     "1 0 0 0 1 0 1 1\n1 2\nnot f\na\ntest.cis(9) : Unable to execute unary operation '-X' on value '0'\n"},
    {"GuardsFail",
     "function void Run() {\n"
     "  float f = 1.5; int i = 2; auto x = 3; string s = \"7\"; auto y;\n"
     "  f = f + i; i = i + f; x = x * 2; x = \"t\" + x; i = s + 1; y = i + 1; y += 1;\n"
     "  Debugout(f, \" \", i, \" \", x, \" \", y);\n"
     "  bool b = i; b = i - 8; Debugout(b);\n"
     "  float g = 0; g = i * 2; Debugout(g);\n"
     "  int k = 1.9; k += 2.5; Debugout(k); k = i; k++; Debugout(k);\n"
     "  auto z = 1.5; z++; z = i; z++; Debugout(z);\n"
     "}\n"
     "Run();\n",
     "3.500000 7 t 9\n1\n14.000000\n3.500000\n8.000000\n8\n"},
    {"Arrays",
     "function void Run() {\n"
     "  int a[4]; auto v; SetSize(v, 3);\n"
     "  int i;\n"
     "  for (i = 0; i < 4; i++) a[i] = i * i;\n"
     "  for (i = 0; i < 3; i++) v[i] = a[i + 1] - 1;\n"
     "  v[0] += 10; a[3]++; --a[0];\n"
     "  int s = 0; for (i = 0; i < 4; i++) s += a[i];\n"
     "  Debugout(s, \" \", v[0], \" \", v[1], \" \", v[2], \" \", a[3], \" \", a[0]);\n"
     "  v[1] = \"text\"; v[1] = v[2] + 1; Debugout(v[1], \" \", a[v[0] - 10] + a[1]);\n"
     "  a[4] = 1;\n"
     "}\n"
     "Run();\n",
     "14 10 3 8 10 -1\n9 0\ntest.cis(10) : index 4 is out of range or value is not an array\n"},
    {"ElementsByLocals",
     "function void Run() {\n"
     "  auto a; SetSize(a, 4); int v[3]; int i; int s = 0; auto d; float g = 0.5; int k = 3;\n"
     "  for (i = 0; i < 4; i++) { a[i] = i; }\n"
     "  for (i = 0; i < 3; i++) { v[i] = k; v[i] *= i; }\n"
     "  for (i = 0; i < 4; i++) { s += a[i]; }\n"
     "  for (i = 0; i < 3; i++) { s -= v[i]; d = v[i]; }\n"
     "  i = 1; g += a[i]; a[i] = g; s = a[i]; d += a[i];\n"
     "  Debugout(s, \" \", d, \" \", g, \" \", a[3], \" \", v[2]);\n"
     "  i = 3; k = v[i];\n"
     "}\n"
     "Run();\n",
     "1 7.500000 1.500000 3 6\ntest.cis(9) : index 3 is out of range or value is not an array\n"},
    {"ElementStores",
     "function void Run() {\n"
     "  int a[5]; int i; int k = 7; int s = 0; int big = 2147483647;\n"
     "  for (i = 0; i < 5; i++) { a[i] = 3; a[i] += k; a[i] -= 2; a[i] *= i; }\n"
     "  for (i = 0; i < 5; i++) { s += a[i]; a[i] = k; }\n"
     "  Debugout(s, \" \", a[0], \" \", a[4]);\n"
     "  for (i = 0; i < 3; i++) { a[i] = big; a[i] += i; a[i + 1] = -big; a[i + 1] -= 2; }\n"
     "  Debugout(a[0], \" \", a[1], \" \", a[2], \" \", a[3]);\n"
     "  for (i = 0; i < 2; i++) { a[i] = 65537; a[i] *= 65537; a[i + 2] = big; a[i + 2] *= big; }\n"
     "  Debugout(a[0], \" \", a[3], \" \", a[4]);\n"
     "}\n"
     "Run();\n",
     "80 7 7\n2147483647 -2147483648 -2147483647 2147483647\n131073 1 7\n"},
    {"ElementStoresOverOtherKinds",
     "function void Run() {\n"
     "  auto v; SetSize(v, 3); int i; int k = 2;\n"
     "  v[0] = 1.5; v[1] = \"s\"; v[2] = true;\n"
     "  for (i = 0; i < 3; i++) { v[i] += k; }\n"
     "  Debugout(v[0], \" \", v[1], \" \", v[2]);\n"
     "  for (i = 0; i < 3; i++) { v[i] -= 1; }\n"
     "  Debugout(v[0], \" \", v[1], \" \", v[2]);\n"
     "}\n"
     "Run();\n",
     "3.500000 s 3\ntest.cis(6) : Unable to assign(-=) the value 1 to a variable with type \'string\'\n"},
    {"PlainStoresOverEveryKind",
     "function void Run() {\n"
     "  auto v; SetSize(v, 6); int i; int k = 5; auto a = 1.5; auto b = true; auto t = \"x\";\n"
     "  float f = 2.5; bool c = false; int n[4];\n"
     "  v[1] = 1.5; v[2] = true; v[3] = \"s\"; v[4] = 7;\n"
     "  for (i = 0; i < 6; i++) { if (i != 3) v[i] = k - i; }\n"
     "  for (i = 0; i < 4; i++) { n[i] = i; n[i * 2 % 4] = k; }\n"
     "  a = k; b = k + 1; f = k; c = k;\n"
     "  Debugout(v[0], \" \", v[1], \" \", v[2], \" \", v[3], \" \", v[4], \" \", v[5], \" \", n[0], n[1], "
     "n[2], n[3]);\n"
     "  Debugout(a, \" \", b, \" \", f, \" \", c);\n"
     "  t = k; Debugout(t);\n"
     "}\n"
     "Run();\n",
     "5 4 3 s 1 0 5153\n5 6 5.000000 1\n5\n"},
    {"LocalsDeclaredInTheLoop",
     "function void Run() {\n"
     "  int i; int s = 0;\n"
     "  for (i = 0; i < 5; i++) {\n"
     "    if (i % 2 == 0) { int k; k = i * 3; s += k; int m; for (m = 0; m < i; m++) s -= m; }\n"
     "    s = s * 2 + i;\n"
     "  }\n"
     "  Debugout(s);\n"
     "}\n"
     "Run();\n",
     "78\n"},
    {"DeepExpressions",
     "function void Run() {\n"
     "  int a[6]; int i; int s = 3; int z = 0;\n"
     "  for (i = 0; i < 6; i++) a[i] = i * i - 2;\n"
     "  for (i = 1; i < 5; i++) {\n"
     "    s = (s - (a[i] * (i + (a[i - 1] - (s >> 1))))) ^ ((i << 3) - ~a[i + 1]);\n"
     "    a[((i + a[i]) % 6 + 6) % 6] = -(s % 1000) + !(i - 2);\n"
     "    Debugout(s, \" \", a[0], \" \", a[1], \" \", a[2], \" \", a[3], \" \", a[4], \" \", a[5]);\n"
     "  }\n"
     "  s = s / (a[0] - a[0] + z);\n"
     "}\n"
     "Run();\n",
     "10 -10 -1 2 7 14 23\n10 -10 -1 2 7 -9 23\n26 -10 -1 2 7 -26 23\n-34 -10 -1 34 7 -26 23\n"
     "test.cis(9) : Unable to execute binary operation '/' on value -34(int) and 0(int)\n"},
    {"BranchesByEveryCompare",
     "function void Run() {\n"
     "  int i; int n = 5; int c = 0; int m = -2147483647 - 1;\n"
     "  for (i = 0; i < n; i++) c += 1;\n"
     "  for (i = 0; i <= 5; i++) c += 10;\n"
     "  for (i = 9; i > n; i--) c += 100;\n"
     "  for (i = 9; i >= 5; i--) c += 1000;\n"
     "  for (i = 0; i != n; i++) c += 10000;\n"
     "  for (i = 0; n > i; i++) c -= 1;\n"
     "  for (i = 0; n >= i; i++) c -= 1;\n"
     "  for (i = 9; n < i; i--) c -= 1;\n"
     "  for (i = 9; n <= i; i--) c -= 1;\n"
     "  i = 0; while (i < 3) { i++; c += 100000; }\n"
     "  i = 0; while (i <= n) { i += 2; }\n"
     "  if (i == 6) c += 7; if (i == 5) c += 70; if (i != 6) c += 700; if (i != n) c += 7000;\n"
     "  if (i == n) c += 70000; if (m < 0) c -= 3; if (m >= n) c -= 30;\n"
     "  while (m < n) { m += 1073741824; c++; }\n"
     "  Debugout(c, \" \", i, \" \", m);\n"
     "}\n"
     "Run();\n",
     "362452 6 1073741824\n"},
    {"SumsOfProducts",
     "function void Run() {\n"
     "  int s = 1; int i; int k = 3; int z = 0; int big = 2147483647; int v[3];\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    s = s + i * 3 - (s >> 2);\n"
     "    s = s - i * k + (s % 7) - (i & k) + (s ^ i) - (i << 2) + (k | i) - (s / 3) + (i != k) - (s >= i);\n"
     "    v[i % 3] = v[i % 3] + s * k - (i > 2);\n"
     "  }\n"
     "  Debugout(s, \" \", v[0], \" \", v[1], \" \", v[2]);\n"
     "  s = big + big * 2 - big * k; Debugout(s);\n"
     "  s = s + big % k - i / k + k * k; Debugout(s);\n"
     "  s = s - i % z;\n"
     "}\n"
     "Run();\n",
     "7 50 62 53\n0\n8\ntest.cis(11) : Unable to execute binary operation '%' on value 6(int) and 0(int)\n"},
    {"StoresThroughReferences",
     "function void Mix(auto r, int k) {\n"
     "  int j;\n"
     "  for (j = 0; j < 3; j++) { r = r * 2 + k - (r >> 1); r += j; r = k; r = r + j * k; }\n"
     "}\n"
     "function void Run() {\n"
     "  int a = 1; auto b = 2; auto c = 0; int v[2]; auto w; SetSize(w, 2); float f = 1.5; bool t = true;\n"
     "  w[0] = 1;\n"
     "  Mix(a, 3); Mix(b, 1); Mix(v[1], 2); Mix(w[0], 4); Mix(c, 5);\n"
     "  Debugout(a, \" \", b, \" \", v[1], \" \", w[0], \" \", c);\n"
     "  c = a + b * 2 - (a >> 1); b = c - a * 3 + (b >> 2); w[1] = a * 2 + b; t = a * 2 - 1;\n"
     "  Debugout(c, \" \", b, \" \", w[1], \" \", t);\n"
     "  Mix(f, 1); Debugout(f);\n"
     "}\n"
     "Run();\n",
     "9 3 6 12 15\n11 -16 2 1\n"
     "test.cis(3) : Unable to execute binary operation '>>' on value 1.500000(float) and 1(int)\n"},
    {"ElementStoreLeavesTheRange",
     "function void Run() {\n"
     "  int a[3]; int i; int k = 4;\n"
     "  for (i = 0; i < 5; i++) {\n"
     "    a[i] = k;\n"
     "    Debugout(i);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0\n1\n2\ntest.cis(4) : index 3 is out of range or value is not an array\n"},
    {"ElementStoreAfterTheArrayShrinks",
     "function void Shrink(auto v) { SetSize(v, 2); }\n"
     "function void Run() {\n"
     "  auto a; SetSize(a, 4); int i; int k = 4;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    a[i] += k;\n"
     "    if (i == 1) Shrink(a);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "test.cis(5) : index 2 is out of range or value is not an array\n"},
    {"ArrayReadOutOfRange",
     "function void Run() {\n"
     "  int a[2]; int i = -1;\n"
     "  int s = a[i] + 1;\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : index -1 is out of range or value is not an array\n"},
    {"EndlessLoop",
     "function void Run() {\n"
     "  int i = 0;\n"
     "  while (i < 10) {\n"
     "    i = i + 0;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "test.cis(4) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n", 1000},
    {"EndlessLoopByJump",
     "function void Run() {\n"
     "  int i = 0;\n"
     "  for (;;) { i++; }\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n", 1000},
    {"CallResultsAssigned",
     "function int F(int v) { return v * 2; }\n"
     "function auto A(int v) { auto r = v; return r; }\n"
     "function string S() { return \"x\"; }\n"
     "function void Run() {\n"
     "  int s = 1; auto d; float g = 0.5; bool t = true; int v[3]; string str = \"a\"; int i;\n"
     "  for (i = 0; i < 5; i++) { s += F(i); }\n"
     "  while (i < 8) { i++; s -= A(i); }\n"
     "  s *= F(2); s <<= F(0) + 1; s = F(s); d = F(1); g = F(2); t = F(0); s ^= strlen(\"abc\");\n"
     "  v[1] += F(4); v[2] = A(7); d += A(2); d = S(); str += F(1);\n"
     "  Debugout(s, \" \", d, \" \", g, \" \", t, \" \", v[1], \" \", v[2], \" \", str);\n"
     "  s %= F(0);\n"
     "  Debugout(\"not reached\");\n"
     "}\n"
     "Run();\n",
     "3 x 4.000000 0 8 7 a\n"
     "test.cis(11) : Unable to assign(%=) the value 0 to a variable with type 'int'\n"},
    {"CallResultRefused",
     "function string S() { return \"x\"; }\n"
     "function void Run() { int k = 1; k = S(); Debugout(k); k = 5; k -= S(); Debugout(k); }\n"
     "Run();\n",
     "0\ntest.cis(2) : Unable to assign(-=) the value x to a variable with type 'int'\n"},
    {"EndlessLoopOfCalls",
     "function int F(int v) { return v; }\n"
     "function void Run() {\n"
     "  int s = 0;\n"
     "  for (;;) { s += F(1); }\n"
     "}\n"
     "Run();\n",
     "test.cis(4) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n", 1000},
    {"JumpsIntoStatements",
     "function int Pick(int a, int b) {\n"
     "  int r = 0; if (a > b && b > 0 || a == 7) r = a - b; else r = b - a;\n"
     "  int i = 0; int n = 0;\n"
     "  while (i < 10) { i++; if (i % 3 == 0) continue; n += i; if (n > 20) break; }\n"
     "  return r * 100 + n;\n"
     "}\n"
     "Debugout(Pick(5, 3), \" \", Pick(3, 5), \" \", Pick(7, 9), \" \", Pick(5, -1));\n",
     "227 227 -173 -573\n"},
    {"ValuesLeftOnTheStack",
     "function int Twice(int v) { return v * 2; }\n"
     "function int Run() {\n"
     "  int i = 1; int j = i++ + 1; int k = ++i * 10; int m = i-- - --i;\n"
     "  Debugout(i, \" \", j, \" \", k, \" \", m, \" \", Twice(i + 3), \" \", Twice(j));\n"
     "  auto a = 5; auto b = a + 1; int c = b; c = Twice(c - 1) + c;\n"
     "  return c + i;\n"
     "}\n"
     "Debugout(Run());\n",
     "1 2 30 2 8 4\n17\n"},
    {"ArgumentLists",
     "function void Bump(auto v) { v += 1; }\n"
     "function int Twice(int v) { return v * 2; }\n"
     "function auto Same(auto v) { return v; }\n"
     "function void Run() {\n"
     "  int i = 1; Bump(i); int a[2]; Bump(a[1]); Bump(a[1]);\n"
     "  Debugout(i, \" \", a[1], \" \", Twice(i - 1), \" \", Twice(a[1] + 1), \" \", Twice(i < 2), \" \", "
     "Same(!i));\n"
     "  Debugout(Same(i), \" \", Same(a[0]), \" \", Same(-i), \" \", Twice(i) + Twice(a[1]));\n"
     "}\n"
     "Run();\n"
     "function void NoValue() { int k = 1; return k; }\n"
     "NoValue();\n",
     "2 2 2 6 0 0\n2 0 -2 8\ntest.cis(10) : void functions cannot return a value\n"},
    {"ReturnTypeMismatch",
     "function string Text() { int k = 4; return k + 1; }\n"
     "Debugout(Text());\n"
     "Debugout(\"not reached\");\n",
     "test.cis(1) : A string function cannot return a int value.\n"},
    {"WhileLoopsLeaveTheirStatementsValues",
     // A block's statements leave their values on the stack until the block ends: the
     // steps and stores of a while loop's body, a loop variable that turns float or
     // string midway.
     "function void Run() {\n"
     "  int s = 0; int i = 0; int j = 10; auto k = 0;\n"
     "  while (i < 6) {\n"
     "    s = s + i * 3;\n"
     "    j--;\n"
     "    ++k;\n"
     "    i++;\n"
     "  }\n"
     "  Debugout(s, \" \", i, \" \", j, \" \", k);\n"
     "  auto x = 0; int n = 0;\n"
     "  while (x < 5) {\n"
     "    n += 2;\n"
     "    x++;\n"
     "    if (x == 2) x = x + 0.5;\n"
     "  }\n"
     "  Debugout(n, \" \", x);\n"
     "  auto t = 0; int m = 0;\n"
     "  while (m < 4) {\n"
     "    m++;\n"
     "    t += m;\n"
     "    if (m == 3) t = \"done\";\n"
     "  }\n"
     "  Debugout(t, \" \", m);\n"
     "}\n"
     "Run();\n",
     "45 6 4 6\n10 5.500000\ndone 4\n"},
    {"NilElementsCompared",
     // Elements never assigned compare as 0 with an int; a string among them does not.
     "function void Run() {\n"
     "  auto a; SetSize(a, 5); a[1] = 3; a[3] = -2; int i = 0; int c = 0; int z = 0;\n"
     "  while (i < 5) {\n"
     "    if (a[i] == 0) c += 1;\n"
     "    if (a[i] < 1) c += 10;\n"
     "    if (z >= a[i]) c += 100;\n"
     "    i++;\n"
     "  }\n"
     "  Debugout(c);\n"
     "  a[2] = \"s\"; i = 0;\n"
     "  while (i < 5) { if (a[i] == 0) c++; i++; }\n"
     "  Debugout(c);\n"
     "}\n"
     "Run();\n",
     "443\n445\n"},
    {"WhileLoopStoresAfterTheArrayShrinks",
     "function void Shrink(auto v) { SetSize(v, 2); }\n"
     "function void Run() {\n"
     "  auto a; SetSize(a, 4); int i = 0; int s = 0;\n"
     "  while (i < 4) {\n"
     "    a[i] = i;\n"
     "    s += a[i];\n"
     "    if (i == 1) Shrink(a);\n"
     "    i++;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "test.cis(5) : index 2 is out of range or value is not an array\n"},
    {"ModuleArrayRebound",
     // A module array's elements in a while loop, the variable given another array (which
     // both then name) midway by another function.
     "auto numbers; auto spare;\n"
     "function void Swap() { numbers = spare; }\n"
     "function void Run() {\n"
     "  SetSize(numbers, 4); SetSize(spare, 2); spare[0] = 100; spare[1] = 200;\n"
     "  int i = 0; int s = 0;\n"
     "  while (i < 4) {\n"
     "    numbers[i % 2] = i + 1;\n"
     "    s += numbers[i % 2];\n"
     "    if (i < 2 && numbers[i + 2] == 0) s += 1000;\n"
     "    if (i == 1) Swap();\n"
     "    i++;\n"
     "  }\n"
     "  Debugout(s, \" \", numbers[0], \" \", numbers[1], \" \", spare[0], \" \", GetSize(numbers));\n"
     "  numbers[i] = 1;\n"
     "}\n"
     "Run();\n",
     "2010 3 4 3 2\ntest.cis(14) : index 4 is out of range or value is not an array\n"},
    {"ModuleStructuresInWhileLoops",
     // A module structure's members in expressions and branches, a module array of
     // structures shared into a local, and a member that turns string midway.
     "struct actor; auto actors;\n"
     "function struct Make(int v) { struct a; a.v = v; return a; }\n"
     "function void Run() {\n"
     "  actor.x = 0.5; actor.speed = 2; actor.state = 0; int i = 0;\n"
     "  while (i < 6) {\n"
     "    actor.x += actor.speed * 0.5;\n"
     "    if (actor.x > 2.0) actor.state = (actor.state + 1) % 4;\n"
     "    if (actor.state == 2) actor.speed = 3;\n"
     "    i++;\n"
     "  }\n"
     "  Debugout(actor.x, \" \", actor.speed, \" \", actor.state);\n"
     "  SetSize(actors, 3); for (i = 0; i < 3; i++) actors[i] = Make(i * 10);\n"
     "  int s = 0; i = 0;\n"
     "  while (i < 3) { struct b; b = actors[i]; b.v += 1; s += b.v; i++; }\n"
     "  struct c; c = actors[2]; Debugout(s, \" \", c.v);\n"
     "  i = 0;\n"
     "  while (i < 4) {\n"
     "    actor.state += 1;\n"
     "    if (i == 1) actor.state = \"s\";\n"
     "    i++;\n"
     "  }\n"
     "  Debugout(actor.state);\n"
     "  actor.state -= 1;\n"
     "}\n"
     "Run();\n",
     "8.000000 3 1\n33 21\ns\n"
     "test.cis(23) : Unable to assign(-=) the value 1 to a variable with type 'string'\n"},
    {"ModuleScalarsInWhileLoops",
     // Module variables stepped, assigned and compared as locals are, one of them made a
     // string midway by another function.
     "float timer = 0.0; int changes = 0; auto level = 1;\n"
     "function void Bump() { level = \"top\"; }\n"
     "function void Run() {\n"
     "  int i = 0;\n"
     "  while (i < 40) {\n"
     "    timer += 0.25;\n"
     "    if (timer >= 2.0) { timer = 0.0; changes++; }\n"
     "    level += 1;\n"
     "    if (i == 30) Bump();\n"
     "    i++;\n"
     "  }\n"
     "  Debugout(timer, \" \", changes, \" \", level);\n"
     "  changes--;\n"
     "  level -= 1;\n"
     "}\n"
     "Run();\n",
     "0.000000 5 top\ntest.cis(14) : Unable to assign(-=) the value 1 to a variable with type 'string'\n"},
    {"OneStatementLoopBodies",
     // Loops whose whole body stores into or sums up elements, stepping up and down by
     // constants and locals, in for and while shapes; then one that leaves the range.
     "function void Run() {\n"
     "  auto a; SetSize(a, 6); int i; int s = 0; int k = 2; int n = 6;\n"
     "  for (i = 0; i < n; i++) a[i] = i;\n"
     "  for (i = 5; i >= 0; i -= k) a[i] = 9;\n"
     "  for (i = 0; i < n; i++) s += a[i];\n"
     "  Debugout(s, \" \", i);\n"
     "  i = 0; while (i < n) { a[i] = k; i += 3; }\n"
     "  s = 0; i = n - 1; while (i >= 0) { s += a[i]; i--; }\n"
     "  Debugout(s, \" \", i);\n"
     "  for (i = 0; i < 9; i++) a[i] = 1;\n"
     "}\n"
     "Run();\n",
     "33 6\n28 -1\ntest.cis(10) : index 6 is out of range or value is not an array\n"},
    {"OneStatementLoopsOverModuleArrays",
     // The same over a module variable's array, its elements auto nils at first; an
     // element that holds a string stops the sum with the plain path's error.
     "auto v;\n"
     "function void Run() {\n"
     "  SetSize(v, 5); int i; int s = 0;\n"
     "  for (i = 0; i < 5; i++) v[i] = 7;\n"
     "  for (i = 1; i < 5; i += 2) v[i] = i;\n"
     "  for (i = 0; i < 5; i++) s += v[i];\n"
     "  Debugout(s);\n"
     "  v[3] = \"x\"; s = 0;\n"
     "  for (i = 0; i < 5; i++) s += v[i];\n"
     "}\n"
     "Run();\n",
     "25\ntest.cis(9) : Unable to assign(+=) the value x to a variable with type 'int'\n"},
    {"LoopsOverFloats",
     // A float loop variable and float values stored or summed in loops shaped like the
     // int ones: their records' checks fail in every round, and the rounds run as ever.
     "function void Run() {\n"
     "  float x; int n = 0; auto a; SetSize(a, 3); float v = 1.5; int i; float s = 0.0;\n"
     "  for (x = 0.5; x < 100; x++) n++;\n"
     "  Debugout(n, \" \", x);\n"
     "  for (n = 0; n < 100; n++) { for (i = 0; i < 3; i++) a[i] = v; }\n"
     "  for (i = 0; i < 3; i++) s += a[i];\n"
     "  Debugout(a[0], \" \", s);\n"
     "}\n"
     "Run();\n",
     "100 100.500000\n1.500000 4.500000\n"},
    {"ElementLoopsCountTheirRounds",
     // Four inner rounds and one outer round each time: the 1000th round is the outer
     // loop's jump back after r == 199.
     "function void Run() {\n"
     "  auto a; SetSize(a, 4); int i; int r;\n"
     "  for (r = 0; r < 500; r++) { if (r >= 198) Debugout(r); for (i = 0; i < 4; i++) a[i] = i; }\n"
     "}\n"
     "Run();\n",
     "198\n199\n"
     "test.cis(3) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n",
     1000},
    {"LoopStepsCountTheirRounds",
     // One round per body: the 1000th jump back follows the body that saw i == 999.
     "function void Run() {\n"
     "  int i = 0; int s = 0;\n"
     "  while (i < 100000) { s = s + i; if (i >= 998) Debugout(i, \" \", s); i++; }\n"
     "}\n"
     "Run();\n",
     "998 498501\n999 499500\n"
     "test.cis(3) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n",
     1000},
    {"AssignmentBodies",
     // Loop bodies made only of int assignments to locals (expressions, a constant on
     // the left, compound assignments, an untyped local holding an int), in for and while
     // shapes, stepping up and down by a constant and by a local.
     "function void Run() {\n"
     "  int i; int s = 1; int t = 0; int k = 3; auto a = 2;\n"
     "  for (i = 0; i < 4; i++) { s = s * k - i; t += s % 5; a = 10 - a; }\n"
     "  Debugout(s, \" \", t, \" \", a);\n"
     "  i = 0; while (i < 3) { s = (s >> 1) ^ i; t -= 2; i += 1; }\n"
     "  Debugout(s, \" \", t, \" \", i);\n"
     "  for (i = 10; i > 0; i -= k) { s = i / 2 + (i & 1) * 100; t = (t << 1) | (i & 1); k = k; }\n"
     "  Debugout(s, \" \", i, \" \", t);\n"
     "}\n"
     "Run();\n",
     "63 11 2\n5 5 3\n100 -2 85\n"},
    {"AssignmentBodyDividesByZero",
     // The round's first statement is done when the second one fails.
     "function void Run() {\n"
     "  int i; int s = 0; int t = 0;\n"
     "  for (i = 0; i < 5; i++) {\n"
     "    s = s + 10;\n"
     "    t = s / (3 - i);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "test.cis(5) : Unable to execute binary operation '/' on value 40(int) and 0(int)\n"},
    {"AssignmentBodyModuloByZero",
     "function void Run() {\n"
     "  int i = 0; int s = 7; int z = 2;\n"
     "  while (i < 4) {\n"
     "    s -= 1;\n"
     "    z -= 1;\n"
     "    s %= z;\n"
     "    i++;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "test.cis(6) : Unable to assign(%=) the value 0 to a variable with type 'int'\n"},
    {"AssignmentBodyOverflowingQuotient",
     // m doubles and changes sign each round until the doubling wraps to the lowest int.
     "function void Run() {\n"
     "  int i; int m = 1; int n = -1;\n"
     "  for (i = 0; i < 40; i++) { m = m * 2; m = m / n; }\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : Unable to execute binary operation '/' on value -2147483648(int) and -1(int)\n"},
    {"AssignmentBodiesCountTheirRounds",
     // Six inner rounds and one outer round each time: the 1000th round is the inner
     // loop's last jump back when r == 142.
     "function void Run() {\n"
     "  int r; int i; int s = 0; int t = 0;\n"
     "  for (r = 0; r < 500; r++) { if (r >= 141) Debugout(r, \" \", s); for (i = 0; i < 6; i++) { s = s + "
     "i; t = t ^ s; } }\n"
     "}\n"
     "Run();\n",
     "141 2115\n142 2130\n"
     "test.cis(3) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n",
     1000},
    {"WhileAssignmentBodiesCountTheirRounds",
     "function void Run() {\n"
     "  int r; int i; int s = 0; int t = 0;\n"
     "  for (r = 0; r < 500; r++) { if (r >= 141) Debugout(r, \" \", s); i = 0; while (i < 6) { s = s + i; "
     "t = t ^ s; i++; } }\n"
     "}\n"
     "Run();\n",
     "141 2115\n142 2130\n"
     "test.cis(3) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n",
     1000},
    {"AssignmentBodiesOverFloats",
     // An untyped local that holds a float when the loop is entered again, one that turns
     // float midway, and a float one from the start.
     "function void Run() {\n"
     "  auto s = 0; int i; int r; int n = 3;\n"
     "  for (r = 0; r < 3; r++) {\n"
     "    for (i = 0; i < n; i++) { s = s + i; n = n + 0; }\n"
     "    if (r == 1) s = s + 0.5;\n"
     "  }\n"
     "  auto v = 1;\n"
     "  for (i = 0; i < 5; i++) { v = v * 3 + i; if (i == 2) v = v / 2.0; }\n"
     "  auto x = 0.5; int c = 0;\n"
     "  for (i = 0; i < 4; i++) { x = x * 2; c = c + 1; }\n"
     "  Debugout(s, \" \", v, \" \", x, \" \", c);\n"
     "}\n"
     "Run();\n",
     "9.500000 157.000000 8.000000 4\n"},
    {"AssignmentBodiesWithCalls",
     "function int Twice(int v) { return v * 2; }\n"
     "function void Run() {\n"
     "  int i; int s = 0; int t = 1;\n"
     "  for (i = 0; i < 4; i++) { s = s + Twice(i); t = t * 2; }\n"
     "  Debugout(s, \" \", t);\n"
     "  i = 0; while (i < 3) { s = s - toint(i * 2); t += 1; i++; }\n"
     "  Debugout(s, \" \", t);\n"
     "}\n"
     "Run();\n",
     "12 16\n6 19\n"},
    {"Recursion",
     "function int fib(int n) {\n"
     "  if (n < 2) return n;\n"
     "  return fib(n - 1) + fib(n - 2);\n"
     "}\n"
     "function auto Lists(int n) { return n; }\n"
     "Debugout(fib(15), \" \", Lists(4));\n",
     "610 4\n"},
};

// Runs one row of kIntLoopCases per test. The row comes from GetParam, and the path is an argument
// of RunProgram, so one test can run its script again and again and compare the texts.
class IntLoopTest : public CompileTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  // gtest calls this after the test body even when a check in it has failed, so the path is put
  // back either way.
  void TearDown() override {
    // The test body ends on the highest path number. Without this line, tests that run later and
    // choose no path would start on that one.
    SetPath(1);
    // The base class cleans up last, after this class has undone its own change.
    CompileTest::TearDown();
  }
  // Returns all the row's script wrote on the given path, error text included, as one string. It
  // compares nothing itself; the test does that with the strings of several calls.
  std::string RunProgram(int path) {
    // A reference is enough here, since gtest keeps the parameter alive for as long as the test
    // runs.
    const ProgramCase& c = GetParam();
    // The path is chosen in a callback that RunFresh gets, not before the call, so the choice
    // belongs to the fresh run. The lambda holds path by reference, which is fine while the call
    // lasts but would not be if it were stored. The row's loop budget decides when a script that
    // never waits is stopped: with 1000, the "Endless loop" error has to come after exactly that
    // many rounds on every path.
    return RunFresh(c.source, c.loopBudget, 2, [&] { SetPath(path); });
  }
};

// Two different checks work together here. Path 0 is held against the text written in the table,
// and the other paths are held against path 0. A wrong table entry therefore fails once, while a
// path that differs fails with its own number.
TEST_P(IntLoopTest, SameOutputOnBothPaths) {
  // The output of path 0 is kept because each later path is compared with it.
  const std::string plain = RunProgram(0);
  // EXPECT lets the test go on after a mismatch, so the other paths are still run and compared
  // even if the table's text is out of date.
  EXPECT_EQ(plain, GetParam().expected);
  // Starts at 1, as path 0 has just run. A path added to kPaths is covered here without a change
  // to the table.
  for (int path = 1; path < kPaths; ++path) EXPECT_EQ(RunProgram(path), plain) << "path " << path;
}

// Makes one test of each row, named after it, such as
// Programs/IntLoopTest.SameOutputOnBothPaths/WrapAround. gtest wants these names to be unique and
// made of letters and digits, so a new row needs a name that is not yet in the table and has no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Programs, IntLoopTest, ::testing::ValuesIn(kIntLoopCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// A native that writes down, cell by cell, the calling frame's stack and its
// arguments: kind and flag bits, type record, and what a reference points at.
class Probe : public NativeFunction {
 public:
  // Keeps the pointer without owning the string, so the string has to outlive the last script call
  // that reaches this Probe.
  explicit Probe(std::string* out) : m_Out(out) {}
  // Adds one line per call to the string, in the form "stack ... | args ...". It appends and never
  // clears, so the calls of one run stand in the order they were made, and a call that is missing
  // or doubled shows up as well as a wrong cell. The result parameter has no name because it is
  // left as it came.
  void Call(t_Interface& call, Var&) override {
    // The frame may be null as far as this code is concerned: the stack part then stays empty, and
    // Describe gives references no local names.
    Frame* frame = call.thread->GetCurrentFrame();
    *m_Out += "stack";
    // Goes from the bottom of the stack up to count, so values left lying under the arguments are
    // written too. Describe builds a string of its own and does not touch m_Out, so the space and
    // the cell's text cannot get mixed up.
    for (uint32_t i = 0; frame && i < frame->count; ++i) (*m_Out += " ") += Describe(frame->stack[i], frame);
    *m_Out += " | args";
    // The arguments are taken as raw cells, which lets Describe tell a reference from a plain
    // value. Two paths that passed the same number, one by reference and one by value, would
    // otherwise look alike.
    for (int32_t i = 0; i < call.argc; ++i) (*m_Out += " ") += Describe(*call.GetArgRaw(i), frame);
    *m_Out += "\n";
  }

 private:
  // Turns a cell into text that can be compared between runs. With made-up tags, an untyped cell
  // with tag 2 and the value 5 gives "2=5", and a reference with tag 7 to the local in slot 1
  // holding 5 gives "7->local1(5)". No memory address goes into the text, since addresses would
  // differ from run to run even when the cells match.
  static std::string Describe(const Var& cell, Frame* frame) {
    // The tag is written as a bare number, so a difference in any of its bits shows. For the type
    // record, the text says whether there is one but not which one it is.
    std::string text = std::to_string(cell.Tag()) + (cell.GetTypeRecord() ? ":typed" : "");
    if (cell.IsReference()) {
      text += "->";
      // Finds the slot by comparing the address of each local's cell with the address the
      // reference holds. A reference to something else, such as an element of an array, matches no
      // slot and gets no name, just the value in brackets that follows.
      for (int32_t slot = 0; frame && slot < frame->locals.Count(); ++slot)
        if (frame->locals.GetCell(slot) == cell.GetReferenced()) text += "local" + std::to_string(slot);
      // The value behind the reference is written as well, so two references to the same slot
      // still differ if the slot's content does.
      text += "(" + cell.Target().ToText() + ")";
    } else {
      // A plain cell is marked with "=" where a reference has "->", which keeps the two apart in
      // the text.
      text += "=" + cell.ToText();
    }
    return text;
  }
  // Not owned. It points at the string of the path being run, so each path needs a Probe of its
  // own.
  std::string* m_Out;
};

// The cells the records leave behind are the very cells the plain instructions leave:
// same kinds, auto flags, type records and reference targets.
TEST_F(CompileTest, RecordsLeaveTheSameCells) {
  // The first Probe call mixes constants, computed values, variables, elements, comparisons and
  // steps in one argument list, after i has become 4, a 3 and j 8. The second finds the stack
  // after that statement. The loop runs for k 0 and 1 and calls Probe with j as 0 and then 2. That
  // makes four calls in all, and so four lines of text per run.
  const char* source =
      "function void Run() {\n"
      "  int i = 3; auto a = 4; int v[2]; auto w[2]; bool b = true;\n"
      "  int j = i + 1;\n"
      "  j = a * 2; i++; a--; v[1] = i;\n"
      "  Probe(i - 1, a, a + 1, v[1], i < j, !b, i, -a, w[0], ++i, j--, v[0] += 2);\n"
      "  Probe(i, a);\n"
      "  int k = 0; int m = 0;\n"
      "  while (k < 2) { j = k * 2; m++; ++a; v[0] = k; Probe(j); k++; }\n"
      "}\n"
      "Run();\n";
  // One text per path. The array has a fixed size, so the pointer given to a Probe stays good
  // while the other paths run.
  std::string runs[kPaths];
  for (int path = 0; path < kPaths; ++path) {
    // Every path has to start from the same state, or cells left by the run before could show up
    // as a difference. SetUp is called by hand after the reset because gtest calls it just once,
    // before the test body.
    GetContext().Reset(true, true);
    SetUp();
    // Chosen before the script is compiled and run, so both steps happen under the same path.
    SetPath(path);
    // Bound again in each round, after the reset and before the script that calls it, with the
    // string of this path as its target.
    GetContext().BindFunction("Probe", new Probe(&runs[path]));
    // Zero stands for a script that compiled. Anything else ends the test here, with the output as
    // the message, since there would be no cells to compare.
    ASSERT_EQ(Compile(source), 0) << Output();
    // The script has no wait in it, so one frame is asked for.
    RunFrames(1, 0.1f);
  }
  // Puts the path back to the one the other tests in this document leave behind, as this test does
  // not use the fixture with its own TearDown.
  SetPath(1);
  // Guards against a test that passes for nothing: if Probe were never called, all the strings
  // would be empty and equal.
  EXPECT_NE(runs[0].find("| args"), std::string::npos);
  // Whole texts are compared, so tags, type marks, reference targets, stack depth and the number
  // of calls all have to agree.
  for (int path = 1; path < kPaths; ++path) EXPECT_EQ(runs[path], runs[0]) << "path " << path;
}

// Random straight-line programs over ints, an auto, a float, a bool and an int array,
// with every operator, compound assignments, ++/--, branches and loops: both paths
// must write the same (including where they stop with an error).
class RandomProgram {
 public:
  // Wraps random statements in a fixed frame that declares every name they can use: a, b and c as
  // ints, d untyped, v an array of four, g a float and t a bool. c starts at the highest int, so
  // an addition can wrap at once. The closing Debugout writes all ten values, which brings a wrong
  // store into the output even if no statement printed it. A program that stops with an error is
  // compared by what it wrote up to there and by the error itself.
  std::string Make() {
    std::string body;
    // Gives 4 to 15 statements, as Pick(12) yields 0 to 11.
    const int statements = 4 + Pick(12);
    // Depth 2 lets a block hold another block, whose own statements are then simple ones.
    for (int i = 0; i < statements; ++i) body += Statement(2);
    // The second parameter of F is untyped, unlike the int one before it, so calls with a variable
    // there exercise both ways of passing an argument. F itself changes neither.
    return "function int F(int x, auto y) { return x * 3 - y; }\n"
           "function void Run() {\n"
           "  int a = 5; int b = -3; int c = 2147483647; auto d = 7; int v[4]; float g = 0.5; bool t = "
           "true;\n" +
           body +
           "  Debugout(a, \" \", b, \" \", c, \" \", d, \" \", v[0], \" \", v[1], \" \", v[2], \" \", v[3], "
           "\" \", g, \" \", t);\n"
           "}\n"
           "Run();\n";
  }

 private:
  // Yields 0 to n - 1, so n must be at least 1: zero would be a division by zero. The cast keeps
  // the remainder unsigned and thus never negative. Since the results index the tables below, each
  // n has to match the size of its table.
  static int Pick(int n) { return static_cast<int>(base::Random::Word() % static_cast<uint32_t>(n)); }
  // Mostly in range; now and then anything (an error the plain path reports).
  std::string Index() { return Pick(20) == 0 ? Int(0) : "(" + Int(1) + ") & 3"; }
  // An int expression: ints in, ints out. Rarely a float or a comparison comes in too,
  // which several operators refuse: the plain path's errors.
  std::string Int(int depth) {
    // Values near the edges of int arithmetic: shift counts just below, at and above 32, a
    // negative one, and both ends of the int range. The lowest int is written as a subtraction
    // because 2147483648 does not fit an int before the minus sign is applied. The Pick(13)
    // further down counts these entries, so the two must change together.
    static const char* const kConstants[] = {
        "0", "1", "2", "3", "-1", "31", "32", "33", "-7", "100", "65536", "2147483647", "(-2147483647 - 1)"};
    // Three typed ints and the untyped d, which may come to hold a float during the run.
    static const char* const kVariables[] = {"a", "b", "c", "d"};
    // Fourteen entries, with + three times and - and * twice, so that these come up more often
    // than the rest. Entries 3 and 4 must stay / and %, because the code below knows them by
    // position.
    static const char* const kOps[] = {"+", "-", "*", "/", "%", "<<", ">>",
                                       "&", "|", "^", "+", "-", "*",  "+"};
    // Depth 0 always ends in a single operand, which stops the recursion. At greater depths one
    // draw in four ends early, so expressions vary in shape as well as in size.
    if (depth == 0 || Pick(4) == 0) {
      // Splits twenty draws: 0 to 8 give a variable, 9 and 10 an array element, and nearly all the
      // rest a constant.
      const int kind = Pick(20);
      if (kind < 9) return kVariables[Pick(4)];
      // The depth does not limit this step, as Index begins a new expression, usually at depth 1.
      // Nested indices still come to an end because just two operand draws in twenty lead back
      // here.
      if (kind < 11) return "v[" + Index() + "]";
      // About one operand in 160 comes from here, one draw in twenty times one in eight. The other
      // seven in eight with kind 11 go on to the constants. A higher share would stop many
      // programs early with an error and leave the statements after it untested.
      if (kind == 11 && Pick(8) == 0) return Pick(2) ? "g" : "(a < b)";
      // Reached by kinds 12 to 19 and by most draws of kind 11.
      return kConstants[Pick(13)];
    }
    // Twelve draws in fourteen make a binary operation; the two unary operators get one each.
    switch (Pick(14)) {
      case 0:
        // The brackets matter: an operand of "-1" straight after the minus would read as "--1", a
        // step down and not a negation.
        return "-(" + Int(depth - 1) + ")";
      case 1:
        return "~(" + Int(depth - 1) + ")";
      default: {
        // Drawn before the operands, since the right one is written differently for a division.
        const int op = Pick(14);
        // Kept in a variable of its own so that it can still be wrapped before the whole is put
        // together.
        std::string right = Int(depth - 1);
        // Entries 3 and 4 are / and %. Five times in six the right side gets "| 1", which sets the
        // lowest bit, so an int there cannot be zero: 0 becomes 1 and -4 becomes -3. It can still
        // be -1, as -2 | 1 is, so the lowest int divided by -1 stays possible. The sixth time
        // leaves the operand as it is, zero included.
        if ((op == 3 || op == 4) && Pick(6) != 0)
          right = "(" + right + " | 1)";  // mostly no division by zero
        // The outer brackets make the script evaluate the tree just as it was built, whatever the
        // precedence of the operators around it.
        return "(" + Int(depth - 1) + " " + kOps[op] + " " + right + ")";
      }
    }
  }
  // Builds a condition. Despite its name the result need not be a bool: one draw in eight is a
  // bare int expression, which the script has to test for zero by itself.
  std::string Bool() {
    // Six entries, counted by the Pick(6) below.
    static const char* const kCompare[] = {"<", "<=", ">", ">=", "==", "!="};
    switch (Pick(8)) {
      case 0:
        return "t";
      case 1:
        // The operand is an int expression, so this applies "!" to ints and not to the bool t.
        return "!(" + Int(1) + ")";
      case 2:
        return Int(2);
      default:
        // Five draws in eight end here, so a comparison of two int expressions is the usual
        // condition.
        return "(" + Int(2) + " " + kCompare[Pick(6)] + " " + Int(2) + ")";
    }
  }
  // Returns one statement, which may hold others. The depth falls by at least one with each block,
  // so the nesting ends; at depth 0 no block can be drawn at all.
  std::string Statement(int depth) {
    // Seventeen entries, "=" five of them. /= and %= have to stay last: drawing from the first 15
    // is how the plain assignment below leaves them out most of the time.
    static const char* const kAssign[] = {
        "=", "=", "=", "+=", "-=", "*=", "=", "+=", "-=", "=", "<<=", ">>=", "&=", "|=", "^=", "/=", "%="};
    static const char* const kTargets[] = {"a", "b", "c", "d"};
    // One target in four is an array element. The text is built once, so a statement that uses it
    // twice, as assignment target and as argument, names the same variable or repeats the same
    // index expression.
    const std::string target = Pick(4) == 0 ? "v[" + Index() + "]" : kTargets[Pick(4)];
    // The limit does the work of a depth check: Pick(7) yields 0 to 6 and so never reaches the
    // cases from 8 on. Numbers without a case of their own, 5 and 6 and also 7 at greater depths,
    // fall to the default, which makes plain assignments more frequent.
    switch (depth > 0 ? Pick(13) : Pick(7)) {
      case 0:
        return "  " + target + "++;\n";
      case 1:
        return "  --" + target + ";\n";
      case 2:
        // The step down is in the middle of an argument list, so its old value has to be passed on
        // while the variable changes and a condition is still to be worked out.
        return "  Debugout(" + Int(2) + ", \" \", " + target + "--, \" \", " + Bool() + ");\n";
      case 3:
        // Stores into the typed bool or the typed float, where the value may have to be converted:
        // an int expression assigned to g is the common case.
        return Pick(2) ? "  t = " + Bool() + ";\n" : "  g = " + Int(1) + ";\n";
      case 4:
        // Half the time the target is also the second argument, so the call is given the very
        // variable that its result then overwrites.
        return "  " + target + " = F(" + Int(2) + ", " + (Pick(2) ? Int(1) : target) + ");\n";
      case 8:
        // Both branches get a statement of their own, so whichever way the condition goes there is
        // something to run.
        return "  if (" + Bool() + ") {\n" + Statement(depth - 1) + "  } else {\n" + Statement(depth - 1) +
               "  }\n";
      case 9:
        // The limit is 0 to 19, and a starts at 5, so some of these loops run no round at all. The
        // step comes first in the body, but the statement after it may set a back, for example
        // with "a = 0". Such a loop does not end by itself; the loop budget given to the run stops
        // it.
        return "  while (a < " + std::to_string(Pick(20)) + ") {\n  a++;\n" + Statement(depth - 1) + "  }\n";
      case 10:
        // Uses b as the loop variable, with a limit of 0 to 8. The body may write b as well, so
        // the number of rounds is not fixed by the limit, and here too the budget may be what ends
        // the loop.
        return "  for (b = 0; b < " + std::to_string(Pick(9)) + "; b++) {\n" + Statement(depth - 1) + "  }\n";
      // Mixes &&, || and ! in one condition, so the script has to jump out of the middle of it
      // when the first parts already decide. The body is a simple statement whatever the depth.
      case 11:
        return "  if ((" + Bool() + ") && (" + Bool() + ") || !(" + Bool() + ")) {\n" + Statement(0) +
               "  }\n";
      case 12:
        // Here all seventeen operators are drawn evenly, division included, with the result of a
        // call on the right. F may well return 0, and /= or %= then ends the program with an error
        // that the paths must report alike.
        return "  " + target + " " + kAssign[Pick(17)] + " F(" + Int(1) + ", " + (Pick(2) ? Int(1) : target) +
               ");\n";
      default:
        // Seven times in eight the draw is limited to the first 15 operators, so /= and %= come up
        // in about one of 68 of these statements (1/8 times 2/17). The right side goes one level
        // deeper than elsewhere, which gives the longest expressions in a program.
        return "  " + target + " " + kAssign[Pick(Pick(8) == 0 ? 17 : 15)] + " " + Int(3) + ";\n";
    }
  }
};

// Has no expected texts: path 0 is the measure, and a failure means that another path wrote
// something else. It therefore covers mixes of statements that the table above does not name.
TEST_F(CompileTest, RandomProgramsRunTheSameOnBothPaths) {
  // The fixed seed makes a failure repeatable with the same build. All programs come from one
  // sequence of draws, so adding or removing a Pick changes every program made after it. The order
  // of draws within one expression is up to the compiler, so another one may yield other programs.
  base::Random::Seed(20261212);
  for (int round = 0; round < 250; ++round) {
    // Made once per round, outside the loop over the paths: each call draws anew, and two calls
    // would give two different scripts.
    const std::string source = RandomProgram().Make();
    std::string outputs[kPaths];
    // Runs the same text on each path. The budget of 5000 rounds ends the loops that would not
    // stop by themselves, and the error it causes is part of the output, so the paths must also
    // count rounds alike.
    for (int path = 0; path < kPaths; ++path)
      outputs[path] = RunFresh(source, 5000, 1, [&] { SetPath(path); });
    // Has to come before the checks, because a failing ASSERT leaves the test at once and would
    // skip a reset placed after them.
    SetPath(1);
    // The first difference ends the whole test, with the path and the script in the message; the
    // script is needed there, as it is not written down elsewhere.
    for (int path = 1; path < kPaths; ++path)
      ASSERT_EQ(outputs[path], outputs[0]) << "path " << path << "\n" << source;
  }
}

}  // namespace
}  // namespace CSS::testing
