#include "script/run/purecode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/instructions.h"
#include "script/run/interpreter.h"
#include "script/run/module_file.h"
#include "script/run/named.h"
#include "script/run/number_ops.h"
#include "script/run/var.h"

namespace CSS {
namespace ScriptVM {

namespace {

uint64_t g_RunStamp = 0;
IntCallStats g_Stats;

constexpr int32_t kMaxRegs = 256;   // registers of one function: locals, stack, argument cells
constexpr int32_t kMaxStack = 64;   // stack cells a function's code may use
constexpr int32_t kMaxArgs = 16;    // arguments of one call
constexpr size_t kMaxForms = 16;    // forms sharing one code blob
constexpr int32_t kMaxKinds = 4;    // forms of one function (for the kinds of its untyped parameters)
constexpr int32_t kMaxNesting = 8;  // forms being made at once (a call's callee made first)

// Register-code operations. d is the register written, a and b the operands (registers,
// or b a constant in the constant forms), t an instruction index. A register holds an
// int (or a truth, 0 or 1) or a float, always the same one.
enum POp : uint8_t {
  P_MOV_R,             // r[d] = r[a]
  P_NEGATE,            // r[d] = -r[a] (wrapping)
  P_BITNOT,            // r[d] = ~r[a]
  P_NOT,               // r[d] = r[a] == 0
  P_I2F,               // r[d] = r[a] made a float
  P_F2I,               // r[d] = r[a] made an int (truncated, as a float is assigned to an int)
  P_FNEGATE,           // r[d] = -r[a]
  P_FNOT,              // r[d] = r[a] == 0.0
  P_FTRUTH,            // r[d] = r[a] != 0.0 (NaN is true)
  P_MOV_K,             // r[d] = a
  P_ADDK,              // r[d] += a (wrapping)
  P_FADDK,             // r[d] += a (a float)
  P_JMP,               // to t
  P_JMP_BACK,          // to t, one loop round
  P_CALL,              // r[d] = the call of site a (b: its result is a float)
  P_RET_R,             // the result is r[a]
  P_RET_K,             // the result is a
  P_ABANDON,           // the plain path must run the call
  P_JUMP,              // + JumpOp: to t where r[a]'s truth is as asked
  P_BIN = P_JUMP + 8,  // + BinOp: r[d] = r[a] op r[b] (or b)
  P_BRANCH = P_BIN + 4 * kNumberOpCount,  // + 6 * Form + compare - B_LT: to t where r[a] op r[b] (or b)
  P_LIMIT = P_BRANCH + 4 * 6,
};
static_assert(P_LIMIT <= 256);

// The operand forms of the operators and branches: over ints or floats, the right
// operand a register or the constant b.
constexpr int Form(bool isFloat, bool constant) { return 2 * isFloat + constant; }
constexpr uint8_t BinOp(bool isFloat, bool constant, int b) {
  return static_cast<uint8_t>(P_BIN + kNumberOpCount * Form(isFloat, constant) + b);
}
// A conditional jump on an int's or a float's truth, one loop round first where `back`.
constexpr uint8_t JumpOp(bool isFloat, bool onTrue, bool back) {
  return static_cast<uint8_t>(P_JUMP + 4 * isFloat + 2 * onTrue + back);
}

struct Ins {
  uint8_t op = P_ABANDON;
  uint16_t d = 0;
  int32_t a = 0;
  int32_t b = 0;
  uint32_t t = 0;
};

// An argument of a call: a register read when the call is made, or a constant; an int
// or a float, made the parameter's kind when the call is made.
struct Arg {
  int32_t v = 0;
  bool constant = false;
  bool isFloat = false;
};

using Num = NumberCell;

}  // namespace

// A call by name, its target found again in each run (and its cell again when names
// have changed), exactly as the plain look-up finds it.
struct NumberCallSite {
  std::string name;
  uint32_t argBegin = 0;
  int16_t argc = 0;      // (at most kMaxArgs)
  uint16_t convert = 0;  // (as of `stamp`) the arguments made their parameter's kind
  uint64_t epoch = 0;    // names as of which `cell` was found
  Var* cell = nullptr;   // null: not found
  uint64_t stamp = 0;    // the run `target` was checked for (with kConverting: `convert` is not 0)
  NumberFunction* target = nullptr;
};
// (kept small: a call reads it)
static_assert(sizeof(NumberCallSite) <= sizeof(std::string) + 40);
constexpr uint64_t kConverting = uint64_t{1} << 63;

// A local's or parameter's declaration: int, float, or untyped (auto).
enum Declared : uint8_t { kDeclaredInt, kDeclaredFloat, kUntyped };

struct NumberFunction {
  const BinCode* function = nullptr;
  bool built = false;       // the code qualifies (as built when first asked)
  bool valid = false;       // ... and the function's signature still does, as of `checked`
  bool autoResult = false;  // the result is untyped: its kind is `returnsFloat` as inferred
  uint64_t checked = 0;
  uint64_t checkedLocals = 0;  // the function's locals table version `valid` was found for
  // Names as of which a call of it is left to the plain path at once: a call it makes
  // found no int function, or its runs kept being abandoned. Only saves the tries.
  uint64_t skip = 0;
  uint32_t abandonedInARow = 0;
  int32_t params = 0;
  int32_t locals = 0;
  int32_t regs = 0;
  bool returnsFloat = false;
  uint32_t autoParams = 0;        // the untyped parameters (bit i: parameter i)
  uint32_t kinds = 0;             // ... those of them this form takes floats in
  std::vector<uint8_t> declared;  // each local's Declared (parameters first)
  std::vector<uint8_t> floats;    // which locals are floats (untyped ones: as inferred)
  std::vector<Ins> code;
  std::vector<Arg> args;
  std::vector<NumberCallSite> sites;

