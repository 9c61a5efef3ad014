// The decoded form (decoded.h): the translator that reads a blob's instructions into
// records, and the run loop whose labels are the records' handlers. One file, though
// long: the handlers are labels of one function (their addresses are the records'), and
// each record's shape is read here beside the handler that runs it. The loop's general
// handler, h_plain, is the plain path (RunPlain): it takes the instructions no record
// covers, those a record's checks hand back (BACK), and the end of the code, and hands
// the run back to the records at the next record start it reaches (see Exec).
#include "script/run/decoded.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "script/run/bincode.h"
#include "script/run/call_steps.h"
#include "script/run/callsite.h"
#include "script/run/instructions.h"
#include "script/run/interpreter.h"
#include "script/run/named.h"
#include "script/run/native_call.h"
#include "script/run/number_ops.h"
#include "script/run/return_to.h"
#include "script/run/thread.h"
#include "script/run/var.h"
#include "script/run/var_array.h"
#include "script/run/var_table.h"

namespace CSS {
namespace ScriptVM {

namespace {

// The cell a by-name look-up kept (VarBinary::NameSlot) for the name pushed at `namePush`, where the frame
// `f` may still use it (the names and the function are as then, and the thread holds no values of its own
// that could stand for it); null otherwise.
[[gnu::always_inline]] inline Var* KeptCell(const VarBinary::NameSlot& slot, int32_t namePush,
                                            const Frame& f) {
  if (slot.prev != namePush || slot.epoch != g_NameEpoch || slot.function != f.function ||
      f.thread->HasValues())
    return nullptr;
  return slot.found;
}

// The run loop's handler addresses, by Handler number.
const void* const* g_Handlers = nullptr;
// Hand-overs after which a record leaves its instruction to the plain path.
constexpr uint32_t kMaxMisses = 64;

// Handler numbers, in the order of the run loop's label table.
enum Handler : uint8_t {
  H_PLAIN,         // not covered: the plain path runs the instruction
  H_END,           // the end of the valid code
  H_PUSH_INT,      // push an int constant
  H_PUSH_FLOAT,    // push a float constant
  H_PUSH_TEXT,     // push a name of the pool
  H_LOCAL,         // push value slot; push var 0: a local's reference
  H_MEMBER,        // push value name; push value slot; push var member: `local.name` (or push value
                   // name; push value name; push var by-name member: `variable.name` of a module variable)
  H_ELEM,          // push value slot; push var indexed: `local[top]`
  H_BIN,           // a binary operator over the two cells on top
  H_CONST_BIN,     // a constant and a binary operator: `top op constant`
  H_LK_BIN,        // a local's reference, a constant and a binary operator
  H_LL_BRANCH,     // two locals' references, a comparison and the conditional jump that pops it
  H_LK_BRANCH,     // H_LK_BIN and the conditional jump that pops its result
  H_BIN_BRANCH,    // H_BIN and the conditional jump that pops its result
  H_CONST_BRANCH,  // H_CONST_BIN and the conditional jump that pops its result: `if (F(x) > 2.0)`
  H_INCDEC,        // ++/-- (pre or post) on the reference on top
  H_LOCAL_INCDEC,  // a local's reference, ++/-- and the statement's end
  H_ASSIGN,        // an assignment: ..., ref, value (and the statement's end, where it follows)
  H_EOC,           // the statement's end: stack emptied
  H_JUMP,          // a plain jump
  H_JUMP_COND,     // a conditional jump (pops or keeps its condition)
  H_EXPR,          // an expression of locals, constants and binary operators: its value pushed
  H_EXPR_ASSIGN,   // `local op= expression;`: a local's reference, the expression, an assignment, the end
  H_LOGIC_BRANCH,  // `a && b` or `a || b` of two expressions and the conditional jump that pops it
  // ---- call records: argument lists, calls, parameter copies, returns ----------------
  H_ARGS_LIST,    // array create k: a list whose arguments stay on the stack
  H_LIST_UNREAD,  // array create 1: the list a return statement never reads
  H_ARG_ASSIGN,   // array assign i: an argument of such a list
  H_CALL_NAME,    // push value name; push var by-name: a callee found before
  H_CALL,         // call: a script function's frame entered, or a native called
  H_PARAMS,       // paramcpy: int and float parameters
  H_RETURN,       // return: an int or float function's number
  H_SIMPLE_CALL,  // a simple call site (array create ... call): a native called at once
  // ---- member records: their steps are the member (then the value's expression) -------
  H_MEMBER_ASSIGN,  // `local.name op= expression` (and the statement's end, where it follows)
  H_MEMBER_INCDEC,  // `local.name` and ++/-- (and the statement's end, where it follows)
  H_MEMBER_BRANCH,  // `local.name op x` (a constant, local or member) and the conditional jump that pops it
  // ---- array records ----------------------------------------------------------------
  H_ELEM_BRANCH,        // `array[local] op constant` and the conditional jump that pops its result
  H_ELEM_ASSIGN,        // `array[local] op= constant;`: the element assigned where it is
  H_ELEM_LOCAL_ASSIGN,  // `array[local] op= local;` the same
  // ---- local assignment records -----------------------------------------------------
  H_LK_ASSIGN,  // `local op= constant;`: the local assigned where it is
  H_LL_ASSIGN,  // `local op= local;` the same
  // ---- native call records ------------------------------------------------------------
  H_NATIVE_CALL,  // a call site whose arguments are expressions: computed, the native called with them
  // ---- script call records ------------------------------------------------------------
  H_SCRIPT_CALL,  // such a site whose callee is a script function: its frame entered with them
  H_EXPR_RETURN,  // array create 1, a value (an expression, a local, a constant), return: the number returned
                  // (or a local's object or a text)
  // ---- simple call records whose callee is a script function --------------------------
  H_SIMPLE_SCRIPT_CALL,  // H_SIMPLE_CALL, the callee's frame entered on the site's memories
  // ---- int loop records ------------------------------------------------------------------
  H_STEP_LOOP,  // a loop's step on a local, the jump back and the loop's condition: see h_step_loop
  H_ELEM_INTO,  // `local op= array[local];` (the array a local's or a module variable's)
  H_ELEM_LOOP,  // `array[i] = x;` or `sum += array[i];` as a loop's whole body: see h_elem_loop
  H_INT_LOOP,   // statements `local = expression;` as a loop's whole body: see h_int_loop
  H_COUNT,
};

// A value computed ahead of the cell it goes to, or an operand read from a cell (payload as int and float).
struct Value {
  uint32_t kind;
  int32_t i;
  float f;
};

// Where a step of an expression record reads its operand.
enum From : uint8_t { kFromLocal, kFromConst, kFromTop };

// The deepest an expression record's values stack up, and its most steps.
constexpr uint32_t kMaxDepth = 8;
constexpr size_t kMaxSteps = 64;

}  // namespace

// One step of an expression record: an operand (a local's value, a constant, or the value on top) pushed, or
// a binary operator applied to the value on top and the operand, its result on top.
struct DecodedCode::Step {
  uint8_t code = 0;  // S_PUSH, or the operator's step
  uint8_t from = kFromTop;
  uint8_t op = 0;    // the operator
  uint8_t form = 0;  // code * 3 + from
  int32_t slot = 0;
  Value k{0, 0, 0.0f};
  // (member records) S_MEMBER: the member's name and the look-up's memory; for a module variable's member,
  // the look-up that keeps its cell (`slot` then the offset of the variable's name's push)
  const char* name = nullptr;
  t_Named::Site* site = nullptr;
  const VarBinary::NameSlot* kept = nullptr;
};

struct DecodedCode::Rec {
  const void* handler = nullptr;
  const Rec* next = nullptr;    // the record behind the instructions this one covers
  const Rec* target = nullptr;  // a jump's target
  uint32_t pc = 0;              // the first instruction's offset
  int32_t a = 0;                // a local's slot (the first one), an int constant
  int32_t b = 0;                // the second slot
  int32_t c = 0;                // the third slot
  Value k{0, 0, 0.0f};          // a constant operand
  uint8_t h = H_PLAIN;
  uint8_t op = 0;           // the operator (binary, unary, assignment, jump)
  uint8_t jump = 0;         // the conditional jump of a fused comparison
  uint8_t autoA = 0;        // the auto flag of the first pushed constant (0 or kAutoFlag)
  bool backward = false;    // the jump is a loop round
  bool eoc = false;         // an assignment: the statement's end follows (stack emptied)
  uint8_t stepCount = 0;    // an expression's steps
  uint8_t operand = 0;      // (member records) how the value or the other operand is read
  uint32_t misses = 0;      // runs handed back to the plain path (see Missed)
  uint64_t missesFrom = 0;  // the loop budget left at the first of them
  union {
    const char* name = nullptr;  // a member's name
    const Step* steps;           // an expression's steps
  };
  t_Named::Site* site = nullptr;  // the member look-up's memory
  // (expression records) The typed steps made for the operand kinds met when they were
  // made, their value's kind, the highest local slot they read, and their room.
  Typed* typed = nullptr;
  mutable uint8_t typedState = 0;  // kTypedUntried, kTypedReady or kTypedNone
  mutable uint8_t typedKind = 0;
  mutable uint8_t typedTries = 0;    // typed steps made again after a kind changed
  mutable bool typedStores = false;  // (`local = expression`) their last step stores the value
  int32_t maxSlot = -1;
  // (int loop records) The step's (or body's) own handler, which runs it where the record's checks fail; the
  // constant the step adds; the comparison's outcomes (bit 0 less, bit 1 equal, bit 2 greater) at which the
  // condition's jump is taken. (kTakesLocal: the condition compares with a local, r->target's b; a member
  // record's comparison keeps its outcomes here too, with kTakesByOutcome)
  uint8_t inner = H_PLAIN;
  uint8_t takes = 0;
  int32_t by = 0;
  // (array records of a module variable's array) the offset of its name's push
  int32_t namePush = 0;
  // (call records) a by-name look-up's memory, or a simple call site
  union {
    const VarBinary::NameSlot* slot = nullptr;
    const CallSite* callSite;
    const NativeSite* nativeSite;  // (native call records)
  };
};

namespace {

using Rec = DecodedCode::Rec;

// (member records) Rec::operand: the value assigned to the member, or the operand it is compared with, is a
// constant, a local's value, another member's value (of the same variable's structure: kOperandSibling), or
// (for an assignment) what the expression's steps compute.
enum Operand : uint8_t { kOperandSteps, kOperandConst, kOperandLocal, kOperandMember, kOperandSibling };

// (int loop records) Rec::takes: the condition compares with a local.
constexpr uint8_t kTakesLocal = 8;
// (records of a comparison and its conditional jump) Rec::takes: a comparison whose jump
// is taken at the outcomes of its low bits (see CompareOutcome).
constexpr uint8_t kTakesByOutcome = 16;

bool IsBinary(int op) { return op >= OP_MUL && op <= OP_LOGIC_OR; }
bool IsComparison(int op) { return op >= OP_LESS_EQUAL && op <= OP_NOT_EQUAL; }
bool IsAssign(int op) { return op >= OP_ASSIGN && op <= OP_OR_ASSIGN; }
bool IsIncDec(int op) { return op >= 0 && StepAmount(static_cast<uint8_t>(op)) != 0; }

[[gnu::always_inline]] inline Value Load(const Var& cell) {
  return {cell.Kind(), cell.IntPayload(), cell.FloatPayload()};
}

// By comparison operator (OP_LESS_EQUAL on), where it holds: bits 0 less, 1 equal, 2 greater, 3 unordered.
constexpr uint8_t kHolds[] = {0b0011, 0b0001, 0b1110, 0b1100, 0b0010, 0b1101};
// The outcomes (bits of kHolds) at which comparison `op`'s conditional jump `jump` is taken.
inline uint8_t JumpOutcomes(uint8_t op, uint8_t jump) {
  static_assert(OP_LESS == OP_LESS_EQUAL + 1 && OP_GREATER_EQUAL == OP_LESS_EQUAL + 2 &&
                OP_GREATER == OP_LESS_EQUAL + 3 && OP_EQUAL == OP_LESS_EQUAL + 4 &&
                OP_NOT_EQUAL == OP_LESS_EQUAL + 5);
  const uint8_t holds = kHolds[op - OP_LESS_EQUAL];
  return static_cast<uint8_t>(jump == OP_JUMP_TRUE ? holds : ~holds & 15u);
}

// A case of the operators' switches below that does what follows and returns true.
#define CSS_CASE(OPC, ...) \
  case OPC:                \
    __VA_ARGS__;           \
    return true;

// `x op y` over two plain values, as the binary operator instruction computes it; false for what only the
// value operators do (or where they fail: the plain path then reports it).
[[gnu::always_inline]] inline bool Binary(uint8_t op, const Value& x, const Value& y, Value& out) {
  if (x.kind == kInt && y.kind == kInt) {
    int32_t v;
    switch (op) {  // (a comparison's or truth operator's result a bool)
#define CSS_INT_CASE(OP, OPC)                     \
  case OPC:                                       \
    if (!IntApply<OP>(x.i, y.i, v)) return false; \
    out = {OP < B_LT ? kInt : kBool, v, 0.0f};    \
    return true;
      CSS_NUMBER_OPS(CSS_INT_CASE)
#undef CSS_INT_CASE
      default:
        return false;
    }
  }
  if ((x.kind == kInt || x.kind == kFloat) && (y.kind == kInt || y.kind == kFloat)) {
    // At least one float: computed in double (an int widened through float first), the
    // result stored as float; a comparison that negates another stays its negation.
    const double a =
        x.kind == kFloat ? static_cast<double>(x.f) : static_cast<double>(static_cast<float>(x.i));
    const double b =
        y.kind == kFloat ? static_cast<double>(y.f) : static_cast<double>(static_cast<float>(y.i));
    switch (op) {
      CSS_CASE(OP_ADD, out = {kFloat, 0, static_cast<float>(a + b)})
      CSS_CASE(OP_SUB, out = {kFloat, 0, static_cast<float>(a - b)})
      CSS_CASE(OP_MUL, out = {kFloat, 0, static_cast<float>(a * b)})
      CSS_CASE(OP_DIV, out = {kFloat, 0, static_cast<float>(a / b)})
      CSS_CASE(OP_LESS, out = {kBool, a < b, 0.0f})
      CSS_CASE(OP_LESS_EQUAL, out = {kBool, a <= b, 0.0f})
      CSS_CASE(OP_GREATER, out = {kBool, !(a <= b), 0.0f})
      CSS_CASE(OP_GREATER_EQUAL, out = {kBool, !(a < b), 0.0f})
      CSS_CASE(OP_EQUAL, out = {kBool, a == b, 0.0f})
      CSS_CASE(OP_NOT_EQUAL, out = {kBool, !(a == b), 0.0f})
      default:
        return false;
    }
  }
  if ((op == OP_LOGIC_AND || op == OP_LOGIC_OR) && (x.kind == kBool || x.kind == kInt) &&
      (y.kind == kBool || y.kind == kInt)) {
    // (a bool's payload is 0 or 1 in its low byte, the rest 0)
    const bool a = x.i != 0, b = y.i != 0;
    out = {kBool, op == OP_LOGIC_AND ? (a && b) : (a || b), 0.0f};
    return true;
  }
  return false;
}

// A record's text constant where it compares with one (its name; length in k.i, -1 if too long), else null.
[[gnu::always_inline]] inline const char* ConstText(const Rec* r) {
  return r->k.kind == kString ? r->name : nullptr;
}

// The string case of a comparison that Binary did not take: `x op y`, y a cell or (where null) the text
// constant `text`, both sides strings (Var::StringText), compared as the value operators compare them without
// making values. False for every other pair and for the orderings the value operators refuse (a borrowed text
// on the left): the plain path then reports them.
[[gnu::noinline]] bool TextBinary(uint8_t op, const Var& x, const Var* y, const char* text, Value& out) {
  bool ordered = false;
  const char* const a = x.StringText(&ordered);
  const char* const b = y ? y->StringText() : text;
  if (!a || !b || !IsComparison(op) || (!ordered && op != OP_EQUAL && op != OP_NOT_EQUAL)) return false;
  // (equality only asks whether the texts differ: mostly their first bytes tell)
  const bool equality = op == OP_EQUAL || op == OP_NOT_EQUAL;
  const int order = a == b ? 0 : equality && a[0] != b[0] ? 1 : std::strcmp(a, b);
  out = {kBool, (kHolds[op - OP_LESS_EQUAL] >> (order < 0 ? 0 : order == 0 ? 1 : 2)) & 1, 0.0f};
  return true;
}

// Stores a computed value into a cell, keeping its flags and type record.
[[gnu::always_inline]] inline void Store(Var& cell, const Value& v) {
  if (v.kind == kInt)
    cell.SetInt(v.i);
  else if (v.kind == kFloat)
    cell.SetFloat(v.f);
  else
    cell.SetBool(v.i != 0);
}

// The binary operator's result into its left cell `a` (value `x`): a reference is first replaced by a copy of
// the value (kind, payload and that value's auto flag; no type record), as the plain path dereferences it.
[[gnu::always_inline]] inline void Deref(Var& a, const Var& x) {
  const bool autoFlag = x.IsAuto();
  a.Reset();
  if (autoFlag) a.SetAuto(true);
}
[[gnu::always_inline]] inline void StoreLeft(Var& a, const Var& x, const Value& v) {
  if (a.IsReference()) Deref(a, x);
  Store(a, v);
}

// The string case of the operators replacing their left cell `a` (value `x`): a comparison (TextBinary) or a
// sum of two strings (a new string as the value operators make it); else false, nothing changed.
[[gnu::noinline]] bool TextInto(uint8_t op, Var& a, const Var& x, const Var* y, const char* text) {
  if (op != OP_ADD) {
    Value v;
    if (!TextBinary(op, x, y, text, v)) return false;
    StoreLeft(a, x, v);
    return true;
  }
  const char* const head = x.StringText();
  const char* const tail = y ? y->StringText() : text;
  if (!head || !tail) return false;
  if (!a.IsReference()) return VarString::Concat(a, head, tail);  // (too long: the plain path fails it)
  // The sum made first: where it is refused, the plain path finds the reference as it was.
  Var sum;
  if (!VarString::Concat(sum, head, tail)) return false;
  Deref(a, x);
  a.TakeObject(sum.DetachObject());
  return true;
}

// A new cell holding `local op ...` (its reference dereferenced: the value's auto flag, no type record).
[[gnu::always_inline]] inline void PushResult(Var& cell, bool autoFlag, const Value& v) {
  Store(cell, v);
  if (autoFlag) cell.SetAuto(true);
}

// ++/-- (`op`) on an int (wrapping) or float cell, as Var::AddInt does it; for a post one, where `old` is
// given, the value before goes there (kind, payload and auto flag, no type record).
[[gnu::always_inline]] inline void IncDec(uint8_t op, Var& target, Var* old) {
  const int32_t step = op == OP_PRE_INC || op == OP_POST_INC ? 1 : -1;
  const Value value = Load(target);
  const bool autoFlag = target.IsAuto();
  if (target.Kind() == kInt)
    target.SetInt(static_cast<int32_t>(static_cast<uint32_t>(value.i) + static_cast<uint32_t>(step)));
  else
    target.SetFloat(static_cast<float>(static_cast<double>(value.f) + step));
  if (!old || (op != OP_POST_INC && op != OP_POST_DEC)) return;
  old->Reset();
  PushResult(*old, autoFlag, value);
}

// A push beyond the stack's cells: the frame grows it.
[[gnu::noinline]] Var& Grow(Frame& f, Var*& cells, uint32_t& capacity) {
  Var& cell = f.Push();
  cells = f.stack.data();
  capacity = f.room;
  return cell;
}

// The truth of a plain bool or int condition cell (a bool's payload 0 or 1, the rest 0); else false.
[[gnu::always_inline]] inline bool Truth(const Var& cell, bool& truth) {
  const Var& t = cell.Target();
  truth = t.IntPayload() != 0;
  return t.Kind() == kBool || t.Kind() == kInt;
}

// `target op= value` where the target holds a number of the value's kind and the operator is `=`, `+=`, `-=`
// or `*=`, computed in place as Binary would (a float operation in float rounds as the double one rounded to
// float); false (nothing changed) otherwise.
[[gnu::always_inline]] inline bool AssignSameKind(uint8_t op, Var& target, const Value& v) {
  const auto apply = [op](auto a, auto b, auto& out) {  // (an int's unsigned: it wraps)
    switch (op) {
      CSS_CASE(OP_ASSIGN, out = b)
      CSS_CASE(OP_ADD_ASSIGN, out = a + b)
      CSS_CASE(OP_SUB_ASSIGN, out = a - b)
      CSS_CASE(OP_MUL_ASSIGN, out = a * b)
      default:
        return false;
    }
  };
  const uint32_t kind = target.Kind();
  if (kind != v.kind) return false;
  if (float out; kind == kFloat && apply(target.FloatPayload(), v.f, out)) {
    target.SetFloat(out);
    return true;
  }
  if (uint32_t out;
      kind == kInt && apply(static_cast<uint32_t>(target.IntPayload()), static_cast<uint32_t>(v.i), out)) {
    target.SetInt(static_cast<int32_t>(out));
    return true;
  }
  return false;
}
#undef CSS_CASE

// An assignment operator applied to `target` (no reference) from `value` (a plain int, float or bool), as the
// plain path does it; false (nothing changed) where only the plain path can tell.
[[gnu::always_inline]] inline bool Assign(uint8_t op, Var& target, const Value& value) {
  // The cell's own kind (auto or not): computed in place, its flags kept.
  if (AssignSameKind(op, target, value)) return true;
  const uint32_t kt = target.Kind(), kv = value.kind;
  if (kv != kInt && kv != kFloat && kv != kBool) return false;
  if (op == OP_ASSIGN) {
    // (a number of the cell's own kind was taken above) An auto cell takes the value as it
    // is (and stays auto); any other a bool where it holds one, or an int converted where it
    // holds a float (a float for an int is truncated by the value conversion: the plain path's).
    const bool autoFlag = target.IsAuto();
    if (autoFlag ? kt == kDeclaration || target.HoldsObject() : kt != kv && !(kt == kFloat && kv == kInt))
      return false;
    if (autoFlag || kt == kv)
      Store(target, value);
    else
      target.SetFloat(static_cast<float>(value.i));
    return true;
  }
  // (Binary refuses all but numbers, and computes no bool from these operators)
  static constexpr uint8_t kBinaryOf[] = {OP_MUL, OP_DIV, OP_MOD,     OP_ADD,     OP_SUB,
                                          OP_SHR, OP_SHL, OP_BIT_AND, OP_BIT_XOR, OP_BIT_OR};
  Value v;
  if (!Binary(kBinaryOf[op - OP_MUL_ASSIGN], Load(target), value, v)) return false;
  Store(target, v);
  return true;
}

// `target = value` where both cells hold an object (from an array element into a local, say): the typed
// assignment then shares the object and keeps the target's auto flag, and cannot fail. False (nothing
// changed) otherwise, and for an array of at most one element (the plain path reads its element).
[[gnu::always_inline]] inline bool AssignObject(Var& target, const Var& value) {
  if (target.Kind() != kObject || value.Kind() != kObject || &target == &value) return false;
  const VarExtension* object = value.GetExtension();
  if (object && object->GetShape() == VarArray::kShape && static_cast<const VarArray*>(object)->Count() <= 1)
    return false;
  // Mostly a cell that is no auto one taking an object stored under its class's record:
  // held inline as AssignDeclared holds it, which leaves the cell as Assign does.
  if (target.AssignDeclared(value.GetTypeRecord(), value)) return true;
  const bool autoFlag = target.IsAuto();
  target.Assign(value);
  target.SetAuto(autoFlag);
  return true;
}

// An assignment record's `target op= value`, the value read from a cell: a number or bool assigned as Assign
// does, an object by `=` as AssignObject does; false, nothing changed, where only the plain path can.
[[gnu::always_inline]] inline bool AssignCell(uint8_t op, Var& target, const Var& value) {
  if (value.Kind() == kObject) return op == OP_ASSIGN && AssignObject(target, value);  // (no number)
  return Assign(op, target, Load(value));
}

// The steps of the expression records: S_PUSH, one per common operator (CSS_STEP_OPS, with their own kind
// checks and arithmetic; S_ADD to S_MUL and S_LESS to S_NOT_EQUAL in NumberOp's order), one for the others.
// clang-format off
#define CSS_STEP_OPS(X, ARG) X(ADD, ARG) X(SUB, ARG) X(MUL, ARG) \
  X(LESS, ARG) X(LESS_EQUAL, ARG) X(GREATER, ARG) X(GREATER_EQUAL, ARG) X(EQUAL, ARG) X(NOT_EQUAL, ARG)
// clang-format on
#define CSS_STEP_ENTRY(name, unused) S_##name,
enum StepCode : uint8_t {
  S_PUSH,
  CSS_STEP_OPS(CSS_STEP_ENTRY, ) S_OTHER,
  // ---- member records -----------------------------------------------------------------
  S_MEMBER,  // `local.name`: the member's value pushed (its form is S_MEMBER * 3 + kFromTop)
};
#undef CSS_STEP_ENTRY

uint8_t StepOf(uint8_t op) {
  static_assert(S_MUL - S_ADD == int{B_MUL} && S_NOT_EQUAL - S_LESS == B_NE - B_LT);
  const int b = NumberOpOf(op);
  return static_cast<uint8_t>(b >= B_ADD && b <= B_MUL ? S_ADD + b
                              : IsCompare(b)           ? S_LESS + b - B_LT
                                                       : S_OTHER);
}

// `x op y` for the binary operator `kOp`: a sum, difference or product of two floats or two ints (the common
// case, no conversion) computed at once, anything else as Binary computes it. A float operation computed in
// float rounds as the double one rounded to float does.
template <uint8_t kOp>
[[gnu::always_inline]] inline bool Fast(Value& x, const Value& y) {
  if constexpr (kOp == OP_ADD || kOp == OP_SUB || kOp == OP_MUL) {
    if (x.kind == kFloat && y.kind == kFloat) {
      x.f = kOp == OP_ADD ? x.f + y.f : kOp == OP_SUB ? x.f - y.f : x.f * y.f;
      return true;
    }
    if (x.kind == kInt && y.kind == kInt) {
      const uint32_t a = static_cast<uint32_t>(x.i), b = static_cast<uint32_t>(y.i);
      x.i = static_cast<int32_t>(kOp == OP_ADD ? a + b : kOp == OP_SUB ? a - b : a * b);
      return true;
    }
  }
  return Binary(kOp, x, y, x);
}

// ---- member records -----------------------------------------------------------------
// The structure of a member step's `local.name` (or `variable.name` of a module variable, whose cell its
// look-up kept for the frame `f`); null where the variable holds none (the plain path then makes one or
// fails). (The variable's own cell is looked at first: mostly it holds the structure itself.)
[[gnu::always_inline]] inline t_Named* MemberHolder(const Var* locals, uint32_t localCount,
                                                    const DecodedCode::Step& s, const Frame* f) {
  const Var* cell;
  if (!s.kept) [[likely]] {
    if (static_cast<uint32_t>(s.slot) >= localCount) return nullptr;
    cell = locals + s.slot;
  } else if (!f || !(cell = KeptCell(*s.kept, s.slot, *f))) {
    return nullptr;
  }
  VarExtension* const object = cell->Kind() == kObject ? cell->GetExtension() : cell->Target().GetExtension();
  if (!object || object->GetShape() != t_Named::kShape) return nullptr;
  return static_cast<t_Named*>(object);
}
// That member's cell where the structure has it, else null (the plain path makes something or fails).
[[gnu::always_inline]] inline Var* MemberCell(const Var* locals, uint32_t localCount,
                                              const DecodedCode::Step& s, const Frame* f) {
  t_Named* const holder = MemberHolder(locals, localCount, s, f);
  return holder ? holder->FindMember(s.name, *s.site) : nullptr;
}
// A member record's other operand `s`: a constant, a local's value, or a member, of `holder` (the structure
// of the record's own member) where `operand` says it is of the same variable, else as MemberCell finds it.
// Its value goes into `v`, the cell holding it (if any) into `cell`; false where the plain path must read it.
[[gnu::always_inline]] inline bool ReadOperand(t_Named* holder, uint8_t operand, const Var* locals,
                                               uint32_t localCount, const DecodedCode::Step& s,
                                               const Frame* f, const Var*& cell, Value& v) {
  if (operand == kOperandConst) {
    v = s.k;
    return true;
  }
  if (operand == kOperandLocal) {
    if (static_cast<uint32_t>(s.slot) >= localCount) return false;
    cell = &locals[s.slot].Target();
  } else {
    const Var* const other = operand == kOperandSibling ? holder->FindMember(s.name, *s.site)
                                                        : MemberCell(locals, localCount, s, f);
    if (!other) return false;
    cell = &other->Target();
  }
  v = Load(*cell);
  return true;
}

// The member `name` of the structure `holder` holds, through the look-up's memory (a nil one made auto, as
// the plain look-up leaves it); null where the plain path would make something (member or structure) or fail.
[[gnu::always_inline]] inline Var* HeldMember(const Var& holder, const char* name, t_Named::Site& site) {
  VarExtension* const object = holder.Target().GetExtension();
  if (!object || object->GetShape() != t_Named::kShape) return nullptr;
  Var* const member = static_cast<t_Named*>(object)->FindMember(name, site);
  if (member && member->Kind() == kNil && !member->IsAuto()) member->SetAuto(true);
  return member;
}

// The array a variable's cell holds (its own value looked at first: mostly the array itself), else null.
[[gnu::always_inline]] inline VarArray* ArrayOf(const Var* holder) {
  if (holder->Kind() != kObject && (holder = &holder->Target())->Kind() != kObject) return nullptr;
  VarExtension* const object = holder->GetExtension();
  return object && object->GetShape() == VarArray::kShape ? static_cast<VarArray*>(object) : nullptr;
}

// The outcome of comparing x with y where both are ints or both floats, as Binary compares them (a float
// comparison in double, so that one with NaN is unordered), or, with kNilAsZero, where one is nil, which the
// comparison reads as the other's 0 (an array element never assigned, say): 0 less, 1 equal, 2 greater, 3
// unordered (the bit of kHolds); false where the kinds are others.
template <bool kNilAsZero = true>
[[gnu::always_inline]] inline bool CompareOutcome(const Value& x, const Value& y, uint32_t& outcome) {
  const bool xNil = kNilAsZero && x.kind == kNil, yNil = kNilAsZero && y.kind == kNil;
  const uint32_t kind = xNil ? y.kind : x.kind;
  if (kind != (yNil ? x.kind : y.kind)) return false;
  if (kind == kInt || (kNilAsZero && kind == kNil)) {
    const int32_t a = xNil ? 0 : x.i, b = yNil ? 0 : y.i;
    outcome = static_cast<uint32_t>(a > b) + static_cast<uint32_t>(a >= b);
  } else if (kind == kFloat) {
    const float a = xNil ? 0.0f : x.f, b = yNil ? 0.0f : y.f;
    outcome = __builtin_isunordered(a, b) ? 3u : static_cast<uint32_t>(a > b) + static_cast<uint32_t>(a >= b);
  } else {
    return false;
  }
  return true;
}
// Whether record `r`'s conditional jump is taken on `x op y`, where its outcome bits
// (Rec::takes) and CompareOutcome tell it: into `jumps`; false where they do not.
template <bool kNilAsZero>
[[gnu::always_inline]] inline bool Told(const Rec& r, const Value& x, const Value& y, bool& jumps) {
  uint32_t outcome;
  if (!(r.takes & kTakesByOutcome) || !CompareOutcome<kNilAsZero>(x, y, outcome)) return false;
  jumps = (r.takes >> outcome) & 1u;
  return true;
}

// The truth of `x op text` for a comparison operator where `x` is a string object and
// `text` the record's text constant (r->name, never null; its length kept in r->k.i), as
// TextBinary tells it, where the bytes tell without strcmp: equality from the length and up
// to 16 bytes, an ordering where the first bytes differ. False for everything else
// (TextBinary then). (Out of line, and calling nothing: inlined, it makes the handlers'
// number comparisons dearer.)
[[gnu::noinline]] bool QuickTextCompare(const Rec* r, const Var& x, bool& truth) {
  const uint32_t at = static_cast<uint32_t>(r->op) - OP_LESS_EQUAL;
  const VarString* const string = x.Kind() == kObject ? x.GetExtension<VarString>() : nullptr;
  if (at >= sizeof kHolds || r->k.i < 0 || !string) return false;
  const char* const a = string->Text().c_str();
  const char* const b = r->name;
  const size_t length = static_cast<size_t>(r->k.i);
  uint32_t outcome = 0;  // 0 less (or unequal), 1 equal, 2 greater, as kHolds reads it
  if (r->op == OP_EQUAL || r->op == OP_NOT_EQUAL) {
    // The string's text ends at its first NUL (as strcmp reads it): equal only where
    // that is at `length` and the bytes before are the constant's (which has no NUL
    // before its end).
    if (string->Text().size() >= length && a[length] == '\0') {
      if (length > 16) return false;
      size_t i = 0;
      while (i < length && a[i] == b[i]) ++i;
      outcome = i == length;
    }
  } else {
    const unsigned char a0 = static_cast<unsigned char>(a[0]), b0 = static_cast<unsigned char>(b[0]);
    if (a0 == b0) return false;
    outcome = a0 > b0 ? 2u : 0u;
  }
  truth = ((kHolds[at] >> outcome) & 1u) != 0;
  return true;
}

// ---- end of the member records -------------------------------------------------------

// An expression record's value, computed from its steps without touching a cell, as
// the instructions would compute it; false where one of them would fail or is left to
// the value operators (nothing has changed then). The value on top stays in `top`.
// (A module variable's member is read only with the frame `f`.)
[[gnu::noinline]] bool Evaluate(const DecodedCode::Step* s, uint32_t count, const Var* locals,
                                uint32_t localCount, Value& out, const Frame* f = nullptr) {
  Value below[kMaxDepth];
  Value* under = below;  // one above the value under the top
  Value top{0, 0, 0.0f}, y;
  for (const DecodedCode::Step* const end = s + count; s != end; ++s) {
    switch (s->form) {
#define CSS_OPERAND_kFromLocal                                    \
  if (static_cast<uint32_t>(s->slot) >= localCount) return false; \
  y = Load(locals[s->slot].Target());
#define CSS_OPERAND_kFromConst y = s->k;
#define CSS_OPERAND_kFromTop \
  y = top;                   \
  top = *--under;
#define CSS_STEP_OP(name, from)                                    \
  case S_##name * 3 + from:                                        \
    CSS_OPERAND_##from if (!Fast<OP_##name>(top, y)) return false; \
    break;
#define CSS_STEP_FROM(from)                                           \
  case S_PUSH * 3 + from:                                             \
    *under++ = top;                                                   \
    CSS_OPERAND_##from top = y;                                       \
    break;                                                            \
    CSS_STEP_OPS(CSS_STEP_OP, from)                                   \
  case S_OTHER * 3 + from:                                            \
    CSS_OPERAND_##from if (!Binary(s->op, top, y, top)) return false; \
    break;
      CSS_STEP_FROM(kFromLocal)
      CSS_STEP_FROM(kFromConst)
      CSS_STEP_FROM(kFromTop)
#undef CSS_STEP_FROM
#undef CSS_STEP_OP
#undef CSS_STEP_OPS
#undef CSS_OPERAND_kFromTop
#undef CSS_OPERAND_kFromConst
#undef CSS_OPERAND_kFromLocal
      case S_MEMBER * 3 + kFromTop: {  // (member records)
        const Var* const member = MemberCell(locals, localCount, *s, f);
        if (!member) return false;
        *under++ = top;
        top = Load(member->Target());
        break;
      }
      default:
        return false;
    }
  }
  out = top;
  return true;
}

// ---- typed steps ----------------------------------------------------------------------
// An expression record's steps made again for the kinds its locals held when they were made: each typed step
// computes in int or in float as those kinds say (conversions are steps of their own), checks no more than
// that a local still holds the kind it was made for, and jumps straight to the next step. Where a local's
// kind differs, the typed steps stop and the general ones (Evaluate) compute the value; the typed steps are
// then made again for the new kinds, a few times at most.

enum TypedState : uint8_t { kTypedUntried, kTypedReady, kTypedNone };
// How often a record's typed steps are made (again), at most.
constexpr uint8_t kMaxRetypes = 8;

// The float operators of the typed steps as X(name, result, negation, operator), each `result = negation(a
// operator b)` over a (left) and b: compared as the double values are, so that a comparison that negates
// another stays its negation (NaN). The int ones (bools among them): CSS_NUMBER_OPS (number_ops.h).
// clang-format off
#define CSS_TYPED_FLOAT_OPS(X) X(FADD, tf, , +) X(FSUB, tf, , -) X(FMUL, tf, , *) X(FDIV, tf, , /) \
  X(FLT, ti, , <) X(FLE, ti, , <=) X(FGT, ti, !, <=) X(FGE, ti, !, <) X(FEQ, ti, , ==) X(FNE, ti, !, ==)
// clang-format on

// A float operator's step reads its right operand from a float local (_L), an int local (_LI), a constant
// (_K) or the value on top (_T, the left one then below it), or both operands from float locals (_LL); an int
// operator's from an int (or bool) local, a constant, the value on top, or both from int locals.
enum TypedCode : uint8_t {
  T_END,        // the value is ready
  T_PUSH_IL,    // an int or bool local's value pushed
  T_PUSH_IK,    // an int constant pushed
  T_PUSH_FL,    // a float local's value pushed
  T_PUSH_FK,    // a float constant pushed
  T_I2F_TOP,    // the int on top made a float
  T_I2F_BELOW,  // the int below the top made a float
  T_SC_AND,     // `a && b`: a (on top) is false: the value is a's
  T_SC_OR,      // `a || b`: a (on top) is true: the value is a's
  T_STORE_I,    // the int value into its local, which holds an int
  T_STORE_F,    // the float value into its local, which holds a float
  T_END_ARGS,   // (native call records) the values of all arguments are ready
  T_STORE_I2F,  // the int value into its local, which holds a float (and is not auto)
  T_FLOAT,      // the float operators' steps, five each (_L, _LI, _K, _T, _LL) in their list's order
  T_INT = T_FLOAT + 5 * 10,  // the int ones', four each (_L, _K, _T, _LL) in NumberOp's order
  T_COUNT = T_INT + 4 * kNumberOpCount,
};

}  // namespace

struct DecodedCode::Typed {
  const void* go = nullptr;  // the step's code
  int32_t at = 0;            // a local's place: its slot times the cell's size
  uint32_t expect = 0;       // the kind that local must hold (and the second one)
  union {
    int32_t i;
    float f;
  } k{0};           // a constant
  int32_t at2 = 0;  // the second local's place (_LL)
};

namespace {

using Typed = DecodedCode::Typed;

// The typed steps' code addresses, by TypedCode.
const void* const* g_TypedLabels = nullptr;

// A value of the typed steps: the int (or bool) and the float register.
struct Pair {
  int32_t i;
  float f;
};

// A pair written as one 8-byte store: a reader that loads the pair whole right after (the argument records
// do) then gets it forwarded from the store instead of stalling on two narrower ones.
[[gnu::always_inline]] inline void PutPair(Pair& out, int32_t i, float f) {
  const uint64_t bits = uint64_t(static_cast<uint32_t>(i)) | uint64_t(std::bit_cast<uint32_t>(f)) << 32;
  std::memcpy(&out, &bits, sizeof bits);
}

// Runs typed steps; false where a local no longer holds the kind a step was made for, or an int division
// would fail (nothing has changed then). With no steps, it only hands out its table of code addresses.
[[gnu::noinline]] bool RunTyped(const Typed* s, Var* locals, Pair& out) {
  // clang-format off
  static const void* const kLabels[] = {
      &&t_end, &&t_push_il, &&t_push_ik, &&t_push_fl, &&t_push_fk, &&t_i2f_top, &&t_i2f_below,
      &&t_sc_and, &&t_sc_or, &&t_store_i, &&t_store_f, &&t_end_args, &&t_store_i2f,
#define CSS_TYPED_FLOAT_LABEL(name, ...) \
  &&t_##name##_L, &&t_##name##_LI, &&t_##name##_K, &&t_##name##_T, &&t_##name##_LL,
#define CSS_TYPED_INT_LABEL(OP, ...) &&t_##OP##_L, &&t_##OP##_K, &&t_##OP##_T, &&t_##OP##_LL,
      CSS_TYPED_FLOAT_OPS(CSS_TYPED_FLOAT_LABEL) CSS_NUMBER_OPS(CSS_TYPED_INT_LABEL)
#undef CSS_TYPED_FLOAT_LABEL
#undef CSS_TYPED_INT_LABEL
  };
  // clang-format on
  static_assert(std::size(kLabels) == T_COUNT);
  if (!s) {
    g_TypedLabels = kLabels;
    return false;
  }
  Pair below[kMaxDepth + 4];
  Pair* sp = below;
  int32_t ti = 0;
  float tf = 0.0f;
  // (the steps one a line, as a table: each reads its operand or operands, checks a local's
  // kind, computes into the register ti or tf, and goes on to the next)
  // clang-format off
#define T_NEXT() do { ++s; goto *s->go; } while (0)
#define T_CELL(at) (*reinterpret_cast<const Var*>(reinterpret_cast<const char*>(locals) + (at)))
#define T_LOCAL(c) const Var& c = T_CELL(s->at); if (c.Kind() != s->expect) return false
#define T_LOCALS(c, d) const Var& c = T_CELL(s->at); const Var& d = T_CELL(s->at2); \
  if (c.Kind() != s->expect || d.Kind() != s->expect) return false
#define T_SAVE() PutPair(*sp, ti, tf); ++sp
  // (all checks passed: the last step, the value stored where its local `c` holds what `holds` asks)
#define T_STORE(holds, store) \
  { Var& c = const_cast<Var&>(T_CELL(s->at)); if (!(holds)) return false; store; return true; }

  goto *s->go;

t_end: PutPair(out, ti, tf); return true;
  // A local's value (an int's or a float's) or a constant pushed, the value before it saved.
t_push_il: { T_LOCAL(c); T_SAVE(); ti = c.IntPayload(); T_NEXT(); }
t_push_ik: T_SAVE(); ti = s->k.i; T_NEXT();
t_push_fl: { T_LOCAL(c); T_SAVE(); tf = c.FloatPayload(); T_NEXT(); }
t_push_fk: T_SAVE(); tf = s->k.f; T_NEXT();
t_i2f_top: tf = static_cast<float>(ti); T_NEXT();
t_i2f_below: sp[-1].f = static_cast<float>(sp[-1].i); T_NEXT();
t_sc_and: if (ti == 0) goto t_end; T_NEXT();
t_store_i: T_STORE(c.Kind() == kInt, c.SetInt(ti));
t_store_f: T_STORE(c.Kind() == kFloat, c.SetFloat(tf));
  // (as the assignment converts an int for a float local; an auto local would take the int)
t_store_i2f: T_STORE(c.Kind() == kFloat && !c.IsAuto(), c.SetFloat(static_cast<float>(ti)));
t_sc_or: if (ti != 0) goto t_end; T_NEXT();
t_end_args: {
  // (native call records) Each argument's steps began by saving the value before them:
  // the earlier arguments' values lie above the first saved cell; `out` is an array.
  Pair* o = &out;
  for (const Pair* p = below + 1; p < sp; ++p) *o++ = *p;
  PutPair(*o, ti, tf);
  return true;
}

#define CSS_TYPED_FLOAT_BODY(name, r, neg, oper)                                                            \
  t_##name##_L: { T_LOCAL(c); r = neg((tf)oper(c.FloatPayload())); T_NEXT(); }                              \
  t_##name##_LI: { T_LOCAL(c); r = neg((tf)oper(static_cast<float>(c.IntPayload()))); T_NEXT(); }           \
  t_##name##_K: r = neg((tf)oper(s->k.f)); T_NEXT();                                                        \
  t_##name##_T: --sp; r = neg((sp->f)oper(tf)); T_NEXT();                                                   \
  t_##name##_LL: { T_LOCALS(c, d); T_SAVE(); r = neg((c.FloatPayload())oper(d.FloatPayload())); T_NEXT(); }
  CSS_TYPED_FLOAT_OPS(CSS_TYPED_FLOAT_BODY)
#undef CSS_TYPED_FLOAT_BODY

  // An int operator over ti (left) and the operand, wrapping, checked where it could
  // fail (a constant divisor is never 0 or -1 here: see MakeTyped).
#define CSS_TYPED_INT_BODY(OP, ...)                                                                   \
  t_##OP##_L: { T_LOCAL(c); if (!IntApply<OP>(ti, c.IntPayload(), ti)) return false; T_NEXT(); }   \
  t_##OP##_K: ti = IntResult<OP>(ti, s->k.i); T_NEXT();                                            \
  t_##OP##_T: if (!IntApply<OP>(sp[-1].i, ti, ti)) return false; --sp; T_NEXT();                   \
  t_##OP##_LL: {                                                                                   \
    T_LOCALS(c, d); int32_t v; if (!IntApply<OP>(c.IntPayload(), d.IntPayload(), v)) return false; \
    T_SAVE(); ti = v; T_NEXT();                                                                    \
  }
  CSS_NUMBER_OPS(CSS_TYPED_INT_BODY)
  // clang-format on
#undef CSS_TYPED_INT_BODY
#undef T_NEXT
#undef T_CELL
#undef T_LOCAL
#undef T_LOCALS
#undef T_SAVE
#undef T_STORE
}

// The typed code of a binary operator over floats, and over ints (T_COUNT: none).
uint8_t FloatCode(uint8_t op) {
  const int b = NumberOpOf(op);
  return static_cast<uint8_t>(b >= B_ADD && b <= B_DIV ? T_FLOAT + 5 * b
                              : IsCompare(b)           ? T_FLOAT + 5 * (B_DIV + 1 + b - B_LT)
                                                       : T_COUNT);
}

uint8_t IntCode(uint8_t op) {
  const int b = NumberOpOf(op, true);
  return static_cast<uint8_t>(b < 0 ? T_COUNT : T_INT + 4 * b);
}

// Appends at `out` the typed steps of `count` general steps for the kinds the locals hold now, `kind` the
// kind of their value; false where a step has no typed form for them (a kind only the value operators take, a
// reference, a constant divisor 0 or -1: the general steps then decide).
bool MakeTyped(const DecodedCode::Step* s, uint32_t count, const Var* locals, uint32_t localCount,
               Typed*& out, uint8_t& kind) {
  uint8_t kinds[kMaxDepth + 1];
  uint32_t depth = 0;
  const auto emit = [&](uint8_t code, const DecodedCode::Step& step, uint32_t expect) {
    out->go = g_TypedLabels[code];
    out->at = step.slot * static_cast<int32_t>(sizeof(Var));
    out->expect = expect;
    out->k.i = step.k.i;
    if (step.k.kind == kFloat) out->k.f = step.k.f;
    ++out;
  };
  for (const DecodedCode::Step* const end = s + count; s != end; ++s) {
    if (s->code == S_MEMBER) return false;  // (a member's value: the general steps read it)
    uint32_t y;
    if (s->from == kFromLocal) {
      if (static_cast<uint32_t>(s->slot) >= localCount) return false;
      y = locals[s->slot].Kind();
      if (y != kInt && y != kFloat && y != kBool) return false;
    } else if (s->from == kFromConst) {
      y = s->k.kind;
    } else {
      if (depth < 2) return false;
      y = kinds[--depth];
    }
    // The variant's offset from the _L step: local, (float: int local,) constant, top.
    const uint32_t from = s->from;
    if (s->code == S_PUSH) {
      if (depth > kMaxDepth) return false;
      emit(static_cast<uint8_t>((y == kFloat ? T_PUSH_FL : T_PUSH_IL) + from), *s, y);
      kinds[depth++] = static_cast<uint8_t>(y);
      continue;
    }
    if (depth < 1) return false;
    uint8_t& x = kinds[depth - 1];
    const uint8_t op = s->op;
    const bool logic = op == OP_LOGIC_AND || op == OP_LOGIC_OR;
    // `local op local` of two floats or two ints, the left one pushed by the last step made
    const bool pair = !logic && x == y && x != kBool && s->from == kFromLocal &&
                      out[-1].go == g_TypedLabels[x == kFloat ? T_PUSH_FL : T_PUSH_IL];
    uint8_t code;
    if (logic || (x == kInt && y == kInt)) {
      // (a truth operator's operands ints or bools, any other's ints)
      code = IntCode(op);
      if (code == T_COUNT || (x != kInt && x != kBool) || (y != kInt && y != kBool) ||
          ((op == OP_DIV || op == OP_MOD) && s->from == kFromConst && (s->k.i == 0 || s->k.i == -1)))
        return false;
      emit(static_cast<uint8_t>(code + from), *s, y);
      x = static_cast<uint8_t>(logic || IsComparison(op) ? kBool : kInt);
    } else if ((x == kInt || x == kFloat) && (y == kInt || y == kFloat)) {
      code = FloatCode(op);
      if (code == T_COUNT) return false;
      // An int operand widened to float first (exact in double, as Binary does it).
      if (x == kInt) emit(s->from == kFromTop ? T_I2F_BELOW : T_I2F_TOP, *s, 0);
      if (y == kInt && s->from == kFromTop) emit(T_I2F_TOP, *s, 0);
      // (an int local read as it is, by the _LI step; an int constant widened here)
      const bool intLocal = y == kInt && s->from == kFromLocal;
      emit(static_cast<uint8_t>(code + (from == 0 ? intLocal : from + 1)), *s, intLocal ? kInt : kFloat);
      if (y == kInt && s->from == kFromConst) out[-1].k.f = static_cast<float>(s->k.i);
      x = static_cast<uint8_t>(IsComparison(op) ? kBool : kFloat);
    } else {
      return false;
    }
    if (pair) {  // (that push and this operator made one step: _LL)
      --out;
      out[-1].go = g_TypedLabels[code + (y == kFloat ? 4 : 3)];
      out[-1].at2 = s->slot * static_cast<int32_t>(sizeof(Var));
    }
  }
  if (depth != 1) return false;
  kind = kinds[0];
  return true;
}

bool MakeArgsTyped(const Rec* r, const Var* locals, uint32_t localCount, Typed*& out);

// A record's typed steps made for its locals' kinds now: false where there are none. An `a && b` record's
// steps go on to b's only where a did not decide; a call record's are those of its expression arguments.
[[gnu::noinline]] bool Prepare(const Rec* r, const Var* locals, uint32_t localCount) {
  Typed* out = r->typed;
  uint8_t kind = 0;
  bool made;
  const bool args = r->h == H_NATIVE_CALL || r->h == H_SCRIPT_CALL;
  if (args) {
    made = MakeArgsTyped(r, locals, localCount, out);
  } else if (r->h == H_LOGIC_BRANCH) {
    const uint32_t first = static_cast<uint32_t>(r->b);
    uint8_t second = 0;
    made = MakeTyped(r->steps, first, locals, localCount, out, kind) && (kind == kInt || kind == kBool);
    if (made) {
      out->go = g_TypedLabels[r->op == OP_LOGIC_AND ? T_SC_AND : T_SC_OR];
      ++out;
      made = MakeTyped(r->steps + first, r->stepCount - first, locals, localCount, out, second) &&
             (second == kInt || second == kBool);
      kind = kBool;
    }
  } else {
    made = MakeTyped(r->steps, r->stepCount, locals, localCount, out, kind);
  }
  ++r->typedTries;
  if (!made) return false;
  // `local = expression` of an int or float: the value goes into the local where it holds that kind, an int
  // converted where it holds a float (not auto); a local of another kind takes it by the assignment.
  const Var* const local = static_cast<uint32_t>(r->a) < localCount ? locals + r->a : nullptr;
  const bool toFloat = kind == kInt && local && local->Kind() == kFloat && !local->IsAuto();
  r->typedStores = (r->h == H_EXPR_ASSIGN || r->h == H_INT_LOOP) && r->op == OP_ASSIGN &&
                   (kind == kInt || kind == kFloat) && local && (local->Kind() == kind || toFloat);
  if (r->typedStores) {
    out->go = g_TypedLabels[toFloat ? T_STORE_I2F : kind == kInt ? T_STORE_I : T_STORE_F];
    out->at = r->a * static_cast<int32_t>(sizeof(Var));
    ++out;
  }
  out->go = g_TypedLabels[args ? T_END_ARGS : T_END];
  r->typedKind = kind;
  r->typedState = kTypedReady;
  return true;
}

// An expression record's value through its typed steps, where the locals still hold
// the kinds they were made for; false where the general steps must compute it.
[[gnu::always_inline]] inline bool RunRecordTyped(const Rec* r, Var* locals, uint32_t localCount, Pair& out) {
  if (r->typedState != kTypedReady) [[unlikely]] {
    if (r->typedState == kTypedNone) return false;
    if (!Prepare(r, locals, localCount)) goto failed;
  }
  if (r->maxSlot < static_cast<int32_t>(localCount) && RunTyped(r->typed, locals, out)) [[likely]]
    return true;
failed:  // (made again for the new kinds next time, a few times at most)
  r->typedState = r->typedTries < kMaxRetypes ? kTypedUntried : kTypedNone;
  return false;
}

// An expression record's value: typed where it can be, else as Evaluate computes it.
[[gnu::always_inline]] inline bool EvaluateRecord(const Rec* r, Var* locals, uint32_t localCount, Value& v) {
  Pair out;
  if (RunRecordTyped(r, locals, localCount, out)) {
    v = {r->typedKind, out.i, out.f};
    return true;
  }
  return Evaluate(r->steps, r->stepCount, locals, localCount, v);
}

// ---- int loop records ------------------------------------------------------------------
// A loop's step and condition over int locals as one round (H_STEP_LOOP), and a body of one element statement
// that runs its rounds itself (H_ELEM_LOOP). A body of int assignments to locals runs as its statements'
// expression records: their typed steps store the value, and the step record's round leads back to them.

// Whether a loop step record's locals hold ints in their own cells (all below the local count: see maxSlot).
[[gnu::always_inline]] inline bool StepInts(const Rec* step, const Var* locals) {
  const Rec* const check = step->target;
  return locals[step->a].Kind() == kInt && locals[check->a].Kind() == kInt &&
         (step->inner != H_LL_ASSIGN || locals[step->b].Kind() == kInt) &&
         (!(step->takes & kTakesLocal) || locals[check->b].Kind() == kInt);
}

// A loop step record's round on its int locals: the step done, the round counted; where the condition leads.
[[gnu::always_inline]] inline const Rec* StepRound(const Rec* step, Var* locals, uint64_t& rounds) {
  const Rec* const check = step->target;
  uint32_t add = static_cast<uint32_t>(step->by);
  if (step->inner == H_LL_ASSIGN) {
    add = static_cast<uint32_t>(locals[step->b].IntPayload());
    if (step->op == OP_SUB_ASSIGN) add = 0u - add;
  }
  Var& cell = locals[step->a];
  cell.ReplaceInt(static_cast<int32_t>(static_cast<uint32_t>(cell.IntPayload()) + add));
  --rounds;
  const int32_t u = locals[check->a].IntPayload(),
                v = step->takes & kTakesLocal ? locals[check->b].IntPayload() : check->k.i;
  const uint32_t outcome = static_cast<uint32_t>(u > v) + static_cast<uint32_t>(u >= v);
  return (step->takes >> outcome) & 1u ? check->target : check->next;
}

// The rounds of an element loop record `r` (see h_elem_loop) over `array`, its locals checked to hold ints:
// returns the record the condition leads to when the loop ends, or null where the round (its element, or the
// loop budget) is left to the body's record. Each round is checked before it changes anything.
[[gnu::noinline]] const Rec* ElemRounds(const Rec* r, VarArray* array, Var* locals, uint64_t& rounds) {
  const Rec* const step = r->target;
  const Rec* const check = step->target;
  const bool into = r->inner == H_ELEM_INTO;
  const Var* const index = locals + (into ? r->b : r->a);
  Var* const other = into ? locals + r->a : r->inner == H_ELEM_LOCAL_ASSIGN ? locals + r->c : nullptr;
  Var* const cell = locals + step->a;
  const Var* const by = step->inner == H_LL_ASSIGN ? locals + step->b : nullptr;
  const Var* const first = locals + check->a;
  const Var* const second = step->takes & kTakesLocal ? locals + check->b : nullptr;
  for (;;) {
    if (rounds <= 1) return nullptr;
    Var* const element = array->At(index->IntPayload());
    if (!element) return nullptr;
    const uint32_t tag = element->Tag();
    if (into) {
      if ((tag & kKindMask) != kInt) return nullptr;
      other->ReplaceInt(static_cast<int32_t>(static_cast<uint32_t>(other->IntPayload()) +
                                             static_cast<uint32_t>(element->IntPayload())));
    } else {
      const int32_t value = other ? other->IntPayload() : r->k.i;
      if ((tag & kKindMask) == kInt)
        element->ReplaceInt(value);
      else if ((tag & (kKindMask | kAutoFlag)) == (kNil | kAutoFlag))
        element->SetIntOver(tag, value);  // (an auto cell takes the int, its flags kept)
      else
        return nullptr;
    }
    uint32_t add = static_cast<uint32_t>(step->by);
    if (by)
      add = step->op == OP_SUB_ASSIGN ? 0u - static_cast<uint32_t>(by->IntPayload())
                                      : static_cast<uint32_t>(by->IntPayload());
    cell->ReplaceInt(static_cast<int32_t>(static_cast<uint32_t>(cell->IntPayload()) + add));
    --rounds;
    const int32_t u = first->IntPayload(), v = second ? second->IntPayload() : check->k.i;
    const uint32_t outcome = static_cast<uint32_t>(u > v) + static_cast<uint32_t>(u >= v);
    const Rec* const on = (step->takes >> outcome) & 1u ? check->target : check->next;
    if (on != r) return on;
  }
}

// The rounds of an int loop record `r` (see h_int_loop), its step's locals checked to hold ints: each
// statement's typed steps store its value; the record the condition leads to when the loop ends, or the
// statement whose typed steps cannot store it (`r` where the loop budget is left to the body's record).
[[gnu::noinline]] const Rec* IntRounds(const Rec* r, Var* locals, uint32_t localCount, uint64_t& rounds) {
  const Rec* const step = r->target;
  for (;;) {
    if (rounds <= 1) return r;
    for (const Rec* s = r; s != step; s = s->next) {
      Pair out;
      if (!RunRecordTyped(s, locals, localCount, out) || !s->typedStores) return s;
    }
    const Rec* const on = StepRound(step, locals, rounds);
    if (on != r) return on;
  }
}

}  // namespace

// ---- native call records ----------------------------------------------------------------
// A call by name whose arguments are expressions (of locals, constants, operators and members), locals,
// constants or texts: the record computes the arguments where the instructions would push them, into cells of
// its own, and calls the native with them at once. The list's cell, the native's result in it, and everything
// behind the call are as the instructions leave them.

struct DecodedCode::NativeSite {
  static constexpr int32_t kMaxArgs = CallSite::kMaxArgs;
  enum Form : uint8_t { kExpr, kLocal, kConst, kText };
  struct Arg {
    uint8_t form = kExpr;
    uint8_t stepCount = 0;  // (kExpr) its steps, from `stepAt` in the record's steps
    uint8_t stepAt = 0;
    int32_t slot = 0;            // (kLocal)
    Value k{0, 0, 0.0f};         // (kConst)
    const char* text = nullptr;  // (kText) a name of the pool
  };
  int32_t argc = 0;
  Arg args[kMaxArgs];
  uint8_t exprs = 0;                               // the kExpr arguments
  mutable uint8_t kinds[kMaxArgs] = {0, 0, 0, 0};  // their typed steps' kinds, in order
  // Whether the native is handed the values themselves (see NativeArgs), until one
  // refuses them or an argument is no plain value.
  mutable bool numbers = true;
  // (script call records) No argument is a text: the argument cells hold nothing to let
  // go, and a call may leave them in the caller's frame (see Frame::pendingArgs).
  bool keepsArgs = true;
  mutable NativeMemo native;                  // the native the callee was last
  mutable EntryMemo entered;                  // the script function the call entered last
  const VarBinary::NameSlot* slot = nullptr;  // the callee's look-up; null for a local callee
  int32_t namePush = 0;                       // the name's OP_PUSH_VALUE
  int32_t calleeLocal = -1;                   // (no look-up) the local slot holding the callee
  uint32_t call = 0, afterCall = 0;           // the OP_CALL, the instruction after it
  // Where the callee is no native: the argument list kept on the stack (H_ARGS_LIST's
  // step, where the list is one), then the records of the instructions after it.
  bool argsList = false;
  const Rec* inside = nullptr;
  // (script call records) What the site found out once about the function its memory
  // `entered` holds, where that function's frame holds numbers only (see EnterNumberFrame):
  // how each argument is taken (a `local op constant` by its operator, its local's slot
  // and constant), the parameters' and the result's kinds, the entry's holds, the caller's
  // function, the callee's locals, and the records a call goes on at (the callee's first
  // after its parameter copy) and its return (the caller's after the call).
  enum Take : uint8_t { kTakeLocal, kTakeConst, kTakeAdd, kTakeSub, kTakeMul, kTakeTyped };
  struct NumberEntry {
    uint8_t take[kMaxArgs] = {};
    uint32_t same[kMaxArgs] = {};  // (`local op constant`) its kind, where the parameter takes it as is
    uint8_t param[kMaxArgs] = {};
    uint32_t paramAuto[kMaxArgs] = {};  // kAutoFlag for an auto parameter, else 0
    uint8_t result = 0;
    bool typed = false;  // an argument is computed by the record's typed steps
    int32_t slot[kMaxArgs] = {};
    Value k[kMaxArgs] = {};
    BinCode* owner = nullptr;
    VarBinary* code = nullptr;
    const BinCode* caller = nullptr;
    const VarTable* table = nullptr;
    int32_t localCount = 0;
    const Rec* enter = nullptr;
    const Rec* resume = nullptr;
    // (a callee whose body is `return <value>;` over its parameters, computed without a
    // frame) The return's record, or the value's (`parameter op constant`, `parameter op parameter`).
    const Rec* leaf = nullptr;
  };
  mutable NumberEntry numberEntry;
};

namespace {

using NativeSite = DecodedCode::NativeSite;
static_assert(NativeSite::kMaxArgs <= Frame::kMaxPendingArgs);

// The typed steps of a call record's expression arguments, one after the other, for
// the kinds their locals hold now (see Prepare).
bool MakeArgsTyped(const Rec* r, const Var* locals, uint32_t localCount, Typed*& out) {
  const NativeSite& site = *r->nativeSite;
  uint8_t e = 0;
  for (int32_t i = 0; i < site.argc; ++i) {
    const NativeSite::Arg& arg = site.args[i];
    if (arg.form == NativeSite::kExpr &&
        !MakeTyped(r->steps + arg.stepAt, arg.stepCount, locals, localCount, out, site.kinds[e++]))
      return false;
  }
  return true;
}

// The values of a call record's expression arguments, in order; false where an
// expression is left to the instructions.
[[gnu::always_inline]] inline bool NativeArgValues(const Rec* r, const NativeSite& site, Var* locals,
                                                   uint32_t localCount, Value* values) {
  if (!site.exprs) return true;
  Pair typed[NativeSite::kMaxArgs];
  if (RunRecordTyped(r, locals, localCount, typed[0])) {
    for (uint32_t e = 0; e < site.exprs; ++e) values[e] = {site.kinds[e], typed[e].i, typed[e].f};
    return true;
  }
  uint32_t e = 0;
  for (int32_t i = 0; i < site.argc; ++i) {
    const NativeSite::Arg& arg = site.args[i];
    if (arg.form == NativeSite::kExpr &&
        !Evaluate(r->steps + arg.stepAt, arg.stepCount, locals, localCount, values[e++]))
      return false;
  }
  return true;
}

// The arguments of a native call record, its expressions' `values` computed: its argument cells (`kCells`),
// each what its list element would hold (a value or a local's reference, auto); else the values those cells
// would hand a native taking nothing but values (an int, float or bool each). 1; 0 where an argument would be
// no such value (a text, a local holding a string, ...: the cells decide); -1 where the cells would not be
// made either (the cells untouched).
template <bool kCells>
[[gnu::always_inline]] inline int NativeArgs(const NativeSite& site, const Value* values, Var* locals,
                                             uint32_t localCount, NumberArg* out, Var* cells) {
  if constexpr (kCells) {
    for (int32_t i = 0; i < site.argc; ++i)
      if (site.args[i].form == NativeSite::kLocal && static_cast<uint32_t>(site.args[i].slot) >= localCount)
        return -1;
  }
  uint32_t e = 0;
  for (int32_t i = 0; i < site.argc; ++i) {
    const NativeSite::Arg& arg = site.args[i];
    const Value& v = arg.form == NativeSite::kExpr ? values[e++] : arg.k;
    if constexpr (kCells) {
      Var& cell = cells[i];
      if (arg.form == NativeSite::kLocal)
        cell.SetReference(locals + arg.slot);
      else if (arg.form == NativeSite::kText)
        cell.SetCString(arg.text);
      else
        Store(cell, v);
      cell.SetAuto(true);
    } else if (arg.form == NativeSite::kLocal) {
      if (static_cast<uint32_t>(arg.slot) >= localCount) return -1;
      if (!NumberArgOf(locals[arg.slot], out[i])) return 0;
    } else if (arg.form == NativeSite::kText) {
      return 0;
    } else if (v.kind == kInt || v.kind == kFloat) {  // (what Store leaves in the cell)
      out[i] = {v.kind, v.i, v.f, nullptr};
    } else {
      out[i] = {kBool, v.i != 0, 0.0f, nullptr};
    }
  }
  return 1;
}

// A native call record's argument cells (see NativeArgs); false (cells untouched) where an expression fails.
[[gnu::always_inline]] inline bool NativeArgCells(const Rec* r, const NativeSite& site, Var* locals,
                                                  uint32_t localCount, Var* cells) {
  Value values[NativeSite::kMaxArgs];
  return NativeArgValues(r, site, locals, localCount, values) &&
         NativeArgs<true>(site, values, locals, localCount, nullptr, cells) >= 0;
}

// The callee cell of a native call record: its look-up's (see H_CALL_NAME) or the local holding it, or null.
inline Var* CalleeCell(const NativeSite& site, const Frame& f, Var* locals, uint32_t localCount) {
  if (f.thread->HasValues()) return nullptr;
  if (!site.slot)
    return static_cast<uint32_t>(site.calleeLocal) < localCount ? &locals[site.calleeLocal] : nullptr;
  const VarBinary::NameSlot& slot = *site.slot;
  if (slot.prev != site.namePush || slot.epoch != g_NameEpoch || slot.function != f.function) return nullptr;
  return slot.found;
}
inline const Var* NativeCallee(const NativeSite& site, const Frame& f, Var* locals, uint32_t localCount) {
  const Var* const cell = CalleeCell(site, f, locals, localCount);
  return cell ? &cell->Target() : nullptr;
}

// NativeCall's call where the argument cells come first (an argument is no plain value,
// or the native refused the values before): `cells` makes them (see CallNativeOnCells).
template <class Cells>
[[gnu::noinline]] CallStep NativeOnRecordCells(Frame& f, NativeFunction* native, const NativeSite& site,
                                               Cells cells) {
  ArgCells room;
  Var* const args = cells(room);
  return args ? CallNativeOnCells(f, native, args, site.argc, site.call, site.afterCall) : CallStep::kBack;
}

// A native call record's call (see CallNative): the native called with its arguments' values where it takes
// nothing else, else their cells; kBack (nothing changed) where a debugger is to hear of it.
[[gnu::noinline]] CallStep NativeCall(const Rec* r, Frame& f, Var* locals, uint32_t localCount) {
  const NativeSite& site = *r->nativeSite;
  const Var* const callee = NativeCallee(site, f, locals, localCount);
  if (!callee || callee->Kind() != kBind) return CallStep::kBack;
  Value values[NativeSite::kMaxArgs];
  if (!NativeArgValues(r, site, locals, localCount, values)) return CallStep::kBack;
  NativeFunction* const native = KnownNative(callee->GetBindObject(), &site.native);
  if (!native || TheContext().GetNativeCallDebugger()) return CallStep::kBack;
  NumberArg numbers[NativeSite::kMaxArgs];
  // (null only where a local is out of range, which the values' check rules out first)
  const auto cells = [&](ArgCells& room) -> Var* {
    site.numbers = false;  // (an argument is no plain value, or the native refused them: mostly so next time)
    for (int32_t i = 0; i < site.argc; ++i) room.Add();
    return NativeArgs<true>(site, values, locals, localCount, nullptr, &room.At(0)) < 0 ? nullptr
                                                                                        : &room.At(0);
  };
  if (site.numbers && NativeArgs<false>(site, values, locals, localCount, numbers, nullptr) > 0) [[likely]]
    return CallNative(f, native, numbers, site.argc, site.call, site.afterCall, cells);
  return NativeOnRecordCells(f, native, site, cells);
}

// ---- script call records --------------------------------------------------------------
// A native call record's site whose callee is a script function. The stack takes what the site's instructions
// would leave there before the call (the list's empty cell, the argument cells, auto as its elements, the
// callee's reference), the plain path's shape for the callee's frame, a thread saved inside it and the
// return; then the call step enters the callee, else the plain path makes the call from there. Where the
// site's checks fail, its instructions' records run.

// A script call record's outcome other than an offset for the plain path, kDecodedLeave or kDecodedFailed:
// its callee's frame entered, its instructions' records to run (list kept on the stack), or nothing changed.
constexpr uint32_t kScriptSwitched = 0xFFFFFFF0u;
constexpr uint32_t kScriptInside = 0xFFFFFFF1u;
constexpr uint32_t kScriptBack = 0xFFFFFFF2u;

// Whether the site's call from `f` of the function its memory holds, `callee` the frame the call entered, may
// enter it inside the run loop (see NativeSite::NumberEntry): a frame of numbers only (all parameters given,
// each int, float or auto, the other locals starting as numbers, a number result); noted.
[[gnu::noinline]] bool PlanNumberEntry(const Rec* r, const NativeSite& site, const Frame& f,
                                       const Frame& callee) {
  const BinCode* const function = callee.function;
  const EntryMemo& memo = site.entered;
  const BinCode::CallFacts& facts = function->GetCallFacts();
  // (the caller runs its function's code in the decoded form its return goes on in)
  if (!memo.Holds(function) || !memo.decoded || memo.params != site.argc ||
      site.argc != function->GetParamCount() || !function->HasPlainParams() || !NumberResultOf(facts) ||
      f.nativeReturn || !PlanReturns(f, memo))
    return false;
  NativeSite::NumberEntry e;
  for (int32_t i = 0; i < site.argc; ++i) {
    const NativeSite::Arg& arg = site.args[i];
    const uint8_t param = facts.paramKind[i];
    if (param != kInt && param != kFloat && param != kAutoNil) return false;
    e.param[i] = param;
    e.paramAuto[i] = param == kAutoNil ? kAutoFlag : 0;
    e.slot[i] = arg.slot;
    e.k[i] = arg.k;
    if (arg.form == NativeSite::kLocal) {
      if (param == kAutoNil) return false;  // (the reference is no number the auto parameter takes)
      e.take[i] = NativeSite::kTakeLocal;
    } else if (arg.form == NativeSite::kConst) {
      if ((arg.k.kind != kFloat && arg.k.kind != kInt) || (param == kInt && arg.k.kind != kInt)) return false;
      e.take[i] = NativeSite::kTakeConst;
    } else if (arg.form == NativeSite::kExpr) {
      // (`local op constant` by its operator, any other expression by the typed steps)
      const DecodedCode::Step* const steps = r->steps + arg.stepAt;
      const bool lk = arg.stepCount == 2 && steps[0].form == S_PUSH * 3 + kFromLocal;
      const uint8_t op = lk ? steps[1].form : 0;
      e.take[i] = op == S_ADD * 3 + kFromConst   ? NativeSite::kTakeAdd
                  : op == S_SUB * 3 + kFromConst ? NativeSite::kTakeSub
                  : op == S_MUL * 3 + kFromConst ? NativeSite::kTakeMul
                                                 : NativeSite::kTakeTyped;
      e.typed |= e.take[i] == NativeSite::kTakeTyped;
      e.slot[i] = lk ? steps[0].slot : arg.slot;
      e.k[i] = lk ? steps[1].k : arg.k;
    } else {
      return false;
    }
  }
  for (int32_t i = 0; i < site.argc; ++i)
    if (e.typed && e.take[i] != NativeSite::kTakeLocal && e.take[i] != NativeSite::kTakeConst)
      e.take[i] = NativeSite::kTakeTyped;  // (all expressions then computed by the typed steps)
    else if (e.take[i] >= NativeSite::kTakeAdd && e.take[i] <= NativeSite::kTakeMul &&
             (e.k[i].kind == kInt ? e.param[i] != kFloat : e.k[i].kind == kFloat && e.param[i] != kInt))
      e.same[i] = e.k[i].kind;
  e.result = NumberResultOf(facts);
  e.owner = facts.owner;
  e.code = facts.code;
  e.caller = f.function;
  e.table = &function->Locals();
  e.localCount = e.table->Count();
  for (int32_t i = site.argc; i < e.localCount; ++i) {
    Var cell;  // (the local as the entry makes it)
    OpenNumberLocals(&cell, e.table->GetCell(i), 0, 1);
    if (cell.Kind() != kInt && cell.Kind() != kFloat) return false;
  }
  e.enter = site.entered.decoded->RecordAt(site.entered.entry);
  e.resume = f.calledFrom->RecordAt(site.afterCall);
  if (!e.enter || !e.resume) return false;
  const Rec* const value = e.enter->next;  // (behind the unread list's record)
  const auto param = [&](const Rec* at) { return at->a >= 0 && at->a < site.argc; };
  if (e.localCount == site.argc && e.enter->h == H_LIST_UNREAD && param(value) &&
      (value->h == H_LK_BIN ? (value->k.kind == kInt || value->k.kind == kFloat) && value->next->h == H_RETURN
                            : value->h == H_LOCAL && value->next->h == H_LOCAL && param(value->next) &&
                                  value->next->next->h == H_BIN && value->next->next->next->h == H_RETURN))
    e.leaf = value;
  if (e.localCount == site.argc && e.enter->h == H_EXPR_RETURN) e.leaf = e.enter;
  site.numberEntry = e;
  return true;
}

// A record after a call (h_bin, h_const_bin, h_bin_branch, h_const_branch) run as its handler runs
// it on the call's number, no cell made: the record to go on at; null, nothing changed, where it fails.
[[gnu::always_inline]] inline const Rec* TakeNumberInto(const Rec& r, Frame& f, uint32_t tag,
                                                        uint32_t payload) {
  const uint32_t kind = tag & kKindMask;
  const Value y{
      kind, static_cast<int32_t>(payload),
      kind == kFloat ? std::bit_cast<float>(payload) : static_cast<float>(static_cast<int32_t>(payload))};
  Value v;
  switch (r.h) {
    case H_BIN: {
      // `left op call`: the left cell takes the value, the call's cell is never pushed.
      if (f.count < 1) return nullptr;
      Var& a = f.stack[f.count - 1];
      const Var& left = a.Target();
      if (!Binary(r.op, Load(left), y, v)) return nullptr;
      StoreLeft(a, left, v);
      return r.next;
    }
    case H_CONST_BIN: {
      // `call op constant`: the value in the call's cell, with its auto flag.
      if (!Binary(r.op, y, r.k, v)) return nullptr;
      Var& cell = f.Push();
      if (tag & kAutoFlag) cell.SetAuto(true);
      Store(cell, v);
      return r.next;
    }
    case H_BIN_BRANCH:
    case H_CONST_BRANCH: {
      if (r.backward) return nullptr;
      const bool withLeft = r.h == H_BIN_BRANCH;
      if (withLeft && f.count < 1) return nullptr;
      const Value first = withLeft ? Load(f.stack[f.count - 1].Target()) : y;
      const Value second = withLeft ? y : r.k;
      bool jumps;
      if (!Told<false>(r, first, second, jumps)) {
        if (!Binary(r.op, first, second, v) || v.kind != kBool) return nullptr;
        jumps = (v.i != 0) == (r.jump == OP_JUMP_TRUE);
      }
      if (withLeft) f.Pop();
      return jumps ? r.target : r.next;
    }
    default:
      return nullptr;
  }
}

// `f` (at `depth`, no object on its stack) left into its caller as LeaveFrame and DropPending leave them.
[[gnu::always_inline]] inline void LeaveInto(Frame& f, Frame& caller, uint32_t depth) {
  Var* const stack = f.stack.data();
  const uint32_t count = f.count;
#pragma GCC unroll 2
  for (uint32_t c = 0; c < count; ++c) stack[c].ResetScalar();
  f.count = 0;
  f.LeaveEmptied();
  f.thread->SetDepth(depth - 1);
  caller.running = std::exchange(caller.calledFrom, nullptr);
  caller.DropPendingCall();
}

// The return of a number (`kind`, payload `i` or `x`) from frame `f` entered by
// EnterNumberFrame into its caller, its call still pending, where `f`'s stack holds no
// object, as DecodedReturnValue makes it: the caller, `at` set to its record to go on
// at; null where nothing changed (the return steps then make the return).
[[gnu::always_inline]] inline Frame* LeaveNumberFrame(Frame& f, uint32_t kind, int32_t i, float x,
                                                      const Rec*& at) {
  if (f.numbersAt != g_CallGeneration) [[unlikely]]
    return nullptr;
  Thread* const thread = f.thread;
  const uint32_t depth = thread->GetDepth();
  Frame& caller = *thread->FrameAt(depth - 1);
  if (!caller.pendingCallee) [[unlikely]]
    return nullptr;
  uint32_t tag, payload;
  if (!NumberTag(kind, i, x, f.numbersResult, tag, payload)) [[unlikely]]
    return nullptr;
  Var* const stack = f.stack.data();
  const uint32_t count = f.count;
  for (uint32_t c = 0; c < count; ++c)
    if (stack[c].HoldsObject()) [[unlikely]]
      return nullptr;
  thread->SetNumberResult(tag, payload);
  const Rec* const resume = static_cast<const Rec*>(f.numbersResume);
  LeaveInto(f, caller, depth);
  // (only the binary operator after the call takes it at once: handing every record's
  // kind to TakeNumberInto costs the recursive calls more than the others gain)
  at = resume->h == H_BIN ? TakeNumberInto(*resume, caller, tag, payload) : nullptr;
  if (!at) {
    caller.Push().InitNumber(tag, payload);
    at = resume;
  }
  return &caller;
}

// The parameters' cells (`cells`, all-zero) of a call EnterNumberFrame makes, taken as
// TakeNumberParam takes numbers from the arguments (the expressions' `values` computed),
// and the argument cells NativeArgCells would make left in `f.pendingArgs`; false where
// an argument is not taken so.
[[gnu::always_inline]] inline bool TakeNumberArgs(const NativeSite& site, Frame& f, Var* locals,
                                                  uint32_t localCount, const Value* values, Var* cells) {
  const NativeSite::NumberEntry& e = site.numberEntry;
  const int32_t argc = site.argc;
  uint32_t typed = 0;
  // (the kept cells hold no counted object and no type record, the parameters' cells are
  // all-zero: both are written whole; unrolled: each argument costs no loop step)
#pragma GCC unroll 4
  for (int32_t i = 0; i < NativeSite::kMaxArgs; ++i) {
    if (i == argc) break;
    Var& arg = f.pendingArgs[i];
    Value v;
    const uint8_t take = e.take[i];
    if (const uint32_t kind = e.same[i];
        kind && static_cast<uint32_t>(e.slot[i]) < localCount && locals[e.slot[i]].Kind() == kind) {
      // (`local op constant` of one kind into a parameter taking it as it is)
      const Var& local = locals[e.slot[i]];
      uint32_t payload;
      if (kind == kInt) {
        const uint32_t a = static_cast<uint32_t>(local.IntPayload()), b = static_cast<uint32_t>(e.k[i].i);
        payload = take == NativeSite::kTakeAdd ? a + b : take == NativeSite::kTakeSub ? a - b : a * b;
      } else {
        const float a = local.FloatPayload(), b = e.k[i].f;
        payload = std::bit_cast<uint32_t>(take == NativeSite::kTakeAdd   ? a + b
                                          : take == NativeSite::kTakeSub ? a - b
                                                                         : a * b);
      }
      cells[i].InitNumber(kind | e.paramAuto[i], payload);
      arg.InitNumber(kind | kAutoFlag, payload);
      continue;
    }
    if (take == NativeSite::kTakeTyped) {
      v = values[typed++];
    } else if (take == NativeSite::kTakeConst) {
      v = e.k[i];
    } else {
      if (static_cast<uint32_t>(e.slot[i]) >= localCount) [[unlikely]]
        return false;
      Var* const local = locals + e.slot[i];
      v = Load(local->Target());
      if (take == NativeSite::kTakeLocal) {
        arg.InitReference(local, true);
      } else if (!(take == NativeSite::kTakeAdd   ? Fast<OP_ADD>(v, e.k[i])
                   : take == NativeSite::kTakeSub ? Fast<OP_SUB>(v, e.k[i])
                                                  : Fast<OP_MUL>(v, e.k[i]))) [[unlikely]] {
        return false;
      }
    }
    // The parameter's cell as TakeNumberParam makes it, the kept one (no reference) as Store and SetAuto.
    uint32_t tag, payload;
    if (v.kind == kInt && e.param[i] != kFloat) {
      tag = kInt;
      payload = static_cast<uint32_t>(v.i);
    } else if (v.kind == kFloat && e.param[i] != kInt) {
      tag = kFloat;
      payload = std::bit_cast<uint32_t>(v.f);
    } else if (v.kind == kInt) {
      tag = kFloat;
      payload = std::bit_cast<uint32_t>(static_cast<float>(v.i));
    } else [[unlikely]] {
      return false;
    }
    cells[i].InitNumber(tag | e.paramAuto[i], payload);
    if (take != NativeSite::kTakeLocal)
      arg.InitNumber(v.kind | kAutoFlag,
                     v.kind == kInt ? static_cast<uint32_t>(v.i) : std::bit_cast<uint32_t>(v.f));
  }
  return true;
}

// The value such a return returns (`v`); false where it is left to the records.
[[gnu::always_inline]] inline bool ReturnedValue(const Rec* r, Var* locals, uint32_t localCount, Value& v) {
  const Rec* const value = r->target;
  if (value->h == H_LOCAL)
    return static_cast<uint32_t>(value->a) < localCount && ((v = Load(locals[value->a].Target())), true);
  // (the evaluation's value copied out, so that `v` itself may stay in registers)
  if (Value made; value->h == H_EXPR)
    return EvaluateRecord(value, locals, localCount, made) && ((v = made), true);
  // (a constant; else a record turned plain)
  return (value->h == H_PUSH_INT || value->h == H_PUSH_FLOAT) && ((v = value->k), true);
}

// A leaf's call (see NumberEntry::leaf) made by EnterNumberFrame: its value computed on
// parameter cells of its own, `f` left as LeaveNumberFrame leaves it, to go on at `at` (1);
// -1 where an argument is refused (as the frame's cells would), 0 where the value is left
// to the leaf's frame. (Out of line: the frames entered around it keep their registers.)
[[gnu::noinline]] int CallLeaf(const NativeSite& site, Frame& f, Var* locals, uint32_t localCount,
                               const Value* values, const DecodedCode* self, const Rec*& at) {
  const NativeSite::NumberEntry& e = site.numberEntry;
  const Rec* const leaf = e.leaf;
  const int32_t argc = site.argc;
  alignas(Var) unsigned char raw[sizeof(Var) * NativeSite::kMaxArgs];
  Var* const cells = reinterpret_cast<Var*>(raw);  // (numbers: nothing to let go)
  for (int32_t i = 0; i < argc; ++i) new (&cells[i]) Var;
  if (!TakeNumberArgs(site, f, locals, localCount, values, cells)) [[unlikely]]
    return -1;
  Value v;
  const bool ready = leaf->h == H_EXPR_RETURN ? ReturnedValue(leaf, cells, static_cast<uint32_t>(argc), v)
                     : leaf->h == H_LK_BIN
                         ? Binary(leaf->op, Load(cells[leaf->a]), leaf->k, v)
                         : leaf->h == H_LOCAL && Binary(leaf->next->next->op, Load(cells[leaf->a]),
                                                        Load(cells[leaf->next->a]), v);
  uint32_t tag, payload;
  if (!ready || !NumberTag(v.kind, v.i, v.f, e.result, tag, payload)) [[unlikely]]
    return 0;
  // (the call's marks on `f` as EnterPending makes and LeaveInto leaves them)
  f.pc = site.afterCall;
  f.pendingAt = site.call;
  f.pendingKept = 0;
  f.calledFrom = nullptr;
  f.running = self;
  f.thread->SetNumberResult(tag, payload);
  // (the record after the call takes the number at once where it reads it so, else it is pushed)
  const Rec* const taken = TakeNumberInto(*e.resume, f, tag, payload);
  if (!taken) f.Push().InitNumber(tag, payload);
  at = taken ? taken : e.resume;
  return 1;
}

// A script call record's call (run by `self`) whose callee's frame holds numbers only
// (see NativeSite::NumberEntry), made as DecodedKeptScriptCall makes it (TakeNumberArgs),
// the other locals made as their table has them: the callee's frame, to run from the
// site's remembered entry (`at`); null where a check fails (nothing changed but the kept
// cells). A leaf that can (see CallLeaf) returns `f` itself instead, to go on at `at`.
[[gnu::always_inline]] inline Frame* EnterNumberFrame(const Rec* r, const NativeSite& site, Frame& f,
                                                      Var* locals, uint32_t localCount,
                                                      const DecodedCode* self, const Rec*& at) {
  Var* const found = CalleeCell(site, f, locals, localCount);
  if (!found) [[unlikely]]
    return nullptr;
  const EntryMemo& memo = site.entered;
  const NativeSite::NumberEntry& e = site.numberEntry;
  Thread* const thread = f.thread;
  const uint32_t depth = thread->GetDepth() + 1;
  BinCode* const function = const_cast<BinCode*>(memo.function);  // (the cell's, checked below)
  if (found->Kind() != kObject || found->GetExtension() != function || memo.generation != g_CallGeneration ||
      f.function != e.caller || f.nativeReturn || depth >= kMaxCallDepth || depth < 2 ||
      f.argsOnStackCount >= Frame::kMaxArgsOnStack) [[unlikely]]
    return nullptr;
  Frame* const callee = &thread->MakeFrame(depth);  // (made at a thread's first call at this depth)
  if (callee->function || callee->count) [[unlikely]]
    return nullptr;
  Value values[NativeSite::kMaxArgs];
  if (e.typed && !NativeArgValues(r, site, locals, localCount, values)) [[unlikely]]
    return nullptr;
  const int32_t argc = site.argc;
  if (e.leaf) {
    const int taken = CallLeaf(site, f, locals, localCount, values, self, at);
    if (taken) return taken > 0 ? &f : nullptr;
  }
  const int32_t n = e.localCount;
  callee->locals.Open(*e.table, n);
  Var* const cells = callee->locals.Cells();
  if (!TakeNumberArgs(site, f, locals, localCount, values, cells)) [[unlikely]] {
    callee->locals.Close();  // (the parameters stored so far let go again)
    return nullptr;
  }
  if (n > argc) OpenNumberLocals(cells, e.table->GetCell(0), argc, n);
  EnterPending(f, *callee, depth, function, memo, e.owner, e.code, self, found, site.call, site.afterCall);
  f.pendingKept = static_cast<uint32_t>(argc) + 1u;
  callee->numbersAt = g_CallGeneration;
  callee->numbersResult = e.result;
  callee->numbersResume = e.resume;
  at = e.enter;
  return callee;
}

// The return of `top` (a structure or a text) from frame `f` whose entry noted where its
// returns go on (Frame::leavesAt) into its caller, its call still pending, as DecodedReturn
// makes it where the declared result takes `top` as it is (an object of its type held once
// more; a text into a string, its own string) and `f`'s stack holds no object: handed to
// the caller's record after the call where that takes it (TakeReturned), else pushed. The
// caller, or null (nothing changed). Null `top`: the text `kept` instead, a constant of the
// code (its length known), which outlives the frame. `own`: `top` is that local of `f`'s
// itself (no reference), whose hold then moves to the result (the frame lets it go next).
[[gnu::always_inline]] inline Frame* LeaveObject(Frame& f, const Var* top, std::string_view kept,
                                                 bool own = false) {
  Thread* const thread = f.thread;
  const uint32_t depth = thread->GetDepth();
  Frame& caller = *thread->FrameAt(depth - 1);
  if (!caller.pendingCallee) [[unlikely]]
    return nullptr;
  // (a return type's record is only found for a result declared from it, so no void one)
  const BinCode::CallFacts& facts = f.function->GetCallFacts();
  if (!facts.returnType || facts.returnArray) [[unlikely]]
    return nullptr;
  Var* const stack = f.stack.data();
  const uint32_t count = f.count;
  for (uint32_t c = 0; c < count; ++c)
    if (stack[c].HoldsObject()) [[unlikely]]
      return nullptr;
  Var& result = thread->GetResult();
  const TypeRecord* const type = facts.returnType;
  bool held = false;  // the result holds an object under its class's record
  // A short text into a string result: copied unless kept (`top` may live in what the
  // frame lets go), made once the frame is left (see TakeReturned), the old result let go.
  char copy[24];
  std::string_view text;
  if (top && top->Kind() == kObject) {
    if (top->GetExtension<VarArray>() || top == &result ||
        !(own ? result.MoveDeclared(type, const_cast<Var&>(*top)) : result.AssignDeclared(type, *top)))
        [[unlikely]]
      return nullptr;
    held = true;  // (no auto flag: AssignDeclared takes no auto cell)
  } else if ((!top || top->Kind() == kString) && Var::IsStringType(type)) {
    const char* const borrowed = top ? top->BorrowedText() : nullptr;
    size_t length = 0;
    while (borrowed && length < sizeof copy && (copy[length] = borrowed[length]) != '\0') ++length;
    if (!top || (borrowed && length < sizeof copy)) {
      text = top ? std::string_view(copy, length) : kept;
      result.ResetInline();
    } else {
      result.ResetToNewString(type, borrowed);
    }
  } else {
    return nullptr;
  }
  const DecodedCode* const decoded = caller.calledFrom;
  LeaveInto(f, caller, depth);
  if (const uint32_t after = decoded->TakeReturnedHere(caller, caller.pc, result, type, text, held)) {
    caller.pc = after;
    return &caller;
  }
  Var& cell = caller.Push();  // (all-zero)
  if (held || result.HoldsUnderClassRecord())
    cell.AssignHeldObject(result);  // (what Assign makes of it, without the look-up)
  else
    cell.Assign(result);  // (as StoreResult stores an object)
  return &caller;
}
// (h_return's; LeaveWithValue has its own copy, a call fewer on each return)
[[gnu::noinline]] Frame* LeaveObjectFrame(Frame& f, const Var& top) { return LeaveObject(f, &top, {}); }

// `return value;` of a local's object or a text from a frame whose returns go on in a
// noted caller, left as h_return leaves it (the list's cell and the value's never made:
// neither holds an object): the caller, or null where nothing changed.
[[gnu::noinline]] Frame* LeaveWithValue(const DecodedCode::Rec* value, Frame& f, Var* locals,
                                        uint32_t localCount) {
  const Var* top = nullptr;
  std::string_view kept;
  if (value->h == H_LOCAL && static_cast<uint32_t>(value->a) < localCount) {
    top = &locals[value->a].Target();
    if (top->Kind() != kObject && top->Kind() != kString) return nullptr;
  } else if (value->h == H_PUSH_TEXT && value->name && value->k.i >= 0) {
    // (a text constant's length, where it fits, is kept in k.i: see ConstText)
    kept = std::string_view(value->name, static_cast<size_t>(value->k.i));
  } else if (value->h == H_PUSH_TEXT) {
    Var text;
    text.SetCString(value->name);
    return LeaveObjectFrame(f, text);
  } else {
    return nullptr;
  }
  return LeaveObject(f, top, kept, top && top == &locals[value->a]);
}

// Whether a simple call site's call from `f` (run by `self`) of the function its memory
// holds, `callee` the frame its general step just entered, may enter it inside the run
// loop (see CallSite::ObjectEntry): every parameter a number or a structure or string of a
// known type taking a local, and the returns known to go on in `f` (Frame::leavesAt).
[[gnu::noinline]] bool PlanObjectEntry(const CallSite& site, const Frame& f, const DecodedCode* self,
                                       const Frame& callee) {
  const BinCode* const function = callee.function;
  const EntryMemo& memo = site.entered;
  const int32_t argc = site.argc;
  if (!memo.decoded || memo.params != argc || argc != function->GetParamCount() ||
      !function->HasPlainParams() || callee.leavesAt != g_CallGeneration || !f.function || f.nativeReturn)
    return false;
  const BinCode::CallFacts& facts = function->GetCallFacts();
  CallSite::ObjectEntry e;
  for (int32_t i = 0; i < argc; ++i) {
    const uint8_t param = facts.paramKind[i];
    e.param[i] = param;
    if (param == kObject) {
      // (AssignDeclaredFresh takes an object of the type from a local, nothing else)
      const TypeRecord* const type = facts.paramType[i];
      if (!type || type->kind != kObject || !site.args[i].local) return false;
      e.type[i] = type;
      // (the entry stays so while the call generation does: a type registered moves both)
      const Var* const cell = callee.locals.GetCell(i);
      e.shape[i] = cell ? cell->ShapeHeldAs(type) : Var::kNoShape;
    } else if (param != kInt && param != kFloat && param != kAutoNil) {
      return false;
    }
  }
  e.owner = facts.owner;
  e.code = facts.code;
  e.table = &function->Locals();
  e.localCount = e.table->Count();
  e.caller = f.function;
  e.callerForm = self;
  e.enter = memo.decoded->RecordAt(memo.entry);
  site.objectEntry = e;
  return e.enter != nullptr;
}

// Where a simple call site has not looked yet whether the frame its general step just
// entered from `f` on its memory (its returns noted) may be entered inside the loop, it does.
inline void LookAtObjectFrame(const CallSite& site, const Frame& f, const DecodedCode* self) {
  const Frame* const callee = f.thread->GetCurrentFrame();
  if (site.entered.objects < 0 && callee && callee->leavesAt == g_CallGeneration &&
      site.entered.Holds(callee->function)) [[unlikely]]
    site.entered.objects = PlanObjectEntry(site, f, self, *callee) ? 1 : 0;
}

// A simple call site's call (run by `self`) of the function its memory holds (see
// CallSite::ObjectEntry), made as DecodedSimpleScriptCall makes it: each parameter taken
// as TakeParam takes it without a conversion, the other locals made as their table has
// them, the call left pending on `f`. The callee's frame, to run from the site's
// remembered entry; null where a check fails (nothing changed).
[[gnu::noinline]] Frame* EnterObjectFrame(const CallSite& site, Frame& f, Var* locals, uint32_t localCount,
                                          const DecodedCode* self) {
  const VarBinary::NameSlot* const slot = site.slot;
  const CallSite::ObjectEntry& e = site.objectEntry;
  if (slot->prev != static_cast<int32_t>(site.namePush) || slot->epoch != g_NameEpoch ||
      slot->function != f.function || f.function != e.caller || self != e.callerForm || f.nativeReturn ||
      site.localsNeeded > localCount || f.argsOnStackCount >= Frame::kMaxArgsOnStack) [[unlikely]]
    return nullptr;
  const Var& target = slot->found->Target();  // (the memory's function where it holds that object)
  const EntryMemo& memo = site.entered;
  BinCode* const function = const_cast<BinCode*>(memo.function);
  Thread* const thread = f.thread;
  const uint32_t depth = thread->GetDepth() + 1;
  if (target.Kind() != kObject || target.GetExtension() != function || memo.generation != g_CallGeneration ||
      depth >= kMaxCallDepth || depth < 2 || thread->HasValues()) [[unlikely]]
    return nullptr;
  Frame* const callee = &thread->MakeFrame(depth);  // (made at a thread's first call at this depth)
  if (callee->function || callee->count) [[unlikely]]
    return nullptr;
  callee->locals.Open(*e.table, e.localCount);
  Var* const cells = callee->locals.Cells();
  const int32_t argc = site.argc;
  // (the parameters' cells are all-zero; the argument cell the general step makes is a
  // reference to the local, or an auto int constant; unrolled: each costs no loop step)
#pragma GCC unroll 4
  for (int32_t i = 0; i < CallSite::kMaxArgs && i < argc; ++i) {
    const CallSite::Arg& arg = site.args[i];
    if (e.param[i] == kObject) {
      if (!cells[i].AssignDeclaredFresh(e.type[i], locals[arg.value], e.shape[i])) [[unlikely]]
        goto refused;
      continue;
    }
    Var cell;
    site.InitArgCell(i, cell, locals);
    if (!TakeNumberParam(cells[i], e.param[i], cell)) [[unlikely]]
      goto refused;
  }
  if (e.localCount > argc) OpenNumberLocals(cells, e.table->GetCell(0), argc, e.localCount);
  EnterPending(f, *callee, depth, function, memo, e.owner, e.code, self, slot->found, site.at, site.after);
  callee->leavesAt = g_CallGeneration;
  return callee;
refused:
  callee->locals.Close();  // (the parameters stored so far let go again)
  return nullptr;
}

// The call of a script call record run by `self`.
[[gnu::noinline]] uint32_t ScriptCall(const Rec* r, Frame& f, Var* locals, uint32_t localCount,
                                      const DecodedCode* self) {
  const NativeSite& site = *r->nativeSite;
  Var* const found = CalleeCell(site, f, locals, localCount);
  const uint32_t argc = static_cast<uint32_t>(site.argc);
  // The callee the site entered last, entered again on the site's memory: the argument
  // cells are made in the frame's kept cells and the call left pending (nothing of it on
  // the stack until something reads it there).
  CallStep step = CallStep::kBack;
  if (found && site.keepsArgs && NativeArgCells(r, site, locals, localCount, f.pendingArgs)) [[likely]] {
    f.calledFrom = self;
    step = DecodedKeptScriptCall(f, found, site.argc, site.call, site.afterCall, site.entered);
  }
  // Else the argument cells on the stack, the list kept there; failing that, the site's
  // instructions with the list kept as H_ARGS_LIST keeps it.
  if (step != CallStep::kSwitched) {
    const uint32_t base = f.count;
    const bool room = found && f.argsOnStackCount < Frame::kMaxArgsOnStack;
    while (room && base + argc + 2 > f.room) f.Grow();
    Var* const cells = f.stack.data();
    if (!room || !NativeArgCells(r, site, locals, localCount, cells + base + 1)) [[unlikely]]
      return DecodedArgsList(f, site.argc, site.call) ? kScriptInside : kScriptBack;
    cells[base + argc + 1].SetReference(found);
    f.count = base + argc + 2;
    Frame::ArgsOnStack& a = f.KeepAssignedArgs(base, site.call, argc);
    const Var& target = found->Target();
    f.calledFrom = self;
    step = target.Kind() == kBind ? DecodedCall(f, site.call, site.afterCall)
                                  : DecodedScriptCall(f, a, target, site.afterCall, &site.entered);
    // (kBack: an int function, a depth limit, ...: the plain path makes the call; kNext:
    // a native, the frame goes on after it; kToCall never)
    if (step != CallStep::kSwitched)
      return step == CallStep::kBack     ? site.call
             : step == CallStep::kNext   ? site.afterCall
             : step == CallStep::kFailed ? kDecodedFailed
                                         : kDecodedLeave;
  }
  // Where the site has not looked yet whether the callee's frame just entered on its
  // memory holds numbers only (see EntryMemo::numbers), it does.
  const Frame* const callee = f.thread->GetCurrentFrame();
  if (site.entered.numbers < 0 && callee && site.entered.Holds(callee->function)) [[unlikely]]
    site.entered.numbers = PlanNumberEntry(r, site, f, *callee) ? 1 : 0;
  return kScriptSwitched;
}

}  // namespace

// ---- records right after a call -------------------------------------------------------

const DecodedCode::Rec* DecodedCode::RecordAt(uint32_t pc) const {
  if (pc >= m_Index.size() || m_Index[pc] == UINT32_MAX) return nullptr;
  return &m_Recs[m_Index[pc]];
}

// The call's cell would hold the thread's result as StoreResult copies it (kind,
// payload and auto flag; an object held once more), and the assignment reads no more of
// it (Load, AssignObject): so it assigns the result itself. The covers tell the record at
// once: kCoversTaking is only on the `=` and statement-end records (m_Covers and m_Index
// have one entry per offset), and a record turned plain loses its cover.
uint32_t DecodedCode::TakeReturned(Frame& f, uint32_t pc, Var& result, const TypeRecord* type,
                                   std::string_view text) const {
  return TakeReturnedHere(f, pc, result, type, text, false);
}
uint32_t DecodedCode::TakeReturnedHere(Frame& f, uint32_t pc, Var& result, const TypeRecord* type,
                                       std::string_view text, bool held) const {
  const Rec* const r = pc < m_Covers.size() && m_Covers[pc] == kCoversTaking ? &m_Recs[m_Index[pc]] : nullptr;
  // (an `=` assignment, as H_ASSIGN runs it: the reference stays as the assignment's
  // value, or the statement ends)
  Var* const reference = r && r->h == H_ASSIGN && f.count ? &f.stack[f.count - 1] : nullptr;
  Var* const target = reference && reference->IsReference() ? &reference->Target() : nullptr;
  if (text.data()) {
    // A string assigned to a cell that alone holds one takes the text in that one.
    if (target && result.ShareNewString(*target, type, text)) goto taken;
    result.ResetToNewString(type, text.data());
  }
  if (!r) return 0;
  if (r->h == H_EOC) {
    while (f.count) f.Pop();
    return r->next->pc;
  }
  if (!target) return 0;
  // A local given back the very object it holds (`room = Visit(room);`): Assign would
  // hold it once more and let go of it once, under the record it is held under already.
  if (!(target->Kind() == kObject && result.Kind() == kObject &&
        target->GetExtension() == result.GetExtension() &&
        target->GetTypeRecord() == result.GetTypeRecord() &&
        (held ||
         (result.HoldsUnderClassRecord() && result.GetExtension()->GetShape() != VarArray::kShape))) &&
      !AssignCell(OP_ASSIGN, *target, result))
    return 0;
taken:
  if (r->eoc)
    while (f.count) f.Pop();
  return r->next->pc;
}

uint32_t DecodedCode::TakeNumber(Frame& f, uint32_t pc, uint32_t tag, uint32_t payload) const {
  const Rec* const r = RecordAt(pc);
  const Rec* const at = r ? TakeNumberInto(*r, f, tag, payload) : nullptr;
  return at ? at->pc : 0;
}

DecodedCode::~DecodedCode() {
  for (CallSite& site : m_CallSites) site.native.Release();
  for (NativeSite& site : m_NativeSites) site.native.Release();  // (native call records)
}

Rec* DecodedCode::ManyMisses(const Rec* r, uint64_t rounds) const {
  Rec& record = m_Recs[static_cast<size_t>(r - m_Recs.data())];
  if (record.misses++ == 0) record.missesFrom = rounds;
  if (record.misses < kMaxMisses) return nullptr;
  record.misses = 0;
  return record.missesFrom >= rounds && record.missesFrom - rounds <= 2 * kMaxMisses ? &record : nullptr;
}

uint32_t DecodedCode::Missed(const Rec* r, uint64_t rounds) const {
  // A record whose checks fail in most loop rounds (a string where numbers were expected) costs a hand-over
  // each time: its instruction stays with the plain path. One failing now and then keeps its record.
  if (Rec* const record = ManyMisses(r, rounds)) {
    record->h = H_PLAIN;
    record->handler = g_Handlers[H_PLAIN];
    m_Covers[record->pc] = 0;
  }
  return r->pc;
}

void DecodedCode::LoopMissed(const Rec* r, uint64_t rounds) const {
  if (Rec* const record = ManyMisses(r, rounds)) record->handler = g_Handlers[record->h = record->inner];
}

uint32_t DecodedCode::CoveredCount() const {
  return static_cast<uint32_t>(std::ranges::count_if(m_Recs, [](const Rec& r) { return r.h > H_END; }));
}

DecodedCode::DecodedCode(const VarBinary& blob, i_NamePool* pool) {
  Pair unused;
  if (!g_Handlers) Exec(nullptr, nullptr, 0, nullptr);     // fills g_Handlers
  if (!g_TypedLabels) RunTyped(nullptr, nullptr, unused);  // fills g_TypedLabels
  const VarBinary::Layout& layout = blob.GetLayout();
  const uint8_t* const code = blob.Data();
  const uint32_t end = layout.validEnd;
  m_Index.assign(end + 1, UINT32_MAX);
  std::vector<uint32_t> starts;
  for (uint32_t p = 0; p < end; p = layout.next[p]) {
    m_Index[p] = static_cast<uint32_t>(starts.size());
    starts.push_back(p);
    if (layout.next[p] <= p) break;  // never for a valid layout
  }
  const uint32_t n = static_cast<uint32_t>(starts.size());
  m_Index[end] = n;
  starts.push_back(end);
  m_Recs.resize(n + 1);
  m_Covers.assign(end + 1, 0);

  // Instruction i's operation (-1 past the end) and its operand.
  const auto op = [&](uint32_t i) -> int { return i < n ? code[starts[i]] : -1; };
  const auto imm = [&](uint32_t i) { return layout.imm[starts[i]]; };
  // Instruction i is `o` with an int operand; pushes a value of kind `kind`; pushes a name
  // of the pool; pushes a variable's reference by the flags `flags`.
  const auto kindIs = [&](uint32_t i, int kind) { return layout.immKind[starts[i]] == kind; };
  const auto isInt = [&](uint32_t i, int o) { return op(i) == o && kindIs(i, kInt); };
  const auto pushes = [&](uint32_t i, int kind) { return op(i) == OP_PUSH_VALUE && kindIs(i, kind); };
  const auto isName = [&](uint32_t i) { return pushes(i, kString) && pool && pool->NameAt(imm(i)); };
  const auto isPushVar = [&](uint32_t i, int32_t flags) { return isInt(i, OP_PUSH_VAR) && imm(i) == flags; };
  // Instruction i pushes a local's slot that instruction i+1 turns into its reference.
  const auto isLocal = [&](uint32_t i) { return pushes(i, kInt) && isPushVar(i + 1, 0); };
  const auto isNumber = [&](uint32_t i) { return pushes(i, kInt) || pushes(i, kFloat); };
  // (member records) The step that pushes the member instructions i to i+2 look up: `local.name`, a name
  // of the pool, or (with `modules`) `variable.name` of a module variable; code 0 where they look up none.
  const auto memberAt = [&](uint32_t i, bool modules) {
    const bool module =
        modules && isName(i) && pushes(i + 1, kString) && isPushVar(i + 2, PUSHVAR_BY_NAME | PUSHVAR_MEMBER);
    if (!module && !(isName(i) && pushes(i + 1, kInt) && isPushVar(i + 2, PUSHVAR_MEMBER))) return Step{};
    return Step{.code = S_MEMBER,
                .slot = module ? static_cast<int32_t>(starts[i + 1]) : imm(i + 1),
                .name = pool->NameAt(imm(i)),
                .site = &blob.MemberSlotAt(starts[i + 2]),
                .kept = module ? &blob.NameSlotAt(starts[i + 2]) : nullptr};
  };
  const auto autoOf = [&](uint32_t i) -> uint8_t { return (code[starts[i] + 1] & 0x40) ? kAutoFlag : 0; };
  // The constant pushed at instruction i (a text's: its length, see ConstText).
  const auto constOf = [&](uint32_t i) {
    const int32_t bits = imm(i);
    const uint32_t kind = layout.immKind[starts[i]];
    const size_t length = kind == kString && pool->NameAt(bits) ? std::strlen(pool->NameAt(bits)) : 0;
    if (kind == kString) return Value{kString, length <= INT32_MAX ? static_cast<int32_t>(length) : -1, 0.0f};
    return Value{kind, kind == kFloat ? 0 : bits, std::bit_cast<float>(bits)};
  };
  // The record the jump at instruction i goes to (n: the end) where the plain path takes it without an error,
  // else UINT32_MAX; setJump: that jump into r (target and direction), false where not covered.
  const auto jumpTo = [&](uint32_t i) {
    const auto t = static_cast<uint32_t>(imm(i));
    return kindIs(i, kPosition) && t <= end && layout.boundary[t] ? m_Index[t] : UINT32_MAX;
  };
  const auto setJump = [&](uint32_t i, Rec& r) {
    const uint32_t j = jumpTo(i);
    if (j == UINT32_MAX) return false;
    r.target = &m_Recs[j];
    r.backward = j <= i;
    r.jump = code[starts[i]];
    return true;
  };

  std::vector<Step> steps;
  // A record's room for typed steps: a conversion at most beside each step, a logic step, the end.
  constexpr auto kTypedRoom = [](uint32_t stepCount) { return 2 * stepCount + 3; };
  // The expression from instruction i on (locals, int and float constants, binary operators, members of
  // locals and, with `modules`, of module variables) added to `steps`, up to its last point where it leaves
  // one value: the instruction behind that point (i where there is none).
  const auto readExpression = [&](uint32_t i, bool modules = false) {
    const size_t base = steps.size();
    uint32_t depth = 0, k = i, end = i;
    size_t endSteps = base;
    while (k < n && steps.size() - base < kMaxSteps) {
      Step s;
      if (isLocal(k)) {
        s = Step{.code = S_PUSH, .from = kFromLocal, .slot = imm(k)};
        k += 2;
      } else if (isNumber(k) && op(k + 1) != OP_PUSH_VAR) {  // (no slot for a look-up)
        s = Step{.code = S_PUSH, .from = kFromConst, .k = constOf(k++)};
      } else if (s = memberAt(k, modules); s.code == S_MEMBER) {
        k += 3;
      } else if (IsBinary(op(k)) && depth >= 2) {
        if (steps.back().code == S_PUSH) {
          // The right operand is read where the operator needs it.
          s = steps.back();
          steps.pop_back();
        }
        s.op = static_cast<uint8_t>(op(k++));
        s.code = StepOf(s.op);
        depth -= 2;
      } else {
        break;
      }
      if (++depth > kMaxDepth) break;
      steps.push_back(s);
      if (depth == 1) {
        end = k;
        endSteps = steps.size();
      }
    }
    steps.resize(endSteps);
    return end;
  };
  // Records the steps read last for r, a record of handler h. (Their places, and their typed steps' room, are
  // given out in the records' order once all are made.)
  const auto keepSteps = [&](Rec& r, uint8_t h) {
    r.h = h;
    r.stepCount = static_cast<uint8_t>(steps.size());
    for (Step& s : steps) {
      s.form = static_cast<uint8_t>(s.code * 3 + s.from);
      if (s.from == kFromLocal && s.slot > r.maxSlot) r.maxSlot = s.slot;
    }
    m_Typed.resize(m_Typed.size() + kTypedRoom(r.stepCount));
    m_Steps.insert(m_Steps.end(), steps.begin(), steps.end());
  };

  // The records of a few instructions, as a table: each row gives the instructions a record covers, by class,
  // and its handler; the first row that matches wins (a longer one stands before its prefix). L: a local's
  // reference (two instructions); N: a module variable's reference through its by-name look-up (two); E:
  // `local[top]` (two); X: `variable[top]` of a module variable, through its by-name look-up (two); M: a
  // member, `local.name` or `variable.name` of a module variable (three), the record's first step; x: the
  // expression behind it (see readExpression), its steps the record's next; v: one of one step; y: one with
  // an operator, or a member alone (its steps the record's); K: an int or float constant; B: a binary
  // operator; A: an assignment; I: ++/--; C: the statement's end; ';' the statement's end where there is one
  // (r.eoc); J: a conditional jump whose target is covered. The slots of L and E go to a, b and c in order (X
  // takes E's place: r.slot its look-up, r.namePush its name's push; M's go to a, or its variable's name's
  // push to b, r.slot its look-up), the operator of B, A or I to op, the constant to k (with its own auto
  // flag where it opens the row or follows an element; else the variable's is kept). A module variable's rows
  // are those whose handlers read its cell through the look-up (VARIABLE). (A constant alone may be one a
  // look-up behind it reads: reached where the run that starts before it went the plain way.)
  struct Row {
    const char* shape;
    uint8_t h;
  };
  // clang-format off
  static constexpr Row kRows[] = {
      // a local's reference and what follows it
      {"LyA;", H_EXPR_ASSIGN}, {"LLBJ", H_LL_BRANCH}, {"LLA;", H_LL_ASSIGN},
      {"LEKBJ", H_ELEM_BRANCH}, {"LEKA;", H_ELEM_ASSIGN}, {"LELA;", H_ELEM_LOCAL_ASSIGN},
      {"LXKBJ", H_ELEM_BRANCH}, {"LXKA;", H_ELEM_ASSIGN}, {"LXLA;", H_ELEM_LOCAL_ASSIGN},
      {"LLEA;", H_ELEM_INTO}, {"LLXA;", H_ELEM_INTO},
      {"LKA;", H_LK_ASSIGN}, {"LKBJ", H_LK_BRANCH}, {"LKB", H_LK_BIN}, {"LIC", H_LOCAL_INCDEC}, {"L", H_LOCAL},
      // a module variable's
      {"NKA;", H_LK_ASSIGN}, {"NKBJ", H_LK_BRANCH},
      // an element alone; a constant (H_PUSH_FLOAT for a float), after E: an element's slot is one too
      {"E", H_ELEM}, {"KBJ", H_CONST_BRANCH}, {"KB", H_CONST_BIN}, {"K", H_PUSH_INT},
      // an operator or a statement's end alone
      {"BJ", H_BIN_BRANCH}, {"B", H_BIN}, {"I", H_INCDEC}, {"A;", H_ASSIGN}, {"C", H_EOC},
      // a member and what follows it
      {"MxA;", H_MEMBER_ASSIGN}, {"MvBJ", H_MEMBER_BRANCH}, {"MI;", H_MEMBER_INCDEC}, {"M", H_MEMBER},
  };
  // clang-format on

  // The instructions from i read into r as the classes of `shape` (a row's, or a record's end): how many they
  // are; 0, r unchanged, where they have another shape.
  const auto match = [&](const char* shape, uint32_t i, Rec& r) -> uint32_t {
    Rec t = r;
    int32_t* const slots[] = {&t.a, &t.b, &t.c};
    int slot = 0;
    bool element = false;
    uint32_t k = i;
    for (const char* c = shape; *c; ++c) {
      if (*c == 'L' || *c == 'E' || *c == 'X' || *c == 'N') {
        // (X and N: a name of the pool, looked up by name; N's cell the look-up kept, r.slot, its name
        // pushed at r.c, its reference pushed as that look-up pushes it, with no auto flag)
        const bool byName = *c == 'X' || *c == 'N', indexed = *c == 'E' || *c == 'X';
        if (!(byName ? isName(k) : pushes(k, kInt)) ||
            !isPushVar(k + 1, (byName ? PUSHVAR_BY_NAME : 0) | (indexed ? PUSHVAR_INDEXED : 0)))
          return 0;
        if (k == i) t.autoA = *c == 'L' ? autoOf(k) : 0;
        element = element || indexed;
        if (byName) t.slot = &blob.NameSlotAt(starts[k + 1]);
        if (*c == 'X') t.namePush = static_cast<int32_t>(starts[k]);
        if (*c == 'N') {
          t.c = static_cast<int32_t>(starts[k]);
          t.name = pool->NameAt(imm(k));
        } else {
          *slots[slot++] = *c == 'X' ? 0 : imm(k);
        }
        ++k;  // (and the look-up)
      } else if (*c == 'K') {
        // (a text constant too behind a variable, where a comparison reads it: the
        // variable's auto flag kept, the text in t.name, see ConstText)
        if (!isNumber(k) && (k == i || element || !isName(k) || !IsComparison(op(k + 1)))) return 0;
        t.k = constOf(k);
        if (k == i || element)
          t.autoA = autoOf(k);
        else if (t.k.kind == kString)
          t.name = pool->NameAt(imm(k));
      } else if (*c == 'C' || *c == ';') {
        if (op(k) != OP_EOC && *c == 'C') return 0;
        if (op(k) != OP_EOC) continue;  // (';': none here)
        t.eoc = *c == ';';
      } else if (*c == 'J') {
        if ((op(k) != OP_JUMP_TRUE && op(k) != OP_JUMP_FALSE) || !setJump(k, t)) return 0;
      } else if (*c == 'M') {
        const Step member = memberAt(k, true);
        if (!member.code) return 0;
        (member.kept ? t.b : t.a) = member.slot;
        t.name = member.name;
        t.site = member.site;
        t.slot = member.kept;
        t.autoA = autoOf(k);
        steps.assign(1, member);
        k += 2;
      } else if (*c == 'x' || *c == 'v' || *c == 'y') {
        if (*c == 'y') steps.clear();
        const size_t before = steps.size();
        const uint32_t e = readExpression(k, before != 0);
        if (e == k || (*c == 'v' && steps.size() != before + 1) || (*c == 'y' && steps.back().code == S_PUSH))
          return 0;
        k = e;
        continue;
      } else {
        if (!(*c == 'B' ? IsBinary : *c == 'A' ? IsAssign : IsIncDec)(op(k))) return 0;
        t.op = static_cast<uint8_t>(op(k));
      }
      ++k;
    }
    r = t;
    return k - i;
  };

  // ---- call records -------------------------------------------------------------------
  // The list that OP_ARRAY_CREATE makes at instruction i: a simple call site's (see callsite.h) as one
  // record, the call its target (where a script function's call goes on); else a list whose arguments stay on
  // the stack (each of them then an H_ARG_ASSIGN record), or one a return never reads.
  const std::vector<uint8_t> argAssigns = ArgumentAssigns(code, layout.boundary.data(), layout.next.data(),
                                                          layout.imm.data(), layout.immKind.data(), end);
  const auto listRecord = [&](uint32_t i, Rec& r, uint32_t& span) {
    CallSite simple;
    if (!ReadCallSite(code, layout.next.data(), layout.imm.data(), layout.immKind.data(), end, r.pc,
                      simple)) {
      const ListPlan plan =
          ReadListPlan(code, layout.next.data(), layout.imm.data(), layout.immKind.data(), end, r.pc);
      if (plan.use == ListUse::kUnread) {
        r.h = H_LIST_UNREAD;
        return;
      }
      if (plan.use == ListUse::kArguments) {
        r.h = H_ARGS_LIST;
        r.a = imm(i);
        r.b = static_cast<int32_t>(plan.callAt);
      }
    } else if (const uint32_t j = m_Index[simple.call]; j >= i && j < n) {
      r.h = H_SIMPLE_CALL;
      r.target = &m_Recs[j];
      r.a = static_cast<int32_t>(m_CallSites.size());     // (the site's place until all are read)
      simple.slot = &blob.NameSlotAt(simple.nameLookUp);  // (the blob outlives its records)
      m_CallSites.push_back(simple);
      span = j - i + 1;
      return;
    }
    // ---- native call records ------------------------------------------------------------
    // Else the call site it opens, as one record where each argument is an expression, a
    // local, a constant or a text (r.a: the site's place until all are read).
    if (imm(i) < 0 || imm(i) > NativeSite::kMaxArgs) return;
    NativeSite site;
    site.argc = imm(i);
    steps.clear();
    uint32_t p = i + 1;
    for (int32_t a = 0; a < site.argc; ++a) {
      NativeSite::Arg& arg = site.args[a];
      const size_t at = steps.size();
      if (isName(p) && op(p + 1) == OP_ARRAY_ASSIGN) {
        arg.form = NativeSite::kText;
        site.keepsArgs = site.numbers = false;  // (a text is never handed over as a value)
        arg.text = pool->NameAt(imm(p++));
      } else {
        p = readExpression(p);
        const size_t count = steps.size() - at;
        // (a member alone: its reference goes into the list)
        if (count == 0 || (count == 1 ? steps[at].code != S_PUSH : steps.size() > kMaxSteps)) return;
        if (count == 1) {
          // (a local's or a constant's push keeps the other field as it was made)
          arg.form = steps[at].from == kFromLocal ? NativeSite::kLocal : NativeSite::kConst;
          arg.slot = steps[at].slot;
          arg.k = steps[at].k;
          steps.pop_back();
        } else {
          arg.form = NativeSite::kExpr;
          arg.stepAt = static_cast<uint8_t>(at);
          arg.stepCount = static_cast<uint8_t>(count);
          ++site.exprs;
        }
      }
      if (!isInt(p, OP_ARRAY_ASSIGN) || imm(p++) != a) return;
    }
    // The callee: held by a local (`auto f = Native; f(x)`: a native one is called alike), or found by name.
    const bool local = isLocal(p);
    if (op(p + 2) != OP_CALL || !(local || (pushes(p, kString) && isPushVar(p + 1, PUSHVAR_BY_NAME)))) return;
    site.calleeLocal = local ? imm(p) : -1;
    site.namePush = local ? -1 : static_cast<int32_t>(starts[p]);
    if (!local) site.slot = &blob.NameSlotAt(starts[p + 1]);
    site.call = starts[p + 2];
    site.afterCall = starts[p + 3];
    site.argsList = r.h == H_ARGS_LIST && static_cast<uint32_t>(r.b) == site.call;
    site.inside = &m_Recs[i + 1];
    r.h = H_NATIVE_CALL;
    r.b = 0;  // (H_ARGS_LIST's call)
    span = p + 3 - i;
    if (!steps.empty()) keepSteps(r, H_NATIVE_CALL);
    r.a = static_cast<int32_t>(m_NativeSites.size());
    m_NativeSites.push_back(site);
  };
  // ---- end of the native call records ----------------------------------------------------

  for (uint32_t i = 0; i < n; ++i) {
    Rec& r = m_Recs[i];
    r.pc = starts[i];
    uint32_t span = 1;
    // `a && b` (`a || b`): the expression a, the jump that keeps a where it decides, the expression b, the
    // operator (the jump's target behind it), and the conditional jump that reads the result.
    steps.clear();
    const uint32_t firstEnd = readExpression(i);
    const size_t first = steps.size();
    const int check = op(firstEnd);
    const uint8_t logic = check == OP_JUMP_FALSE_CHECK ? OP_LOGIC_AND : OP_LOGIC_OR;
    uint32_t secondEnd;
    if (firstEnd > i && (check == OP_JUMP_FALSE_CHECK || check == OP_JUMP_TRUE_CHECK) &&
        (secondEnd = readExpression(firstEnd + 1)) > firstEnd + 1 && op(secondEnd) == logic &&
        jumpTo(firstEnd) == secondEnd + 1 && match("BJ", secondEnd, r)) {
      r.b = static_cast<int32_t>(first);
      span = secondEnd + 2 - i;
      keepSteps(r, H_LOGIC_BRANCH);
    } else if (steps.resize(first);
               !memberAt(i, false).code &&
               std::ranges::count_if(steps, [](const Step& s) { return s.op != 0; }) >= 2) {
      // An expression of two operators or more (a single one runs as fast in the record of its instructions):
      // its value pushed. (One that starts with a member is left to the member's records.)
      r.autoA = autoOf(i);
      span = firstEnd - i;
      keepSteps(r, H_EXPR);
    }
    for (const Row* row = kRows; r.h == H_PLAIN && row != std::end(kRows); ++row)
      if (const uint32_t covered = match(row->shape, i, r)) {
        r.h = row->h == H_PUSH_INT && r.k.kind != kInt ? uint8_t{H_PUSH_FLOAT} : row->h;
        span = covered;
      }
    if (r.h == H_EXPR_ASSIGN) {
      keepSteps(r, r.h);
      r.maxSlot = std::max(r.maxSlot, r.a);  // (the typed steps may store into it)
    } else if (r.h == H_MEMBER_ASSIGN || r.h == H_MEMBER_INCDEC || r.h == H_MEMBER_BRANCH) {
      keepSteps(r, r.h);
      const Step &member = steps[0], &value = steps.back();  // (a value of one step: a push or a member)
      if (steps.size() == 2 && value.code == S_PUSH)
        r.operand = value.from == kFromConst ? kOperandConst : kOperandLocal;
      else if (steps.size() == 2)
        r.operand = value.slot == member.slot && value.kept == member.kept ? kOperandSibling : kOperandMember;
    } else if (r.h != H_PLAIN) {
      // (another expression record, or another row's)
    } else if (pushes(i, kString) && isPushVar(i + 1, PUSHVAR_BY_NAME)) {
      r.h = H_CALL_NAME;  // (call records)
      r.slot = &blob.NameSlotAt(starts[i + 1]);
      span = 2;
    } else if (isName(i)) {
      // A text: kept with the comparison or sum behind it (see ConstText); else pushed.
      r.name = pool->NameAt(imm(i));
      r.autoA = autoOf(i);
      r.k = constOf(i);
      r.h = IsComparison(op(i + 1)) || op(i + 1) == OP_ADD ? H_CONST_BIN : H_PUSH_TEXT;
      if (r.h == H_CONST_BIN) r.op = static_cast<uint8_t>(op(i + 1));
      span = r.h == H_CONST_BIN ? 2 : 1;
    } else if (op(i) >= OP_JUMP && op(i) <= OP_JUMP_FALSE_CHECK) {
      if (setJump(i, r)) r.h = op(i) == OP_JUMP ? H_JUMP : H_JUMP_COND;
    } else if (isInt(i, OP_ARRAY_CREATE)) {
      listRecord(i, r, span);
    } else if (isInt(i, OP_ARRAY_ASSIGN) && argAssigns[r.pc]) {
      r.h = H_ARG_ASSIGN;  // (call records: an argument of a list kept on the stack)
      r.a = imm(i);
    } else if (op(i) == OP_CALL || op(i) == OP_PARAMCPY || op(i) == OP_RETURN) {
      r.h = op(i) == OP_CALL ? H_CALL : op(i) == OP_PARAMCPY ? H_PARAMS : H_RETURN;  // (call records)
    }
    r.next = &m_Recs[i + span];
    // Its cover (see TakeReturned and TakeNumber; a backward jump's round is the loop's to count).
    const bool taking = r.h == H_EOC || (r.h == H_ASSIGN && r.op == OP_ASSIGN);
    const bool number =
        r.h == H_BIN || r.h == H_CONST_BIN || ((r.h == H_BIN_BRANCH || r.h == H_CONST_BRANCH) && !r.backward);
    if (r.h != H_PLAIN) m_Covers[r.pc] = taking ? kCoversTaking : number ? kCoversNumber : 1;
  }

  // The records that read the records behind them, last to first (an int loop's body reads its step's record,
  // made before it). (int loop records) A loop whose body is one element record (`array[i] = x;` with x an
  // int constant or a local, `local += array[i];`), or statements `local = expression;`, and whose step and
  // condition are a loop step record's: the body's first record runs the rounds itself. (The reference its
  // last statement leaves where it has no end of its own is the step's to take away.)
  const auto stores = [](const Rec& r) {
    return r.h == H_EXPR_ASSIGN && r.op == OP_ASSIGN && (r.eoc || r.next->h == H_STEP_LOOP);
  };
  for (uint32_t i = n; i-- > 0;) {
    Rec& r = m_Recs[i];
    const bool store = (r.h == H_ELEM_ASSIGN && r.k.kind == kInt) || r.h == H_ELEM_LOCAL_ASSIGN;
    const bool elem = (store && r.op == OP_ASSIGN) || (r.h == H_ELEM_INTO && r.op == OP_ADD_ASSIGN);
    if (elem || stores(r)) {
      const Rec* step = r.next;
      while (!elem && stores(*step)) step = step->next;
      if (step->h == H_STEP_LOOP && step->target->next == &r) {
        r.inner = std::exchange(r.h, elem ? H_ELEM_LOOP : H_INT_LOOP);
        r.target = step;
      }
      continue;
    }
    // (script call records) A return of a value that an expression, a constant, a text or a local gives
    // (its own record: H_EXPR, or H_PUSH_INT to H_LOCAL) right behind the unread list's.
    static_assert(H_PUSH_FLOAT - H_PUSH_INT == 1 && H_PUSH_TEXT - H_PUSH_INT == 2 &&
                  H_LOCAL - H_PUSH_INT == 3);
    const uint8_t value = r.next->h;
    if (r.h == H_LIST_UNREAD && (value == H_EXPR || (value >= H_PUSH_INT && value <= H_LOCAL)) &&
        r.next->next->h == H_RETURN) {
      r.h = H_EXPR_RETURN;
      r.target = r.next;
    }
    // (int loop records) A loop's step on a local (`i++;`, `i += k;`, `i -= j;`), the jump back behind it and
    // the condition at its target (a local compared with a constant or local, jumping forward) as one record.
    const bool add = r.eoc && (r.op == OP_ADD_ASSIGN || r.op == OP_SUB_ASSIGN) &&
                     (r.h == H_LL_ASSIGN || (r.h == H_LK_ASSIGN && r.k.kind == kInt));
    if (r.slot || !(r.h == H_LOCAL_INCDEC || add) || r.next->h != H_JUMP || !r.next->backward) continue;
    const Rec* const check = r.next->target;
    const bool withLocal = check->h == H_LL_BRANCH;
    if (!(withLocal || (check->h == H_LK_BRANCH && check->k.kind == kInt)) || check->slot ||
        check->backward || !IsComparison(check->op))
      continue;
    r.takes =
        static_cast<uint8_t>((JumpOutcomes(check->op, check->jump) & 7u) | (withLocal ? kTakesLocal : 0));
    // (as unsigned: the step wraps as the int step does, a subtraction adding the negated
    // constant; a negative slot, of damaged code, is beyond every frame's locals)
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    r.by = r.h == H_LOCAL_INCDEC ? StepAmount(r.op)
                                 : static_cast<int32_t>(r.op == OP_SUB_ASSIGN ? 0u - u(r.k.i) : u(r.k.i));
    r.maxSlot = static_cast<int32_t>(
        std::max({u(r.a), u(check->a), r.h == H_LL_ASSIGN ? u(r.b) : 0u, withLocal ? u(check->b) : 0u}));
    r.inner = std::exchange(r.h, H_STEP_LOOP);
    r.target = check;
  }
  // The records' handlers, and their pointers into the sites and steps, now that these are all made.
  m_Recs[n].pc = end;
  m_Recs[n].h = H_END;
  m_Recs[n].next = &m_Recs[n];
  const Step* nextSteps = m_Steps.data();
  Typed* nextTyped = m_Typed.data();
  for (Rec& r : m_Recs) {
    r.handler = g_Handlers[r.h];
    if (r.jump && IsComparison(r.op)) r.takes = kTakesByOutcome | JumpOutcomes(r.op, r.jump);
    if (r.h == H_SIMPLE_CALL) r.callSite = &m_CallSites[static_cast<size_t>(r.a)];
    if (r.h == H_NATIVE_CALL) r.nativeSite = &m_NativeSites[static_cast<size_t>(r.a)];
    if (r.stepCount) {
      r.steps = std::exchange(nextSteps, nextSteps + r.stepCount);
      r.typed = std::exchange(nextTyped, nextTyped + kTypedRoom(r.stepCount));
    }
  }
}

uint32_t DecodedCode::Run(Frame& frame, uint32_t pc, RunState& state) const {
  state.running = this;
  return Exec(this, &frame, pc, &state);
}

uint32_t DecodedCode::Exec(const DecodedCode* self, Frame* frame, uint32_t pc, RunState* state) {
  // clang-format off
  static const void* const kHandlers[H_COUNT] = {
      &&h_plain, &&h_end, &&h_push_int, &&h_push_float, &&h_push_text, &&h_local, &&h_member, &&h_elem,
      &&h_bin, &&h_const_bin, &&h_lk_bin, &&h_ll_branch, &&h_lk_branch, &&h_bin_branch, &&h_const_branch,
      &&h_incdec, &&h_local_incdec, &&h_assign, &&h_eoc, &&h_jump, &&h_jump_cond, &&h_expr, &&h_expr_assign,
      &&h_logic_branch, &&h_args_list, &&h_list_unread, &&h_arg_assign, &&h_call_name, &&h_call, &&h_params,
      &&h_return, &&h_simple_call, &&h_member_assign, &&h_member_incdec, &&h_member_branch, &&h_elem_branch,
      &&h_elem_assign, &&h_elem_local_assign, &&h_lk_assign, &&h_ll_assign, &&h_native_call, &&h_script_call,
      &&h_expr_return, &&h_simple_script_call, &&h_step_loop, &&h_elem_into, &&h_elem_loop, &&h_int_loop,
  };
  // clang-format on
  if (!self) {
    g_Handlers = kHandlers;
    return pc;
  }
  // The run begins on the plain path, which checks `pc`, up to the first record start.
  pc = RunPlain(*frame, pc, false, *state);
  if (pc >= kDecodedReenter) return pc;
  frame = frame->thread->GetCurrentFrame();
  self = state->running;
  const Rec* start = &self->m_Recs[self->m_Index[pc]];
  // (entered again after a call or return switched frames, and after the plain path ran)
switched_in:
  Frame& f = *frame;
  uint64_t& rounds = state->rounds;
  const Rec* r = start;
  // Nothing a record does adds or removes locals, so their cells stay where they are.
  Var* const localCells = f.locals.Count() ? f.locals.GetCell(0) : nullptr;
  const uint32_t localCount = static_cast<uint32_t>(f.locals.Count());
  // The stack's cells, until a push outgrows them.
  Var* cells = f.stack.data();
  uint32_t capacity = f.room;
  CallStep callStep;  // a call record's step's outcome, for `call_step`

// The record `to` runs next.
#define GO(to) goto*(r = (to))->handler
#define NEXT() GO(r->next)
#define TAKE_JUMP() GO(r->target)
#define BACK()                                               \
  do {                                                       \
    pc = state->running->Missed(r, rounds + state->reserve); \
    goto plain;                                              \
  } while (0)
// A local's cell by slot, or back to the plain path where the frame has no such local.
#define LOCAL(var, slot)                                 \
  if (static_cast<uint32_t>(slot) >= localCount) BACK(); \
  Var* const var = localCells + (slot)
// The variable a record reads: local `at`, or a module variable's cell r->slot kept (name pushed at `push`).
#define VARIABLE(var, at, push)                          \
  Var* var;                                              \
  if (!r->slot) [[likely]] {                             \
    if (static_cast<uint32_t>(at) >= localCount) BACK(); \
    var = localCells + (at);                             \
  } else if (!(var = KeptCell(*r->slot, push, f))) {     \
    BACK();                                              \
  }
#define TOP (cells[f.count - 1])
#define SECOND (cells[f.count - 2])
#define PUSH() (f.count < capacity ? cells[f.count++] : Grow(f, cells, capacity))
// The stack's cells read afresh after a step that may have grown the stack.
#define RELOAD() (cells = f.stack.data(), capacity = f.room)
#define POP() cells[--f.count].Reset()
// A call or return went on in frame `to`: the records run on there, at `at` (SWITCH_AT_PC: its pc).
#define SWITCH_TO(to, at)                   \
  do {                                      \
    frame = (to);                           \
    state->running = self = frame->running; \
    start = (at);                           \
    goto switched_in;                       \
  } while (0)
#define SWITCH_AT_PC(to) SWITCH_TO(to, &self->m_Recs[self->m_Index[frame->pc]])
// A jump that is a loop round: the round that would use up the budget is left to the
// plain jump, which reports it (or lets an idle debugger hear of it).
#define ROUND_CHECK() \
  if (r->backward && rounds <= 1) BACK()
// The conditional jump of a record that told whether it `jumps`: the round counted.
#define BRANCH(jumps)          \
  do {                         \
    if (r->backward) --rounds; \
    if (jumps) TAKE_JUMP();    \
    NEXT();                    \
  } while (0)

  goto * r->handler;

  // The general handler: an instruction no record covers (or the code's end), or one a record
  // handed back (BACK: `pc` set), runs on the plain path up to the next record start.
h_plain:
h_end:
  pc = r->pc;
plain:
  pc = RunPlain(f, pc, true, *state);
  if (pc >= kDecodedReenter) return pc;
  frame = f.thread->GetCurrentFrame();
  self = state->running;
  start = &self->m_Recs[self->m_Index[pc]];
  goto switched_in;

  // A constant pushed with its auto flag (r->k an int or a float; a text the pool's name).
h_push_int:
h_push_float:
  PushResult(PUSH(), r->autoA, r->k);
  NEXT();

h_push_text:
  PUSH().SetCString(r->name);
  if (r->autoA) TOP.SetAuto(true);
  NEXT();

h_local : {
  LOCAL(local, r->a);
  PUSH().InitReference(local, r->autoA);
  NEXT();
}

h_member : {
  // (variable.name: its name pushed at r->b)
  VARIABLE(holder, r->a, r->b);
  Var* const member = HeldMember(*holder, r->name, *r->site);
  if (!member) BACK();
  PUSH().InitReference(member, false);
  NEXT();
}

h_elem : {
  // (the index on top)
  if (f.count < 1) BACK();
  const Var& index = TOP.Target();
  if (index.Kind() != kInt) BACK();
  LOCAL(local, r->a);
  Var* element = local->GetElement(index.IntPayload());
  if (!element) BACK();
  TOP.Reset();
  TOP.SetReference(element);
  NEXT();
}

// array[i], i a local: `element` (the index's local slot `at`, the array's holder `in`).
#define CSS_LOCAL_ELEMENT(element, at, in)                     \
  LOCAL(index_, at);                                           \
  VARIABLE(holder, in, r->namePush);                           \
  const Var& index = index_->Target();                         \
  if (index.Kind() != kInt) BACK();                            \
  Var* const element = holder->GetElement(index.IntPayload()); \
  if (!element) BACK()

// The stack's cell `a` takes `a op right` (the value RIGHT; for strings, TextInto with
// the cell RCELL or the text RTEXT, where Binary does not take the operands).
#define CSS_STORE_BIN(a, RIGHT, RCELL, RTEXT)      \
  {                                                \
    const Var& x = a.Target();                     \
    Value v;                                       \
    if (Binary(r->op, Load(x), RIGHT, v))          \
      StoreLeft(a, x, v);                          \
    else if (!TextInto(r->op, a, x, RCELL, RTEXT)) \
      BACK();                                      \
  }

h_bin : {
  if (f.count < 2) BACK();
  Var& a = SECOND;
  CSS_STORE_BIN(a, Load(TOP.Target()), &TOP, nullptr);
  POP();
  NEXT();
}

h_const_bin : {
  if (f.count < 1) BACK();
  Var& a = TOP;
  CSS_STORE_BIN(a, r->k, nullptr, ConstText(r));
  NEXT();
}
#undef CSS_STORE_BIN

h_lk_bin : {
  LOCAL(first, r->a);
  const Var& x = first->Target();
  const char* const text = ConstText(r);
  Value v;
  bool truth;
  if (text && QuickTextCompare(r, x, truth))
    v = {kBool, truth, 0.0f};
  else if (!Binary(r->op, Load(x), r->k, v) && !TextBinary(r->op, x, nullptr, text, v))
    BACK();
  PushResult(PUSH(), x.IsAuto(), v);
  NEXT();
}

// `first op right` and the conditional jump that reads it (POPS: the stack's cells it read popped): two ints'
// or two floats' comparison told at once (NIL: a nil read as 0), anything else as Binary (or TextBinary, with
// the cell RCELL or the text RTEXT) computes it, a bool or an int.
#define CSS_BRANCH(NIL, first, RIGHT, RCELL, RTEXT, POPS)                               \
  {                                                                                     \
    ROUND_CHECK();                                                                      \
    const Value x = Load(first->Target()), y = RIGHT;                                   \
    bool jumps, truth;                                                                  \
    if (!Told<NIL>(*r, x, y, jumps)) {                                                  \
      if (!(RTEXT && QuickTextCompare(r, first->Target(), truth))) {                    \
        Value v;                                                                        \
        if ((!Binary(r->op, x, y, v) && !TextBinary(r->op, *first, RCELL, RTEXT, v)) || \
            (v.kind != kBool && v.kind != kInt))                                        \
          BACK();                                                                       \
        truth = v.i != 0;                                                               \
      }                                                                                 \
      jumps = truth == (r->jump == OP_JUMP_TRUE);                                       \
    }                                                                                   \
    POPS;                                                                               \
    BRANCH(jumps);                                                                      \
  }

h_ll_branch : {
  LOCAL(first, r->a);
  LOCAL(second, r->b);
  CSS_BRANCH(false, first, Load(second->Target()), second, nullptr, );
}

h_lk_branch : {
  VARIABLE(first, r->a, r->c);
  // (a variable holding a number of the constant's kind itself, told by the outcome bits)
  if (uint32_t outcome; (r->takes & kTakesByOutcome) && CompareOutcome<false>(Load(*first), r->k, outcome) &&
                        (!r->backward || rounds > 1))
    BRANCH((r->takes >> outcome) & 1u);
  CSS_BRANCH(false, first, r->k, nullptr, ConstText(r), );
}

h_bin_branch : {
  if (f.count < 2) BACK();
  Var* const first = &SECOND;
  CSS_BRANCH(false, first, Load(TOP.Target()), &TOP, nullptr, POP(); POP());
}

h_const_branch : {
  if (f.count < 1) BACK();
  Var* const first = &TOP;
  CSS_BRANCH(false, first, r->k, nullptr, ConstText(r), POP());
}

h_incdec : {
  if (f.count < 1 || !TOP.IsReference()) BACK();
  Var& target = TOP.Target();
  if (target.Kind() != kInt && target.Kind() != kFloat) BACK();
  IncDec(r->op, target, &TOP);  // (a post one's old value replaces the reference)
  NEXT();
}

h_local_incdec : {
  LOCAL(local, r->a);
  Var& target = local->Target();
  if (target.Kind() != kInt && target.Kind() != kFloat) BACK();
  IncDec(r->op, target, nullptr);
  goto h_eoc;
}

h_assign : {
  if (f.count < 2 || !SECOND.IsReference() || !AssignCell(r->op, SECOND.Target(), TOP.Target())) BACK();
  POP();
  if (r->eoc) goto h_eoc;
  NEXT();
}

h_eoc:
  while (f.count) POP();
  NEXT();

h_jump:
  ROUND_CHECK();
  BRANCH(true);

h_jump_cond : {
  bool truth;
  if (f.count < 1 || !Truth(TOP, truth)) BACK();
  ROUND_CHECK();
  if (r->jump == OP_JUMP_TRUE || r->jump == OP_JUMP_FALSE) POP();
  BRANCH(truth == (r->jump == OP_JUMP_TRUE || r->jump == OP_JUMP_TRUE_CHECK));
}

h_expr : {
  Value v;
  if (!EvaluateRecord(r, localCells, localCount, v)) BACK();
  // The value's auto flag is its first operand's (a local's value, or the constant's).
  const Step& first = r->steps[0];
  const bool autoFlag = first.from == kFromLocal ? localCells[first.slot].Target().IsAuto() : r->autoA != 0;
  PushResult(PUSH(), autoFlag, v);
  NEXT();
}

h_logic_branch : {
  ROUND_CHECK();
  Pair typed;
  if (RunRecordTyped(r, localCells, localCount, typed)) BRANCH((typed.i != 0) == (r->jump == OP_JUMP_TRUE));
  // The first operand's value, and where it does not decide, the operator over both.
  Value v, second;
  if (!Evaluate(r->steps, static_cast<uint32_t>(r->b), localCells, localCount, v) ||
      (v.kind != kBool && v.kind != kInt) ||
      ((v.i != 0) != (r->op == OP_LOGIC_OR) &&
       (!Evaluate(r->steps + r->b, r->stepCount - static_cast<uint32_t>(r->b), localCells, localCount,
                  second) ||
        !Binary(r->op, v, second, v) || (v.kind != kBool && v.kind != kInt))))
    BACK();
  BRANCH((v.i != 0) == (r->jump == OP_JUMP_TRUE));
}

// An assignment record's end: the statement's end (stack emptied), else a reference to the cell `at` pushed.
#define CSS_ASSIGNED(at, autoFlag)    \
  if (r->eoc) goto h_eoc;             \
  PUSH().InitReference(at, autoFlag); \
  NEXT()

h_expr_assign : {
  Pair typed;
  const bool ready = RunRecordTyped(r, localCells, localCount, typed);
  // (where the typed steps stored the value, the local below localCount holds its kind)
  if (!ready || !r->typedStores) {
    LOCAL(local, r->a);
    Var& target = local->Target();
    if (target.Kind() == kReference) BACK();  // (a reference to nothing: the plain path's)
    Value v;
    if (ready)
      v = {r->typedKind, typed.i, typed.f};
    else if (!Evaluate(r->steps, r->stepCount, localCells, localCount, v))
      BACK();
    if (!Assign(r->op, target, v)) BACK();
  }
  CSS_ASSIGNED(localCells + r->a, r->autoA);
}

// ---- call records -------------------------------------------------------------------
// The steps are the interpreter's (see ScriptVM::DecodedCall, ...); `call_step` below reads their outcome.
#define CALL_STEP(outcome) \
  callStep = (outcome);    \
  goto call_step

h_args_list:
  if (!DecodedArgsList(f, r->a, static_cast<uint32_t>(r->b))) BACK();
  RELOAD();
  NEXT();

h_list_unread:
  f.unreadAt = f.count;
  PUSH();
  NEXT();

h_arg_assign:
  if (!DecodedArgAssign(f, r->a)) BACK();
  NEXT();

h_call_name : {
  Var* const callee = KeptCell(*r->slot, static_cast<int32_t>(r->pc), f);
  if (!callee) BACK();
  PUSH().SetReference(callee);
  NEXT();
}

h_call:
  CALL_STEP(DecodedCall(f, r->pc, r->next->pc));

h_params:
  CALL_STEP(DecodedParams(f));

h_return:
  if (f.count) {
    const Var& top = TOP.Target();
    if (top.Kind() == kInt || top.Kind() == kFloat) {
      const Rec* at;
      if (Frame* const caller = LeaveNumberFrame(f, top.Kind(), top.IntPayload(), top.FloatPayload(), at))
        SWITCH_TO(caller, at);
    } else if (f.leavesAt == g_CallGeneration) {
      if (Frame* const caller = LeaveObjectFrame(f, top)) [[likely]]
        SWITCH_AT_PC(caller);
    }
  }
  CALL_STEP(DecodedReturn(f));

h_simple_call : {
  callStep = DecodedSimpleCall(f, *r->callSite);
  if (callStep == CallStep::kToCall) {
    // (a script function: the record enters its frame the ways H_SIMPLE_SCRIPT_CALL may)
    Rec& record = self->m_Recs[static_cast<size_t>(r - self->m_Recs.data())];
    record.handler = g_Handlers[record.h = H_SIMPLE_SCRIPT_CALL];
  }
  CALL_STEP(callStep);
}

h_simple_script_call:
  if (r->callSite->entered.objects > 0) [[likely]] {
    if (Frame* const callee = EnterObjectFrame(*r->callSite, f, localCells, localCount, self)) [[likely]]
      SWITCH_TO(callee, static_cast<const Rec*>(r->callSite->objectEntry.enter));
  }
  f.calledFrom = self;
  callStep = DecodedSimpleScriptCall(f, *r->callSite);
  if (callStep == CallStep::kSwitched) LookAtObjectFrame(*r->callSite, f, self);
  CALL_STEP(callStep);
#undef CALL_STEP

call_step:
  switch (callStep) {
    case CallStep::kNext:
      RELOAD();
      NEXT();
    case CallStep::kToCall:
      RELOAD();
      TAKE_JUMP();  // (to the call instruction's record)
    case CallStep::kBack:
      BACK();
    case CallStep::kLeave:
    case CallStep::kFailed:
      return callStep == CallStep::kFailed ? kDecodedFailed : kDecodedLeave;
    case CallStep::kSwitched:
      break;
  }
switched:
  SWITCH_AT_PC(f.thread->GetCurrentFrame());

  // ---- member records -----------------------------------------------------------------
  // The member's look-up as H_MEMBER makes it (a nil member turns auto there), then what
  // the records of the instructions behind it would do, checked before anything changes.
h_member_assign : {
  const Step* const s = r->steps;
  t_Named* const holder = MemberHolder(localCells, localCount, *s, &f);
  Var* const member = holder ? holder->FindMember(s->name, *s->site) : nullptr;
  if (!member || member->Kind() == kReference) BACK();
  if (member->Kind() == kNil && !member->IsAuto()) member->SetAuto(true);
  // The value: one operand (its cell kept for a structure's share), or the steps'.
  const Var* cell = nullptr;
  Value v;
  if (r->operand == kOperandSteps
          ? !Evaluate(s + 1, r->stepCount - 1u, localCells, localCount, v, &f)
          : !ReadOperand(holder, r->operand, localCells, localCount, s[1], &f, cell, v))
    BACK();
  if (!Assign(r->op, *member, v) && !(r->op == OP_ASSIGN && cell && AssignObject(*member, *cell))) BACK();
  CSS_ASSIGNED(member, false);
}

h_member_incdec : {
  Var* const member = MemberCell(localCells, localCount, *r->steps, &f);
  if (!member || (member->Kind() != kInt && member->Kind() != kFloat)) BACK();
  const bool pushesOld = !r->eoc && (r->op == OP_POST_INC || r->op == OP_POST_DEC);
  IncDec(r->op, *member, pushesOld ? &PUSH() : nullptr);
  if (pushesOld) NEXT();
  CSS_ASSIGNED(member, false);
}

h_member_branch : {
  ROUND_CHECK();
  const Step* const s = r->steps;
  t_Named* const holder = MemberHolder(localCells, localCount, *s, &f);
  const Var* const member = holder ? holder->FindMember(s->name, *s->site) : nullptr;
  if (!member) BACK();
  Value y;
  const Var* other = nullptr;
  if (!ReadOperand(holder, r->operand, localCells, localCount, s[1], &f, other, y)) BACK();
  const Value x = Load(member->Target());
  // (a nil member turns auto where the plain path reads it: a nil is left to it)
  if (bool jumps; Told<false>(*r, x, y, jumps)) BRANCH(jumps);
  Value v;
  if ((!Binary(r->op, x, y, v) && !(other && TextBinary(r->op, *member, other, nullptr, v))) ||
      (v.kind != kBool && v.kind != kInt))
    BACK();
  BRANCH((v.i != 0) == (r->jump == OP_JUMP_TRUE));
}

  // ---- array records ------------------------------------------------------------------
h_elem_branch : {
  // if (array[i] op constant), i a local, of an array only (another object's element is
  // the plain path's). (The local's own cell is looked at first: mostly it holds the int.)
  LOCAL(at, r->a);
  VARIABLE(holder, r->b, r->namePush);
  const Var* index = at;
  if (index->Kind() != kInt && (index = &at->Target())->Kind() != kInt) BACK();
  VarArray* const array = ArrayOf(holder);
  const Var* const element = array ? array->At(index->IntPayload()) : nullptr;
  if (!element) BACK();
  CSS_BRANCH(true, element, r->k, nullptr, nullptr, );
}

// The cell `at` assigned where it is (ASSIGNS: `target`, the cell's value, takes the
// constant or a cell's value), as the assignment record assigns through a pushed reference
// (one to nothing is the plain path's: the pushed reference would lead to itself).
#define CSS_ASSIGN_AT(at, autoFlag, ASSIGNS)                 \
  if ((at)->IsReference() && !(at)->GetReferenced()) BACK(); \
  if (Var& target = (at)->Target(); !(ASSIGNS)) BACK();      \
  CSS_ASSIGNED(at, autoFlag)
h_elem_assign : {
  CSS_LOCAL_ELEMENT(element, r->a, r->b);
  CSS_ASSIGN_AT(element, false, Assign(r->op, target, r->k));
}

h_elem_local_assign : {
  CSS_LOCAL_ELEMENT(element, r->a, r->b);
  LOCAL(source, r->c);
  CSS_ASSIGN_AT(element, false, AssignCell(r->op, target, source->Target()));
}

  // ---- local assignment records ------------------------------------------------------------
h_lk_assign : {
  VARIABLE(local, r->a, r->c);
  CSS_ASSIGN_AT(local, r->autoA, Assign(r->op, target, r->k));
}

h_ll_assign : {
  LOCAL(local, r->a);
  LOCAL(source, r->b);
  CSS_ASSIGN_AT(local, r->autoA, AssignCell(r->op, target, source->Target()));
}

  // ---- int loop records ------------------------------------------------------------------
h_step_loop : {
  // A loop's step (`i++;`, `i += k;`), the jump back and the condition (r->target:
  // `i < n`) as one round (StepRound) where its locals hold ints and the jump back does
  // not use up the budget; else the step's own record runs, then the jump's and the test's.
  if (rounds <= 1) goto loop_inner;
  if (static_cast<uint32_t>(r->maxSlot) < localCount && StepInts(r, localCells)) {
    while (f.count) POP();
    GO(StepRound(r, localCells, rounds));
  }
  goto loop_missed;
}

h_elem_into : {
  // local op= array[i];, i a local (slots r->a, r->b; the array's holder r->c).
  LOCAL(local, r->a);
  CSS_LOCAL_ELEMENT(element, r->b, r->c);
  CSS_ASSIGN_AT(local, r->autoA, AssignCell(r->op, target, element->Target()));
}
#undef CSS_LOCAL_ELEMENT
#undef CSS_BRANCH
#undef CSS_ASSIGN_AT
#undef CSS_ASSIGNED

h_elem_loop : {
  // A loop's whole body, `array[i] = x;` (x an int constant or local r->c) or `sum += array[i];` (sum r->a),
  // its step record r->target behind: where its locals hold ints and the array (a local's, or a module
  // variable's: r->slot) is one, ElemRounds runs the rounds; else the body's record runs, then the step's.
  const Rec* const step = r->target;
  const bool into = r->inner == H_ELEM_INTO;
  const uint32_t at = static_cast<uint32_t>(into ? r->b : r->a),
                 in = static_cast<uint32_t>(into ? r->c : r->b);
  // (the local the value comes from or goes to; `at` again where it is a constant)
  const uint32_t with = static_cast<uint32_t>(r->inner == H_ELEM_LOCAL_ASSIGN ? r->c : r->a);
  const Var* holder = nullptr;
  if (!f.count && static_cast<uint32_t>(step->maxSlot) < localCount && at < localCount && with < localCount &&
      (r->slot || in < localCount) && localCells[at].Kind() == kInt && localCells[with].Kind() == kInt &&
      StepInts(step, localCells))
    holder = r->slot ? KeptCell(*r->slot, r->namePush, f) : localCells + in;
  if (VarArray* const array = holder ? ArrayOf(holder) : nullptr) {
    const Rec* const on = ElemRounds(r, array, localCells, rounds);
    if (!on) goto loop_inner;
    GO(on);
  }
  goto loop_missed;
}

h_int_loop : {
  // A loop's whole body of statements `local = expression;`, its step record behind
  // (r->target): where the stack is empty and the step's locals hold ints, IntRounds runs
  // the rounds; the record they end at goes on (else the body's own record runs).
  const Rec* const step = r->target;
  if (!f.count && static_cast<uint32_t>(step->maxSlot) < localCount && StepInts(step, localCells)) {
    const Rec* const on = IntRounds(r, localCells, localCount, rounds);
    if (on == r) goto loop_inner;
    GO(on);
  }
}
  // A loop record whose own checks failed (not for want of rounds; LoopMissed may make it
  // its inner record for good), or whose budget is short: its inner record runs.
loop_missed:
  state->running->LoopMissed(r, rounds + state->reserve);
loop_inner:
  goto* kHandlers[r->inner];

  // ---- native call records --------------------------------------------------------------
h_native_call : {
  callStep = NativeCall(r, f, localCells, localCount);
  if (callStep != CallStep::kBack) [[likely]]
    goto call_step;  // (kNext, kLeave or kFailed)
  // (a script function, say) The list as H_ARGS_LIST keeps it, where it would.
  const NativeSite& site = *r->nativeSite;
  if (!site.argsList) BACK();
  if (const Var* const callee = NativeCallee(site, f, localCells, localCount);
      callee && callee->Kind() != kBind) {
    // (no native: the record becomes a script call record, H_SCRIPT_CALL, for good)
    Rec& record = self->m_Recs[static_cast<size_t>(r - self->m_Recs.data())];
    record.handler = g_Handlers[record.h = H_SCRIPT_CALL];
    goto * r->handler;
  }
  if (!DecodedArgsList(f, site.argc, site.call)) BACK();
}
  // The site's list made as the instructions make it: its arguments' records run.
inside:
  RELOAD();
  GO(r->nativeSite->inside);

// ---- script call records (see ScriptCall) -----------------------------------------
h_script_call : {
  if (r->nativeSite->entered.numbers > 0) [[likely]] {
    const Rec* at;
    if (Frame* const to = EnterNumberFrame(r, *r->nativeSite, f, localCells, localCount, state->running, at))
        [[likely]] {
      if (to != &f) SWITCH_TO(to, at);
      RELOAD();  // (a leaf's value taken here: no frame entered)
      GO(at);
    }
  }
  const uint32_t to = ScriptCall(r, f, localCells, localCount, state->running);
  if (to == kScriptSwitched) goto switched;
  if (to == kScriptInside) goto inside;
  if (to == kScriptBack) BACK();
  if (to >= kDecodedReenter) return to;
  pc = to;  // (the call's own instruction, or the one after it, for the plain path)
  goto plain;
}

h_expr_return : {
  Value v;
  // (cells left on the stack, such as a statement's value no end of statement dropped,
  // go with the frame: LeaveObjectFrame checks that none holds an object)
  if (f.leavesAt == g_CallGeneration)
    if (Frame* const caller = LeaveWithValue(r->target, f, localCells, localCount)) SWITCH_AT_PC(caller);
  if (!f.count && ReturnedValue(r, localCells, localCount, v)) {
    const Rec* at;
    if (Frame* const caller = LeaveNumberFrame(f, v.kind, v.i, v.f, at)) [[likely]]
      SWITCH_TO(caller, at);
    if (DecodedReturnValue(f, v.kind, v.i, v.f) == CallStep::kSwitched) goto switched;
  }
  PUSH();
  NEXT();
}
}

}  // namespace ScriptVM
}  // namespace CSS
