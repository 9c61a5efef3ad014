#include "script/purecode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "script/bincode.h"
#include "script/context.h"
#include "script/instructions.h"
#include "script/int_ops.h"
#include "script/interpreter.h"
#include "script/module_file.h"
#include "script/named.h"
#include "script/var.h"

namespace CSS {
namespace ScriptVM {

namespace {

bool g_Enabled = true;
uint64_t g_RunStamp = 0;
IntCallStats g_Stats;

constexpr int32_t kMaxRegs = 256;  // registers of one function: locals, stack, argument cells
constexpr int32_t kMaxStack = 64;  // stack cells a function's code may use
constexpr int32_t kMaxArgs = 16;   // arguments of one call
constexpr size_t kMaxForms = 8;    // functions sharing one code blob

// The int operators of the register code: the shared ones, then the two that combine
// truths.
enum Bin : uint8_t { B_LAND = kIntOpCount, B_LOR, B_COUNT };

int BinOf(uint8_t op) {
  if (op == OP_LOGIC_AND) return B_LAND;
  if (op == OP_LOGIC_OR) return B_LOR;
  return IntOpOf(op);
}

// The comparison with its operands swapped: a < b is b > a.
int Swapped(int b) {
  switch (b) {
    case B_LT:
      return B_GT;
    case B_LE:
      return B_GE;
    case B_GT:
      return B_LT;
    case B_GE:
      return B_LE;
    default:
      return b;
  }
}

// The comparison's negation: !(a < b) is a >= b.
int Negated(int b) {
  switch (b) {
    case B_LT:
      return B_GE;
    case B_LE:
      return B_GT;
    case B_GT:
      return B_LE;
    case B_GE:
      return B_LT;
    case B_EQ:
      return B_NE;
    default:
      return B_EQ;
  }
}

// Register-code operations. d is the register written, a and b the operands (registers,
// or b a constant in the K forms), t an instruction index.
enum POp : uint8_t {
  P_MOV_R,     // r[d] = r[a]
  P_MOV_K,     // r[d] = a
  P_BITNOT,    // r[d] = ~r[a]
  P_NEGATE,    // r[d] = -r[a] (wrapping)
  P_NOT,       // r[d] = r[a] == 0
  P_ADDK,      // r[d] += a (wrapping)
  P_JMP,       // to t
  P_JMP_BACK,  // to t, one loop round
  P_JT,        // to t when r[a] != 0
  P_JF,        // to t when r[a] == 0
  P_JT_BACK,   // one loop round, then as P_JT
  P_JF_BACK,
  P_CALL,                         // r[d] = the call of site a
  P_RET_R,                        // the result is r[a]
  P_RET_K,                        // the result is a
  P_ABANDON,                      // the plain path must run the call
  P_BIN_RR,                       // + Bin: r[d] = r[a] op r[b]
  P_BIN_RK = P_BIN_RR + B_COUNT,  // + Bin: r[d] = r[a] op b
  P_BR_RR = P_BIN_RK + B_COUNT,   // + compare - B_LT: to t when r[a] op r[b]
  P_BR_RK = P_BR_RR + 6,          // + compare - B_LT: to t when r[a] op b
  P_LIMIT = P_BR_RK + 6,
};

struct Ins {
  uint8_t op = P_ABANDON;
  uint16_t d = 0;
  int32_t a = 0;
  int32_t b = 0;
  uint32_t t = 0;
};

// An argument of a call: a register read when the call is made, or a constant.
struct Arg {
  int32_t v = 0;
  bool constant = false;
};

}  // namespace

// A call by name, its target found again in each run (and its cell again when names
// have changed), exactly as the plain look-up finds it.
struct IntCallSite {
  std::string name;
  uint32_t argBegin = 0;
  int32_t argc = 0;
  uint64_t epoch = 0;   // names as of which `cell` was found
  Var* cell = nullptr;  // null: not found
  uint64_t stamp = 0;   // the run `target` was checked for
  IntFunction* target = nullptr;
};

struct IntFunction {
  const BinCode* function = nullptr;
  bool built = false;  // the code qualifies (as built when first asked)
  bool valid = false;  // ... and the function's signature still does, as of `checked`
  uint64_t checked = 0;
  // Names as of which a call of it is left to the plain path at once: a call it makes
  // found no int function, or its runs kept being abandoned. Only saves the tries.
  uint64_t skip = 0;
  uint32_t abandonedInARow = 0;
  int32_t params = 0;
  int32_t locals = 0;
  int32_t regs = 0;
  std::vector<Ins> code;
  std::vector<Arg> args;
  std::vector<IntCallSite> sites;
};

namespace {

// Whether the function's parameters and locals are all plain int declarations (what
// the parameter copy turns into ints, and frame entry into int zeros).
bool SignatureHolds(const BinCode* function, int32_t params, int32_t locals) {
  const VarTable& table = function->Locals();
  if (function->GetParamCount() != params || table.Count() != locals) return false;
  for (int32_t i = 0; i < locals; ++i) {
    const Var* cell = table.GetCell(i);
    if (!cell || cell->Kind() != kDeclaration || cell->IsAuto()) return false;
    const TypeRecord* record = FindDeclaredType(cell->GetDeclarationText());
    if (!record || record->kind != kInt) return false;
  }
  return true;
}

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
  int32_t v = 0;
  std::vector<Item> elements;  // kList
  std::string name;            // kName, kCallee