  void DropCode() {
    code.clear();
    args.clear();
    sites.clear();
  }
};

namespace {

// Whether the function's parameters and locals are all plain int, float or auto
// declarations (what the parameter copy turns into numbers, and frame entry into zeros
// or, for an auto one, no value yet), each as `declared` says (see Declared); with
// `declared` empty, they are noted there.
bool SignatureHolds(const BinCode* function, int32_t params, int32_t locals, std::vector<uint8_t>& declared) {
  const VarTable& table = function->Locals();
  if (function->GetParamCount() != params || table.Count() != locals) return false;
  const bool note = declared.empty();
  for (int32_t i = 0; i < locals; ++i) {
    const Var* cell = table.GetCell(i);
    if (!cell || cell->Kind() != kDeclaration) return false;
    const TypeRecord* record = FindDeclaredType(cell->GetDeclarationText());
    if (!record) return false;
    const uint8_t kind = record->kind == kAutoNil ? kUntyped
                         : record->kind == kFloat ? kDeclaredFloat
                                                  : kDeclaredInt;
    if (kind != kUntyped && ((record->kind != kInt && record->kind != kFloat) || cell->IsAuto()))
      return false;
    if (note) declared.push_back(kind);
    if (declared[static_cast<size_t>(i)] != kind) return false;
  }
  return true;
}

// The script function a found cell holds, or null.
BinCode* FunctionIn(const Var* cell) {
  if (!cell) return nullptr;
  const Var& callee = cell->Target();
  if (callee.Kind() == kNil || (callee.IsReference() && !callee.GetReferenced())) return nullptr;
  return callee.GetExtension<BinCode>();
}

// The float arguments among the parameters `mask` (bit i: parameter i), argument i's
// kind told by `kind(i)` (`argc` of them): the kinds a form is made for.
template <typename Kind>
uint32_t FloatsAmong(uint32_t mask, int32_t argc, const Kind& kind) {
  uint32_t floats = 0;
  for (uint32_t m = mask; m; m &= m - 1) {
    const int32_t i = std::countr_zero(m);
    if (i >= argc) break;
    if (kind(i) == kFloat) floats |= uint32_t{1} << i;
  }
  return floats;
}

// The same for a call's arguments `args` in register code.
uint32_t FloatArgs(const Arg* args, int32_t argc, uint32_t mask) {
  return FloatsAmong(mask, argc, [args](int32_t i) { return args[i].isFloat ? kFloat : kInt; });
}

NumberFunction* FormOf(BinCode* function, uint32_t floatArgs);
int32_t g_Nesting = 0;  // forms being made (see kMaxNesting)

// ======================================================================================
// Building: the code is followed instruction by instruction with a model of the stack.
// Each instruction must always be reached with the same model, or the code does not
// qualify.
// ======================================================================================

struct Item {
  enum Kind : uint8_t {
    kConst,   // an int constant, v
    kLocal,   // a reference to local v (read when used, as the plain path reads it)
    kValue,   // a computed value in register v (isBool: 0 or 1)
    kList,    // an array made for a call or a return, at stack position v
    kName,    // a function's name text
    kCallee,  // the cell found for the name
    kUnset,   // a list element not assigned
    kBase,    // the bottom of every model: v 0, nothing below; v 1, cells left by some
              // ways here, which nothing may read (the statement's end clears them)
  };
  Kind kind = kConst;
  bool isBool = false;
  bool isFloat = false;  // a float constant (v its bits), local or value
  int32_t v = 0;
  std::vector<Item> elements = {};  // kList
  std::string name = {};            // kName, kCallee

