/*
 * Drives the bytecode interpreter with small programs and checks what comes out. Most tests
 * assemble instructions with Asm, register them as a function of the fixture's module, run that
 * function on a Thread and then compare the thread's state, its typed result and the last captured
 * message. Functions and natives find one another by name through the module, so a program may
 * name a function that is registered after it was assembled. Malformed programs are written as raw
 * bytes instead, since they have to break rules of the instruction format. Parameters and locals
 * are addressed by slot number, with the parameters first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "script/run/interpreter.h"
#include "script/run/named.h"
#include "script/run/var_array.h"
#include "script/tests/run_helpers.h"
#include "script/tests/runtime_fixture.h"

namespace CSS::testing {
namespace {

Var IntArg(int32_t v) { return Asm::IntVar(v); }

class Interp : public RuntimeTest {
 protected:
  // sum(int n) -> int: 1 + 2 + ... + n with a loop over locals.
  BinCode* MakeSum() {
    // Slot 0 is n, slot 1 is i and slot 2 is s. The program has no assignment of a first value to
    // i or s, so it relies on declared int locals starting at 0. The first round therefore adds 0,
    // and for n = 100 the sum is 0 + 1 + ... + 100 = 5050. The loop ends once i <= n fails, at i =
    // 101.
    Asm a(pool);
    a.Op(OP_PARAMCPY)
        .Label("loop")
        .Local(1)
        .Local(0)
        .Op(OP_LESS_EQUAL)
        .Jump(OP_JUMP_FALSE, "end")
        .Local(2)
        .Local(1)
        .Op(OP_ADD_ASSIGN)
        .Op(OP_EOC)
        .Local(1)
        .Op(OP_PRE_INC)
        .Op(OP_EOC)
        .Jump(OP_JUMP, "loop")
        .Label("end")
        .Local(2)
        .Op(OP_RETURN);
    // The order of these lists fixes the slot numbers used above: parameters come first, then
    // locals. Swapping i and s here would make the loop count in the wrong variable.
    return AddFunction(module, "sum", a, {{"n", "int"}}, "int", {{"i", "int"}, {"s", "int"}});
  }
};

TEST_F(Interp, LoopOverLocalsReturnsTypedResult) {
  BinCode* sum = MakeSum();
  ahead::tRefPtr<Thread> thread(new Thread);
  Var n = IntArg(100);
  ASSERT_TRUE(thread->Run(sum, false, &n, 1));
  EXPECT_EQ(thread->GetState(), Thread::kFinished);
  EXPECT_EQ(thread->GetResult().Kind(), kInt);
  EXPECT_EQ(thread->GetResult().GetInt(), 5050);
  EXPECT_EQ(thread->GetDepth(), 0u);
  EXPECT_EQ(thread->GetFrame(0)->count, 0u);  // the base frame keeps nothing
}

// add(int a, int b = 10) -> int, called from a script function with n arguments.
TEST_F(Interp, ParameterCopiesAndDefaults) {
  Asm add(pool);
  // The default is written to slot 1 before OP_PARAMCPY, so a passed b overwrites it and a missing
  // one leaves it in place. With one argument the sum is 1 + 10 = 11, with two it is 1 + 2 = 3.
  // Slot 0 gets no such prologue, which is why a call without arguments must fail on parameter 1.
  add.Local(1)
      .Int(10)
      .Op(OP_ASSIGN)
      .Op(OP_EOC)  // the default, before the copy
      .Op(OP_PARAMCPY)
      .Local(0)
      .Local(1)
      .Op(OP_ADD)
      .Op(OP_RETURN);
  AddFunction(module, "add", add, {{"a", "int"}, {"b", "int"}}, "int");

  struct Case {
    int argc;
    int32_t result;
    // Null means the call must succeed and result is compared; otherwise the text must appear in
    // the output and result is ignored.
    const char* error;
  } cases[] = {
      {1, 11, nullptr},
      {2, 3, nullptr},
      {0, 0, "Missing parameters at function call of 'add'. The parameter 1 is missing."},
      {3, 0, "Try to call the function 'add' which is defined with 2 paramters with 3 values."},
  };
  for (const Case& c : cases) {
    Asm caller(pool);
    // The arguments are 1, 2, ... up to argc, pushed as one list before the callee, which is the
    // order OP_CALL expects.
    caller.Op(OP_PARAMCPY)
        .List(c.argc, [](Asm& a, int i) { a.Int(i + 1); })
        .Global("add")
        .Op(OP_CALL)
        .Op(OP_RETURN);
    BinCode* f = AddFunction(module, "caller", caller, {}, "int");
    ahead::tRefPtr<Thread> thread(new Thread);
    // Cleared in each round so that a message from the case before cannot satisfy the search
    // below.
    CapturedOutput().clear();
    thread->Run(f);
    if (c.error) {
      EXPECT_EQ(thread->GetState(), Thread::kStopped) << c.argc;
      EXPECT_NE(LastOutput().find(c.error), std::string::npos) << LastOutput();
    } else {
      EXPECT_EQ(thread->GetState(), Thread::kFinished) << c.argc;
      EXPECT_EQ(thread->GetResult().GetInt(), c.result) << c.argc;
    }
  }
}

TEST_F(Interp, ParameterOfWrongTypeIsRefused) {
  // The body does nothing after the parameter copy, so the type check on the argument is what can
  // stop this call.
  Asm f(pool);
  f.Op(OP_PARAMCPY).Op(OP_STOP);
  AddFunction(module, "needsInt", f, {{"a", "int"}}, "void");
  Asm caller(pool);
  caller.Op(OP_PARAMCPY)
      .List(1, [](Asm& a, int) { a.Op(OP_ARRAY_CREATE, Asm::IntVar(0)); })
      .Global("needsInt")
      .Op(OP_CALL)
      .Op(OP_STOP);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "c", caller, {}, "void"));
  EXPECT_EQ(thread->GetState(), Thread::kStopped);
  EXPECT_NE(LastOutput().find(
                "Unable to initialize the parameter 1 of function call of 'needsInt'. A parameter from "
                "the type 'int' was expected, but it was found a value of the type 'array'"),
            std::string::npos)
      << LastOutput();
}

TEST_F(Interp, TypedReturns) {
  // The kind and value are compared only where error is null. The body adds the instructions that
  // follow OP_PARAMCPY, so each case differs just in how it leaves the function. Between them the
  // cases fix the conversion rules: a list of one value is unwrapped (7), a list of two is
  // refused, 2.5 becomes the int 2, and an array with no elements counts as no value at all.
  struct Case {
    const char* name;
    const char* type;
    std::function<void(Asm&)> body;
    const char* error;
    int32_t kind;
    int32_t value;
  } cases[] = {
      {"voidWithValue", "void", [](Asm& a) { a.Int(3).Op(OP_RETURN); },
       "void functions cannot return a value", 0, 0},
      {"intWithoutReturn", "int", [](Asm& a) { a.Op(OP_STOP); }, "return: missing return value (int)", 0, 0},
      {"intEmptyReturn", "int", [](Asm& a) { a.Op(OP_RETURN); }, "return: missing return value (int)", 0, 0},
      {"autoWithoutReturn", "auto", [](Asm& a) { a.Op(OP_STOP); }, nullptr, kNil, 0},
      {"intFromList", "int", [](Asm& a) { a.List(1, [](Asm& b, int) { b.Int(7); }).Op(OP_RETURN); }, nullptr,
       kInt, 7},
      {"intFromTwo", "int", [](Asm& a) { a.List(2, [](Asm& b, int i) { b.Int(i); }).Op(OP_RETURN); },
       "Too much return values found for a int function", 0, 0},
      {"intFromFloat", "int", [](Asm& a) { a.Float(2.5f).Op(OP_RETURN); }, nullptr, kInt, 2},
      {"intFromArray", "int", [](Asm& a) { a.Op(OP_ARRAY_CREATE, Asm::IntVar(0)).Op(OP_RETURN); },
       "return: missing return value (int)", 0, 0},
      {"floatFromInt", "float", [](Asm& a) { a.Int(4).Op(OP_RETURN); }, nullptr, kFloat, 4},
  };
  for (const Case& c : cases) {
    Asm a(pool);
    a.Op(OP_PARAMCPY);
    c.body(a);
    BinCode* f = AddFunction(module, c.name, a, {}, c.type);
    ahead::tRefPtr<Thread> thread(new Thread);
    CapturedOutput().clear();
    thread->Run(f);
    if (c.error) {
      EXPECT_EQ(thread->GetState(), Thread::kStopped) << c.name;
      EXPECT_NE(LastOutput().find(c.error), std::string::npos) << c.name << ": " << LastOutput();
    } else {
      EXPECT_EQ(thread->GetState(), Thread::kFinished) << c.name << ": " << LastOutput();
      // The kind is checked apart from the value, because GetInt converts: the float result 4
      // would pass the next check even if it had stayed an int.
      EXPECT_EQ(thread->GetResult().Kind(), static_cast<uint32_t>(c.kind)) << c.name;
      EXPECT_EQ(thread->GetResult().GetInt(), c.value) << c.name;
    }
  }
}

TEST_F(Interp, VoidCallInAnExpressionIsOneValue) {
  Asm v(pool);
  v.Op(OP_PARAMCPY).Op(OP_STOP);
  AddFunction(module, "nothing", v, {}, "void");
  Asm a(pool);
  // OP_RETURN takes whatever the call left on the stack, and the outer function is declared auto
  // so that nil is an acceptable result.
  a.Op(OP_PARAMCPY).List(0, [](Asm&, int) {}).Global("nothing").Op(OP_CALL).Op(OP_RETURN);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "f", a, {}, "auto"));
  EXPECT_EQ(thread->GetState(), Thread::kFinished) << LastOutput();
  EXPECT_TRUE(thread->GetResult().IsNil());  // not the callee left behind
}

TEST_F(Interp, IncrementForms) {
  // x = 5; y = x++; returns [x, y] after ++x: post leaves the old value, pre the variable.
  Asm a(pool);
  // Slot 0 is x and slot 1 is y. After x = 5, the post-increment gives y the old 5 and leaves x at
  // 6; the pre-increment then makes x 7. The returned list is therefore [7, 5].
  a.Op(OP_PARAMCPY)
      .Local(0)
      .Int(5)
      .Op(OP_ASSIGN)
      .Op(OP_EOC)
      .Local(1)
      .Local(0)
      .Op(OP_POST_INC)
      .Op(OP_ASSIGN)
      .Op(OP_EOC)
      .Local(0)
      .Op(OP_PRE_INC)
      .Op(OP_EOC)
      .List(2, [](Asm& b, int i) { b.Local(i); })
      .Op(OP_RETURN);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "inc", a, {}, "array", {{"x", "int"}, {"y", "int"}}));
  ASSERT_EQ(thread->GetState(), Thread::kFinished) << LastOutput();
  Var& list = thread->GetResult();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetElement(0)->GetInt(), 7);
  EXPECT_EQ(list.GetElement(1)->GetInt(), 5);
}

TEST_F(Interp, SwitchFindsCasesAndFallsBehindTheTable) {
  // switch (n) { case 1: return 10; case 5: return 50; } return -1;
  for (auto [n, expect] : {std::pair{1, 10}, {5, 50}, {3, -1}, {9, -1}}) {
    Asm a(pool);
    a.Op(OP_PARAMCPY).Local(0).Op(OP_SWITCH, Asm::IntVar(2));
    const size_t table = a.Here();
    // Reserves two table entries of five bytes each, one leading byte and a four-byte target. They
    // are filled in later because the case positions are not known until the bodies have been
    // emitted. The jump right behind the table is what runs when no case matches.
    a.Raw(std::vector<uint8_t>(10, 0)).Jump(OP_JUMP, "default");
    const size_t case1 = a.Here();
    // The table entry points at this OP_DATA, which carries the case's value, and not at the first
    // instruction of the body.
    a.Op(OP_DATA, Asm::IntVar(1)).Int(10).Op(OP_RETURN);
    const size_t case5 = a.Here();
    a.Op(OP_DATA, Asm::IntVar(5)).Int(50).Op(OP_RETURN);
    a.Label("default").Int(-1).Op(OP_RETURN);
    for (int i = 0; i < 2; ++i) {
      uint32_t t = static_cast<uint32_t>(i == 0 ? case1 : case5);
      // Writes the target low byte first, behind the entry's leading byte, which stays 0. Entry 1
      // starts at table + 5, so its target fills table + 6 to table + 9. A target of 0x0123 would
      // be stored as 23 01 00 00.
      for (int k = 0; k < 4; ++k) a.code[table + 5 * i + 1 + k] = static_cast<uint8_t>(t >> (8 * k));
    }
    ahead::tRefPtr<Thread> thread(new Thread);
    Var arg = IntArg(n);
    thread->Run(AddFunction(module, "sw", a, {{"n", "int"}}, "int"), false, &arg, 1);
    EXPECT_EQ(thread->GetResult().GetInt(), expect) << n << " " << LastOutput();
  }
  // No table: the next byte runs.
  Asm z(pool);
  // With zero entries there is nothing to skip, so OP_RETURN follows the switch directly. It still
  // finds the 4, which shows that the switch leaves its operand on the stack.
  z.Op(OP_PARAMCPY).Int(4).Op(OP_SWITCH, Asm::IntVar(0)).Op(OP_RETURN);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "sw0", z, {}, "int"));
  EXPECT_EQ(thread->GetResult().GetInt(), 4);
}

TEST_F(Interp, CheckJumpsKeepTheCondition) {
  Asm a(pool);
  // The condition is 0, so the jump is not taken and OP_RETURN must find that same 0. A result of
  // 9 would mean the jump was taken, and a kind other than int that the condition had been
  // dropped.
  a.Op(OP_PARAMCPY).Int(0).Jump(OP_JUMP_TRUE_CHECK, "out").Op(OP_RETURN).Label("out").Int(9).Op(OP_RETURN);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "chk", a, {}, "auto"));
  EXPECT_EQ(thread->GetResult().Kind(), kInt);
  EXPECT_EQ(thread->GetResult().GetInt(), 0);  // fell through with the condition kept
}

// A member compared with a constant and a jump on true that reads the outcome (code no
// compiler writes, but a module file may hold): both paths take the jump alike, for a
// NaN member too (greater holds where the two are unordered).
TEST_F(Interp, MemberComparisonJumpsOnTrue) {
  Asm a(pool);
  // The member name is pushed before the slot number of s, and the push with PUSHVAR_MEMBER
  // consumes both to reach s.x.
  a.Op(OP_PARAMCPY)
      .Name("x")
      .Int(0)
      .Op(OP_PUSH_VAR, Asm::IntVar(PUSHVAR_MEMBER))
      .Float(2.0f)
      .Op(OP_GREATER)
      .Jump(OP_JUMP_TRUE, "big")
      .Int(0)
      .Op(OP_RETURN)
      .Label("big")
      .Int(1)
      .Op(OP_RETURN);
  BinCode* big = AddFunction(module, "big", a, {{"s", "struct"}}, "int");
  // The same function object runs under every path, so a difference in the results can only come
  // from how the path executes it.
  for (int path = 0; path < kPaths; ++path) {
    SetPath(path);
    // The comparison is strict, so 2.0 against 2.0 gives 0. For NaN the expected 1 differs from
    // the C++ operator >, which is false for unordered operands; an implementation that simply
    // uses > would fail here.
    for (auto [x, expect] : {std::pair{1.0f, 0}, {2.0f, 0}, {3.0f, 1}, {std::nanf(""), 1}}) {
      t_Named* s = new t_Named;
      s->GetOrCreateMember("x")->SetFloat(x);
      Var arg;
      arg.SetExtension(s);
      ahead::tRefPtr<Thread> thread(new Thread);
      thread->Run(big, false, &arg, 1);
      EXPECT_EQ(thread->GetResult().GetInt(), expect)
          << "path " << path << ", x " << x << " " << LastOutput();
    }
  }
}

TEST_F(Interp, CallDepthLimitStopsRunawayRecursion) {
  // down(int n): if (n) return down(n - 1); return 0;  -- and a version without a base.
  Asm a(pool);
  // The function calls itself through its global name, which is looked up when the code runs; it
  // is not yet registered while being assembled. No frame is released before the deepest call
  // returns, so down(n) needs n + 1 frames at once.
  a.Op(OP_PARAMCPY)
      .Local(0)
      .Jump(OP_JUMP_FALSE, "zero")
      .List(1, [](Asm& b, int) { b.Local(0).Int(1).Op(OP_SUB); })
      .Global("down")
      .Op(OP_CALL)
      .Op(OP_RETURN)
      .Label("zero")
      .Int(0)
      .Op(OP_RETURN);
  BinCode* down = AddFunction(module, "down", a, {{"n", "int"}}, "int");
  ahead::tRefPtr<Thread> ok(new Thread);
  Var arg = IntArg(30);  // 31 frames: the deepest allowed
  ok->Run(down, false, &arg, 1);
  EXPECT_EQ(ok->GetState(), Thread::kFinished) << LastOutput();

  ahead::tRefPtr<Thread> deep(new Thread);
  // One more than the run above: the call with n = 0 would need a 32nd frame, and the thread stops
  // instead.
  arg = IntArg(31);
  deep->Run(down, false, &arg, 1);
  EXPECT_EQ(deep->GetState(), Thread::kStopped);
  EXPECT_NE(LastOutput().find("Unable to call script function, because maximal call depth(32) is reached"),
            std::string::npos);

  Asm r(pool);
  // There is no condition in this body, so the depth limit is what ends it, and the OP_RETURN is
  // never reached.
  r.Op(OP_PARAMCPY).List(0, [](Asm&, int) {}).Global("forever").Op(OP_CALL).Op(OP_RETURN);
  ahead::tRefPtr<Thread> runaway(new Thread);
  runaway->Run(AddFunction(module, "forever", r, {}, "void"));
  EXPECT_EQ(runaway->GetState(), Thread::kStopped);
}

TEST_F(Interp, ErrorsCarryFileAndLine) {
  Asm a(pool);
  // The line marker applies to the instructions after it: the failing lookup comes after Line(12),
  // so the message must name 12 and not 11.
  a.Line(11).Op(OP_PARAMCPY).Line(12).Global("nope").Op(OP_EOC).Op(OP_STOP);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "bad", a, {}, "void", {}, "scripts/hud.cis"));
  EXPECT_EQ(LastOutput(), "scripts/hud.cis(12) : The variable 'nope' is undefined.");
  EXPECT_EQ(thread->GetErrorText(), "scripts/hud.cis(12) : The variable 'nope' is undefined.");
  EXPECT_TRUE(thread->HasError());

  Asm q(pool);
  // The module name is pushed first and the variable name second; both appear in the message,
  // joined by "::".
  q.Line(3)
      .Op(OP_PARAMCPY)
      .Name("test")
      .Name("nope")
      .Op(OP_PUSH_VAR, Asm::IntVar(PUSHVAR_BY_NAME | PUSHVAR_QUALIFIED))
      .Op(OP_STOP);
  // Runs on the thread that the previous error stopped, so a stopped thread has to accept a new
  // function and report its error afresh. No file name is passed this time, and the message
  // carries the fixture's test.cis.
  thread->Run(AddFunction(module, "badq", q, {}, "void"));
  EXPECT_EQ(LastOutput(), "test.cis(3) : The variable 'test::nope' is undefined.");
}

// Damaged or hostile code never crashes: each case stops the thread with a message.
TEST_F(Interp, BadCodeStopsTheThread) {
  struct Case {
    // Also the name of the module member that will hold the function.
    const char* name;
    // An opcode is followed by an operand tag and the operand's bytes. The messages show the tags
    // at work: 6 has no bytes and reads as int 0, 5 takes one byte, and 8 takes the four bytes of
    // a jump target, where four 0xFF read as -1. In "jump into operand" the target 2 lies inside
    // the six bytes of the jump itself, so being within the code is not enough. In "switch target
    // bad" the target is 0xF0 = 240 in a program of ten bytes.
    std::vector<uint8_t> code;
    // Null where just the stop is checked and the wording is left open.
    const char* message;
  } cases[] = {
      {"line", {OP_LINE, 6}, "Unsupported or invalid operation: 0 (line)"},
      {"label", {OP_LABEL, 6}, "unexpected command found: OP_LABEL"},
      {"unassigned",
       {OP_PUSH_VALUE, 6, OP_PUSH_VALUE, 6, 200},
       "Unable to execute binary operation '(unknown en_Command)' on value 0(int) and 0(int)"},
      {"unassigned on one value",
       {OP_PUSH_VALUE, 6, 200},
       "Fatal: Accessing stack outside range at '(unknown en_Command)'"},
      {"unassigned low", {50, 6}, "Unsupported or invalid operation: 50 ((unknown en_Command))"},
      {"unary not built",
       {OP_PUSH_VALUE, 6, 140},
       "Sorry, the unary operation (unknown en_Command) is not implemented"},
      {"jump past end", {OP_JUMP, 8, 100, 0, 0, 0}, "jump outside the code"},
      {"jump into operand", {OP_JUMP, 8, 2, 0, 0, 0}, "jump outside the code"},
      {"unlinked jump", {OP_JUMP, 8, 0xFF, 0xFF, 0xFF, 0xFF}, "fatal: unlinkt jump found to -1"},
      {"jump without position", {OP_JUMP, 5, 0}, "programm counter expected at OP_JUMP"},
      {"condition missing", {OP_JUMP_TRUE, 8, 0, 0, 0, 0}, "jump condition expected at OP_JUMP_TRUE"},
      {"false condition missing",
       {OP_JUMP_FALSE_CHECK, 8, 0, 0, 0, 0},
       "jump condition expected at OP_JUMP_FALSE"},
      {"truncated operand", {OP_PUSH_VALUE, 2, 0, 0}, "damaged instruction"},
      {"switch table cut", {OP_PUSH_VALUE, 6, OP_SWITCH, 5, 3, 0, 0}, "damaged instruction"},
      {"switch target bad", {OP_PUSH_VALUE, 6, OP_SWITCH, 5, 1, 0, 0xF0, 0, 0, 0}, "damaged switch table"},
      {"add on empty stack", {OP_ADD}, "Fatal: Accessing stack outside range at '+'"},
      {"assign to value",
       {OP_PUSH_VALUE, 6, OP_PUSH_VALUE, 6, OP_ASSIGN},
       "Can only assign(=) values to lvalues"},
      {"call on empty stack", {OP_CALL}, "fatal: to less arguments on stack at function call"},
      {"call an int", {OP_PUSH_VALUE, 6, OP_PUSH_VALUE, 6, OP_CALL}, "trying to call a non function"},
      {"local out of range",
       {OP_PUSH_VALUE, 5, 40, OP_PUSH_VAR, 6},
       "The variable '(unknown)' is undefined."},
      {"division by zero",
       {OP_PUSH_VALUE, 5, 1, OP_PUSH_VALUE, 6, OP_DIV},
       "Unable to execute binary operation '/'"},
      // A variable's push short of the operands its flags ask for, or given a non-text name.
      {"variable name missing", {OP_PUSH_VAR, 5, PUSHVAR_BY_NAME}, "missing variable name"},
      {"variable index missing", {OP_PUSH_VAR, 6}, "missing variable index"},
      {"variable name not text",
       {OP_PUSH_VALUE, 6, OP_PUSH_VAR, 5, PUSHVAR_BY_NAME},
       "missing variable name"},
      {"array index missing", {OP_PUSH_VALUE, 6, OP_PUSH_VAR, 5, PUSHVAR_INDEXED}, "missing array index"},
      {"module missing", {OP_PUSH_VALUE, 6, OP_PUSH_VAR, 5, PUSHVAR_QUALIFIED}, "missing module"},
      {"module name not text",
       {OP_PUSH_VALUE, 6, OP_PUSH_VALUE, 6, OP_PUSH_VAR, 5, PUSHVAR_QUALIFIED},
       "missing module name"},
      {"member name missing",
       {OP_PUSH_VALUE, 6, OP_PUSH_VALUE, 6, OP_PUSH_VAR, 5, PUSHVAR_INDEXED | PUSHVAR_MEMBER},
       "missing property map name"},
      {"huge array", {OP_ARRAY_CREATE, 2, 0x7F, 0, 0, 0}, "Fatal: Accessing array outside range"},
      {"increment value", {OP_PUSH_VALUE, 6, OP_PRE_INC}, "Fatal: Trying to increment a non lvalue"},
      {"decrement value", {OP_PUSH_VALUE, 6, OP_PRE_DEC}, "Fatal: Trying to decrement a non lvalue"},
      {"post decrement value", {OP_PUSH_VALUE, 6, OP_POST_DEC}, "Fatal: Unable to execute"},
      {"post decrement on empty stack", {OP_POST_DEC}, "Fatal: Accessing stack outside range at"},
      {"paramcpy without call", {OP_PARAMCPY}, nullptr},
  };
  for (const Case& c : cases) {
    // Built by hand rather than with Asm, so that the bytes reach the interpreter exactly as
    // listed and no return type or parameters are declared.
    BinCode* f = new BinCode;
    module->GetOrCreateMember(c.name)->SetExtension(f);
    f->SetParent(module);
    f->SetCode(c.code.data(), static_cast<uint32_t>(c.code.size()));
    ahead::tRefPtr<Thread> thread(new Thread);
    CapturedOutput().clear();
    thread->Run(f);
    EXPECT_EQ(thread->GetState(), Thread::kStopped) << c.name;
    if (c.message) {
      EXPECT_NE(LastOutput().find(c.message), std::string::npos) << c.name << ": " << LastOutput();
    }
  }
  // No code at all.
  BinCode* empty = new BinCode;
  module->GetOrCreateMember("empty")->SetExtension(empty);
  // A null pointer with length 0 must be reported as an error and not read. The output is not
  // cleared before this run, but none of the messages expected above contains the text searched
  // for below.
  empty->SetCode(nullptr, 0);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(empty);
  EXPECT_NE(LastOutput().find("No code specified for executing"), std::string::npos);
}

TEST_F(Interp, NativesCallBackIntoScripts) {
  // twice(f, x) calls the script function f with x and doubles its result.
  Bind("twice", [](t_Interface& call, Var& result) {
    BinCode* f = call.GetArg(0)->GetExtension<BinCode>();
    // The nested call gets its own Var to work on, apart from the outer call's argument list.
    Var x = *call.GetArg(1);
    // The script function runs on the thread that is still inside the native call, and its result
    // is then read from that same thread. A failed ASSERT here leaves just the lambda, so the test
    // body would carry on to its own checks.
    ASSERT_TRUE(ScriptVM::CallFunction(call.thread, f, false, &x, 1));
    result.SetInt(call.thread->GetResult().GetInt() * 2);
  });
  // The inner scope keeps this assembler apart from the one below. The returned pointer is not
  // needed, because the caller finds plusOne by name.
  BinCode* sum = [&] {
    Asm a(pool);
    a.Op(OP_PARAMCPY).Local(0).Int(1).Op(OP_ADD).Op(OP_RETURN);
    return AddFunction(module, "plusOne", a, {{"n", "int"}}, "int");
  }();
  (void)sum;
  Asm a(pool);
  // The function itself is argument 0 and 20 is argument 1. plusOne gives 21, twice doubles it to
  // 42, and the caller adds 1 for 43, which also shows that the nested call did not disturb the
  // outer expression.
  a.Op(OP_PARAMCPY)
      .List(2, [](Asm& b, int i) { i == 0 ? b.Global("plusOne") : b.Int(20); })
      .Global("twice")
      .Op(OP_CALL)
      .Int(1)
      .Op(OP_ADD)
      .Op(OP_RETURN);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "outer", a, {}, "int"));
  EXPECT_EQ(thread->GetState(), Thread::kFinished) << LastOutput();
  EXPECT_EQ(thread->GetResult().GetInt(), 43);
}

TEST_F(Interp, NativeExceptionStopsTheThreadWithItsText) {
  // The exception must not leave Run: its text becomes the error message, with the file and line
  // of the calling instruction in front.
  Bind("boom", [](t_Interface&, Var&) { throw std::runtime_error("native failed"); });
  Asm a(pool);
  a.Line(7).Op(OP_PARAMCPY).List(0, [](Asm&, int) {}).Global("boom").Op(OP_CALL).Op(OP_STOP);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "f", a, {}, "void"));
  EXPECT_EQ(thread->GetState(), Thread::kStopped);
  EXPECT_EQ(LastOutput(), "test.cis(7) : native failed");
}

TEST_F(Interp, NativeArguments) {
  int32_t seen = 0;
  Bind("probe", [&](t_Interface& call, Var& result) {
    seen = call.argc;
    // With two arguments the valid indexes are 0 and 1. Both the first index past the end and a
    // negative one give null, so a native can probe for optional arguments.
    EXPECT_EQ(call.GetArg(2), nullptr);
    EXPECT_EQ(call.GetArg(-1), nullptr);
    call.GetArg(0)->AssignTyped(Asm::IntVar(42));  // out-argument through a reference
    Var* declared = call.GetArg(1);
    EXPECT_EQ(declared->Kind(), kInt);  // a declaration arrives initialised
    EXPECT_EQ(call.GetLine(), 12);
    EXPECT_STREQ(call.GetSourceFile(), "scripts/probe.cis");
    result.SetInt(1);
  });
  module->GetOrCreateMember("~file")->SetCString("scripts/probe.cis");
  // A member with a declared type but no value assigned; it is passed below as the second
  // argument.
  module->GetOrCreateMember("decl")->SetDeclaration("int");
  Asm a(pool);
  // The native's own result, 1, is dropped by OP_EOC. What the function returns is its local x, so
  // the 42 can only have arrived through the reference in argument 0.
  a.Op(OP_PARAMCPY)
      .Line(12)
      .List(2, [](Asm& b, int i) { i == 0 ? b.Local(0) : b.Global("decl"); })
      .Global("probe")
      .Op(OP_CALL)
      .Op(OP_EOC)
      .Local(0)
      .Op(OP_RETURN);
  ahead::tRefPtr<Thread> thread(new Thread);
  thread->Run(AddFunction(module, "f", a, {}, "int", {{"x", "int"}}));
  // Proves that the native ran; without this check the expectations inside it could be skipped
  // unnoticed.
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(thread->GetResult().GetInt(), 42);

  // An interface filled in by hand, on a thread that has never run anything. With no current
  // instruction the line is -1 and the source file null.
  t_Interface none;
  ahead::tRefPtr<Thread> idle(new Thread);
  none.thread = idle.Get();
  EXPECT_EQ(none.GetLine(), -1);
  EXPECT_EQ(none.GetSourceFile(), nullptr);
  // A plain value stands for an argument list of one: Count gives 1 and GetArg(0) yields the value
  // itself, so a single argument needs no list around it.
  Var single = Asm::IntVar(3);
  none.args = &single;
  none.argc = single.Count();
  EXPECT_EQ(none.argc, 1);
  EXPECT_EQ(none.GetArg(0)->GetInt(), 3);
}

}  // namespace
}  // namespace CSS::testing
