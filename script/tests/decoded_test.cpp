// The decoded form of function code must be invisible: each program runs on the plain
// path and in the decoded form (with its int loop records), and every run must write the
// expected output (values, "Debugout" lines, error texts with their lines).
#include <cctype>
#include <string>
#include <vector>

#include "script/run/bincode.h"
#include "script/run/decoded.h"
#include "script/run/module_file.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"
#include "script/tests/run_helpers.h"

namespace CSS::testing {
namespace {

const ProgramCase kDecodedCases[] = {
    {"StructureAndStringCalls",
     // A structure parameter shares the caller's structure; strings and structures come
     // back as the plain return gives them, and a refused one ends with its error.
     "function struct Visit(struct room, string who) { room.visits++; if (who == \"Tom\") room.toms++; "
     "return room; }\n"
     "function string Next(struct room, string who) {\n"
     "  if (who == \"Tom\" || room.visits % 3 == 0) return \"Anna\";\n"
     "  return \"Tom\";\n"
     "}\n"
     "function int Bad(struct r) { return r; }\n"
     "function void Run() {\n"
     "  struct room; room.visits = 0; room.toms = 0; string who = \"Anna\"; int i;\n"
     "  for (i = 0; i < 7; i++) { room = Visit(room, who); who = Next(room, who); }\n"
     "  Debugout(room.visits, \" \", room.toms, \" \", who);\n"
     "  struct other = Visit(room, \"Tom\"); Debugout(other.visits, \" \", room.visits, \" \", Next(room, "
     "who));\n"
     "  Debugout(Bad(room));\n"
     "}\n"
     "Run();\n",
     "7 2 Tom\n8 8 Anna\ntest.cis(6) : A int function cannot return a struct value.\n"},
    {"AutoParamsAndResults",
     // Untyped parameters take the argument as it is (a local's reference: the local
     // itself changes) and stay untyped; an untyped function's result is the number
     // itself, still untyped in the caller.
     "function auto Pass(auto n, auto m) { n = n + m; if (n > 5) n = \"big\"; return n; }\n"
     "function auto Half(auto x) { return x / 2; }\n"
     "function void Run() {\n"
     "  int i;\n"
     "  for (i = 0; i < 4; i++) { auto r = Pass(i, 2); Debugout(r, \" \", Half(i), \" \", Half(i + 0.5)); r "
     "= \"t\"; }\n"
     "  auto k = 3; auto q = Pass(k, k); Debugout(q, \" \", k, \" \", Pass(1.5, 1), \" \", Half(Half(9)));\n"
     "  Debugout(Pass(\"a\", 1));\n"
     "}\n"
     "Run();\n",
     "2 1 1.250000\n5 2 2.750000\nbig big 2.500000 2\nbig\n"},
    {"TypeChangesMidLoop",
     "function void Run() {\n"
     "  auto v = 1; int i; auto w = 2;\n"
     "  for (i = 0; i < 8; i++) {\n"
     "    if (i == 3) v = 1.5;\n"
     "    if (i == 5) w = true;\n"
     "    if (i == 6) v = \"t\";\n"
     "    v = v + 1; v += 1; w = !w; auto d = v * 2;\n"
     "    Debugout(v, \" \", v < 5, \" \", v >= 6.5, \" \", w, \" \", d);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "3 1 0 0 6\n5 0 0 1 10\n7 0 1 0 14\n3.500000 1 0 1 7.000000\n5.500000 0 0 0 11.000000\n"
     "7.500000 0 1 0 15.000000\n"
     "test.cis(7) : Unable to execute binary operation '*' on value t(string) and 2(int)\n"},
    {"IntsWrap",
     "function void Run() {\n"
     "  int c = 2147483600; int i; int m = 1;\n"
     "  for (i = 0; i < 4; i++) { c += 20; m = m * 65536 + i; c++; }\n"
     "  int n = -2147483647 - 1; int k = -n; int j = n - 1; j--; ++k;\n"
     "  Debugout(c, \" \", m, \" \", k, \" \", j, \" \", c < 0, \" \", ~c, \" \", c >> 31, \" \", 1 << 31);\n"
     "}\n"
     "Run();\n",
     "-2147483612 131075 -2147483647 2147483646 1 2147483611 -1 -2147483648\n"},
    {"IntDivisionByZero",
     "function void Run() {\n"
     "  int i; int s = 0;\n"
     "  for (i = 3; i > -3; i--) {\n"
     "    s += 12 / i;\n"
     "    Debugout(s, \" \", 7 % i);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "4 1\n10 1\n22 0\ntest.cis(4) : Unable to execute binary operation '/' on value 12(int) and 0(int)\n"},
    {"FloatDivisionByZeroAndNaN",
     "function void Run() {\n"
     "  float z = 0.0; float one = 1.0; int i; int hits = 0;\n"
     "  float inf = one / z; float nan = z / z; float minf = -one / z;\n"
     "  for (i = 0; i < 2; i++) {\n"
     "    if (nan < one) hits += 1;\n"
     "    if (nan >= one) hits += 10;\n"
     "    if (nan > one) hits += 100;\n"
     "    if (nan <= one) hits += 1000;\n"
     "    if (nan == nan) hits += 10000;\n"
     "    if (nan != nan) hits += 100000;\n"
     "    if (!(nan < z)) hits += 1000000;\n"
     "  }\n"
     "  bool b = nan > 0.0; bool c = nan != 0.0; bool d = inf > 1000000.0;\n"
     "  Debugout(hits, \" \", b, \" \", c, \" \", d, \" \", inf, \" \", minf, \" \", inf + minf == inf + "
     "minf);\n"
     "}\n"
     "Run();\n",
     "2200220 1 1 1 inf -inf 0\n"},
    {"MembersAddedAndRemovedWhileCached",
     "function void Run() {\n"
     "  struct s; s.x = 1; s.y = 0.5; int i;\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    s.x += s.y;\n"
     "    if (i == 1) s.a = 7;\n"
     "    if (i == 2) Drop(s, \"y\");\n"
     "    if (i == 3) s.y = 2;\n"
     "    if (i == 4) { Drop(s, \"x\"); s.b = 1; }\n"
     "    Debugout(i, \" \", s.x, \" \", s.y);\n"
     "  }\n"
     "  int q = 3; s = q;\n"
     "  Debugout(s.x);\n"
     "}\n"
     "Run();\n",
     "0 1.500000 0.500000\n1 2.000000 0.500000\n2 2.500000 NULL\n3 2.500000 2\n4 NULL 2\n5 2 2\n"
     "test.cis(11) : Unable to assign(=) the value 3 to a variable with type 'struct'\n"},
    {"ArrayResizedUnderTheLoop",
     "function int Shrink(auto v) { SetSize(v, 1); return 5; }\n"
     "function void Run() {\n"
     "  auto v; SetSize(v, 4); int i; int s = 0; int a[3];\n"
     "  for (i = 0; i < 4; i++) { v[i] = i * 2; a[i % 3] += i; }\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    s += v[i];\n"
     "    if (i == 1) SetSize(v, 2);\n"
     "    Debugout(i, \" \", s, \" \", a[i % 3]);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 0 3\n1 2 1\ntest.cis(6) : index 2 is out of range or value is not an array\n"},
    {"ElementWrittenWhileItsArrayShrinks",
     "function int Shrink(auto v) { SetSize(v, 1); return 5; }\n"
     "function void Run() {\n"
     "  auto v; SetSize(v, 4); int i;\n"
     "  for (i = 0; i < 4; i++) v[i] = i;\n"
     "  v[0] = Shrink(v);\n"
     "  Debugout(GetSize(v), \" \", v[0]);\n"
     "  v[3] += 1;\n"
     "}\n"
     "Run();\n",
     "1 5\ntest.cis(7) : index 3 is out of range or value is not an array\n"},
    // `array[local] op= constant / local;` assigned in place: every operator, a float into
    // int elements, auto elements taking what comes (a structure, a string), an element
    // that refers to a local, a value that is no array, an index out of range.
    {"ElementsAssignedInPlace",
     "function void Run() {\n"
     "  int a[4]; auto v; SetSize(v, 3); float x = 2.5; int i; int k = 3; struct s; s.q = 7; auto t = "
     "\"txt\";\n"
     "  for (i = 0; i < 4; i++) a[i] = 1;\n"
     "  for (i = 0; i < 4; i++) { a[i] += i; a[i] *= k; a[i] -= 1; }\n"
     "  Debugout(a[0], \" \", a[1], \" \", a[3]);\n"
     "  for (i = 0; i < 3; i++) v[i] = x;\n"
     "  for (i = 0; i < 4; i++) a[i] = x;\n"
     "  for (i = 0; i < 2; i++) a[i] /= 2;\n"
     "  Debugout(a[0], \" \", a[3], \" \", v[2]);\n"
     "  for (i = 0; i < 3; i++) v[i] = s;\n"
     "  auto u = v[1]; u.q = 9; auto w = v[0]; Debugout(w.q, \" \", u.q, \" \", s.q);\n"
     "  for (i = 0; i < 3; i++) v[i] = t;\n"
     "  for (i = 0; i < 2; i++) v[i] += k;\n"
     "  Debugout(v[0], \" \", v[2]);\n"
     "  auto n = 5; for (i = 0; i < 1; i++) n[i] = 1;\n"
     "  int b = 0; for (i = 0; i < 2; i++) { b = a[i] = k; b += a[i] = 6; }\n"
     "  Debugout(n, \" \", b, \" \", a[1]);\n"
     "  for (i = 2; i < 6; i++) a[i] = k;\n"
     "}\n"
     "Run();\n",
     "2 5 11\n1 2 2.500000\n9 9 9\ntxt txt\n1 9 6\ntest.cis(18) : index 4 is out of range or value is not an "
     "array\n"},
    // `local op= constant / local;` assigned in place, with and without the statement's
    // end behind (inside a block, and chained): ints, floats, auto locals changing kind,
    // structures and strings, an operator the value's kind refuses.
    {"LocalsAssignedInPlace",
     "function void Run() {\n"
     "  int n = 0; float x = 1.0; auto a = 1; int i; int k = 2; float h = 0.5; struct s; s.q = 1; struct u;\n"
     "  string t = \"ab\"; string w;\n"
     "  for (i = 0; i < 4; i++) { n += 3; n -= k; x *= 2.0; x += h; a += 1; a = x; n = k; n += i; }\n"
     "  Debugout(n, \" \", x, \" \", a);\n"
     "  for (i = 0; i < 2; i++) { u = s; w = t; w += t; k = n = 7; x = h = 1.25; }\n"
     "  u.q = 5; Debugout(s.q, \" \", w, \" \", k, \" \", n, \" \", x, \" \", h);\n"
     "  a = \"z\"; for (i = 0; i < 2; i++) a += 1;\n"
     "  Debugout(a);\n"
     "  for (i = 0; i < 2; i++) n = t;\n"
     "  Debugout(n);\n"
     "  for (i = 0; i < 2; i++) s -= 1;\n"
     "}\n"
     "Run();\n",
     "5 23.500000 23.500000\n5 abab 7 7 1.250000 1.250000\nz\n0\n"
     "test.cis(12) : Unable to assign(-=) the value 1 to a variable with type 'struct'\n"},
    {"BudgetRunsOutInAFloatLoop",
     "function void Run() {\n"
     "  float x = 1.0; int n = 0;\n"
     "  while (x < 10.0) {\n"
     "    x = x * 1.0;\n"
     "    n++;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "test.cis(5) : Endless loop: the script ran 1000 loop rounds without waiting and was stopped\n", 1000},
    {"BudgetRunsOutInAnIntLoop",
     "function void Run() {\n"
     "  int i; int s = 0;\n"
     "  for (i = 0; i < 100000; i++) { s += i; }\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : Endless loop: the script ran 500 loop rounds without waiting and was stopped\n", 500},
    {"ElementCompareAndBranch",
     "function void Run() {\n"
     "  auto v; SetSize(v, 4); int i; int n = 0; int a[4];\n"
     "  v[0] = 1.5; v[1] = 2; v[2] = true; v[3] = \"b\";\n"
     "  for (i = 0; i < 4; i++) { a[i] = i * 3; if (a[i] > 4) n++; if (a[i] == 3) n += 10; }\n"
     "  for (i = 0; i < 3; i++) { if (v[i] >= 2) Debugout(i, \" ge\"); if (v[i] != 2) n += 100; }\n"
     "  Debugout(n);\n"
     "  for (i = 0; i < 4; i++) { if (v[i] < 2) n++; Debugout(n); }\n"
     "}\n"
     "Run();\n",
     "1 ge\n212\n213\n213\n214\ntest.cis(7) : Unable to execute binary operation \'<\' on value b(string) "
     "and 2(int)\n"},
    // Elements never assigned (nil), ints, floats and NaN against int and float constants
    // with every comparison; an element's kind changes mid-loop.
    {"ElementCompareNilAndNaN",
     "function void Run() {\n"
     "  auto v; SetSize(v, 6); int i; float z = 0.0;\n"
     "  v[2] = 0; v[3] = -1.5; v[4] = z / z; v[5] = 7;\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    int c = 0;\n"
     "    if (v[i] == 0) c += 1; if (v[i] != 0) c += 2; if (v[i] < 0) c += 4; if (v[i] <= 0) c += 8;\n"
     "    if (v[i] > 0) c += 16; if (v[i] >= 0) c += 32; if (v[i] < 0.5) c += 64;\n"
     "    if (v[i] >= 0.0) c += 128; if (v[i] > -2.0) c += 256; if (v[i] == 0.0) c += 512;\n"
     "    Debugout(i, \" \", c);\n"
     "    if (i == 0) v[1] = 3;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 1001\n1 434\n2 1001\n3 334\n4 434\n5 434\n"},
    {"ElementCompareOnANonArray",
     "function void Run() {\n"
     "  auto x = 3; int i; int n = 0;\n"
     "  for (i = 0; i < 2; i++) { if (x[i] < 1) n++; }\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : index 1 is out of range or value is not an array\n"},
    {"ElementCompareLeavesTheRange",
     "function void Run() {\n"
     "  int a[2]; int i; int n = 0;\n"
     "  for (i = 0; i < 3; i++) { if (a[i] < 1) n++; Debugout(n); }\n"
     "}\n"
     "Run();\n",
     "1\n2\ntest.cis(3) : index 2 is out of range or value is not an array\n"},
    {"BudgetRunsOutOnAnElementCompare",
     "function void Run() {\n"
     "  int a[2]; int i = 0;\n"
     "  while (true) { if (a[i] < 1) i = 0; }\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : Endless loop: the script ran 500 loop rounds without waiting and was stopped\n", 500},
    {"LogicAndUnary",
     "function void Run() {\n"
     "  int i; int a = 0; bool t = true; float f = -1.5; int hits = 0;\n"
     "  for (i = -2; i < 3; i++) {\n"
     "    if (i && t) hits += 1;\n"
     "    if (!i || f > 0.0) hits += 10;\n"
     "    if (i > 0 && i < 2 || i == -2) hits += 100;\n"
     "    a += -i + ~i + +i;\n"
     "    f = -f;\n"
     "  }\n"
     "  Debugout(hits, \" \", a, \" \", f, \" \", !f, \" \", -t);\n"
     "}\n"
     "Run();\n",
     "test.cis(10) : Unable to execute unary operation '-X' on value '1'\n"},
    {"IncrementsAndDecrements",
     "function void Run() {\n"
     "  float f = 0.25; auto a = 1; int i; int k = 0; bool b = true; int arr[2];\n"
     "  for (i = 0; i < 3; i++) { f++; a--; ++k; arr[1]++; int old = k++; --f; }\n"
     "  Debugout(f, \" \", a, \" \", k, \" \", arr[1], \" \", f++, \" \", --a, \" \", k--);\n"
     "  b++;\n"
     "}\n"
     "Run();\n",
     "1.250000 -3 5 3 0.250000 -3 6\ntest.cis(5) : Unable to execute unary operation 'X++' on value '1'\n"},
    {"AssignmentsConvert",
     "function void Run() {\n"
     "  int i; int n = 0; float f = 0; bool b = false; auto a; string s = \"x\"; int k = 5;\n"
     "  for (i = 0; i < 3; i++) {\n"
     "    f = i; n = f * 2.5; b = i; a = f; a += 1; k /= 2; k %= 3; k <<= 2; k |= 1; k ^= 3; k &= 6;\n"
     "    f -= 0.5; f *= 2; f /= 4; n -= 1;\n"
     "    Debugout(f, \" \", n, \" \", b, \" \", a, \" \", k);\n"
     "  }\n"
     "  s = n;\n"
     "  Debugout(s);\n"
     "  k %= 0;\n"
     "}\n"
     "Run();\n",
     "-0.250000 -1 0 1.000000 2\n0.250000 1 1 2.000000 6\n0.750000 4 1 3.000000 2\n"
     "test.cis(8) : Unable to assign(=) the value 4 to a variable with type 'string'\n"},
    {"AssignmentsAcrossKinds",
     // `=` from each number kind into each kind of cell (a typed one converts, an auto one
     // takes the value as it is), locals and members alike, the compound assignments the
     // value operators alone compute, and a number refused by a structure.
     "function void Run() {\n"
     "  int i; int n = 0; float f = 0.5; bool b = false; bool t = true; auto a = 1; float g = 1.5;\n"
     "  struct s; s.n = 0; s.f = 0.5; s.b = false;\n"
     "  for (i = 0; i < 3; i++) {\n"
     "    n = t; f = t; b = t; a = t; Debugout(n, \" \", f, \" \", b, \" \", a);\n"
     "    n = i; f = i; b = i; a = i; Debugout(n, \" \", f, \" \", b, \" \", a);\n"
     "    n = g; f = g; b = g; a = g; Debugout(n, \" \", f, \" \", b, \" \", a);\n"
     "    s.n = t; s.f = i; s.b = i; s.n = g; Debugout(s.n, \" \", s.f, \" \", s.b);\n"
     "    f %= 2; n %= 2; a %= 2; a += 1; g = f; Debugout(n, \" \", f, \" \", a, \" \", g);\n"
     "  }\n"
     "  b += 1; Debugout(b);\n"
     "  n = \"7\"; Debugout(n); s = g;\n"
     "}\n"
     "Run();\n",
     "1 1.000000 1 1\n0 0.000000 0 0\n1 1.500000 1 1.500000\n1.500000 0 0\n1 1.500000 2.500000 1.500000\n"
     "1 1.000000 1 1\n1 1.000000 1 1\n1 1.500000 1 1.500000\n1.500000 1 1\n1 1.500000 2.500000 1.500000\n"
     "1 1.000000 1 1\n2 2.000000 1 2\n1 1.500000 1 1.500000\n1.500000 2 2\n1 1.500000 2.500000 1.500000\n"
     "2\n7\ntest.cis(12) : Unable to assign(=) the value 1.500000 to a variable with type 'struct'\n"},
    {"StructuresHandedOnFromAnArray",
     "function void Run() {\n"
     "  auto v; SetSize(v, 4); int i;\n"
     "  for (i = 0; i < 4; i++) { struct s; s.x = i; v[i] = s; }\n"
     "  auto one; SetSize(one, 1); one[0] = 5; auto none; SetSize(none, 0);\n"
     "  struct b; auto a; auto w; auto e = 1;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    b = v[i]; b.x += 10; a = v[3 - i]; a.x += 100; w = one; e = none; b = b;\n"
     "    Debugout(i, \" \", b.x, \" \", a.x, \" \", w, \" \", e);\n"
     "    if (i == 2) v[3] = 7;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 113 113 5 NULL\n1 223 223 5 NULL\n2 333 333 5 NULL\n"
     "test.cis(7) : Unable to assign(=) the value 7 to a variable with type 'struct'\n"},
    {"IntRunsInsideAFloatLoop",
     "function void Run() {\n"
     "  float x = 0.5; int n = 0; int k = 7; int m = 3; int q; int z = 0;\n"
     "  while (n < 6 && x < 100000.0) {\n"
     "    q = k * m + n * 2 - (k >> 1) + m * m - k / 3;\n"
     "    x = x * 2.0 + q * 0.001;\n"
     "    k = k * 65536 + 1;\n"
     "    n++;\n"
     "    Debugout(n, \" \", q, \" \", x);\n"
     "    if (n == 5) z = q % z;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "1 25 1.025000\n2 993977 996.027039\n3 142011 2134.065186\n4 142013 4410.143555\n5 142015 8962.301758\n"
     "test.cis(9) : Unable to execute binary operation '%' on value 142015(int) and 0(int)\n"},
    // Int loops in for and while shapes, whose bodies mix int assignments with a call, a
    // float sum truncated into an int local and a member.
    {"IntBodiesBesideCallsFloatsAndMembers",
     "function int F(int v) { return v; }\n"
     "function void Run() {\n"
     "  int s = 0; int i; int k = 3; struct p; p.v = 1;\n"
     "  for (i = 0; i < 9; i++) { s = s + i * 3 - (s >> 2); k ^= s; }\n"
     "  Debugout(s, \" \", k);\n"
     "  i = 0; while (i < 9) { s = s + i * k; i++; }\n"
     "  Debugout(s);\n"
     "  for (i = 0; i < 9; i += k) s += F(i + 1);\n"
     "  for (i = 0; i < 9; i++) { s = s + 2.5; }\n"
     "  for (i = 0; i < 9; i++) { s = s + p.v; }\n"
     "  Debugout(s, \" \", i);\n"
     "}\n"
     "Run();\n",
     "65 124\n4529\n4557 9\n"},
    {"ValueAsAnArray",
     "function void Run() {\n"
     "  int x = 4; int i = 0; int s = 0;\n"
     "  for (i = 0; i < 2; i++) s += x[i];\n"
     "}\n"
     "Run();\n",
     "test.cis(3) : index 1 is out of range or value is not an array\n"},
    // Whole expressions of locals, constants and operators computed at once: as a
    // statement's value, a pushed value and a jump's condition.
    {"ExpressionsChangeTypeMidLoop",
     "function void Run() {\n"
     "  auto v = 1; int i; float f = 0.5; int k = 2147483000; float z = 0.0; float nan = z / z;\n"
     "  int n = 0; float g = 0.0; auto w;\n"
     "  for (i = 0; i < 7; i++) {\n"
     "    if (i == 2) v = 2.5;\n"
     "    if (i == 4) f = 3;\n"
     "    k = k + i * 100 + v * 0;\n"
     "    n -= v * 2 + i * i - 1;\n"
     "    g += f * f - v * i + 0.25;\n"
     "    w = v * 2 - 1 < f + i;\n"
     "    if (v * v + f * f > 5.0) n++;\n"
     "    if (nan * f + 1.0 < 2.0 || nan * f + 1.0 >= 2.0) n += 1000;\n"
     "    Debugout(k, \" \", n, \" \", g, \" \", w, \" \", v * 3 + i * 2 - f);\n"
     "    if (i == 5) v = \"s\";\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "2147483000 999 0.500000 0 2.500000\n2147483100 1997 0.000000 1 4.500000\n"
     "2147483264 2990.000000 -4.500000 0 11.000000\n2147483520 3978.000000 -11.500000 0 13.000000\n"
     "-2147483392 4959.000000 -12.250000 1 12.500000\n-2147482880 5931.000000 -15.500000 1 14.500000\n"
     "test.cis(7) : Unable to execute binary operation '*' on value s(string) and 0(int)\n"},
    {"LogicOfExpressions",
     "function void Run() {\n"
     "  int i; auto a = 1; float f = 0.5; int n = 0; bool t = true;\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    if (i == 3) a = 0.5;\n"
     "    if (i == 4) t = 2;\n"
     "    if (a * 2 - 1 < i && f * i > 1.0) n += 1;\n"
     "    if (a + i * 2 > 7 || f * i + 1 <= 2) n += 10;\n"
     "    while (n < 100 && n * 2 + a < i * 30) n += 7;\n"
     "    if (t && i > 1 && n - i > 40) n--;\n"
     "    Debugout(n);\n"
     "  }\n"
     "  if (f * 2 && i < 9) n++;\n"
     "}\n"
     "Run();\n",
     "10\n20\n30\n44\n61\n78\n"},
    {"LongExpression",
     "function void Run() {\n"
     "  int i; int a = 1; float f = 0.5; int s = 0;\n"
     "  for (i = 0; i < 3; i++) {\n"
     "    s = f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + f + a * 4 + a "
     "* 5 + f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + f + a * 4 + a * "
     "5 + f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + f + a * 4 + a * 5 "
     "+ f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + f + a * 4 + a * 5 + "
     "f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f;\n"
     "    if (i == 1) a = 2.5;\n"
     "    Debugout(s, \" \", f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + "
     "f + a * 4 + a * 5 + f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + f "
     "+ a * 4 + a * 5 + f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + f + "
     "a * 4 + a * 5 + f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f + a * 1 + a * 2 + f + a "
     "* 4 + a * 5 + f + a * 2 + a * 3 + f + a * 5 + a * 1 + f + a * 3 + a * 4 + f);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "150 150.000000\n150 288.000000\n288 288.000000\n"},
    {"ExpressionsFailHalfway",
     "function void Run() {\n"
     "  int i; int a = 7; int s = 0; float f = 1.0; int big = 65536;\n"
     "  for (i = 3; i > -3; i--) {\n"
     "    s += big * big + a * i - 1;\n"
     "    f *= a - i * 2 + 0.5;\n"
     "    a = a * 3 + 100 / i + 1;\n"
     "    Debugout(s, \" \", f, \" \", a);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "20 1.500000 55\n129 77.250000 216\n344 16570.125000 749\n"
     "test.cis(6) : Unable to execute binary operation '/' on value 100(int) and 0(int)\n"},
    // A member assigned from a constant, a local, another member or an expression, stepped
    // by ++/-- (its value or reference used, or the statement ended), read by a jump; the
    // members' kinds change, members come and go and the structure is replaced while the
    // records keep their look-ups.
    {"MemberRecords",
     "function void Run() {\n"
     "  struct s; s.x = 1; s.v = 0.5; s.n = 0; struct t; t.y = 2; struct u; u.a = 0; u.x = 100.0;\n"
     "  u.n = 7; u.v = 1; int i; float f = 0.25; int k; int laps = 0; auto q;\n"
     "  for (i = 0; i < 7; i++) {\n"
     "    s.x += s.v; s.x -= 0.125; s.x *= t.y; s.n++; ++s.n; k = s.n--; k += --s.n; k += s.n++ * 2;\n"
     "    s.x = f * i + s.v - t.y + s.x; t.y = s.v; s.v = i; q.c = i; q.c += s.n;\n"
     "    if (s.x >= 5.0) s.n += 10;\n"
     "    if (s.v < 1 || s.x > 20.0) laps += s.n;\n"
     "    laps += t.y;\n"
     "    if (i == 1) s.b = 3;\n"
     "    if (i == 2) { Drop(s, \"v\"); Drop(t, \"y\"); }\n"
     "    if (i == 3) s = u;\n"
     "    if (i == 4) { s.n = 2.5; t.y = true; }\n"
     "    if (i == 5) s.v = \"w\";\n"
     "    Debugout(i, \" \", s.x, \" \", s.v, \" \", s.n, \" \", t.y, \" \", k, \" \", laps, \" \", q.c);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 1.250000 0 1 0.500000 2 1.500000 1\n1 0.312500 1 2 0 6 1.500000 3\n2 1.500000 NULL 3 NULL 10 "
     "2.500000 5\n"
     "3 100.000000 1 7 NULL 14 2.500000 7\n4 2.000000 4 2.500000 1 30 3.500000 12\n"
     "5 10.125000 w 13.500000 4 11.500000 7.500000 8.500000\n"
     "test.cis(5) : Unable to assign(+=) the value w to a variable with type 'float'\n"},
    // Every comparison in expressions that read members (the general steps): of ints, of
    // floats, with NaN, of an int and a float, of bools; as values and as conditions.
    {"MemberExpressionComparisons",
     "function void Run() {\n"
     "  struct s; s.i = 3; s.f = 0.5; s.b = true; float z = 0.0; s.n = z / z; int k; int n = 0;\n"
     "  for (k = 2; k < 5; k++) {\n"
     "    Debugout(s.i < k, s.i <= k, s.i > k, s.i >= k, s.i == k, s.i != k, \" \", s.f * k < 1.0,\n"
     "             s.f * k <= 1.0, s.f * k > 1.0, s.f * k >= 1.0, s.f * k == 1.0, s.f * k != 1.0);\n"
     "    Debugout(s.n + k < 1.0, s.n + k <= 1.0, s.n + k > 1.0, s.n + k >= 1.0, s.n + k == 1.0,\n"
     "             s.n + k != 1.0, \" \", s.i + 0.5 > k, s.i - 1 == k * 1.0, s.b == k > 3);\n"
     "    if (s.n * k < 1.0 || s.n * k >= 1.0) n += 1;\n"
     "    if (s.f * k > 1.0 && s.i != k) n += 10;\n"
     "    if (s.i * 2 <= k * 2 || s.f + k != 2.5) n += 100;\n"
     "  }\n"
     "  Debugout(n);\n"
     "}\n"
     "Run();\n",
     "001101 010110\n001101 110\n010110 001101\n001101 100\n110001 001101\n001101 001\n213\n"},
    // Members compared (ints, floats, NaN, a nil member the plain path makes auto) and
    // stepped by `op=` of their own kind, an int member wrapping; a structure shared by
    // two locals from an array, then the element replaced by a number.
    {"MemberCompareAndStep",
     "function void Run() {\n"
     "  struct s; s.f = 1.5; s.k = 1000000000; float z = 0.0; s.q = z / z; auto none; s.m = none;\n"
     "  auto v; SetSize(v, 2); v[0] = s; int i; int c; struct b; struct d;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    c = 0;\n"
     "    if (s.f > 2.0) c += 1; if (s.k <= 4) c += 2; if (s.q < 1.0) c += 4; if (s.q >= 1.0) c += 8;\n"
     "    if (s.q != s.q) c += 16; if (s.f == s.k) c += 32; if (s.m < 1) c += 64; if (s.m != 0.0) c += 128;\n"
     "    if (s.m == none) c += 256;\n"
     "    s.f += 0.75; s.k *= -3; s.k -= 1; s.f *= 2.0; s.f -= 0.5; s.k += 7;\n"
     "    b = v[0]; d = v[0]; b.f += 1.0; d.k -= 1;\n"
     "    Debugout(i, \" \", c, \" \", s.f, \" \", s.k, \" \", b.f, \" \", d.k);\n"
     "    if (i == 1) s.m = 0.5;\n"
     "    if (i == 2) v[0] = 2.5;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 344 5.000000 1294967301 5.000000 1294967301\n1 345 12.000000 410065398 12.000000 410065398\n"
     "2 217 26.000000 -1230196189 26.000000 -1230196189\n"
     "test.cis(10) : Unable to assign(=) the value 2.500000 to a variable with type 'struct'\n"},
    // A member compared with a local of its own kind and of the other, and with another
    // structure's member, the operands changing each round.
    {"MemberAgainstLocalAndMember",
     "function void Run() {\n"
     "  struct s; s.a = -1; s.x = 2.5; struct t; t.a = 1; int i; float lim = 2.0; int c;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    c = 0;\n"
     "    if (s.a < i) c += 1; if (s.x > lim) c += 2; if (s.a >= t.a) c += 4; if (t.a == i) c += 8;\n"
     "    if (s.x < i) c += 16;\n"
     "    Debugout(i, \" \", c);\n"
     "    s.a += 1; lim += 1.0;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 3\n1 9\n2 5\n3 21\n"},
    // Members read as values, of a local's and of a module variable's structure (one
    // handler reads both): numbers, members never assigned, members dropped and made
    // again, and a variable that holds no structure.
    {"MemberValuesOfLocalsAndModuleVariables",
     "struct g;\n"
     "int h = 3;\n"
     "function void Run() {\n"
     "  struct s; s.a = 1; g.a = 2.5; int i; float x = 0.0;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    x = x + s.a * g.a; Debugout(x, \" \", s.a, \" \", g.a, \" \", s.n, \" \", g.n);\n"
     "    if (i == 1) { Drop(s, \"a\"); Drop(g, \"a\"); s.a = 10; g.a = 0.5; }\n"
     "  }\n"
     "  Debugout(h.a);\n"
     "}\n"
     "Run();\n",
     "2.500000 1 2.500000 NULL NULL\n5.000000 1 2.500000 NULL NULL\n10.000000 10 0.500000 NULL NULL\n"
     "15.000000 10 0.500000 NULL NULL\nNULL\n"},
    // Conditions that are int operations, not comparisons (of locals, a constant, members
    // of a local's and a module variable's structure, elements), and that member read as
    // a value.
    {"IntConditions",
     "struct g;\n"
     "int h = 6;\n"
     "function void Run() {\n"
     "  int i; int j = 2; int odd = 0; int both = 0; int m = 0; int n = 0; struct s; g.x = 0;\n"
     "  auto v; SetSize(v, 10); int e = 0;\n"
     "  for (i = 0; i < 10; i++) {\n"
     "    if (i & 1) odd++; if (i & j) both++; if (h & i) m++;\n"
     "    s.x = i; g.x = i + 1; if (s.x & 4) m += 10; if (g.x % 3) n++;\n"
     "    v[i] = i; if (v[i] & 2) e++; if (v[i] - 4) e += 10;\n"
     "  }\n"
     "  auto t = g.x; Debugout(odd, \" \", both, \" \", m, \" \", n, \" \", t, \" \", g.x, \" \", e);\n"
     "}\n"
     "Run();\n",
     "5 4 46 7 10 10 94\n"},
    // Elements assigned to locals: numbers converted or refused, a structure shared, an
    // index out of range.
    {"ElementsIntoLocals",
     "function void Run() {\n"
     "  auto v; SetSize(v, 4); int i; int n = 0; float g = 0.5; auto any; struct s; s.x = 1;\n"
     "  for (i = 0; i < 3; i++) v[i] = i * 2;\n"
     "  v[1] = 2.5; v[3] = s;\n"
     "  for (i = 0; i < 5; i++) {\n"
     "    any = v[i];\n"
     "    if (i < 3) { g = v[i]; n = v[i]; Debugout(i, \" \", any, \" \", g, \" \", n); }\n"
     "    else { any.x += 1; Debugout(i, \" \", s.x); }\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 0 0.000000 0\n1 2.500000 2.500000 2\n2 4 4.000000 4\n3 2\n"
     "test.cis(6) : index 4 is out of range or value is not an array\n"},
    // Structures handed on by the records: an element shared into a typed local whose
    // member then takes the sum of two of its own members, a member less a member of the
    // same name in another structure, a member taking another member of the same
    // structure and one taking a local, each a share of one object.
    {"StructuresHandedOnByRecords",
     "function void Run() {\n"
     "  struct a; a.n = 1; a.m = 10; struct c; c.n = 2; c.m = 20; auto v; SetSize(v, 2); v[0] = a; v[1] = "
     "c;\n"
     "  struct b; struct h; h.p = a; h.q = c; h.n = 100; int i; int k;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    k = i % 2; b = v[k]; b.n += b.m; h.n -= b.n; h.p = h.q; h.q = b;\n"
     "    struct p = h.p; struct q = h.q; Debugout(a.n, \" \", c.n, \" \", p.n, \" \", q.n, \" \", h.n);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "11 2 2 11 89\n11 22 11 22 67\n21 22 22 21 46\n21 42 21 42 4\n"},
    // Calls, parameter copies and returns the records make themselves, and the cases
    // they leave to the plain path (int functions, lists, other types, errors).
    {"FloatCallsAndReturns",
     "function float Half(float x) { return x / 2.0; }\n"
     "function float Fib(float n) { if (n < 2.0) return n; return Fib(n - 1.0) + Fib(n - 2.0); }\n"
     "function float Mix(float a, int b, float c) { return a * b + c; }\n"
     "function int Count(int n) { return n + 1; }\n"
     "function float Opt(float a, float b = 4.0) { return a - b; }\n"
     "function auto Any(auto a) { return a; }\n"
     "function float Pair(float a) { return (a); }\n"
     "function int Trunc(float a) { return a; }\n"
     "function float Nest(float a) { return Half(Half(a) + Mix(a, 2, Half(1.0))); }\n"
     "function void Run() {\n"
     "  int i; float s = 0.0;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    s = s + Half(i) + Mix(i, i, 0.5) + Count(i) + Opt(i) + Opt(i, 1) + Pair(i) + Trunc(i + 0.75);\n"
     "    Debugout(s, \" \", Fib(i + 5.0), \" \", Any(i), \" \", Any(\"t\"), \" \", Nest(i * 4.0));\n"
     "  }\n"
     "  Debugout(Mix(1.5, 2.5, 1));\n"
     "}\n"
     "Run();\n",
     "-3.500000 5.000000 0 t 0.250000\n-0.500000 8.000000 1 t 5.250000\n11.000000 13.000000 2 t 10.250000\n"
     "33.000000 21.000000 3 t 15.250000\n4.000000\n"},
    {"FloatCallTooDeep",
     "function float Deep(float n) {\n  if (n > 100.0) return n;\n  return Deep(n + 1.0) + 1.0;\n}\n"
     "function void Run() { float i; for (i = 0.0; i < 3.0; i++) Debugout(Deep(90.0 - i * 10.0)); }\n"
     "Run();\n",
     "112.000000\n122.000000\n"
     "test.cis(3) : Unable to call script function, because maximal call depth(32) is reached\n"},
    {"FloatCallMissingParameter",
     "function float Two(float a, float b) { return a + b; }\n"
     "function void Run() { int i; for (i = 0; i < 3; i++) { Debugout(Two(i, 1)); if (i == 1) Two(i); } }\n"
     "Run();\n",
     "1.000000\n2.000000\n"
     "test.cis(1) : Missing parameters at function call of 'Two'. The parameter 2 is missing.\n"},
    // The records go on across calls and returns: the budget runs out, an error is
    // raised and a list is returned a few frames away from where they started.
    {"BudgetRunsOutInACallee",
     "function float Step(float x) {\n  float y = x;\n  while (y > 0.0) y = y - 1.0;\n  return x + 1.0;\n}\n"
     "function float Two(float x) { return Step(Step(x)); }\n"
     "function void Run() { float s = 0.0; while (true) { s = Two(s); Debugout(s); } }\n"
     "Run();\n",
     "2.000000\n4.000000\n6.000000\n8.000000\n"
     "test.cis(3) : Endless loop: the script ran 40 loop rounds without waiting and was stopped\n",
     40},
    // The run passes between records and the plain path within one frame and across
    // calls: a switch (plain) in a callee a record entered, a sum whose kind changes
    // under its record, and the budget running out on the loop's jump back.
    {"PlainAndRecordsTakeTurns",
     "function auto Pick(auto v) {\n"
     "  switch (v) { case 1: v = v + 10; break; default: v = v * 2; }\n"
     "  return v;\n"
     "}\n"
     "function void Run() {\n"
     "  int i = 0; auto s = 1;\n"
     "  while (true) {\n"
     "    s = s + Pick(i % 3);\n"
     "    if (i == 2) s = s + 0.5;\n"
     "    Debugout(i, \" \", s);\n"
     "    i++;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0 1\n1 12\n2 16.500000\n3 16.500000\n"
     "test.cis(11) : Endless loop: the script ran 4 loop rounds without waiting and was stopped\n",
     4},
    {"DeepChainEndsAwayFromItsStart",
     "function float Down(float n) {\n  if (n < 1.0) return 1.0 / \"z\";\n  return Down(n - 1.0) + n;\n}\n"
     "function float Up(float n) { if (n > 3.0) return n; return Up(n + 1.0) * 2.0; }\n"
     "function auto Box(float n) { auto v; SetSize(v, 2); v[0] = Up(n); v[1] = n; return v; }\n"
     "function void Run() {\n  float i;\n  for (i = 0.0; i < 3.0; i++) { auto b = Box(i); Debugout(Up(i), \" "
     "\", b[0], \" \", b[1]); }\n"
     "  Down(4.0);\n}\n"
     "Run();\n",
     "64.000000 64.000000 0.000000\n32.000000 32.000000 1.000000\n16.000000 16.000000 2.000000\n"
     "test.cis(2) : Unable to execute binary operation '/' on value 1.000000(float) and z(string)\n"},
    // Longer expressions whose operands change kind between rounds (int, float, a
    // string at last), mixed int and float with %, a constant and a bool local, and
    // assignments with and without the statement's end.
    {"ExpressionKindsChange",
     "function void Run() {\n"
     "  auto a = 3; auto b = 2; int i; int m = 7; float f = 0.5; bool on = true; auto v = 1;\n"
     "  float z = 0.0; float nan = z / z;\n"
     "  for (i = 0; i < 12; i++) {\n"
     "    if (i == 2) a = 2.5;\n"
     "    if (i == 3) b = 0;\n"
     "    if (i == 4) on = false;\n"
     "    if (i % 2 == 0) v = 1.5; else v = 2;\n"
     "    if (i == 11) a = \"s\";\n"
     "    float t = a * b + f * 2 - i; int k = i % 4 * 3 + m; float g = i % 3 * 0.5 + k;\n"
     "    auto w = v * v + v * 2 - i; k += k * 2 - m; w = w + v * v; int q = f * 3 + i; q = q + f * i;\n"
     "    bool c = a * 2 > b + 1 && on || i > 9;\n"
     "    bool n = nan > z * 1.0 + 0.0 && nan >= f - z * 2.0;\n"
     "    Debugout(t, \" \", k, \" \", g, \" \", w, \" \", c, \" \", n, \" \", a / b + 1 - i, \" \", q);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "7.000000 14 7.000000 7.500000 1 1 2 1\n6.000000 23 10.500000 11 1 1 1 2\n"
     "4.000000 32 14.000000 5.500000 1 1 0.250000 4\n-2.000000 41 16.000000 9 1 1 inf 5\n"
     "-3.000000 14 7.500000 3.500000 0 1 inf 7\n-4.000000 23 11.000000 7 0 1 inf 8\n"
     "-5.000000 32 13.000000 1.500000 0 1 inf 10\n-6.000000 41 16.500000 5 0 1 inf 11\n"
     "-7.000000 14 8.000000 -0.500000 0 1 inf 13\n-8.000000 23 10.000000 3 0 1 inf 14\n"
     "-9.000000 32 13.500000 -2.500000 1 1 inf 16\n"
     "test.cis(10) : Unable to execute binary operation '*' on value s(string) and 0(int)\n"},
    // Two locals' operator within longer expressions: behind another value, beside a
    // widened int, after a bool, and with the second local changing kind.
    {"LocalPairsInLongerExpressions",
     "function void Run() {\n"
     "  int i; int j = 5; int k = 2; float f = 1.5; float g = 0.25; bool on = true; auto v = 3;\n"
     "  for (i = 0; i < 4; i++) {\n"
     "    if (i == 2) v = 0.5;\n"
     "    int a = i * (j - k) + (j * k - i); float b = i * (f * g) - f / g + g * f;\n"
     "    bool c = on && i < j * k; auto d = j * v - (k - v) * (j + k);\n"
     "    Debugout(a, \" \", b, \" \", c, \" \", d);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "10 -5.625000 1 22\n12 -5.250000 1 22\n14 -4.875000 1 -8.000000\n16 -4.500000 1 -8.000000\n"},
    // Int division failing inside a longer expression (the smallest int by -1, by 0).
    {"ExpressionIntDivisionFails",
     "function void Run() {\n"
     "  int a = -2147483647 - 1; int b = 3; int i; int s = 0;\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    s = s + a / b * 0 + a % b - i;\n"
     "    b = b - 2;\n"
     "    Debugout(s, \" \", b);\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "-2 1\n-3 -1\n"
     "test.cis(4) : Unable to execute binary operation '/' on value -2147483648(int) and -1(int)\n"},
    // Ints stored into float locals, call results compared with constants.
    {"IntsIntoFloatLocalsAndCallResultsCompared",
     "function float Half(float x) { return x / 2; }\n"
     "function int Odd(int v) { return v % 2; }\n"
     "function auto Name(int i) { if (i == 4) return \"x\"; return i; }\n"
     "function void Run() {\n"
     "  float h = 0.0; auto a = 0.5; int i; int n = 0;\n"
     "  for (i = 0; i < 6; i++) {\n"
     "    h = i % 4 * 3; a = i * 2;\n"
     "    if (Half(h) > 2.5) n++;\n"
     "    if (Odd(i) == 1) n += 10;\n"
     "    if (Half(i) <= 1) n += 100;\n"
     "    Debugout(h, \" \", a, \" \", n);\n"
     "    if (Name(i) >= 2) n += 1000;\n"
     "  }\n"
     "}\n"
     "Run();\n",
     "0.000000 0 100\n3.000000 2 210\n6.000000 4 311\n9.000000 6 1322\n0.000000 8 2322\n"
     "test.cis(12) : Unable to execute binary operation '>=' on value x(string) and 2(int)\n"},
    {"FloatCallReturnsOtherType",
     "function float Back(float a) {\n  if (a > 2.0) return \"s\";\n  return a * 3.0;\n}\n"
     "function void Run() { int i; for (i = 0; i < 5; i++) Debugout(Back(i)); }\n"
     "Run();\n",
     "0.000000\n3.000000\n6.000000\ntest.cis(2) : A float function cannot return a string value.\n"},
    {"StructuresSharedStringsNot",
     // A structure is one object that every variable, parameter and member holding it
     // shares (a callee's change shows in the caller's variable, and so does a change
     // made through a copy, down to the structures and arrays it holds); a string is a
     // value: a callee's or a copy's change stays its own.
     "function struct Touch(struct s, string t) { s.n++; t = t + \"!\"; s.t = t; return s; }\n"
     "function string Grow(string t) { t += \"x\"; return t; }\n"
     "function void Run() {\n"
     "  struct a; a.n = 1; struct inner; inner.v = 5; a.inner = inner; auto list; SetSize(list, 2);\n"
     "  list[0] = 7; a.list = list; string t = \"q\"; int i;\n"
     "  for (i = 0; i < 3; i++) { struct b = Touch(a, t); Debugout(a.n, \" \", b.n, \" \", t, \" \", b.t); "
     "}\n"
     "  string g = Grow(t); string h = g; h += \"y\"; Debugout(t, \" \", g, \" \", h);\n"
     "  struct c; c = a; struct ci = c.inner; ci.v = 9; auto l = c.list; l[0] = 8; c.n = 0;\n"
     "  auto m = a.list; struct ai = a.inner; Debugout(a.n, \" \", ai.v, \" \", m[0], \" \", inner.v, \" \", "
     "list[0]);\n"
     "  a = Touch(a, t); Debugout(a.n, \" \", c.n);\n"
     "}\n"
     "Run();\n",
     "2 2 q q!\n3 3 q q!\n4 4 q q!\nq qx qxy\n0 9 8 9 8\n1 1\n"},
    {"StringComparisons",
     // Every kind pair: a string orders against another text, a text constant on the left
     // only tests equality, anything that is no text is unequal to a string (and, with a
     // string on the left, neither less nor less or equal). Each compare runs several
     // times, in the local, constant, value-on-top and member forms.
     "function void Eq(auto a, auto b) { int k; for (k = 0; k < 2; k++) { if (a == b) Debugout(\"=\"); }\n"
     "  Debugout(a == b, \" \", a != b); }\n"
     "function void Ord(auto a, auto b) { int k; for (k = 0; k < 2; k++) { if (a < b) Debugout(\"<\"); }\n"
     "  Debugout(a < b, \" \", a <= b, \" \", a > b, \" \", a >= b); }\n"
     "function string Str(string v) { return v; }\n"
     "function void Run() {\n"
     "  string s = \"abc\"; string t = \"abd\"; string e = \"\"; auto n; int i = 5; float x = 1.5; struct "
     "r;\n"
     "  r.name = t; r.text = \"abd\"; int k; int hits = 0;\n"
     "  for (k = 0; k < 3; k++) {\n"
     "    if (s == \"abc\") hits++; if (s != \"abc\") hits += 10; if (s < \"abd\") hits += 100;\n"
     "    if (t >= \"abd\") hits += 1000; if (r.name == t) hits += 10000; if (r.name > s) hits += 100000;\n"
     "    if (s == e) hits += 1000000; if (Str(e) < s) hits += 10000000; if (r.text == t) hits += "
     "100000000;\n"
     "  }\n"
     "  Debugout(hits, \" \", s == \"abc\", \" \", e == \"\", \" \", s > t, \" \", Str(s) != \"abc\");\n"
     "  Eq(s, \"abc\"); Eq(s, t); Eq(\"abc\", s); Eq(s, e); Eq(e, \"\"); Eq(s, i); Eq(i, s); Eq(s, x); Eq(x, "
     "s);\n"
     "  Eq(s, n); Eq(n, s); Eq(\"5\", i);\n"
     "  Ord(s, t); Ord(t, s); Ord(s, \"abc\"); Ord(e, s); Ord(s, i); Ord(s, x); Ord(s, n);\n"
     "}\n"
     "Run();\n",
     "330333303 1 1 0 0\n=\n=\n1 0\n0 1\n=\n=\n1 0\n0 1\n=\n=\n1 0\n"
     "0 1\n0 1\n0 1\n0 1\n0 1\n0 1\n0 1\n"
     "<\n<\n1 1 0 0\n0 0 1 1\n0 1 0 1\n<\n<\n1 1 0 0\n0 0 1 1\n0 0 1 1\n0 0 1 1\n"},
    {"LongTextConstants",
     // A string compared with text constants longer than a few bytes that differ from it
     // only near their ends (or by their length), equality and order alike.
     "function void Run() {\n"
     "  string s = \"abcdefghijklmnopqrstuvwxyz\"; int k; int hits = 0;\n"
     "  for (k = 0; k < 3; k++) {\n"
     "    if (s == \"abcdefghijklmnopqrstuvwxyz\") hits++; if (s == \"abcdefghijklmnopqrstuvwxy!\") hits += "
     "10;\n"
     "    if (s < \"abcdefghijklmnopqrstuvwxz\") hits += 100; if (s != \"abcdefghijklmnopqrstuvwxyz!\") hits "
     "+= 1000;\n"
     "    if (s >= \"abcdefghijklmnopqrstuvwxyz!\") hits += 10000;\n"
     "  }\n"
     "  Debugout(hits);\n"
     "}\n"
     "Run();\n",
     "3303\n"},
    {"StringSums",
     // A string plus a string is a new string of both texts, in every form; a string
     // plus what holds no text keeps the string's text; the sum is a string value of its
     // own whatever the sides were.
     "function string Str(string v) { return v; }\n"
     "function void Run() {\n"
     "  string s = \"ab\"; string t = \"cd\"; auto a = \"x\"; auto n; int i; string u = \"\";\n"
     "  for (i = 0; i < 3; i++) { u = u + s; u = \"<\" + u; u = Str(u) + \">\"; }\n"
     "  auto w = a + t; w = w + \"!\";\n"
     "  Debugout(u, \" \", s + t, \" \", a + \"y\", \" \", w, \" \", s + 5, \" \", s + n, \" \", \"k\" + "
     "2.5);\n"
     "  string v = s; v = v + \"z\"; Debugout(s, \" \", v, \" \", w == \"xcd!\", \" \", TypeName(w));\n"
     "}\n"
     "Run();\n",
     "<<<ab>ab>ab> abcd xy xcd! ab ab k\nab abz 1 string\n"},
    {"TextConstantOrdered",
     "function void Run() { string s = \"b\"; int k; for (k = 0; k < 3; k++) Debugout(s > \"a\", \" \", "
     "\"a\" < s); }\n"
     "Run();\n",
     "test.cis(1) : Unable to execute binary operation '<' on value a(string) and b(string)\n"},
    {"IntOrderedAgainstString",
     "function void Run() { string s = \"b\"; int i = 1; if (s != i) Debugout(s >= i); Debugout(i < s); }\n"
     "Run();\n",
     "1\ntest.cis(1) : Unable to execute binary operation '<' on value 1(int) and b(string)\n"},
    {"ConstantsOnTheLeft",
     // An int or float constant that opens an expression is pushed alone (its kind kept,
     // an auto local's value taking the float the operator makes).
     "function void Run() {\n"
     "  int n = 1; float f = 0.0; auto a = 2; int i;\n"
     "  for (i = 0; i < 3; i++) { n = 7 - n; f = 2.5 - f; a = 0.5 * a; if (1.5 < f) n += 10; }\n"
     "  Debugout(n, \" \", f, \" \", a, \" \", 3 / 2, \" \", 3.0 / 2);\n"
     "}\n"
     "Run();\n",
     "26 2.500000 0.250000 1 1.500000\n"},
    {"NilOrderedAgainstString",
     "function void Run() { string s = \"b\"; auto n; if (s > n) Debugout(n == s); Debugout(n <= s); }\n"
     "Run();\n",
     "0\ntest.cis(1) : Unable to execute binary operation '<=' on value NULL(nil) and b(string)\n"},
};

// The paths compared here: plain, and the decoded form (with its int segment records).
enum Mode { kPlain = 0, kDecoded = 1 };

class DecodedTest : public CompileTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  void TearDown() override {
    SetPath(kDecoded);
    CompileTest::TearDown();
  }
  std::string RunProgram(Mode mode) {
    const ProgramCase& c = GetParam();
    return RunFresh(c.source, c.loopBudget, 2, [&] {
      SetPath(mode);
      GetContext().BindFunction("Drop", new LambdaNative([](t_Interface& call, Var&) {
                                  Var* holder = call.GetArg(0);
                                  t_Named* named = holder ? holder->GetExtension<t_Named>() : nullptr;
                                  const Var* name = call.GetArg(1);
                                  if (named && name) named->RemoveMember(name->GetCString());
                                }));
    });
  }
};

TEST_P(DecodedTest, SameOutputOnEveryPath) {
  const std::string plain = RunProgram(kPlain);
  EXPECT_EQ(plain, GetParam().expected);
  EXPECT_EQ(RunProgram(kDecoded), plain);
}

INSTANTIATE_TEST_SUITE_P(Programs, DecodedTest, ::testing::ValuesIn(kDecodedCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// The decoded form covers the instructions of ordinary loops: a float loop runs with
// every instruction of its body in records (the call and return stay plain).
TEST_F(CompileTest, DecodedFormCoversLoopBodies) {
  ASSERT_EQ(
      Compile("function int Run() {\n"
              "  float x = 0.5; int n = 0; struct s; s.v = 1.0; int a[4]; struct c;\n"
              "  while (n < 10 && x <= 100.0) { x = x * 2.0 + s.v; s.v += 0.5; a[n % 4] += n; n++; c = s; }\n"
              "  return n;\n"
              "}\n"),
      0)
      << Output();
  BinCode* run = GetContext().FindFunction("test", "Run");
  ASSERT_NE(run, nullptr);
  VarBinary* code = run->GetCode();
  const VarBinary::Layout& layout = code->GetLayout();
  const ScriptVM::DecodedCode& decoded = code->GetDecoded(run->GetVocabulary());
  std::vector<std::string> plain;
  for (uint32_t p = 0; p < layout.validEnd; p = layout.next[p])
    if (!decoded.CoverAt(p)) plain.push_back(GetCommandName(code->Data()[p]));
  // Only what starts and ends the call and builds the return list, and a member
  // look-up that only the plain path makes when the structure misses the member.
  for (const std::string& name : plain)
    EXPECT_TRUE(name == "paramcpy" || name == "array_create" || name == "return" || name == "stop" ||
                name == "push var")
        << name;
  EXPECT_GT(decoded.CoveredCount(), 20u);
}

// Damaged code bytes: every byte of a compiled loop changed in turn, each damaged
// function run on the plain path and in the decoded form; both must stop (or finish)
// with the same output, thread state and result. (The later loops are the int loop
// records': steps, conditions, one-statement bodies over elements, bodies of int
// assignments.)
TEST_F(CompileTest, DamagedCodeEndsTheSameOnEveryPath) {
  for (const char* source :
       {"function int Run() {\n"
        "  float x = 0.5; int n = 0; struct s; s.v = 1; int a[3]; auto q = 2;\n"
        "  while (n < 6 && x <= 50.0) { x = x * 2.0 + s.v; a[n % 3] += n; q = -q; n++; if (!q) break; }\n"
        "  return n;\n"
        "}\n",
        "function int Run() {\n"
        "  int a[5]; int i; int s = 0; int k = 2;\n"
        "  for (i = 0; i < 5; i++) a[i] = i;\n"
        "  for (i = 4; i >= 0; i -= k) s += a[i];\n"
        "  i = 0; while (i < 5) { a[i] = 7; i += k; }\n"
        "  return s;\n"
        "}\n",
        "function int Run() {\n"
        "  int i; int s = 1; int t = 0; int k = 3;\n"
        "  for (i = 0; i < 6; i++) { s = s * k + i - (s >> 2); t += s % 7; }\n"
        "  i = 0; while (i < 5) { t = t - i * 2; s ^= t; i++; }\n"
        "  return s + t;\n"
        "}\n"}) {
    ASSERT_EQ(Compile(source), 0) << Output();
    BinCode* run = GetContext().FindFunction("test", "Run");
    ASSERT_NE(run, nullptr);
    const std::vector<uint8_t> original(run->GetCode()->Data(),
                                        run->GetCode()->Data() + run->GetCode()->Size());
    static const uint8_t kValues[] = {0x00, 0x02, 0x06, 0x09, 0x80, 0xA0, 0xA3, 0xE2, 0xE5, 0xFF};
    ScriptVM::SetLoopBudget(200);
    int differences = 0;
    for (size_t at = 1; at < original.size(); ++at) {
      for (uint8_t value : kValues) {
        if (original[at] == value) continue;
        std::vector<uint8_t> damaged = original;
        damaged[at] = value;
        std::string outputs[2];
        int32_t states[2] = {0, 0};
        std::string results[2];
        for (int mode = 0; mode < 2; ++mode) {
          SetPath(mode == 0 ? kPlain : kDecoded);
          run->SetCode(damaged.data(), static_cast<uint32_t>(damaged.size()));
          CompileOutput().clear();
          ahead::tRefPtr<Thread> thread(new Thread);
          ScriptVM::CallFunction(thread.Get(), run, false, nullptr, 0);
          // (an object's text shows its address, which differs from run to run)
          outputs[mode] = WithoutAddresses(Output());
          states[mode] = thread->GetState();
          results[mode] = thread->GetResult().ToText();
        }
        if (outputs[0] != outputs[1] || states[0] != states[1] || results[0] != results[1]) {
          ++differences;
          ADD_FAILURE() << "byte " << at << " = " << int(value) << ": " << outputs[0] << " / " << outputs[1];
        }
      }
    }
    SetPath(kDecoded);
    EXPECT_EQ(differences, 0);
  }
}

}  // namespace
}  // namespace CSS::testing