  bool IsConst() const { return kind == kConst; }
  bool IsNumber() const { return kind == kConst || kind == kLocal || (kind == kValue && !isBool); }
  bool IsFloat() const { return IsNumber() && isFloat; }
  bool HasTruth() const { return kind == kConst || kind == kLocal || kind == kValue; }
  bool operator==(const Item&) const = default;
};
using Stack = std::vector<Item>;

// The bottom of a model alone (`junk`: see kBase).
Stack Empty(int32_t junk = 0) { return Stack{Item{Item::kBase, false, false, junk}}; }

// A value computed into register `reg`.
Item Value(int32_t reg, bool isFloat, bool isBool = false) {
  return Item{Item::kValue, isBool, isFloat, reg};
}

// Where two ways meet with different stacks: the top cells they agree on stay, the rest
// becomes cells nothing may read.
Stack Merge(const Stack& a, const Stack& b) {
  size_t kept = 0;
  while (kept + 1 < a.size() && kept + 1 < b.size() && a[a.size() - 1 - kept] == b[b.size() - 1 - kept])
    ++kept;
  Stack merged = Empty(a.size() == b.size() && kept + 1 == a.size() ? (a[0].v | b[0].v) : 1);
  merged.insert(merged.end(), a.end() - static_cast<ptrdiff_t>(kept), a.end());
  return merged;
}

// Whether register `reg` may be written while the cells below position `live` stay
// (and the argument lists among them, except element `except` of the list at `list`).
bool Free(const Stack& s, size_t live, int32_t reg, size_t list = SIZE_MAX, size_t except = SIZE_MAX) {
  for (size_t i = 0; i < live && i < s.size(); ++i) {
    if (s[i].kind == Item::kValue && s[i].v == reg) return false;
    for (size_t e = 0; e < s[i].elements.size(); ++e)
      if ((i != list || e != except) && s[i].elements[e].kind == Item::kValue && s[i].elements[e].v == reg)
        return false;
  }
  return true;
}

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Builder : StackCode {
  const BinCode* function;
  i_NamePool* pool;
  int32_t locals;
  int32_t temps;  // stack cells the code may use: registers locals .. locals + temps - 1
  NumberFunction& out;
  int32_t deepest = 0;  // the most stack cells it does use

  Builder(const BinCode* f, const VarBinary& blob, i_NamePool* names, int32_t localCount, int32_t tempCount,
          NumberFunction& form)
      : StackCode(blob), function(f), pool(names), locals(localCount), temps(tempCount), out(form) {}

  std::vector<std::optional<Stack>> states;              // the model on reaching each offset
  std::vector<std::pair<int32_t, int32_t>> elementKeys;  // (list position, index) of each argument cell
  std::vector<bool> written;                             // locals the code writes
  std::vector<bool> snapshotted;                         // locals a kept condition reads early
  std::vector<Ins>* into = nullptr;                      // where Step emits
  // The kinds of the untyped locals and result: each starts as an int and becomes a float
  // where the walk finds it given one (the walk then starts again); one given an int while
  // a float, with no kind changed in that walk, holds two kinds.
  bool infers = false;        // the function has untyped locals or result
  bool kindsChanged = false;  // (in this walk)
  bool twoKinds = false;      // (in this walk)
  // Noted in each walk (each instruction is stepped once in a walk that does not start
  // again): the untyped locals read (where) and assigned (at each offset), and each
  // offset's successors.
  uint32_t at = 0;           // the offset of the instruction Step is on
  std::vector<int32_t> bit;  // each untyped local's bit in the sets of AssignedBeforeRead
  int32_t untyped = 0;       // (how many)
  std::vector<std::pair<uint32_t, int32_t>> reads;
  std::vector<int32_t> assigns;
  std::vector<std::pair<uint32_t, uint32_t>> successors;

  bool Untyped(int32_t slot) const {
    return slot >= out.params && out.declared[static_cast<size_t>(slot)] == kUntyped;
  }
  // The value of `it` read here: an untyped local must have been assigned.
  void Read(const Item& it) {
    if (it.kind == Item::kLocal && Untyped(it.v)) reads.emplace_back(at, it.v);
  }
  // Untyped local `slot` (or the result, `slot` -1) given a value of kind `isFloat`.
  void Gets(int32_t slot, bool isFloat) {
    const bool was = slot < 0 ? out.returnsFloat : out.floats[static_cast<size_t>(slot)] != 0;
    if (was == isFloat) return;
    (isFloat ? kindsChanged : twoKinds) = true;
    if (!isFloat) return;
    if (slot < 0)
      out.returnsFloat = true;
    else
      out.floats[static_cast<size_t>(slot)] = 1;
  }

  int32_t Temp(size_t depth) const { return locals + static_cast<int32_t>(depth); }
  int32_t ElementReg(int32_t listAt, int32_t index) {
    for (size_t i = 0; i < elementKeys.size(); ++i)
      if (elementKeys[i] == std::make_pair(listAt, index)) return locals + temps + static_cast<int32_t>(i);
    elementKeys.emplace_back(listAt, index);
    return locals + temps + static_cast<int32_t>(elementKeys.size() - 1);
  }

  void Emit(uint8_t op, int32_t d, int32_t a, int32_t b = 0) {
    into->push_back(Ins{op, static_cast<uint16_t>(d), a, b});
  }
  // An item as a register; a constant is loaded into `temp`.
  int32_t Reg(const Item& it, int32_t temp) {
    if (it.kind != Item::kConst) return it.v;
    Emit(P_MOV_K, temp, it.v);
    return temp;
  }
  // A number item made a float (op P_I2F) or an int (P_F2I), as an operator, an
  // assignment or a return makes it, or a float item made its truth (P_FTRUTH), as && and
  // || read it: a constant at once, anything else computed into register `temp` (when
  // `free`).
  bool Convert(Item& it, uint8_t op, int32_t temp, bool free) {
    if (it.kind == Item::kConst) {
      it.v = op == P_I2F   ? FloatBits(static_cast<float>(it.v))
             : op == P_F2I ? TruncatedToInt(BitsFloat(it.v))
                           : BitsFloat(it.v) != 0.0f;
    } else {
      if (!free) return false;
      Emit(op, temp, it.v);
      it.kind = Item::kValue;
      it.v = temp;
    }
    it.isFloat = op == P_I2F;
    it.isBool = op == P_FTRUTH && it.kind == Item::kValue;
    return true;
  }
  bool ToKind(Item& it, bool toFloat, int32_t temp, bool free) {
    return it.isFloat == toFloat || Convert(it, toFloat ? P_I2F : P_F2I, temp, free);
  }

  // Whether the call `site` (its arguments made) returns a float: as the function the
  // name finds from this one now is declared, or as its form for the arguments' kinds
  // was made (this one's for a call of itself with them: the kind being inferred). False:
  // an untyped result whose kind is not known.
  bool CallReturnsFloat(const NumberCallSite& site, bool& isFloat) const {
    // (where the name finds no function, a run finds no number function there)
    BinCode* target = FunctionIn(FindInScopes(function, site.name.c_str()));
    if (!target || target->GetCallFacts().resultDefault != BinCode::kResultAuto) {
      isFloat = target && target->GetCallFacts().returnKind == kFloat;
      return true;
    }
    const uint32_t floats = FloatArgs(out.args.data() + site.argBegin, site.argc, ~uint32_t{0});
    if (target == function && (floats & out.autoParams) == out.kinds) {
      isFloat = out.returnsFloat;
      return true;
    }
    const NumberFunction* form = FormOf(target, floats);
    isFloat = form && form->returnsFloat;
    return form && form->params == site.argc;
  }

  // One instruction: the model before it in `s`, after it on return; its successors in
  // `fall` (the next instruction) and `jump`; register code to `emit`. False: the code
  // does not qualify.
  bool Step(uint32_t pc, Stack& s, std::vector<Ins>& emit, uint32_t& fall, uint32_t& jump) {
    const uint8_t op = code[pc];
    const uint32_t after = layout.next[pc];
    at = pc;
    into = &emit;
    fall = after;
    jump = kNone;
    const int32_t imm = layout.imm[pc];
    const bool immInt = layout.immKind[pc] == kInt;
    const size_t n = s.size();
    switch (op) {
      case OP_DATA:
      case OP_NONE:
        return true;
      case OP_PARAMCPY:
        return pc == 0 && n == 1 && s[0].v == 0;
      case OP_PUSH_VALUE: {
        if (n >= static_cast<size_t>(temps)) return false;
        deepest = std::max(deepest, static_cast<int32_t>(n + 1));
        if (immInt || layout.immKind[pc] == kFloat) {
          s.push_back(Item{Item::kConst, false, !immInt, imm});  // (a float's bits)
          return true;
        }
        // A function's name: the look-up and the call follow at once.
        if (after >= layout.validEnd || code[after] != OP_PUSH_VAR || layout.immKind[after] != kInt ||
            layout.imm[after] != PUSHVAR_BY_NAME)
          return false;
        const uint32_t call = layout.next[after];
        if (call >= layout.validEnd || code[call] != OP_CALL) return false;
        Var constant;
        constant.DecodeConstant(code + pc + 1, size - pc - 1, pool);
        const char* text = constant.BorrowedText();
        if (!text || !text[0] || text[0] == '~') return false;
        s.push_back(Item{Item::kName, false, false, 0, {}, text});
        return true;
      }
      case OP_PUSH_VAR: {
        if (!immInt || n < 1) return false;
        Item& top = s.back();
        if (imm == 0) {
          if (top.kind != Item::kConst || top.isFloat || top.v < 0 || top.v >= locals) return false;
          top.kind = Item::kLocal;
          top.isFloat = out.floats[static_cast<size_t>(top.v)] != 0;
          return true;
        }
        if (imm != PUSHVAR_BY_NAME || top.kind != Item::kName) return false;
        top.kind = Item::kCallee;
        return true;
      }
      case OP_ARRAY_CREATE: {
        if (!immInt || imm < 0 || imm > kMaxArgs || n >= static_cast<size_t>(temps)) return false;
        deepest = std::max(deepest, static_cast<int32_t>(n + 1));
        s.push_back(Item{Item::kList, false, false, static_cast<int32_t>(n), Stack(imm, Item{Item::kUnset})});
        return true;
      }
      case OP_ARRAY_ASSIGN: {
        if (!immInt || n < 2 || s[n - 2].kind != Item::kList || !s[n - 1].IsNumber()) return false;
        Item& list = s[n - 2];
        if (imm < 0 || imm >= static_cast<int32_t>(list.elements.size())) return false;
        Item& value = s[n - 1];
        Read(value);
        if (value.kind == Item::kValue) {
          // Kept apart from the stack cells, which the next arguments reuse.
          const int32_t cell = ElementReg(list.v, imm);
          if (!Free(s, n - 1, cell, n - 2, static_cast<size_t>(imm))) return false;
          Emit(P_MOV_R, cell, value.v);
          value.v = cell;
        }
        list.elements[static_cast<size_t>(imm)] = std::move(value);
        s.pop_back();
        return true;
      }
      case OP_JUMP:
      case OP_JUMP_TRUE:
      case OP_JUMP_TRUE_CHECK:
      case OP_JUMP_FALSE:
      case OP_JUMP_FALSE_CHECK: {
        if (!JumpTarget(pc, jump)) return false;
        const bool back = jump <= pc;
        if (op == OP_JUMP) {
          fall = kNone;
          Emit(back ? P_JMP_BACK : P_JMP, 0, 0);
          return true;
        }
        if (n < 1 || !s.back().HasTruth()) return false;
        Item& top = s.back();
        Read(top);
        if (top.IsFloat() && top.kind == Item::kConst) Convert(top, P_FTRUTH, 0, false);  // (NaN is true)
        if (KeepsCondition(op) && (top.IsFloat() || top.kind != Item::kValue)) {
          // The kept condition becomes a value, so both ways meet with it in one register
          // (a float as its truth: the && or || result it meets is only read for its
          // truth). A local is read now rather than where && or || reads it: the same, as
          // long as the function never writes that local.
          if (!Free(s, n - 1, Temp(n - 1))) return false;
          if (top.kind == Item::kLocal) snapshotted[static_cast<size_t>(top.v)] = true;
          Emit(top.IsFloat() ? P_FTRUTH : top.kind == Item::kConst ? P_MOV_K : P_MOV_R, Temp(n - 1), top.v);
          top = Value(Temp(n - 1), false, true);
        }
        if (top.kind == Item::kConst && !Free(s, n - 1, Temp(n - 1))) return false;
        const int32_t r = Reg(top, Temp(n - 1));
        Emit(JumpOp(top.IsFloat(), JumpsOnTrue(op), back), 0, r);
        if (!KeepsCondition(op)) s.pop_back();
        return true;
      }
      case OP_PRE_INC:
      case OP_PRE_DEC:
      case OP_POST_INC:
      case OP_POST_DEC: {
        if (n < 1 || s.back().kind != Item::kLocal) return false;
        Item& local = s.back();
        Read(local);
        written[static_cast<size_t>(local.v)] = true;
        const bool post = op == OP_POST_INC || op == OP_POST_DEC;
        if (post) {  // the value before the step
          if (!Free(s, n - 1, Temp(n - 1))) return false;
          Emit(P_MOV_R, Temp(n - 1), local.v);
        }
        const int step = StepAmount(op);
        Emit(local.isFloat ? P_FADDK : P_ADDK, local.v,
             local.isFloat ? FloatBits(static_cast<float>(step)) : step);
        if (post) local = Value(Temp(n - 1), local.isFloat);
        return true;
      }
      case OP_NEG:
      case OP_NOT:
      case OP_PLUS:
      case OP_MINUS: {
        // ~, !, + and - over an int and over a float (P_ABANDON: none)
        static constexpr uint8_t kUnary[2][4] = {{P_BITNOT, P_NOT, P_MOV_R, P_NEGATE},
                                                 {P_ABANDON, P_FNOT, P_MOV_R, P_FNEGATE}};
        if (n < 1) return false;
        Item& top = s.back();
        const uint8_t unary = kUnary[top.IsFloat()][op - OP_NEG];
        if (op == OP_NOT ? !top.HasTruth() : unary == P_ABANDON || !top.IsNumber()) return false;
        Read(top);
        if (op == OP_PLUS && top.kind != Item::kLocal) return true;  // a value stays as it is
        const int32_t d = Temp(n - 1);
        if (!Free(s, n - 1, d)) return false;
        const int32_t r = Reg(top, d);
        Emit(unary, d, r);  // (+ on a local: the local's value as of now)
        top = Value(d, top.IsFloat() && op != OP_NOT, op == OP_NOT);
        return true;
      }
      case OP_EOC:
        for (const Item& it : s)
          if (it.kind == Item::kName || it.kind == Item::kCallee) return false;
        s = Empty();
        return true;
      case OP_CALL: {
        if (n < 2 || s[n - 1].kind != Item::kCallee || s[n - 2].kind != Item::kList) return false;
        NumberCallSite site{s[n - 1].name, static_cast<uint32_t>(out.args.size()),
                            static_cast<int16_t>(s[n - 2].elements.size())};
        for (const Item& e : s[n - 2].elements) {
          if (!e.IsNumber()) return false;
          out.args.push_back(Arg{e.v, e.IsConst(), e.isFloat});
        }
        // The result's kind: that of the function the name finds now. A run checks that
        // the callee it finds returns that kind.
        bool resultFloat;
        if (!CallReturnsFloat(site, resultFloat)) return false;
        const int32_t d = Temp(n - 2);
        if (!Free(s, n - 2, d)) return false;
        Emit(P_CALL, d, static_cast<int32_t>(out.sites.size()), resultFloat);
        out.sites.push_back(std::move(site));
        s.pop_back();
        s.back() = Value(d, resultFloat);
        return true;
      }
      case OP_RETURN: {
        fall = kNone;
        if (n == 1) {
          if (s[0].v != 0) return false;  // what the plain path returns is not known
          Emit(P_ABANDON, 0, 0);          // a missing return value: the plain path's error
          return true;
        }
        Item& value = s.back();
        if (!value.IsNumber()) return false;
        Read(value);
        // An untyped result is the value as it is; the value made the declared result's
        // kind, as the return's typed copy does (nothing is read after).
        if (out.autoResult) Gets(-1, value.isFloat);
        ToKind(value, out.returnsFloat, Temp(n - 1), true);
        Emit(value.IsConst() ? P_RET_K : P_RET_R, 0, value.v);
        return true;
      }
      case OP_STOP:
        fall = kNone;
        Emit(P_ABANDON, 0, 0);
        return true;
      default:
        break;
    }
    if (const int b = AssignOpOf(op); b >= 0 || op == OP_ASSIGN) {
      if (n < 2 || s[n - 2].kind != Item::kLocal || !s[n - 1].IsNumber()) return false;
      const int32_t slot = s[n - 2].v;
      const bool toFloat = s[n - 2].isFloat;
      const bool compound = op != OP_ASSIGN;
      written[static_cast<size_t>(slot)] = true;
      Item& value = s[n - 1];
      Read(value);
      if (compound) Read(s[n - 2]);
      if (Untyped(slot)) {
        // An untyped local takes the value's kind; an operator makes it a float where
        // either side is one.
        Gets(slot, value.isFloat || (compound && toFloat));
        if (!compound) assigns[pc] = slot;
      }
      if (value.isFloat && !toFloat && compound) return false;  // the int local would become a float
      if (toFloat && compound && !IsFloatOp(b)) return false;   // no such float operator
      // An int into a float local, or a float into an int one by assignment: the value
      // converted first (a register's in the value's own cell).
      if (!ToKind(value, toFloat, Temp(n - 1), Free(s, n - 1, Temp(n - 1)))) return false;
      if (compound)
        Emit(BinOp(toFloat, value.IsConst(), b), slot, slot, value.v);
      else
        Emit(value.IsConst() ? P_MOV_K : P_MOV_R, slot, value.v);
      s.pop_back();
      return true;
    }
    const int b = NumberOpOf(op, true);
    if (b < 0 || n < 2) return false;
    Item& x = s[n - 2];
    Item& y = s[n - 1];
    if (b >= B_LAND ? !(x.HasTruth() && y.HasTruth()) : !(x.IsNumber() && y.IsNumber())) return false;
    Read(x);
    Read(y);
    const int32_t d = Temp(n - 2);
    // The right operand stays readable while the left one is loaded or converted.
    const bool yInD = y.kind == Item::kValue && y.v == d;
    if (!Free(s, n - 2, d) || (x.kind == Item::kConst && yInD)) return false;
    const bool yFree = Free(s, n - 1, Temp(n - 1));
    const bool floats = b < B_LAND && (x.isFloat || y.isFloat);
    if (b >= B_LAND) {
      // Floats as their truths.
      if (y.IsFloat() && !Convert(y, P_FTRUTH, Temp(n - 1), yFree)) return false;
      if (x.IsFloat() && (yInD || !Convert(x, P_FTRUTH, d, true))) return false;
    } else if (floats) {
      if (!IsFloatOp(b)) return false;  // (the plain operator fails)
      // The int operand made a float, as the operator does.
      if (!ToKind(y, true, Temp(n - 1), yFree)) return false;
      if (!x.isFloat && (yInD || !ToKind(x, true, d, true))) return false;
    }
    if (!floats && x.IsConst() && !y.IsConst() && IsCompare(b)) {
      Emit(BinOp(false, true, Swapped(b)), d, y.v, x.v);
    } else {
      const int32_t xr = Reg(x, d);  // (no swapped float comparison: NaN)
      Emit(BinOp(floats, y.IsConst(), b), d, xr, y.v);
    }
    s.pop_back();
    s.back() = Value(d, floats && !IsCompare(b), b >= B_LT);
    return true;
  }

  // Whether each untyped local read has been assigned on every way there (else the plain
  // path would read no value, which is no number).
  bool AssignedBeforeRead() const {
    if (reads.empty()) return true;
    if (untyped > 64) return false;
    const uint32_t end = layout.validEnd;
    // The locals assigned on every way to each instruction (all, until a way is found),
    // narrowed until nothing changes.
    std::vector<uint64_t> assigned(end, ~uint64_t{0});
    assigned[0] = 0;
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t pc = 0; pc < end; ++pc) {
        if (!states[pc]) continue;
        uint64_t after = assigned[pc];
        if (assigns[pc] >= 0) after |= uint64_t{1} << bit[static_cast<size_t>(assigns[pc])];
        for (const uint32_t next : {successors[pc].first, successors[pc].second})
          if (next < end && states[next] && (assigned[next] & after) != assigned[next]) {
            assigned[next] &= after;
            changed = true;
          }
      }
    }
    for (const auto& [pc, slot] : reads)
      if (!((assigned[pc] >> bit[static_cast<size_t>(slot)]) & 1)) return false;
    return true;
  }