  bool IsInt() const { return kind == kConst || kind == kLocal || (kind == kValue && !isBool); }
  bool HasTruth() const { return kind == kConst || kind == kLocal || kind == kValue; }
  bool operator==(const Item& o) const {
    return kind == o.kind && isBool == o.isBool && v == o.v && elements == o.elements && name == o.name;
  }
};
using Stack = std::vector<Item>;

// Where two ways meet with different stacks: the top cells they agree on stay, the rest
// becomes cells nothing may read.
Stack Merge(const Stack& a, const Stack& b) {
  auto same = [](const Item& x, const Item& y, Item& out) {
    out = x;
    return x == y;
  };
  Stack top;
  Item item;
  while (top.size() + 1 < a.size() && top.size() + 1 < b.size() &&
         same(a[a.size() - 1 - top.size()], b[b.size() - 1 - top.size()], item))
    top.push_back(item);
  Stack merged;
  Item base;
  base.kind = Item::kBase;
  base.v = (a.size() == b.size() && top.size() + 1 == a.size()) ? (a[0].v | b[0].v) : 1;
  merged.push_back(base);
  merged.insert(merged.end(), top.rbegin(), top.rend());
  return merged;
}

Stack Empty() {
  Stack s(1);
  s[0].kind = Item::kBase;
  return s;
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

struct Builder {
  const BinCode* function;
  const uint8_t* code;
  uint32_t size;
  const VarBinary::Layout& layout;
  i_NamePool* pool;
  int32_t locals;
  int32_t temps;  // stack cells the code may use: registers locals .. locals + temps - 1
  IntFunction& out;
  int32_t deepest = 0;  // the most stack cells it does use

  Builder(const BinCode* f, const VarBinary& blob, i_NamePool* names, int32_t localCount, int32_t tempCount,
          IntFunction& form)
      : function(f),
        code(blob.Data()),
        size(blob.Size()),
        layout(blob.GetLayout()),
        pool(names),
        locals(localCount),
        temps(tempCount),
        out(form) {}

  std::vector<std::unique_ptr<Stack>> states;            // the model on reaching each offset
  std::vector<uint16_t> preds;                           // how many ways lead to each offset
  std::vector<std::pair<int32_t, int32_t>> elementKeys;  // (list position, index) of each argument cell
  std::vector<bool> written;                             // locals the code writes
  std::vector<bool> snapshotted;                         // locals a kept condition reads early

  int32_t Temp(size_t depth) const { return locals + static_cast<int32_t>(depth); }
  int32_t ElementReg(int32_t listAt, int32_t index) {
    for (size_t i = 0; i < elementKeys.size(); ++i)
      if (elementKeys[i] == std::make_pair(listAt, index)) return locals + temps + static_cast<int32_t>(i);
    elementKeys.emplace_back(listAt, index);
    return locals + temps + static_cast<int32_t>(elementKeys.size() - 1);
  }

  bool JumpTarget(uint32_t pc, uint32_t& target) const {
    if (layout.immKind[pc] != kPosition) return false;
    target = static_cast<uint32_t>(layout.imm[pc]);
    return target != 0xFFFFFFFFu && target <= size && layout.boundary[target];
  }

  // Operand form of an int item: a register, or a constant.
  static bool Operand(const Item& it, int32_t& v) {
    v = it.v;
    return it.kind == Item::kConst;
  }

  // One instruction: the model before it in `s`, after it on return; its successors in
  // `fall` (the next instruction) and `jump`; register code to `emit`. False: the code
  // does not qualify.
  bool Step(uint32_t pc, Stack& s, std::vector<Ins>& emit, uint32_t& fall, uint32_t& jump, bool& jumpBack) {
    const uint8_t op = code[pc];
    const uint32_t after = layout.next[pc];
    fall = after;
    jump = kNone;
    jumpBack = false;
    const int32_t imm = layout.imm[pc];
    const bool immInt = layout.immKind[pc] == kInt;
    const size_t n = s.size();
    auto ins = [&](uint8_t o, int32_t d, int32_t a, int32_t b = 0) {
      Ins i;
      i.op = o;
      i.d = static_cast<uint16_t>(d);
      i.a = a;
      i.b = b;
      emit.push_back(i);
    };
    // An item as a register; constants are loaded into `temp`.
    auto reg = [&](const Item& it, int32_t temp) {
      if (it.kind == Item::kConst) {
        ins(P_MOV_K, temp, it.v);
        return temp;
      }
      return it.v;
    };
    switch (op) {
      case OP_DATA:
      case OP_NONE:
        return true;
      case OP_PARAMCPY:
        return pc == 0 && n == 1 && s[0].v == 0;
      case OP_PUSH_VALUE: {
        if (n >= static_cast<size_t>(temps)) return false;
        deepest = std::max(deepest, static_cast<int32_t>(n + 1));
        if (immInt) {
          Item it;
          it.kind = Item::kConst;
          it.v = imm;
          s.push_back(std::move(it));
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
        Item it;
        it.kind = Item::kName;
        it.name = text;
        s.push_back(std::move(it));
        return true;
      }
      case OP_PUSH_VAR: {
        if (!immInt || n < 1) return false;
        Item& top = s.back();
        if (imm == 0) {
          if (top.kind != Item::kConst || top.v < 0 || top.v >= locals) return false;
          top.kind = Item::kLocal;
          return true;
        }
        if (imm == PUSHVAR_BY_NAME && top.kind == Item::kName) {
          top.kind = Item::kCallee;
          return true;
        }
        return false;
      }
      case OP_ARRAY_CREATE: {
        if (!immInt || imm < 0 || imm > kMaxArgs || n >= static_cast<size_t>(temps)) return false;
        deepest = std::max(deepest, static_cast<int32_t>(n + 1));
        Item it;
        it.kind = Item::kList;
        it.v = static_cast<int32_t>(n);
        Item unset;
        unset.kind = Item::kUnset;
        it.elements.assign(static_cast<size_t>(imm), unset);
        s.push_back(std::move(it));
        return true;
      }
      case OP_ARRAY_ASSIGN: {
        if (!immInt || n < 2 || s[n - 2].kind != Item::kList || !s[n - 1].IsInt()) return false;
        Item& list = s[n - 2];
        if (imm < 0 || imm >= static_cast<int32_t>(list.elements.size())) return false;
        Item value = std::move(s[n - 1]);
        s.pop_back();
        if (value.kind == Item::kValue) {
          // Kept apart from the stack cells, which the next arguments reuse.
          const int32_t cell = ElementReg(list.v, imm);
          if (!Free(s, n - 1, cell, n - 2, static_cast<size_t>(imm))) return false;
          ins(P_MOV_R, cell, value.v);
          value.v = cell;
        }
        list.elements[static_cast<size_t>(imm)] = std::move(value);
        return true;
      }
      case OP_JUMP:
      case OP_JUMP_TRUE:
      case OP_JUMP_TRUE_CHECK:
      case OP_JUMP_FALSE:
      case OP_JUMP_FALSE_CHECK: {
        uint32_t target;
        if (!JumpTarget(pc, target)) return false;
        jump = target;
        jumpBack = target <= pc;
        if (op == OP_JUMP) {
          fall = kNone;
          ins(jumpBack ? P_JMP_BACK : P_JMP, 0, 0);
          return true;
        }
        if (n < 1 || !s.back().HasTruth()) return false;
        if ((op == OP_JUMP_TRUE_CHECK || op == OP_JUMP_FALSE_CHECK) && s.back().kind != Item::kValue) {
          // The kept condition becomes a value, so both ways meet with it in one register.
          // A local is read now rather than where && or || reads it: the same, as long as
          // the function never writes that local.
          Item& top = s.back();
          if (!Free(s, n - 1, Temp(n - 1))) return false;
          if (top.kind == Item::kLocal) snapshotted[static_cast<size_t>(top.v)] = true;
          ins(top.kind == Item::kConst ? P_MOV_K : P_MOV_R, Temp(n - 1), top.v);
          top.kind = Item::kValue;
          top.isBool = true;  // only its truth is used, as with the && or || result it meets
          top.v = Temp(n - 1);
        }
        if (s.back().kind == Item::kConst && !Free(s, n - 1, Temp(n - 1))) return false;
        const int32_t r = reg(s.back(), Temp(n - 1));
        const bool onTrue = op == OP_JUMP_TRUE || op == OP_JUMP_TRUE_CHECK;
        ins(onTrue ? (jumpBack ? P_JT_BACK : P_JT) : (jumpBack ? P_JF_BACK : P_JF), 0, r);
        if (op == OP_JUMP_TRUE || op == OP_JUMP_FALSE) s.pop_back();
        return true;
      }
      case OP_PRE_INC:
      case OP_PRE_DEC:
        if (n < 1 || s.back().kind != Item::kLocal) return false;
        written[static_cast<size_t>(s.back().v)] = true;
        ins(P_ADDK, s.back().v, op == OP_PRE_INC ? 1 : -1);
        return true;
      case OP_POST_INC:
      case OP_POST_DEC: {
        if (n < 1 || s.back().kind != Item::kLocal) return false;
        const int32_t slot = s.back().v;
        written[static_cast<size_t>(slot)] = true;
        if (!Free(s, n - 1, Temp(n - 1))) return false;
        ins(P_MOV_R, Temp(n - 1), slot);
        ins(P_ADDK, slot, op == OP_POST_INC ? 1 : -1);
        s.back().kind = Item::kValue;
        s.back().isBool = false;
        s.back().v = Temp(n - 1);
        return true;
      }
      case OP_NEG:
      case OP_MINUS:
      case OP_PLUS:
      case OP_NOT: {
        if (n < 1) return false;
        Item& top = s.back();
        if (op == OP_NOT ? !top.HasTruth() : !top.IsInt()) return false;
        if (op == OP_PLUS && top.kind != Item::kLocal) return true;  // a value stays as it is
        const int32_t d = Temp(n - 1);
        if (!Free(s, n - 1, d)) return false;
        const int32_t r = reg(top, d);
        if (op == OP_PLUS)
          ins(P_MOV_R, d, r);  // the local's value as of now
        else
          ins(op == OP_NEG ? P_BITNOT : op == OP_MINUS ? P_NEGATE : P_NOT, d, r);
        top.kind = Item::kValue;
        top.isBool = op == OP_NOT;
        top.v = d;
        return true;
      }
      case OP_ASSIGN:
      case OP_MUL_ASSIGN:
      case OP_DIV_ASSIGN:
      case OP_MOD_ASSIGN:
      case OP_ADD_ASSIGN:
      case OP_SUB_ASSIGN:
      case OP_SHR_ASSIGN:
      case OP_SHL_ASSIGN:
      case OP_AND_ASSIGN:
      case OP_XOR_ASSIGN:
      case OP_OR_ASSIGN: {
        if (n < 2 || s[n - 2].kind != Item::kLocal || !s[n - 1].IsInt()) return false;
        const int32_t slot = s[n - 2].v;
        written[static_cast<size_t>(slot)] = true;
        const Item& value = s[n - 1];
        int32_t v;
        const bool k = Operand(value, v);
        if (op == OP_ASSIGN) {
          ins(k ? P_MOV_K : P_MOV_R, slot, v);
        } else {
          const int b = IntAssignOpOf(op);
          ins(static_cast<uint8_t>((k ? P_BIN_RK : P_BIN_RR) + b), slot, slot, v);
        }
        s.pop_back();
        return true;
      }
      case OP_EOC:
        for (const Item& it : s)
          if (it.kind == Item::kName || it.kind == Item::kCallee) return false;
        s = Empty();
        return true;
      case OP_CALL: {
        if (n < 2 || s[n - 1].kind != Item::kCallee || s[n - 2].kind != Item::kList) return false;
        const Item& list = s[n - 2];
        IntCallSite site;
        site.name = s[n - 1].name;
        site.argBegin = static_cast<uint32_t>(out.args.size());
        site.argc = static_cast<int32_t>(list.elements.size());
        for (const Item& e : list.elements) {
          if (!e.IsInt()) return false;
          Arg a;
          a.constant = Operand(e, a.v);
          out.args.push_back(a);
        }
        const int32_t d = Temp(n - 2);
        if (!Free(s, n - 2, d)) return false;
        ins(P_CALL, d, static_cast<int32_t>(out.sites.size()));
        out.sites.push_back(std::move(site));
        s.pop_back();
        s.back() = Item{};
        s.back().kind = Item::kValue;
        s.back().v = d;
        return true;
      }
      case OP_RETURN:
        fall = kNone;
        if (n == 1) {
          if (s[0].v != 0) return false;  // what the plain path returns is not known
          ins(P_ABANDON, 0, 0);           // a missing return value: the plain path's error
          return true;
        }
        if (!s.back().IsInt()) return false;
        {
          int32_t v;
          const bool k = Operand(s.back(), v);
          ins(k ? P_RET_K : P_RET_R, 0, v);
        }
        return true;
      case OP_STOP:
        fall = kNone;
        ins(P_ABANDON, 0, 0);
        return true;
      default:
        break;
    }
    if (const int b = BinOf(op); b >= 0) {
      if (n < 2) return false;
      const Item& x = s[n - 2];
      const Item& y = s[n - 1];
      if (b >= B_LAND ? !(x.HasTruth() && y.HasTruth()) : !(x.IsInt() && y.IsInt())) return false;
      const int32_t d = Temp(n - 2);
      // The right operand stays readable while the constant on the left is loaded.
      if (!Free(s, n - 2, d) || (x.kind == Item::kConst && y.kind == Item::kValue && y.v == d)) return false;
      int32_t xv, yv;
      const bool xk = Operand(x, xv), yk = Operand(y, yv);
      if (xk && !yk && IsIntCompare(b)) {
        ins(static_cast<uint8_t>(P_BIN_RK + Swapped(b)), d, yv, xv);
      } else {
        const int32_t xr = xk ? reg(x, d) : xv;
        ins(static_cast<uint8_t>((yk ? P_BIN_RK : P_BIN_RR) + b), d, xr, yv);
      }
      s.pop_back();
      s.back() = Item{};
      s.back().kind = Item::kValue;
      s.back().isBool = b >= B_LT;
      s.back().v = d;
      return true;
    }
    return false;
  }

  bool Build() {
    const uint32_t end = layout.validEnd;
    if (end != size || size == 0 || code[0] != OP_PARAMCPY) return false;
    written.assign(static_cast<size_t>(locals), false);
    snapshotted.assign(static_cast<size_t>(locals), false);
    states.resize(size + 1);
    preds.assign(size + 1, 0);
    // Where ways meet with different stacks, what the merged model keeps (how many top
    // cells, whether the bottom may hold cells nothing reads) is noted and the walk
    // starts again, so no model made before the merge is left behind.
    std::vector<int32_t> keep(size + 1, -1);
    std::vector<uint8_t> junk(size + 1, 0);
    std::vector<uint32_t> work;
    std::vector<Ins> scratch;
    bool again = false;
    auto reach = [&](uint32_t to, const Stack& s) {
      if (to >= end) return true;  // running off the end: the plain path's business
      Stack model;
      if (keep[to] >= 0 && s.size() - 1 > static_cast<size_t>(keep[to])) {
        model = Empty();
        model[0].v = 1;
        model.insert(model.end(), s.end() - keep[to], s.end());
      } else {
        model = s;
        if (junk[to]) model[0].v = 1;
      }
      if (!states[to]) {
        states[to] = std::make_unique<Stack>(std::move(model));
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
      for (auto& state : states) state.reset();
      work.clear();
      again = false;
      states[0] = std::make_unique<Stack>(Empty());
      work.push_back(0);
      bool failed = false;
      while (!work.empty() && !failed) {
        if (++steps > 1000000) return false;
        const uint32_t pc = work.back();
        work.pop_back();
        Stack s = *states[pc];
        scratch.clear();
        uint32_t fall, jump;
        bool back;
        if (!Step(pc, s, scratch, fall, jump, back)) return false;
        // A kept condition goes along both ways; a popped one neither.
        if ((fall != kNone && !reach(fall, s)) || (jump != kNone && !reach(jump, s))) failed = true;
      }
      if (!failed) break;
      if (!again) return false;
    }
    // How many ways lead to each instruction, now that the models are final.
    preds[0] = 1;
    for (uint32_t pc = 0; pc < end; ++pc) {
      if (!states[pc]) continue;
      Stack s = *states[pc];
      scratch.clear();
      uint32_t fall, jump;
      bool back;
      if (!Step(pc, s, scratch, fall, jump, back)) return false;
      if (fall != kNone && fall < end && preds[fall] < 0xFFFF) ++preds[fall];
      if (jump != kNone && jump < end && preds[jump] < 0xFFFF) ++preds[jump];
    }
    for (int32_t i = 0; i < locals; ++i)
      if (written[static_cast<size_t>(i)] && snapshotted[static_cast<size_t>(i)]) return false;
    out.args.clear();  // the model's walk made them too
    out.sites.clear();

    // Emit in code order; the next instruction reached follows directly.
    std::vector<uint32_t> at(size + 1, 0);
    std::vector<std::pair<size_t, uint32_t>> patches;  // instruction, target offset
    for (uint32_t pc = 0; pc < end; ++pc) {
      at[pc] = static_cast<uint32_t>(out.code.size());
      if (!states[pc]) continue;
      Stack s = *states[pc];
      uint32_t fall, jump;
      bool back;
      const size_t first = out.code.size();
      // A comparison straight into a forward conditional jump that nothing else reaches.
      const uint32_t nx = layout.next[pc];
      const int b = BinOf(code[pc]);
      if (IsIntCompare(b) && nx < end && preds[nx] == 1 &&
          (code[nx] == OP_JUMP_TRUE || code[nx] == OP_JUMP_FALSE) && s.size() >= 2 &&
          s[s.size() - 2].IsInt() && s.back().IsInt()) {
        uint32_t target;
        if (JumpTarget(nx, target) && target > nx) {
          const Item& x = s[s.size() - 2];
          const Item& y = s.back();
          int cmp = code[nx] == OP_JUMP_TRUE ? b : Negated(b);
          int32_t xv, yv;
          const bool xk = Operand(x, xv), yk = Operand(y, yv);
          Ins i;
          if (xk && yk) {
            if (!Free(s, s.size() - 2, Temp(s.size() - 2))) return false;
            i.op = P_MOV_K;
            i.d = static_cast<uint16_t>(Temp(s.size() - 2));
            i.a = xv;
            out.code.push_back(i);
            xv = Temp(s.size() - 2);
          } else if (xk) {
            std::swap(xv, yv);
            cmp = Swapped(cmp);
          }
          i = Ins{};
          i.op = static_cast<uint8_t>(((xk != yk) || yk ? P_BR_RK : P_BR_RR) + (cmp - B_LT));
          i.a = xv;
          i.b = yv;
          patches.emplace_back(out.code.size(), target);
          out.code.push_back(i);
          at[nx] = static_cast<uint32_t>(first);
          pc = nx;  // the jump is part of the branch
          continue;
        }
      }
      if (!Step(pc, s, out.code, fall, jump, back)) return false;
      if (jump != kNone) {
        // The jump is the last instruction emitted for this one.
        patches.emplace_back(out.code.size() - 1, jump);
      }
    }
    if (static_cast<int32_t>(locals + temps + elementKeys.size()) > kMaxRegs) return false;
    at[end] = static_cast<uint32_t>(out.code.size());
    out.code.push_back(Ins{});  // P_ABANDON: the end of the code
    for (const auto& [index, target] : patches) out.code[index].t = at[target];
    out.regs = locals + temps + static_cast<int32_t>(elementKeys.size());
    return true;
  }
};

// ======================================================================================
// Running
// ======================================================================================

int32_t g_Registers[(kMaxCallDepth + 1) * kMaxRegs];

// The cell holding a call's target, found as the plain by-name look-up finds it (the
// thread has no values of its own).
Var* LookUp(const BinCode* function, const char* name) {
  Var* found = nullptr;
  BinCode* scope = const_cast<BinCode*>(function);
  for (int guard = 0; scope && !found && guard < 1024; ++guard) {
    found = scope->GetMember(name);
    scope = scope->GetParent();
  }
  if (!found)
    if (BinCode* natives = GetContext().GetNatives()) found = natives->GetMember(name);
  return found;
}

IntFunction* Prepare(BinCode* function) {
  const BinCode::CallFacts& facts = function->GetCallFacts();
  if (facts.resultDefault != BinCode::kResultKind || facts.returnKind != kInt) return nullptr;
  VarBinary* blob = facts.code;
  if (!blob || blob->Size() == 0) return nullptr;
  IntFunction* form = blob->GetPureCode().For(function);
  if (!form) return nullptr;
  if (form->checked != g_NameEpoch) {
    form->valid = form->built && SignatureHolds(function, form->params, form->locals);
    form->checked = g_NameEpoch;
  }
  return form->valid && form->skip != g_NameEpoch ? form : nullptr;
}

bool Resolve(const IntFunction& fn, IntCallSite& site) {
  if (site.epoch != g_NameEpoch) {
    site.cell = LookUp(fn.function, site.name.c_str());
    site.epoch = g_NameEpoch;
  }
  if (!site.cell) return false;
  const Var& callee = site.cell->Target();
  if (callee.Kind() == kNil || (callee.IsReference() && !callee.GetReferenced())) return false;
  BinCode* target = callee.GetExtension<BinCode>();
  if (!target) return false;
  IntFunction* form = Prepare(target);
  if (!form || form->params != site.argc) return false;
  site.target = form;
  site.stamp = g_RunStamp;
  return true;
}

// Runs `fn` over its registers `r` at call depth `depth`; false: abandoned.
bool Exec(IntFunction* fn, int32_t* r, uint32_t depth, uint64_t& rounds, int32_t& result) {
  const Ins* const base = fn->code.data();
  const Ins* ip = base;
#define CSS_PURE_BIN(B, EXPR)                 \
  case P_BIN_RR + int{B}: {                   \
    const int32_t x = r[ip->a], y = r[ip->b]; \
    EXPR;                                     \
    ++ip;                                     \
    continue;                                 \
  }                                           \
  case P_BIN_RK + int{B}: {                   \
    const int32_t x = r[ip->a], y = ip->b;    \
    EXPR;                                     \
    ++ip;                                     \
    continue;                                 \
  }
#define CSS_PURE_WRAP(OP) \
  r[ip->d] = static_cast<int32_t>(static_cast<uint32_t>(x) OP static_cast<uint32_t>(y))
#define CSS_PURE_PLAIN(OP) r[ip->d] = x OP y
#define CSS_PURE_DIVIDE(OP)                                \
  if (y == 0 || (x == INT32_MIN && y == -1)) return false; \
  r[ip->d] = x OP y
#define CSS_PURE_BRANCH(C, OP)                         \
  case P_BR_RR + (int{C} - B_LT):                      \
    ip = r[ip->a] OP r[ip->b] ? base + ip->t : ip + 1; \
    continue;                                          \
  case P_BR_RK + (int{C} - B_LT):                      \
    ip = r[ip->a] OP ip->b ? base + ip->t : ip + 1;    \
    continue;
  for (;;) {
    switch (ip->op) {
      case P_MOV_R:
        r[ip->d] = r[ip->a];
        ++ip;
        continue;
      case P_MOV_K:
        r[ip->d] = ip->a;
        ++ip;
        continue;
      case P_BITNOT:
        r[ip->d] = ~r[ip->a];
        ++ip;
        continue;
      case P_NEGATE:
        r[ip->d] = static_cast<int32_t>(0u - static_cast<uint32_t>(r[ip->a]));
        ++ip;
        continue;
      case P_NOT:
        r[ip->d] = r[ip->a] == 0;
        ++ip;
        continue;
      case P_ADDK:
        r[ip->d] = static_cast<int32_t>(static_cast<uint32_t>(r[ip->d]) + static_cast<uint32_t>(ip->a));
        ++ip;
        continue;
      case P_JMP:
        ip = base + ip->t;
        continue;
      case P_JMP_BACK:
        if (--rounds == 0) return false;
        ip = base + ip->t;
        continue;
      case P_JT:
        ip = r[ip->a] != 0 ? base + ip->t : ip + 1;
        continue;
      case P_JF:
        ip = r[ip->a] == 0 ? base + ip->t : ip + 1;
        continue;
      case P_JT_BACK:
        if (--rounds == 0) return false;
        ip = r[ip->a] != 0 ? base + ip->t : ip + 1;
        continue;
      case P_JF_BACK:
        if (--rounds == 0) return false;
        ip = r[ip->a] == 0 ? base + ip->t : ip + 1;
        continue;
      case P_CALL: {
        IntCallSite& site = fn->sites[static_cast<size_t>(ip->a)];
        if (site.stamp != g_RunStamp && !Resolve(*fn, site)) {
          fn->skip = g_NameEpoch;
          return false;
        }
        if (depth + 1 >= kMaxCallDepth) return false;
        IntFunction* callee = site.target;
        int32_t* const next = r + fn->regs;
        const Arg* args = fn->args.data() + site.argBegin;
        const int32_t argc = site.argc;
        for (int32_t i = 0; i < argc; ++i) next[i] = args[i].constant ? args[i].v : r[args[i].v];
        for (int32_t i = argc; i < callee->locals; ++i) next[i] = 0;
        if (!Exec(callee, next, depth + 1, rounds, r[ip->d])) return false;
        ++ip;
        continue;
      }
      case P_RET_R:
        result = r[ip->a];
        return true;
      case P_RET_K:
        result = ip->a;
        return true;
        CSS_PURE_BIN(B_ADD, CSS_PURE_WRAP(+))
        CSS_PURE_BIN(B_SUB, CSS_PURE_WRAP(-))
        CSS_PURE_BIN(B_MUL, CSS_PURE_WRAP(*))
        CSS_PURE_BIN(B_DIV, CSS_PURE_DIVIDE(/))
        CSS_PURE_BIN(B_MOD, CSS_PURE_DIVIDE(%))
        CSS_PURE_BIN(B_SHL, r[ip->d] = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)))
        CSS_PURE_BIN(B_SHR, r[ip->d] = x >> (y & 31))
        CSS_PURE_BIN(B_AND, CSS_PURE_PLAIN(&))
        CSS_PURE_BIN(B_OR, CSS_PURE_PLAIN(|))
        CSS_PURE_BIN(B_XOR, CSS_PURE_PLAIN(^))
        CSS_PURE_BIN(B_LT, CSS_PURE_PLAIN(<))
        CSS_PURE_BIN(B_LE, CSS_PURE_PLAIN(<=))
        CSS_PURE_BIN(B_GT, CSS_PURE_PLAIN(>))
        CSS_PURE_BIN(B_GE, CSS_PURE_PLAIN(>=))
        CSS_PURE_BIN(B_EQ, CSS_PURE_PLAIN(==))
        CSS_PURE_BIN(B_NE, CSS_PURE_PLAIN(!=))
        CSS_PURE_BIN(B_LAND, r[ip->d] = x != 0 && y != 0)
        CSS_PURE_BIN(B_LOR, r[ip->d] = x != 0 || y != 0)
        CSS_PURE_BRANCH(B_LT, <)
        CSS_PURE_BRANCH(B_LE, <=)
        CSS_PURE_BRANCH(B_GT, >)
        CSS_PURE_BRANCH(B_GE, >=)
        CSS_PURE_BRANCH(B_EQ, ==)
        CSS_PURE_BRANCH(B_NE, !=)
      default:
        return false;  // P_ABANDON
    }
  }
#undef CSS_PURE_BIN
#undef CSS_PURE_WRAP
#undef CSS_PURE_PLAIN
#undef CSS_PURE_DIVIDE
#undef CSS_PURE_BRANCH
}

}  // namespace

PureCode::PureCode() = default;
PureCode::~PureCode() = default;

IntFunction* PureCode::For(const BinCode* function) {
  for (const auto& form : m_Functions)
    if (form->function == function) return form.get();
  if (m_Functions.size() >= kMaxForms) return nullptr;
  auto form = std::make_unique<IntFunction>();
  form->function = function;
  form->params = function->GetParamCount();
  form->locals = function->Locals().Count();
  const BinCode::CallFacts& facts = function->GetCallFacts();
  VarBinary* blob = facts.code;
  if (blob && form->locals + kMaxStack <= kMaxRegs && form->params <= form->locals &&
      SignatureHolds(function, form->params, form->locals)) {
    // Built once with room for the deepest stack allowed, then again with just the room
    // it needs, so a call's registers stay few.
    int32_t temps = kMaxStack;
    for (int round = 0; round < 2 && !form->built; ++round) {
      form->code.clear();
      form->args.clear();
      form->sites.clear();
      Builder builder(function, *blob, facts.vocabulary, form->locals, temps, *form);
      if (!builder.Build()) break;
      if (round == 0 && builder.deepest < temps) {
        temps = builder.deepest;
        continue;
      }
      form->built = true;
    }
    if (!form->built) {
      form->code.clear();
      form->args.clear();
      form->sites.clear();
    }
  }
  m_Functions.push_back(std::move(form));
  return m_Functions.back().get();
}

namespace {

// Runs `fn` over the registers already holding its parameters.
bool RunIntCall(IntFunction* fn, uint32_t depth, uint64_t& rounds, int32_t& value) {
  int32_t* const r = g_Registers;
  for (int32_t i = fn->params; i < fn->locals; ++i) r[i] = 0;
  ++g_RunStamp;
  const uint64_t budget = rounds;
  int32_t result = 0;
  if (!Exec(fn, r, depth, rounds, result)) {
    rounds = budget;
    ++g_Stats.abandoned;
    if (++fn->abandonedInARow >= 16) fn->skip = g_NameEpoch;
    return false;
  }
  fn->abandonedInARow = 0;
  ++g_Stats.finished;
  value = result;
  return true;
}

}  // namespace

bool TryIntCall(BinCode* function, const Var& args, uint32_t depth, uint64_t& rounds, int32_t& value) {
  if (!g_Enabled) return false;
  IntFunction* fn = Prepare(function);
  if (!fn) return false;
  // Exactly the parameter count of ints, as the parameter copy reads them.
  if (args.Count() != fn->params) return false;
  int32_t* const r = g_Registers;
  for (int32_t i = 0; i < fn->params; ++i) {
    const Var* arg = args.GetElement(i);
    if (!arg || arg->Target().Kind() != kInt) return false;
    r[i] = arg->Target().GetInt();
  }
  return RunIntCall(fn, depth, rounds, value);
}

bool TryIntCall(BinCode* function, const Var* cells, int32_t argc, uint32_t depth, uint64_t& rounds,
                int32_t& value) {
  if (!g_Enabled) return false;
  IntFunction* fn = Prepare(function);
  if (!fn || argc != fn->params) return false;
  int32_t* const r = g_Registers;
  for (int32_t i = 0; i < argc; ++i) {
    const Var& arg = cells[i].Target();
    if (arg.Kind() != kInt) return false;
    r[i] = arg.IntPayload();
  }
  return RunIntCall(fn, depth, rounds, value);
}

bool IsIntFunction(BinCode* function) { return function && Prepare(function) != nullptr; }

void SetIntFunctionsEnabled(bool on) { g_Enabled = on; }
bool AreIntFunctionsEnabled() { return g_Enabled; }
IntCallStats GetIntCallStats() { return g_Stats; }

}  // namespace ScriptVM
}  // namespace CSS