  bool Build() {
    const uint32_t end = layout.validEnd;
    if (end != size || size == 0 || code[0] != OP_PARAMCPY) return false;
    if (out.autoResult) out.returnsFloat = false;
    bit.assign(static_cast<size_t>(locals), -1);
    for (int32_t i = 0; i < locals; ++i)
      if (Untyped(i)) {
        out.floats[static_cast<size_t>(i)] = 0;
        bit[static_cast<size_t>(i)] = untyped++;
      }
    infers = out.autoResult || untyped > 0;
    // Where ways meet with different stacks, what the merged model keeps (how many top
    // cells, whether the bottom may hold cells nothing reads) is noted and the walk
    // starts again, so no model made before the merge is left behind.
    std::vector<int32_t> keep(size + 1, -1);
    std::vector<uint8_t> junk(size + 1, 0);
    std::vector<uint32_t> work;
    std::vector<uint16_t> preds;  // how many ways lead to each offset
    std::vector<Ins> scratch;
    uint32_t fall, jump;
    bool again = false;
    auto reach = [&](uint32_t to, const Stack& s) {
      if (to >= end) return true;  // running off the end: the plain path's business
      const bool cut = keep[to] >= 0 && s.size() - 1 > static_cast<size_t>(keep[to]);
      Stack model = cut ? Empty(1) : s;
      if (cut) model.insert(model.end(), s.end() - keep[to], s.end());
      if (junk[to]) model[0].v = 1;
      if (!states[to]) {
        states[to] = std::move(model);
        work.push_back(to);
        return true;
      }
      if (*states[to] == model) return true;
      const Stack merged = Merge(*states[to], model);
      if (merged == *states[to]) return true;
      const int32_t kept = static_cast<int32_t>(merged.size() - 1);
      const int32_t keepBefore = keep[to];
      const uint8_t junkBefore = junk[to];
      keep[to] = keep[to] < 0 ? kept : std::min(keep[to], kept);
      junk[to] = static_cast<uint8_t>(junk[to] | merged[0].v);
      if (keep[to] == keepBefore && junk[to] == junkBefore) return false;  // no way to meet: not qualifying
      again = true;
      return false;
    };
    int steps = 0;  // over all walks: a bound on the work for a large function
    for (int attempt = 0;; ++attempt) {
      if (attempt > 1000) return false;
      states.assign(size + 1, std::nullopt);
      work.clear();
      again = false;
      kindsChanged = false;
      twoKinds = false;
      written.assign(static_cast<size_t>(locals), false);
      snapshotted.assign(static_cast<size_t>(locals), false);
      reads.clear();
      assigns.assign(size + 1, -1);
      successors.assign(size + 1, {kNone, kNone});
      preds.assign(size + 1, 0);
      preds[0] = 1;
      states[0] = Empty();
      work.push_back(0);
      bool failed = false;
      bool stepFailed = false;
      while (!work.empty() && !failed) {
        if (++steps > 1000000) return false;
        const uint32_t pc = work.back();
        work.pop_back();
        Stack s = *states[pc];
        scratch.clear();
        if (!Step(pc, s, scratch, fall, jump)) {
          // (with kinds still to be inferred, maybe only for a kind that changes yet)
          if (!infers) return false;
          stepFailed = true;
          continue;
        }
        successors[pc] = {fall, jump};
        for (const uint32_t next : {fall, jump})
          if (next < end && preds[next] < 0xFFFF) ++preds[next];
        // A kept condition goes along both ways; a popped one neither.
        if ((fall != kNone && !reach(fall, s)) || (jump != kNone && !reach(jump, s))) failed = true;
      }
      if (kindsChanged) {
        // The models made for the old kinds are no guide to where ways meet.
        std::fill(keep.begin(), keep.end(), -1);
        std::fill(junk.begin(), junk.end(), uint8_t{0});
        continue;
      }
      if (stepFailed || twoKinds) return false;
      if (!failed) break;
      if (!again) return false;
    }
    // Not written: a local a kept condition reads early, nor an untyped parameter, which
    // may be the caller's variable itself (an argument cell holding a reference).
    for (int32_t i = 0; i < locals; ++i)
      if (written[i] && (snapshotted[i] || (i < out.params && out.declared[i] == kUntyped))) return false;
    if (!AssignedBeforeRead()) return false;
    out.args.clear();  // the model's walk made them too
    out.sites.clear();

    // Emit in code order; the next instruction reached follows directly.
    std::vector<uint32_t> at(size + 1, 0);
    std::vector<std::pair<size_t, uint32_t>> patches;  // instruction, target offset
    for (uint32_t pc = 0; pc < end; ++pc) {
      at[pc] = static_cast<uint32_t>(out.code.size());
      if (!states[pc]) continue;
      Stack s = *states[pc];
      const size_t n = s.size();
      // A comparison of two ints or two floats straight into a forward conditional jump
      // that nothing else reaches: one branch, on the comparison as emitted (operands
      // swapped only for ints) or its negation. (Each float comparison is the negation of
      // its opposite, NaN included.)
      const uint32_t nx = layout.next[pc];
      uint32_t target;
      const bool branch = IsCompare(NumberOpOf(code[pc])) && n >= 2 && s[n - 2].IsNumber() &&
                          s[n - 1].IsNumber() && s[n - 2].isFloat == s[n - 1].isFloat && nx < end &&
                          preds[nx] == 1 && (code[nx] == OP_JUMP_TRUE || code[nx] == OP_JUMP_FALSE) &&
                          JumpTarget(nx, target) && target > nx;
      if (!Step(pc, s, out.code, fall, jump)) return false;
      if (branch) {
        Ins& compare = out.code.back();
        const int form = (compare.op - P_BIN) / kNumberOpCount, op = (compare.op - P_BIN) % kNumberOpCount;
        compare.op =
            static_cast<uint8_t>(P_BRANCH + 6 * form + JumpCompare(op, JumpsOnTrue(code[nx])) - B_LT);
        jump = target;
        at[nx] = at[pc];
        pc = nx;  // the jump is part of the branch
      }
      // (a jump is the last instruction emitted for its own)
      if (jump != kNone) patches.emplace_back(out.code.size() - 1, jump);
    }
    if (static_cast<int32_t>(locals + temps + elementKeys.size()) > kMaxRegs) return false;
    out.regs = locals + temps + static_cast<int32_t>(elementKeys.size());
    at[end] = static_cast<uint32_t>(out.code.size());
    out.code.push_back(Ins{});  // P_ABANDON: the end of the code
    for (const auto& [index, target] : patches) out.code[index].t = at[target];
    return true;
  }
};

// ======================================================================================
// Running
// ======================================================================================

Num g_Registers[(kMaxCallDepth + 1) * kMaxRegs];

// The form last found for a function, as of the names and its code then (the form lives
// as long as that code, which a function keeps while the names stay).
struct LastForm {
  const BinCode* function = nullptr;
  const VarBinary* blob = nullptr;
  uint64_t epoch = 0;
  NumberFunction* form = nullptr;
} g_Last;

// The form of `function` for arguments whose kinds `floatArgs(mask)` tells (the float ones
// among the parameters `mask`), where it qualifies now; null else.
template <typename Floats>
NumberFunction* FormFor(BinCode* function, const Floats& floatArgs) {
  const BinCode::CallFacts& facts = function->GetCallFacts();
  NumberFunction* form;
  if (function == g_Last.function && facts.code == g_Last.blob && g_Last.epoch == g_NameEpoch &&
      (g_Last.form->autoParams == 0 || floatArgs(g_Last.form->autoParams) == g_Last.form->kinds)) {
    form = g_Last.form;
  } else {
    if (facts.resultDefault != BinCode::kResultAuto &&
        (facts.resultDefault != BinCode::kResultKind ||
         (facts.returnKind != kInt && facts.returnKind != kFloat)))
      return nullptr;
    VarBinary* blob = facts.code;
    if (!blob || blob->Size() == 0) return nullptr;
    form = blob->GetPureCode().For(function, floatArgs(~uint32_t{0}));
    if (!form) return nullptr;
    g_Last = LastForm{function, blob, g_NameEpoch, form};
  }
  if (form->checked != g_NameEpoch || form->checkedLocals != function->LocalsVersion()) {
    const bool autoResult = facts.resultDefault == BinCode::kResultAuto;
    form->valid = form->built && form->autoResult == autoResult &&
                  (autoResult || form->returnsFloat == (facts.returnKind == kFloat)) &&
                  SignatureHolds(function, form->params, form->locals, form->declared);
    form->checked = g_NameEpoch;
    form->checkedLocals = function->LocalsVersion();
  }
  return form->valid ? form : nullptr;
}

NumberFunction* FormOf(BinCode* function, uint32_t floatArgs) {
  return FormFor(function, [floatArgs](uint32_t mask) { return floatArgs & mask; });
}

// The form a call runs: none while its runs keep being abandoned.
template <typename Floats>
NumberFunction* Prepare(BinCode* function, const Floats& floatArgs) {
  NumberFunction* form = FormFor(function, floatArgs);
  return form && form->skip != g_NameEpoch ? form : nullptr;
}

// Whether a call of `function` with other argument kinds may find a form where this
// one found none (it has untyped parameters, or more than its facts tell of).
bool KindsMatter(BinCode* function) {
  const uint8_t* kinds = function->GetCallFacts().paramKind;
  const int32_t params = function->GetParamCount();
  return params > BinCode::CallFacts::kKnownParams ||
         std::find(kinds, kinds + params, kAutoNil) != kinds + params;
}

// (`resultFloat`: the result's kind the caller's code was made for)
bool Resolve(const NumberFunction& fn, NumberCallSite& site, bool resultFloat) {
  if (site.epoch != g_NameEpoch) {
    site.cell = FindInScopes(fn.function, site.name.c_str());
    site.epoch = g_NameEpoch;
  }
  BinCode* target = FunctionIn(site.cell);
  if (!target) return false;
  const Arg* args = fn.args.data() + site.argBegin;
  NumberFunction* form = Prepare(target, [&](uint32_t mask) { return FloatArgs(args, site.argc, mask); });
  if (!form || form->params != site.argc || form->returnsFloat != resultFloat) return false;
  uint32_t convert = 0;
  for (int32_t i = 0; i < site.argc; ++i)
    if (args[i].isFloat != (form->floats[static_cast<size_t>(i)] != 0)) convert |= 1u << i;
  site.target = form;
  site.convert = static_cast<uint16_t>(convert);
  site.stamp = convert ? (g_RunStamp | kConverting) : g_RunStamp;
  return true;
}

// A register as an int, or as a float in the float forms (see Form); the right operand
// of form `F`: register b, or the constant b.
template <int F>
[[gnu::always_inline]] inline auto Get(Num v) {
  if constexpr (F >= 2) return v.f;
  if constexpr (F < 2) return v.i;
}
template <int F>
[[gnu::always_inline]] inline auto Right(const Num* r, const Ins* ip) {
  return Get<F>(F & 1 ? Num{.i = ip->b} : r[ip->b]);
}
// Operator `B` in form `F` into r[d]; false where the int operator fails.
template <int F, int B>
[[gnu::always_inline]] inline bool Apply(Num* r, const Ins* ip) {
  if constexpr (F < 2) return IntApply<B>(r[ip->a].i, Right<F>(r, ip), r[ip->d].i);
  FloatApply<B>(r[ip->a].f, Right<F>(r, ip), r[ip->d].f, r[ip->d].i);
  return true;
}
// Whether comparison `C` holds in form `F`.
template <int F, int C>
[[gnu::always_inline]] inline bool Holds(const Num* r, const Ins* ip) {
  if constexpr (F < 2) return IntCompare<C>(r[ip->a].i, Right<F>(r, ip));
  return FloatCompare<C>(r[ip->a].f, Right<F>(r, ip));
}

bool Exec(NumberFunction* fn, Num* r, uint32_t depth, uint64_t& rounds, Num& result);

// The call of `site` by `fn` (registers `r`) into r[d], its target checked for this
// run; with `Converting`, the arguments made their parameters' kinds. False: abandoned.
template <bool Converting>
[[gnu::always_inline]] inline bool Call(NumberFunction* fn, const NumberCallSite& site, const Ins* ip, Num* r,
                                        uint32_t depth, uint64_t& rounds) {
  if (depth + 1 >= kMaxCallDepth) return false;
  NumberFunction* callee = site.target;
  Num* const next = r + fn->regs;
  const Arg* args = fn->args.data() + site.argBegin;
  const int32_t argc = site.argc;
  for (int32_t i = 0; i < argc; ++i) {
    next[i].i = args[i].constant ? args[i].v : r[args[i].v].i;
    // The argument made its parameter's kind, as the parameter copy does.
    if (Converting && (site.convert & (1u << i))) {
      if (args[i].isFloat)
        next[i].i = TruncatedToInt(next[i].f);
      else
        next[i].f = static_cast<float>(next[i].i);
    }
  }
  // (a loop over ints, rather than a call to clear the few locals there may be)
  for (int32_t* cell = &next[argc].i; cell < &next[callee->locals].i; ++cell) *cell = 0;
  return Exec(callee, next, depth + 1, rounds, r[ip->d]);
}

// A call whose target is not known to take the arguments as they are in this run:
// resolved, and run with the arguments converted.
[[gnu::noinline, gnu::cold]] bool SlowCall(NumberFunction* fn, NumberCallSite& site, const Ins* ip, Num* r,
                                           uint32_t depth, uint64_t& rounds) {
  if (site.stamp != (g_RunStamp | kConverting) && !Resolve(*fn, site, ip->b != 0)) {
    fn->skip = g_NameEpoch;
    return false;
  }
  return Call<true>(fn, site, ip, r, depth, rounds);
}

// Runs `fn` over its registers `r` at call depth `depth`; false: abandoned.
bool Exec(NumberFunction* fn, Num* r, uint32_t depth, uint64_t& rounds, Num& result) {
  const Ins* const base = fn->code.data();
  const Ins* ip = base;
  // Each case goes on to the next instruction (CSS_PURE_DO) or sets `ip` itself.
#define CSS_PURE_DO(OP, ...) \
  case OP:                   \
    __VA_ARGS__;             \
    ++ip;                    \
    continue;
#define CSS_PURE_BIN(F, B, NAME) \
  CSS_PURE_DO(P_BIN + kNumberOpCount * F + B, if (!Apply<F, B>(r, ip)) return false)
#define CSS_PURE_JUMP(F, ON_TRUE, BACK)                                  \
  case JumpOp(F, ON_TRUE, BACK):                                         \
    if (BACK && --rounds == 0) return false;                             \
    ip = (Get<2 * F>(r[ip->a]) != 0) == ON_TRUE ? base + ip->t : ip + 1; \
    continue;
#define CSS_PURE_JUMPS(F)        \
  CSS_PURE_JUMP(F, false, false) \
  CSS_PURE_JUMP(F, false, true)  \
  CSS_PURE_JUMP(F, true, false)  \
  CSS_PURE_JUMP(F, true, true)
#define CSS_PURE_BRANCH(F, C, NAME)                  \
  case P_BRANCH + 6 * F + C - B_LT:                  \
    ip = Holds<F, C>(r, ip) ? base + ip->t : ip + 1; \
    continue;
  for (;;) {
    switch (ip->op) {
      CSS_PURE_DO(P_MOV_R, r[ip->d] = r[ip->a])
      CSS_PURE_DO(P_NEGATE, r[ip->d].i = IntUnary<U_NEGATE>(r[ip->a].i))
      CSS_PURE_DO(P_BITNOT, r[ip->d].i = IntUnary<U_BITNOT>(r[ip->a].i))
      CSS_PURE_DO(P_NOT, r[ip->d].i = IntUnary<U_NOT>(r[ip->a].i))
      CSS_PURE_DO(P_I2F, r[ip->d].f = static_cast<float>(r[ip->a].i))
      CSS_PURE_DO(P_F2I, r[ip->d].i = TruncatedToInt(r[ip->a].f))
      CSS_PURE_DO(P_FNEGATE, r[ip->d].f = -r[ip->a].f)
      CSS_PURE_DO(P_FNOT, r[ip->d].i = !(r[ip->a].f != 0.0f))
      CSS_PURE_DO(P_FTRUTH, r[ip->d].i = r[ip->a].f != 0.0f)
      CSS_PURE_DO(P_MOV_K, r[ip->d].i = ip->a)
      CSS_PURE_DO(P_ADDK, IntApply<B_ADD>(r[ip->d].i, ip->a, r[ip->d].i))
      CSS_PURE_DO(P_FADDK, r[ip->d].f += BitsFloat(ip->a))
      case P_JMP_BACK:
        if (--rounds == 0) return false;
        [[fallthrough]];
      case P_JMP:
        ip = base + ip->t;
        continue;
      case P_CALL: {
        NumberCallSite& site = fn->sites[static_cast<size_t>(ip->a)];
        if (site.stamp != g_RunStamp) [[unlikely]] {
          // (a call to be resolved, or whose arguments are made other kinds)
          if (!SlowCall(fn, site, ip, r, depth, rounds)) return false;
          ++ip;
          continue;
        }
        if (!Call<false>(fn, site, ip, r, depth, rounds)) return false;
        ++ip;
        continue;
      }
      case P_RET_R:
        result = r[ip->a];
        return true;
      case P_RET_K:
        result.i = ip->a;
        return true;
        CSS_PURE_JUMPS(false)
        CSS_PURE_JUMPS(true)
        CSS_INT_OPS(CSS_PURE_BIN, 0)
        CSS_TRUTH_OPS(CSS_PURE_BIN, 0)
        CSS_INT_OPS(CSS_PURE_BIN, 1)
        CSS_TRUTH_OPS(CSS_PURE_BIN, 1)
        CSS_FLOAT_OPS(CSS_PURE_BIN, 2)
        CSS_FLOAT_OPS(CSS_PURE_BIN, 3)
        CSS_COMPARES(CSS_PURE_BRANCH, 0)
        CSS_COMPARES(CSS_PURE_BRANCH, 1)
        CSS_COMPARES(CSS_PURE_BRANCH, 2)
        CSS_COMPARES(CSS_PURE_BRANCH, 3)
      default:
        return false;  // P_ABANDON
    }
  }
#undef CSS_PURE_DO
#undef CSS_PURE_BIN
#undef CSS_PURE_JUMP
#undef CSS_PURE_JUMPS
#undef CSS_PURE_BRANCH
}

}  // namespace

PureCode::PureCode() = default;
PureCode::~PureCode() = default;

NumberFunction* PureCode::For(const BinCode* function, uint32_t floatArgs) {
  int32_t made = 0;
  for (const auto& form : m_Functions)
    if (form->function == function) {
      if (form->kinds == (floatArgs & form->autoParams)) return form.get();
      ++made;
    }
  if (m_Functions.size() >= kMaxForms || made >= kMaxKinds || g_Nesting >= kMaxNesting) return nullptr;
  // (kept before it is made: a call of the function made meanwhile finds it, not built)
  m_Functions.push_back(std::make_unique<NumberFunction>());
  NumberFunction* const form = m_Functions.back().get();
  form->function = function;
  form->params = function->GetParamCount();
  form->locals = function->Locals().Count();
  const BinCode::CallFacts& facts = function->GetCallFacts();
  VarBinary* blob = facts.code;
  form->autoResult = facts.resultDefault == BinCode::kResultAuto;
  form->returnsFloat = facts.returnKind == kFloat;
  if (blob && form->locals + kMaxStack <= kMaxRegs && form->params <= form->locals &&
      form->params <= kMaxArgs && SignatureHolds(function, form->params, form->locals, form->declared)) {
    // An untyped parameter takes the argument's kind.
    for (int32_t i = 0; i < form->params; ++i)
      if (form->declared[static_cast<size_t>(i)] == kUntyped) form->autoParams |= uint32_t{1} << i;
    form->kinds = floatArgs & form->autoParams;
    for (int32_t i = 0; i < form->locals; ++i)
      form->floats.push_back(form->declared[static_cast<size_t>(i)] == kDeclaredFloat ||
                             (i < form->params && (form->kinds >> i & 1)));
    ++g_Nesting;
    // Built once with room for the deepest stack allowed, then again with just the room
    // it needs, so a call's registers stay few.
    int32_t temps = kMaxStack;
    for (int round = 0; round < 2 && !form->built; ++round) {
      form->DropCode();
      Builder builder(function, *blob, facts.vocabulary, form->locals, temps, *form);
      if (!builder.Build()) break;
      if (round == 0 && builder.deepest < temps) {
        temps = builder.deepest;
        continue;
      }
      form->built = true;
    }
    --g_Nesting;
    if (!form->built) form->DropCode();
  }
  form->checkedLocals = 0;  // (found not valid while it was being made)
  return form;
}

namespace {

// An argument cell's value (its target's) as a number argument: its kind and payload
// (nil where there is no cell).
inline NumberArg ArgOf(const Var* cell) {
  if (!cell) return NumberArg{kNil, 0, 0.0f, nullptr};
  const Var& value = cell->Target();
  return NumberArg{value.Kind(), value.IntPayload(), value.FloatPayload(), nullptr};
}

// The call of `function` with the `argc` arguments `argAt(i)` gives, each taken as the
// parameter copy takes it (see CallNumberFunction). `kTellKinds`: whether a function
// with no form for these kinds is told apart (kNotTaken) where other kinds may find one.
template <bool kTellKinds, typename ArgAt>
[[gnu::always_inline]] inline NumberCallEnd CallWith(BinCode* function, int32_t argc, const ArgAt& argAt,
                                                     uint32_t depth, uint64_t& rounds, NumberResult& value) {
  NumberFunction* fn = Prepare(function, [&](uint32_t mask) {
    return FloatsAmong(mask, argc, [&](int32_t i) { return argAt(i).kind; });
  });
  if (!fn) return kTellKinds && KindsMatter(function) ? NumberCallEnd::kNotTaken : NumberCallEnd::kNotNumber;
  // Exactly the parameter count of numbers, as the parameter copy reads them.
  if (argc != fn->params) return NumberCallEnd::kNotNumber;
  Num* const r = g_Registers;
  for (int32_t i = 0; i < argc; ++i) {
    const NumberArg& arg = argAt(i);
    if (!TakeNumber(arg.kind, arg.i, arg.f, fn->floats[static_cast<size_t>(i)] != 0, r[i]))
      return NumberCallEnd::kNotTaken;
  }
  for (int32_t i = fn->params; i < fn->locals; ++i) r[i].i = 0;
  ++g_RunStamp;
  const uint64_t budget = rounds;
  Num result{.i = 0};
  if (!Exec(fn, r, depth, rounds, result)) {
    rounds = budget;
    ++g_Stats.abandoned;
    if (++fn->abandonedInARow >= 16) fn->skip = g_NameEpoch;
    return NumberCallEnd::kNotTaken;
  }
  fn->abandonedInARow = 0;
  ++g_Stats.finished;
  value = NumberResult{fn->returnsFloat, fn->autoResult, result.i, result.f};
  return NumberCallEnd::kDone;
}

}  // namespace

bool TryNumberCall(BinCode* function, const Var& args, uint32_t depth, uint64_t& rounds,
                   NumberResult& value) {
  return CallWith<false>(
             function, args.Count(), [&args](int32_t i) { return ArgOf(args.GetElement(i)); }, depth, rounds,
             value) == NumberCallEnd::kDone;
}

bool TryNumberCall(BinCode* function, const Var* cells, int32_t argc, uint32_t depth, uint64_t& rounds,
                   NumberResult& value) {
  return CallWith<false>(
             function, argc, [cells](int32_t i) { return ArgOf(&cells[i]); }, depth, rounds, value) ==
         NumberCallEnd::kDone;
}

NumberCallEnd CallNumberFunction(BinCode* function, const NumberArg* args, int32_t argc, uint32_t depth,
                                 uint64_t& rounds, NumberResult& value) {
  return CallWith<true>(
      function, argc, [args](int32_t i) -> const NumberArg& { return args[i]; }, depth, rounds, value);
}

bool IsNumberFunction(BinCode* function) { return IsNumberFunction(function, nullptr, 0); }

bool IsNumberFunction(BinCode* function, const Var* args, int32_t argc) {
  return function && Prepare(function, [=](uint32_t mask) {
                       return FloatsAmong(mask, argc, [args](int32_t i) { return args[i].Target().Kind(); });
                     }) != nullptr;
}

IntCallStats GetIntCallStats() { return g_Stats; }

}  // namespace ScriptVM
}  // namespace CSS
