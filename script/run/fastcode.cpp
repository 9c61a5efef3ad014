// The fused int segments (fastcode.h): their builder and the segment loop. One file,
// though long: the loop's entries and micro-ops are labels of one function, and the
// builder fills in their addresses.
#include "script/run/fastcode.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "script/run/callsite.h"
#include "script/run/instructions.h"
#include "script/run/number_ops.h"
#include "script/run/script_io.h"
#include "script/run/thread.h"
#include "script/run/var.h"
#include "script/run/var_array.h"
#include "script/run/var_table.h"

namespace CSS {
namespace ScriptVM {

namespace {

// Micro-op codes. The binary ones come in three forms: both operands on the scratch
// stack (S), the right one a constant (K) or an int local (L). A local is named by its
// slot while the segments are built, by its cell's byte offset once they are. An array
// may also be a module variable's (see FastCode::Module): named by a negative arg, ~ the
// offset of its name's push while the segments are built, ~ its index once they are.
enum MCode : uint8_t {
  M_END,
  M_CONST,        // push arg
  M_LOCAL,        // push the int in local arg
  M_LOCAL_FLAG,   // the same, its auto flag to bit autoBit-1 of the auto mask
  M_TRUTH_LOCAL,  // push the truth of local arg (an int or bool cell)
  M_ELEM,         // index popped; push the int in element [index] of the array arg
                  // (arg2 nonzero: a nil one as 0, for a comparison, which reads it so)
  M_REF_LOCAL,    // cell of local arg to the cell registers
  M_REF_ELEM,     // index popped; element [index] of the array arg to the cell registers
  M_NEGATE,
  M_BITNOT,
  M_NOT,
  M_BIN_S,
  M_BIN_K = M_BIN_S + kIntOpCount,
  M_BIN_L = M_BIN_K + kIntOpCount,
  // A local (whose auto flag nobody reads) with a constant (LK) or another local (LL):
  // arg is the local's slot, arg2 the constant or the other slot.
  M_LK = M_BIN_L + kIntOpCount,
  M_LL = M_LK + kIntOpCount,
  // A local and a constant (or another local) with an operator, added to or taken from
  // the int on top: arg, arg2 as for M_LK and M_LL.
  M_ADD_LK = M_LL + kIntOpCount,
  M_SUB_LK = M_ADD_LK + kIntOpCount,
  M_ADD_LL = M_SUB_LK + kIntOpCount,
  M_SUB_LL = M_ADD_LL + kIntOpCount,
  // The end of a store segment's value (S_STORE): by `=`, by another operator.
  M_STORE_SET_END = M_SUB_LL + kIntOpCount,
  M_STORE_END,
  M_COUNT,
};

constexpr int kMaxInts = 16;          // scratch ints of one segment
constexpr int kMaxItems = 16;         // stack cells (and list elements) one segment handles
constexpr int kMaxListSize = 16;      // the largest new list a segment builds
constexpr size_t kMaxModules = 8;     // module variables whose elements one blob's segments use
constexpr uint32_t kLongSegment = 8;  // the instructions of a segment worth a hand-over by itself
// Segments name locals by their cells' byte offsets: the slots they read stay below
// this (a higher one, which no frame has, is left to the plain path).
constexpr int32_t kMaxFastSlot = 1 << 20;
int32_t CellOffset(int32_t slot) { return slot * static_cast<int32_t>(sizeof(Var)); }
// Whether a micro-op's arg names a local's slot (an array's, which may be a module
// variable's, for M_ELEM and M_REF_ELEM), and whether its arg2 does.
bool ArgIsSlot(uint8_t code) {
  return (code >= M_LOCAL && code <= M_REF_ELEM) || (code >= M_BIN_L && code < M_STORE_SET_END);
}
bool Arg2IsSlot(uint8_t code) {
  return (code >= M_LL && code < M_ADD_LK) || (code >= M_ADD_LL && code < M_STORE_SET_END);
}

}  // namespace

// A module variable whose elements segments read or write: the cell the by-name look-up
// after its name's push at `namePush` kept.
struct FastCode::Module {
  const VarBinary::NameSlot* slot;
  int32_t namePush;
};

struct FastCode::MOp {
  uint8_t code = M_END;
  uint8_t autoBit = 0;  // nonzero: the leaf's auto flag goes to bit autoBit-1 of the auto mask
  int32_t arg = 0;
  int32_t arg2 = 0;  // M_LK, M_LL
};

// What a segment leaves on the stack, bottom first, or hands to its last step.
enum ItemKind : uint8_t {
  IT_INT,   // an int value (next scratch int)
  IT_BOOL,  // a bool value (next scratch int, 0 or 1)
  IT_REF,   // a reference to a cell (next cell register)
  IT_NIL,   // an all-zero cell: the unread return list below a returned value
  IT_LIST,  // a new array of `arg` auto-nil cells; the next `elements` items go into it
};

struct FastCode::Item {
  uint8_t kind = IT_INT;
  uint8_t autoFlag = 0;  // the cell's auto flag where it is known when building
  uint8_t elements = 0;  // IT_LIST: how many element items follow
  int32_t arg = 0;       // IT_LIST: its size; an element item: its index
};

enum Terminal : uint8_t {
  T_NONE,          // push the items, continue behind
  T_STORE,         // ..., target, value: assignment (op: -1 for `=`, else BinOp)
  T_INCDEC,        // ..., target: ++/-- (pre or post)
  T_BRANCH,        // ..., condition: conditional jump
  T_JUMP,          // push the items, jump
  T_ARRAY_ASSIGN,  // value into element `listIndex` of the list standing below
};

struct FastCode::Segment {
  uint32_t start = 0;   // where the segment starts
  uint32_t next = 0;    // the offset behind the segment
  uint32_t target = 0;  // jump target
  const MOp* ops = nullptr;
  const Item* items = nullptr;
  uint32_t opBegin = 0, itemBegin = 0;
  int32_t listIndex = 0;
  uint8_t itemCount = 0;
  uint8_t lastRef = 0;  // the cell register holding the target
  uint8_t term = T_NONE;
  int8_t op = -1;               // T_STORE: BinOp of a compound assignment, -1 for `=`
  bool eoc = false;             // T_STORE / T_INCDEC: the statement's end follows (stack cleared)
  bool post = false;            // T_INCDEC
  int8_t step = 1;              // T_INCDEC: +1 or -1
  bool jumpIfTrue = false;      // T_BRANCH
  bool keep = false;            // T_BRANCH: the condition stays (the "check" jumps)
  bool backward = false;        // T_BRANCH / T_JUMP / thenJump: a loop round
  bool thenJump = false;        // a statement's end (eoc) and then a jump to `target`
  uint8_t shape = 0;            // a common shape run without the micro-ops (Shape below)
  uint8_t entry = 0;            // where the segment loop runs it (Entry below)
  int32_t a = 0, b = 0, c = 0;  // the shape's operands
  int32_t maxSlot = -1;         // the highest local slot the micro-ops use
  // The segments starting at `next` and `target` (null where none does), so that one
  // segment hands over to the next without looking it up by offset.
  // A stop segment (entry E_STOP) stands where none starts; targetSeg is set where
  // the segment jumps.
  const Segment* nextSeg = nullptr;
  const Segment* targetSeg = nullptr;
  const Segment* onSeg = nullptr;  // a statement's end: where it goes on (after the jump, if any)
  bool entered = false;            // the run loop hands over here (see Enters)
  // Where the segment loop runs it: with the frame known to have every local any
  // segment names, and without.
  const void* code = nullptr;
  const void* checkedCode = nullptr;
};

namespace {
// The offset the constructor passes to Exec for it to fill in each segment's code.
constexpr uint32_t kLinkPc = UINT32_MAX;

// Common shapes with a direct path.
enum Shape : uint8_t {
  S_GENERAL,
  S_BRANCH_LK,     // if (local op const) jump: a = slot, b = const, op
  S_BRANCH_LL,     // if (local op local) jump: a, b = slots, op
  S_INCDEC,        // local++ / local-- / ++local / --local: a = slot
  S_JUMP,          // a bare jump, a statement's end alone, or one and the jump behind it
  S_STORE,         // local (op)= value: a = slot
  S_STORE_L,       // local (op)= local: a = the target's slot, b = the value's
  S_STORE_K,       // local (op)= constant: a = the target's slot, b = the constant
  S_TOP_STORE,     // (op)= of the int on top of the stack into the cell referenced below it,
                   // then the statement's end: where a call has just left its result
  S_PUSH_REF,      // push a reference to a local and go on: a = slot
  S_ELEM_STORE,    // array[index] (op)= value, locals all: a = the array's slot, b = the
                   // index's, c = the value's
  S_ELEM_STORE_K,  // the same with a constant value: c = the constant
  S_STORE_ELEM,    // local (op)= array[index]: a = the target's slot, b = the index's, c =
                   // the array's
};
// (The stores and steps end with the statement's end, or leave what the instruction
// leaves on the stack: the segment loop holds that cell back, see Held.)

// Where the segment loop runs a segment: its shape, for the commonest ones with the
// operator built in.
enum Entry : uint8_t {
  E_GENERAL,
  E_BRANCH_LK,                    // + the compare's distance from B_LT
  E_BRANCH_LL = E_BRANCH_LK + 6,  // the same
  E_INCDEC = E_BRANCH_LL + 6,
  E_JUMP,
  E_STORE,
  E_STORE_L_SET,  // `=`, `+=`, `-=`, any other
  E_STORE_L_ADD,
  E_STORE_L_SUB,
  E_STORE_L,
  E_STORE_K_SET,
  E_STORE_K_ADD,
  E_STORE_K_SUB,
  E_STORE_K,
  E_TOP_STORE,
  E_PUSH_REF,
  E_ELEM_STORE_SET,  // `=`, any other
  E_ELEM_STORE,
  E_ELEM_STORE_K_SET,
  E_ELEM_STORE_K,
  E_STORE_ELEM,
  E_STOP,  // no segment: back to the caller
  E_COUNT
};

uint8_t EntryOf(const FastCode::Segment& seg) {
  const auto byOp = [&](int first) {
    return static_cast<uint8_t>(seg.op < 0        ? first
                                : seg.op == B_ADD ? first + 1
                                : seg.op == B_SUB ? first + 2
                                                  : first + 3);
  };
  switch (seg.shape) {
    case S_BRANCH_LK:
      return static_cast<uint8_t>(E_BRANCH_LK + (JumpCompare(seg.op, seg.jumpIfTrue) - B_LT));
    case S_BRANCH_LL:
      return static_cast<uint8_t>(E_BRANCH_LL + (JumpCompare(seg.op, seg.jumpIfTrue) - B_LT));
    case S_INCDEC:
      return E_INCDEC;
    case S_JUMP:
      return E_JUMP;
    case S_STORE:
      return E_STORE;
    case S_STORE_L:
      return byOp(E_STORE_L_SET);
    case S_STORE_K:
      return byOp(E_STORE_K_SET);
    case S_TOP_STORE:
      return E_TOP_STORE;
    case S_PUSH_REF:
      return E_PUSH_REF;
    case S_ELEM_STORE:
      return seg.op < 0 ? E_ELEM_STORE_SET : E_ELEM_STORE;
    case S_ELEM_STORE_K:
      return seg.op < 0 ? E_ELEM_STORE_K_SET : E_ELEM_STORE_K;
    case S_STORE_ELEM:
      return E_STORE_ELEM;
    default:
      return E_GENERAL;
  }
}
}  // namespace

// ======================================================================================
// Building
// ======================================================================================

namespace {

using MOp = FastCode::MOp;

// A cell of the stack as the segment builder follows it.
struct Sym {
  enum Kind : uint8_t { kConst, kLocal, kElem, kValue, kList } kind = kConst;
  bool isBool = false;             // kValue
  bool constAuto = false;          // kConst / kLocal: the (slot) constant's auto flag
  int32_t k = 0;                   // kConst: value; kLocal, kElem: slot
  std::vector<MOp> code;           // kElem: computes the index; kValue: computes the value
  int32_t leaf = -1;               // kValue: the leftmost leaf's op in `code`; -1: a constant
  bool leafAuto = false;           // kValue with a constant leftmost leaf: its auto flag
  std::vector<Sym> elements;       // kList (size k): values put in, in order
  std::vector<int32_t> elementAt;  // ... and their indexes

  bool IsInt() const {
    return kind == kConst || kind == kLocal || kind == kElem || (kind == kValue && !isBool);
  }
  bool HasTruth() const { return kind != kList; }
};

// Appends code pushing the int value of `s`; `leaf` receives the leftmost leaf's op
// index in `out` (-1 for a constant, whose auto flag goes to `leafAuto`).
void IntCode(const Sym& s, std::vector<MOp>& out, int32_t& leaf, bool& leafAuto) {
  leaf = -1;
  leafAuto = false;
  switch (s.kind) {
    case Sym::kConst:
      out.push_back({M_CONST, 0, s.k});
      leafAuto = s.constAuto;
      return;
    case Sym::kLocal:
      leaf = static_cast<int32_t>(out.size());
      out.push_back({M_LOCAL, 0, s.k});
      return;
    case Sym::kElem:
      out.insert(out.end(), s.code.begin(), s.code.end());
      leaf = static_cast<int32_t>(out.size());
      out.push_back({M_ELEM, 0, s.k});
      return;
    default: {
      const int32_t base = static_cast<int32_t>(out.size());
      out.insert(out.end(), s.code.begin(), s.code.end());
      leaf = s.leaf >= 0 ? base + s.leaf : -1;
      leafAuto = s.leafAuto;
      return;
    }
  }
}

// The same where the leftmost leaf does not matter.
void IntCode(const Sym& s, std::vector<MOp>& out) {
  int32_t leaf;
  bool leafAuto;
  IntCode(s, out, leaf, leafAuto);
}

// Element [index] of the array `array` (its slot, or ~ the offset of its name's push).
Sym ElemOf(int32_t array, const Sym& index) {
  Sym s;
  s.kind = Sym::kElem;
  s.k = array;
  IntCode(index, s.code);
  return s;
}

// Appends code pushing the truth (nonzero or zero) of `s`.
void TruthCode(const Sym& s, std::vector<MOp>& out, int32_t& leaf, bool& leafAuto) {
  if (s.kind == Sym::kLocal) {
    leaf = static_cast<int32_t>(out.size());
    leafAuto = false;
    out.push_back({M_TRUTH_LOCAL, 0, s.k});
    return;
  }
  IntCode(s, out, leaf, leafAuto);  // a bool value is 0 or 1 already
}

// The scratch ints the code needs at most at once, and those it leaves when it ends.
struct IntUse {
  int most = 0;
  int left = 0;
};
IntUse IntUseOf(const std::vector<MOp>& code) {
  IntUse use;
  for (const MOp& m : code) {
    switch (m.code) {
      case M_CONST:
      case M_LOCAL:
      case M_TRUTH_LOCAL:
        ++use.left;
        break;
      case M_REF_ELEM:
        --use.left;
        break;
      default:
        if (m.code >= M_BIN_S && m.code < M_BIN_K) --use.left;
        break;
    }
    if (use.left > use.most) use.most = use.left;
  }
  return use;
}

struct Builder : StackCode {
  // The layout's tables by their short names.
  const std::vector<uint8_t>& boundary = layout.boundary;
  const std::vector<uint32_t>& next = layout.next;
  const std::vector<int32_t>& imm = layout.imm;
  const std::vector<uint8_t>& immKind = layout.immKind;
  const uint32_t validEnd = layout.validEnd;
  std::vector<uint8_t> entry;  // where control may arrive other than from the instruction before
  // The list assignments that leave an argument on the stack (see callsite.h).
  std::vector<uint8_t> argumentAssign;

  explicit Builder(const VarBinary& blob) : StackCode(blob) {}

  // The finished segment shape.
  struct Shape {
    std::vector<Sym> stack;
    uint32_t end = 0;
    int instructions = 0;
    FastCode::Segment seg;
  };

  void MarkEntries() {
    argumentAssign =
        ArgumentAssigns(code, boundary.data(), next.data(), imm.data(), immKind.data(), validEnd);
    entry.assign(size + 1, 0);
    entry[0] = 1;
    for (uint32_t pc = 0; pc < validEnd; ++pc) {
      if (!boundary[pc]) continue;
      const uint8_t op = code[pc];
      if (op >= OP_JUMP && op <= OP_JUMP_FALSE_CHECK) {
        uint32_t target;
        if (JumpTarget(pc, target)) entry[target] = 1;
      } else if (op == OP_CALL) {
        entry[next[pc]] = 1;  // where the call returns and a waiting thread resumes
      } else if (op == OP_SWITCH && immKind[pc] == kInt) {
        const uint32_t table = next[pc];
        const int32_t n = imm[pc];
        for (int32_t i = 0; i < n && table + 5u * static_cast<uint32_t>(i) + 5u <= size; ++i) {
          const uint32_t target = LoadU32(code + table + 5u * static_cast<uint32_t>(i) + 1);
          if (target < size && boundary[target]) {
            entry[target] = 1;
            entry[next[target]] = 1;
          }
        }
        if (n > 0 && table + 5u * static_cast<uint32_t>(n) <= size)
          entry[table + 5u * static_cast<uint32_t>(n)] = 1;
      }
      // Any other position constant may be a target too.
      if (immKind[pc] == kPosition) {
        const uint32_t target = static_cast<uint32_t>(imm[pc]);
        if (target <= size) entry[target] = 1;
      }
    }
  }

  static constexpr int kMaxSegmentInstructions = 256;

  // Whether a stack of pushes only (no last step) can be a segment ending before `end`.
  bool PushesOnly(const std::vector<Sym>& stack, uint32_t end) const {
    if (stack.empty()) return false;
    size_t cells = 0;
    for (const Sym& s : stack) cells += 1 + s.elements.size();
    return cells <= kMaxItems;
  }

  // Follows the instructions from `at`; the longest run that makes a segment goes to
  // `best`. False when none does.
  bool Simulate(uint32_t at, Shape& best) const {
    std::vector<Sym> stack;
    bool found = false;
    int count = 0;
    uint32_t pc = at;
    const auto take = [&](uint32_t end, const FastCode::Segment& seg) {
      best.stack = stack;
      best.end = end;
      best.instructions = count;
      best.seg = seg;
      found = true;
    };
    // The pushes so far as a segment (T_NONE).
    const auto pushesOnly = [&](uint32_t end) {
      if (count >= 2 && PushesOnly(stack, end)) take(end, FastCode::Segment{});
    };
    // A segment ending in its last step `seg`; none with a list on the stack.
    const auto finish = [&](uint32_t end, const FastCode::Segment& seg) {
      if (stack.empty() && seg.term != T_JUMP) return;
      if (stack.size() > kMaxItems) return;
      for (const Sym& s : stack)
        if (s.kind == Sym::kList) return;
      take(end, seg);
    };
    // A segment's values carry the code of their operands, so a very long straight run
    // (a generated sum of thousands of terms) is cut into segments of bounded length.
    while (count < kMaxSegmentInstructions && IsInstr(pc) && (pc == at || !entry[pc])) {
      const uint8_t op = code[pc];
      const uint32_t after = next[pc];
      ++count;
      const size_t n = stack.size();
      if (op == OP_PUSH_VALUE && immKind[pc] == kString) {
        // `variable[index]` of a module variable: its name pushed, looked up with the index
        // on top.
        if (n < 1 || !stack[n - 1].IsInt() || !IsInstr(after) || entry[after] || code[after] != OP_PUSH_VAR ||
            immKind[after] != kInt || imm[after] != (PUSHVAR_BY_NAME | PUSHVAR_INDEXED))
          break;
        stack.back() = ElemOf(~static_cast<int32_t>(pc), stack[n - 1]);
        ++count;
        pc = next[after];
        pushesOnly(pc);
        continue;
      }
      if (op == OP_PUSH_VALUE) {
        if (immKind[pc] != kInt) break;
        Sym s;
        s.kind = Sym::kConst;
        s.k = imm[pc];
        s.constAuto = (code[pc + 1] & 0x40) != 0;
        stack.push_back(std::move(s));
      } else if (op == OP_PUSH_VAR) {
        // A negative slot is an error the plain path reports.
        if (immKind[pc] != kInt || n < 1 || stack[n - 1].kind != Sym::kConst || stack[n - 1].k < 0 ||
            stack[n - 1].k >= kMaxFastSlot)
          break;
        const int32_t flags = imm[pc];
        if (flags == 0) {
          stack[n - 1].kind = Sym::kLocal;  // slot and its auto flag stay
        } else if (flags == PUSHVAR_INDEXED) {
          if (n < 2 || !stack[n - 2].IsInt()) break;
          Sym s = ElemOf(stack[n - 1].k, stack[n - 2]);
          stack.pop_back();
          stack.back() = std::move(s);
        } else {
          break;
        }
      } else if (const int b = NumberOpOf(op); b >= 0) {
        if (n < 2 || !stack[n - 2].IsInt() || !stack[n - 1].IsInt()) break;
        Sym v;
        v.kind = Sym::kValue;
        v.isBool = IsCompare(b);
        // A comparison with an int reads a nil element (one never assigned) as 0.
        const auto nilAsZero = [&](const Sym& operand) {
          if (v.isBool && operand.kind == Sym::kElem) v.code.back().arg2 = 1;
        };
        IntCode(stack[n - 2], v.code, v.leaf, v.leafAuto);
        nilAsZero(stack[n - 2]);
        const Sym& r = stack[n - 1];
        if (r.kind == Sym::kConst) {
          v.code.push_back({static_cast<uint8_t>(M_BIN_K + b), 0, r.k});
        } else if (r.kind == Sym::kLocal) {
          v.code.push_back({static_cast<uint8_t>(M_BIN_L + b), 0, r.k});
        } else {
          IntCode(r, v.code);
          nilAsZero(r);
          v.code.push_back({static_cast<uint8_t>(M_BIN_S + b), 0, 0});
        }
        stack.pop_back();
        stack.back() = std::move(v);
      } else if (op == OP_NEG || op == OP_MINUS || op == OP_PLUS) {
        if (n < 1 || !stack[n - 1].IsInt()) break;
        Sym v;
        v.kind = Sym::kValue;
        IntCode(stack[n - 1], v.code, v.leaf, v.leafAuto);
        if (op != OP_PLUS) v.code.push_back({static_cast<uint8_t>(op == OP_NEG ? M_BITNOT : M_NEGATE), 0, 0});
        stack.back() = std::move(v);
      } else if (op == OP_NOT) {
        if (n < 1 || !stack[n - 1].HasTruth()) break;
        Sym v;
        v.kind = Sym::kValue;
        v.isBool = true;
        TruthCode(stack[n - 1], v.code, v.leaf, v.leafAuto);
        v.code.push_back({M_NOT, 0, 0});
        stack.back() = std::move(v);
      } else if (op == OP_ARRAY_CREATE) {
        // A simple call site's list is left to the interpreter, which runs the site at once.
        CallSite site;
        if (ReadCallSite(code, next.data(), imm.data(), immKind.data(), validEnd, pc, site)) break;
        // So is a list that only carries a call's arguments or that nothing reads.
        if (ReadListPlan(code, next.data(), imm.data(), immKind.data(), validEnd, pc).use != ListUse::kValue)
          break;
        if (immKind[pc] != kInt || imm[pc] < 0 || imm[pc] > kMaxListSize) break;
        Sym s;
        s.kind = Sym::kList;
        s.k = imm[pc];
        stack.push_back(std::move(s));
      } else if (op == OP_ASSIGN || AssignOpOf(op) >= 0) {
        if (n < 2 || (stack[n - 2].kind != Sym::kLocal && stack[n - 2].kind != Sym::kElem) ||
            !stack[n - 1].IsInt())
          break;
        FastCode::Segment seg;
        seg.term = T_STORE;
        seg.op = static_cast<int8_t>(AssignOpOf(op));
        finish(TakeStatementEnd(after, seg, count), seg);
        break;
      } else if (StepAmount(op) != 0) {
        if (n < 1 || (stack[n - 1].kind != Sym::kLocal && stack[n - 1].kind != Sym::kElem)) break;
        FastCode::Segment seg;
        seg.term = T_INCDEC;
        seg.post = IsPostStep(op);
        seg.step = static_cast<int8_t>(StepAmount(op));
        finish(TakeStatementEnd(after, seg, count), seg);
        break;
      } else if (op == OP_JUMP) {
        uint32_t target;
        if (!JumpTarget(pc, target)) break;
        FastCode::Segment seg;
        seg.term = T_JUMP;
        seg.target = target;
        seg.backward = target <= pc;
        finish(after, seg);
        break;
      } else if (IsConditionalJump(op)) {
        uint32_t target;
        if (!JumpTarget(pc, target) || n < 1 || !stack[n - 1].HasTruth()) break;
        FastCode::Segment seg;
        seg.term = T_BRANCH;
        seg.target = target;
        seg.backward = target <= pc;
        seg.jumpIfTrue = JumpsOnTrue(op);
        seg.keep = KeepsCondition(op);
        if (seg.keep && stack[n - 1].kind == Sym::kElem) break;
        finish(after, seg);
        break;
      } else if (op == OP_ARRAY_ASSIGN) {
        if (immKind[pc] != kInt) break;
        if (n >= 2 && stack[n - 2].kind == Sym::kList) {
          // Into a list made in this segment: an index out of its range is an error
          // the plain path reports.
          Sym& list = stack[n - 2];
          if (stack[n - 1].kind == Sym::kList || imm[pc] < 0 || imm[pc] >= list.k) break;
          list.elements.push_back(std::move(stack[n - 1]));
          list.elementAt.push_back(imm[pc]);
          stack.pop_back();
          pc = after;
          pushesOnly(pc);
          continue;
        }
        if (n != 1 || stack[0].kind == Sym::kList || argumentAssign[pc]) break;
        FastCode::Segment seg;
        seg.term = T_ARRAY_ASSIGN;
        seg.listIndex = imm[pc];
        finish(after, seg);
        break;
      } else {
        break;
      }
      pc = after;
      pushesOnly(pc);
    }
    return found;
  }

  // The assignment of a value the segment finds on the stack (a call's result) into
  // the referenced cell below it, then the statement's end (and the jump closing a
  // loop body).
  bool TopStore(uint32_t pc, FastCode::Segment& seg) const {
    const uint8_t op = code[pc];
    if (op != OP_ASSIGN && AssignOpOf(op) < 0) return false;
    uint32_t end = next[pc];
    if (!IsInstr(end) || code[end] != OP_EOC || entry[end]) return false;
    seg = FastCode::Segment{};
    seg.term = T_STORE;
    seg.shape = S_TOP_STORE;
    seg.op = static_cast<int8_t>(AssignOpOf(op));
    int count = 0;
    seg.next = TakeStatementEnd(end, seg, count);
    return true;
  }

  // A statement's end where control arrives (behind a loop or a branch), with what
  // TakeStatementEnd takes along: a segment of its own.
  bool StatementEnd(uint32_t pc, FastCode::Segment& seg) const {
    if (!IsInstr(pc) || code[pc] != OP_EOC) return false;
    seg = FastCode::Segment{};
    seg.term = T_NONE;
    seg.shape = S_JUMP;
    int count = 0;
    seg.next = TakeEndsAndJump(next[pc], seg, count);
    return true;
  }

  // The statement's end at `end` joins the segment (with the ends of the blocks around
  // it, which find the stack empty), and with it the jump closing a loop body (its only
  // effect is the loop round); returns where the segment now ends and adds the
  // instructions taken to `count`.
  uint32_t TakeStatementEnd(uint32_t end, FastCode::Segment& seg, int& count) const {
    if (!IsInstr(end) || code[end] != OP_EOC || entry[end]) return end;
    ++count;
    return TakeEndsAndJump(next[end], seg, count);
  }
  uint32_t TakeEndsAndJump(uint32_t end, FastCode::Segment& seg, int& count) const {
    seg.eoc = true;
    for (; IsInstr(end) && code[end] == OP_EOC && !entry[end]; end = next[end]) ++count;
    uint32_t target;
    if (IsInstr(end) && code[end] == OP_JUMP && !entry[end] && JumpTarget(end, target)) {
      seg.thenJump = true;
      seg.target = target;
      seg.backward = target <= end;
      end = next[end];
      ++count;
    }
    return end;
  }

  // Turns a shape into its micro-ops and items.
  bool Emit(Shape& shape, std::vector<MOp>& ops, std::vector<FastCode::Item>& items) const {
    FastCode::Segment& seg = shape.seg;
    std::vector<Sym>& stack = shape.stack;
    const size_t n = stack.size();
    std::vector<MOp> code;
    std::vector<FastCode::Item> list;
    int refs = 0;
    // The return list: nothing reads it before the return takes the value above it.
    const bool placeholder = seg.term == T_NONE && n == 2 && stack[0].kind == Sym::kList && stack[0].k == 1 &&
                             stack[0].elements.empty() && stack[1].kind != Sym::kList && IsInstr(shape.end) &&
                             this->code[shape.end] == OP_RETURN;
    // A reference to the cell a local or an element names, in the next cell register.
    const auto refCode = [&](const Sym& s, FastCode::Item& item) {
      if (s.kind == Sym::kLocal) {
        code.push_back({M_REF_LOCAL, 0, s.k});
        item.autoFlag = s.constAuto;
      } else {
        code.insert(code.end(), s.code.begin(), s.code.end());
        code.push_back({M_REF_ELEM, 0, s.k});
      }
      item.kind = IT_REF;
      ++refs;
    };
    const auto valueKind = [](const Sym& s) { return s.kind == Sym::kValue && s.isBool ? IT_BOOL : IT_INT; };
    for (size_t i = 0; i < n; ++i) {
      const Sym& s = stack[i];
      const bool last = i + 1 == n;
      if (s.kind == Sym::kList && !placeholder) {
        FastCode::Item head;
        head.kind = IT_LIST;
        head.arg = s.k;
        head.elements = static_cast<uint8_t>(s.elements.size());
        list.push_back(head);
        for (size_t e = 0; e < s.elements.size(); ++e) {
          const Sym& value = s.elements[e];
          FastCode::Item item;
          item.arg = s.elementAt[e];
          if (value.kind == Sym::kLocal || value.kind == Sym::kElem) {
            refCode(value, item);
          } else {
            IntCode(value, code);  // its auto flag does not matter: set after
            item.kind = valueKind(value);
          }
          list.push_back(item);
        }
        continue;
      }
      FastCode::Item item;
      enum Role { kPush, kTarget, kValue, kCondition } role = kPush;
      if (seg.term == T_STORE && i + 2 == n) role = kTarget;
      if (seg.term == T_STORE && last) role = kValue;
      if (seg.term == T_INCDEC && last) role = kTarget;
      if (seg.term == T_BRANCH && last) role = kCondition;
      int32_t leaf = -1;
      bool leafAuto = false;
      if (s.kind == Sym::kList) {
        item.kind = IT_NIL;
      } else if (role == kTarget || ((role == kPush) && (s.kind == Sym::kLocal || s.kind == Sym::kElem)) ||
                 (role == kCondition && seg.keep && s.kind == Sym::kLocal)) {
        refCode(s, item);
        if (role == kCondition) TruthCode(s, code, leaf, leafAuto);
      } else {
        if (role == kCondition)
          TruthCode(s, code, leaf, leafAuto);
        else
          IntCode(s, code, leaf, leafAuto);
        item.kind = valueKind(s);
        item.autoFlag = leafAuto;
      }
      // A value's auto flag matters only where the value is pushed: not for a store's
      // value nor a condition the jump takes away.
      const bool unpushed = (seg.term == T_STORE && role == kValue) || (role == kCondition && !seg.keep);
      if (leaf >= 0 && !unpushed)
        code[static_cast<size_t>(leaf)].autoBit = static_cast<uint8_t>(list.size() + 1);
      list.push_back(item);
    }
    if (seg.term == T_ARRAY_ASSIGN && n != 1) return false;
    const IntUse use = IntUseOf(code);
    if (list.size() > kMaxItems || refs > kMaxItems || use.most > kMaxInts) return false;
    const int ints = use.left;
    if ((seg.term == T_STORE || seg.term == T_BRANCH) && ints < 1) return false;
    if ((seg.term == T_STORE || seg.term == T_INCDEC) && refs < 1) return false;
    // The common shapes, told by the last step, the stack and the micro-ops.
    const auto codes = [&](std::initializer_list<uint8_t> want) {
      return std::equal(code.begin(), code.end(), want.begin(), want.end(),
                        [](const MOp& m, uint8_t c) { return m.code == c; });
    };
    const auto shapeOf = [&](uint8_t form, int32_t a, int32_t b = 0, int32_t c = 0) {
      seg.shape = form;
      seg.a = a;
      seg.b = b;
      seg.c = c;
    };
    const bool store = seg.term == T_STORE && n == 2;
    seg.shape = S_GENERAL;
    if (seg.term == T_BRANCH && !seg.keep && n == 1 && code.size() == 2 && code[0].code == M_LOCAL &&
        code[1].code >= M_BIN_K && code[1].code < M_LK && IsCompare((code[1].code - M_BIN_K) % kIntOpCount)) {
      const bool local = code[1].code >= M_BIN_L;
      shapeOf(local ? S_BRANCH_LL : S_BRANCH_LK, code[0].arg, code[1].arg);
      seg.op = static_cast<int8_t>(code[1].code - (local ? M_BIN_L : M_BIN_K));
    } else if (seg.term == T_INCDEC && n == 1 && codes({M_REF_LOCAL})) {
      shapeOf(S_INCDEC, code[0].arg);
    } else if (seg.term == T_JUMP && n == 0) {
      seg.shape = S_JUMP;
    } else if (store && (codes({M_LOCAL, M_REF_ELEM, M_LOCAL}) || codes({M_LOCAL, M_REF_ELEM, M_CONST}))) {
      shapeOf(code[2].code == M_LOCAL ? S_ELEM_STORE : S_ELEM_STORE_K, code[1].arg, code[0].arg, code[2].arg);
    } else if (store && (codes({M_REF_LOCAL, M_LOCAL}) || codes({M_REF_LOCAL, M_CONST}))) {
      shapeOf(code[1].code == M_LOCAL ? S_STORE_L : S_STORE_K, code[0].arg, code[1].arg);
    } else if (store && codes({M_REF_LOCAL, M_LOCAL, M_ELEM})) {
      shapeOf(S_STORE_ELEM, code[0].arg, code[1].arg, code[2].arg);
    } else if (store && code[0].code == M_REF_LOCAL) {
      shapeOf(S_STORE, code[0].arg);
    } else if (seg.term == T_NONE && n == 1 && list.size() == 1 && list[0].kind == IT_REF &&
               codes({M_REF_LOCAL})) {
      shapeOf(S_PUSH_REF, code[0].arg);
    }
    seg.lastRef = static_cast<uint8_t>(refs > 0 ? refs - 1 : 0);
    // A local read with an operator that follows it becomes one step.
    for (size_t i = 0; i + 1 < code.size(); ++i) {
      MOp& m = code[i];
      const MOp& o = code[i + 1];
      if (m.code != M_LOCAL || m.autoBit) continue;
      if (o.code >= M_BIN_K && o.code < M_BIN_L) {
        m = {static_cast<uint8_t>(M_LK + (o.code - M_BIN_K)), 0, m.arg, o.arg};
      } else if (o.code >= M_BIN_L && o.code < M_LK) {
        m = {static_cast<uint8_t>(M_LL + (o.code - M_BIN_L)), 0, m.arg, o.arg};
      } else {
        continue;
      }
      code.erase(code.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    // Such a step whose result is added to or taken from the int below it at once
    // becomes one step with that too.
    for (size_t i = 0; i + 1 < code.size(); ++i) {
      MOp& m = code[i];
      const int o = code[i + 1].code - M_BIN_S;
      if (m.code < M_LK || m.code >= M_ADD_LK || (o != B_ADD && o != B_SUB)) continue;
      const bool local = m.code >= M_LL;
      const int b = m.code - (local ? M_LL : M_LK);
      m.code = static_cast<uint8_t>(
          (o == B_ADD ? (local ? M_ADD_LL : M_ADD_LK) : (local ? M_SUB_LL : M_SUB_LK)) + b);
      code.erase(code.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    for (MOp& m : code) {
      if (m.code == M_LOCAL && m.autoBit) m.code = M_LOCAL_FLAG;
      if (ArgIsSlot(m.code)) seg.maxSlot = std::max(seg.maxSlot, m.arg);
      if (Arg2IsSlot(m.code)) seg.maxSlot = std::max(seg.maxSlot, m.arg2);
    }
    code.push_back({seg.shape != S_STORE ? M_END : seg.op < 0 ? M_STORE_SET_END : M_STORE_END, 0, 0});
    seg.next = shape.end;
    seg.opBegin = static_cast<uint32_t>(ops.size());
    seg.itemBegin = static_cast<uint32_t>(items.size());
    seg.itemCount = static_cast<uint8_t>(list.size());
    ops.insert(ops.end(), code.begin(), code.end());
    items.insert(items.end(), list.begin(), list.end());
    return true;
  }
};

}  // namespace

FastCode::FastCode(const VarBinary& blob) {
  Builder builder(blob);
  const uint32_t size = builder.size;
  const std::vector<uint8_t>& boundary = builder.boundary;
  const std::vector<uint32_t>& next = builder.next;
  const uint32_t validEnd = builder.validEnd;
  builder.MarkEntries();
  std::vector<uint32_t> starts;
  uint32_t pc = 0;
  while (pc < validEnd) {
    if (!boundary[pc]) {
      ++pc;
      continue;
    }
    Builder::Shape shape;
    if (builder.Simulate(pc, shape) && builder.Emit(shape, m_Ops, m_Items)) {
      starts.push_back(pc);
      m_Segments.push_back(shape.seg);
      pc = shape.end;
    } else if (Segment seg; builder.TopStore(pc, seg) || builder.StatementEnd(pc, seg)) {
      seg.opBegin = static_cast<uint32_t>(m_Ops.size());
      seg.itemBegin = static_cast<uint32_t>(m_Items.size());
      m_Ops.push_back({M_END, 0, 0});
      starts.push_back(pc);
      m_Segments.push_back(seg);
      pc = seg.next;
    } else {
      pc = next[pc] > pc ? next[pc] : pc + 1;
    }
  }
  m_At.assign(size + 1, nullptr);
  // An array operand by its cell's offset, or by its module variable's index.
  const auto array = [&](int32_t arg) {
    if (arg >= 0) return CellOffset(arg);
    const int32_t namePush = ~arg;
    for (size_t k = 0; k < m_Modules.size(); ++k)
      if (m_Modules[k].namePush == namePush) return ~static_cast<int32_t>(k);
    // (beyond the most a run takes, the module's segments always leave)
    if (m_Modules.size() == kMaxModules) return ~static_cast<int32_t>(kMaxModules);
    m_Modules.push_back({&blob.NameSlotAt(next[static_cast<uint32_t>(namePush)]), namePush});
    return ~static_cast<int32_t>(m_Modules.size() - 1);
  };
  // The micro-ops' locals too.
  for (MOp& m : m_Ops) {
    if (m.code == M_ELEM || m.code == M_REF_ELEM) {
      m.arg = array(m.arg);
      continue;
    }
    if (ArgIsSlot(m.code)) m.arg = CellOffset(m.arg);
    if (Arg2IsSlot(m.code)) m.arg2 = CellOffset(m.arg2);
  }
  for (size_t i = 0; i < m_Segments.size(); ++i) {
    Segment& seg = m_Segments[i];
    seg.ops = m_Ops.data() + seg.opBegin;
    seg.items = m_Items.data() + seg.itemBegin;
    m_At[starts[i]] = &seg;
    seg.start = starts[i];
  }
  // The segment starting at `pc`, or else one that stops there.
  m_Stops.reserve(2 * m_Segments.size());
  const auto At = [&](uint32_t pc) -> const Segment* {
    if (pc < m_At.size() && m_At[pc]) return m_At[pc];
    Segment& stop = m_Stops.emplace_back();
    stop.start = pc;
    stop.entry = E_STOP;
    return &stop;
  };
  for (Segment& seg : m_Segments) {
    m_MaxSlot = std::max(m_MaxSlot, seg.maxSlot);
    seg.entry = EntryOf(seg);
    // From here on the shape's locals are named by their cells' offsets.
    switch (seg.shape) {
      case S_BRANCH_LL:
      case S_STORE_L:
        seg.b = CellOffset(seg.b);
        [[fallthrough]];
      case S_BRANCH_LK:
      case S_INCDEC:
      case S_STORE:
      case S_STORE_K:
      case S_PUSH_REF:
        seg.a = CellOffset(seg.a);
        break;
      case S_ELEM_STORE:
        seg.c = CellOffset(seg.c);
        [[fallthrough]];
      case S_ELEM_STORE_K:
        seg.a = array(seg.a);
        seg.b = CellOffset(seg.b);
        break;
      case S_STORE_ELEM:
        seg.a = CellOffset(seg.a);
        seg.b = CellOffset(seg.b);
        seg.c = array(seg.c);
        break;
      default:
        break;
    }
    seg.nextSeg = At(seg.next);
    if (seg.term == T_BRANCH || seg.term == T_JUMP || seg.thenJump) seg.targetSeg = At(seg.target);
    seg.onSeg = seg.thenJump || seg.term == T_JUMP ? seg.targetSeg : seg.nextSeg;
  }
  // Where the run loop hands over: every segment of a loop made of segments alone (its
  // code from the jump's target to the jump back cut into segments without a gap), and
  // any long segment that loops with others. A short one that only comes back through
  // records (a loop whose body makes a call, say) costs more in the hand-overs than it
  // saves.
  for (Segment& seg : m_Segments) {
    if ((seg.term == T_BRANCH || seg.term == T_JUMP || seg.thenJump) && seg.backward) {
      uint32_t at = seg.target;
      while (at < seg.next && m_At[at]) at = m_At[at]->next;
      if (at == seg.next)
        for (at = seg.target; at < seg.next; at = m_At[at]->next)
          const_cast<Segment*>(m_At[at])->entered = true;
    }
    uint32_t length = 0;
    for (uint32_t at = seg.start; at < seg.next && next[at] > at; at = next[at]) ++length;
    if (length >= kLongSegment && Loops(seg.start)) seg.entered = true;
  }
  // Each segment learns where the segment loop runs it, which only the loop knows.
  uint64_t rounds = 0;
  Exec(nullptr, kLinkPc, rounds);
}

FastCode::~FastCode() = default;

size_t FastCode::SegmentCount() const { return m_Segments.size(); }

bool FastCode::Enters(uint32_t pc) const { return StartsSegment(pc) && m_At[pc]->entered; }

bool FastCode::Loops(uint32_t pc) const {
  if (!StartsSegment(pc)) return false;
  // Depth-first over the segments that hand over to each other: a segment met again
  // while it is still on the path closes a loop.
  enum : uint8_t { kNew, kOnPath, kDone };
  std::vector<uint8_t> state(m_Segments.size(), kNew);
  std::vector<std::pair<const Segment*, uint8_t>> path;  // segment, exits tried
  const auto index = [&](const Segment* s) { return static_cast<size_t>(s - m_Segments.data()); };
  path.emplace_back(m_At[pc], 0);
  state[index(m_At[pc])] = kOnPath;
  while (!path.empty()) {
    auto& [s, tried] = path.back();
    const bool jumps = s->term == T_BRANCH || s->term == T_JUMP || s->thenJump;
    const bool goesOn = !(s->term == T_JUMP || s->thenJump);
    const Segment* exit = nullptr;
    if (tried == 0) {
      tried = 1;
      exit = goesOn ? s->nextSeg : nullptr;
    } else if (tried == 1) {
      tried = 2;
      exit = jumps ? s->targetSeg : nullptr;
    } else {
      state[index(s)] = kDone;
      path.pop_back();
      continue;
    }
    if (!exit || exit->entry == E_STOP) continue;
    if (state[index(exit)] == kOnPath) return true;
    if (state[index(exit)] == kNew) {
      state[index(exit)] = kOnPath;
      path.emplace_back(exit, 0);
    }
  }
  return false;
}

// ======================================================================================
// Running
// ======================================================================================

// The segment loop (Run) sets its micro-op registers only where the micro-ops that use
// them start; GCC, which cannot follow its label tables, takes them for read unset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

// A loop round taken along with a jump back: false where it would use up the budget,
// which is left to the plain jump (it reports the endless loop).
[[gnu::always_inline]] inline bool TakeRound(bool backward, uint64_t& rounds) {
  if (!backward) return true;
  if (rounds <= 1) return false;
  --rounds;
  return true;
}

// A cell's final target, as Var::Target finds it, kept inline in the segment loop
// (which is too large for the compiler to inline it there on its own).
[[gnu::always_inline, gnu::flatten]] inline Var& Deref(Var& cell) {
  Var* target = cell.GetReferenced();
  return target ? *target : cell;
}

// The int cell a local's cell stands for: the cell itself or the one it references;
// null when that holds anything else. (The cell's own kind is looked at first: mostly
// it is the int itself.)
[[gnu::always_inline]] inline Var* IntCell(Var& cell) {
  if (cell.Kind() == kInt) [[likely]]
    return &cell;
  Var* t = cell.GetReferenced();
  return t && t->Kind() == kInt ? t : nullptr;
}

// A store segment's last step: `value` (or, for a compound operator, the target's int
// with it) into the cell `cell` stands for, where the plain assignment would store a
// plain int (a typed int takes it as it is; an auto cell holding a plain scalar becomes
// an auto int either way); the loop round of a jump taken along. False, with nothing
// changed, where it would not: anything else converts or fails on the plain path.
[[gnu::always_inline]] inline bool StoreInt(Var& cell, int op, int32_t value, bool backward,
                                            uint64_t& rounds) {
  if (op < 0) {
    // Mostly an int already (typed or auto): the store leaves its tag as it is.
    if (cell.Kind() == kInt) [[likely]] {
      if (!TakeRound(backward, rounds)) return false;
      cell.ReplaceInt(value);
      return true;
    }
    Var& target = Deref(cell);
    // The kinds taken, by the auto flag: without a branch on the kind, which an array's
    // cells (nil or int by turns, say) would make hard to foresee.
    constexpr uint64_t kPlain = uint64_t{1} << kInt;
    constexpr uint64_t kAuto = kPlain | uint64_t{1} << kNil | uint64_t{1} << kBool | uint64_t{1} << kFloat;
    // The tag is read once: the store keeps its flags without looking at the cell again.
    const uint32_t targetTag = target.Tag();
    const uint64_t taken = (targetTag & kAutoFlag) ? kAuto : kPlain;
    if (!((taken >> (targetTag & kKindMask)) & 1u)) return false;
    if (!TakeRound(backward, rounds)) return false;
    target.SetIntOver(targetTag, value);  // none of the kinds taken holds an object
    return true;
  }
  Var* const target = IntCell(cell);
  int32_t result;
  if (!target || !IntApply(op, target->IntPayload(), value, result)) return false;
  if (!TakeRound(backward, rounds)) return false;
  target->ReplaceInt(result);
  return true;
}

// Element [index] of the array in `holder` (a local's cell), as the indexed variable
// push finds it; null where that would not be a plain array element.
// (The local's own cell is looked at first: mostly it holds the array itself.)
[[gnu::always_inline]] inline Var* ArrayElement(Var& cell, int32_t index) {
  const Var* holder = &cell;
  if (holder->Kind() != kObject) {
    holder = cell.GetReferenced();
    if (!holder || holder->Kind() != kObject) return nullptr;
  }
  VarExtension* object = holder->GetExtension();
  if (!object || object->GetShape() != VarArray::kShape) return nullptr;
  return static_cast<VarArray*>(object)->At(index);
}

// The int in a local's cell (see IntCell); false when it holds anything else.
[[gnu::always_inline]] inline bool IntOf(Var& cell, int32_t& out) {
  const Var* const t = IntCell(cell);
  if (!t) return false;
  out = t->IntPayload();
  return true;
}

// Pushes item `it` (number `index`) as the plain instructions would have left it.
inline void PushItem(Frame& f, const FastCode::Item& it, const int32_t*& iv, Var* const*& pv,
                     uint32_t autoMask, size_t index) {
  Var& cell = f.Push();
  switch (it.kind) {
    case IT_INT:
      cell.SetInt(*iv++);
      if (it.autoFlag || ((autoMask >> index) & 1)) cell.SetAuto(true);
      break;
    case IT_BOOL:
      cell.SetBool(*iv++ != 0);
      if (it.autoFlag || ((autoMask >> index) & 1)) cell.SetAuto(true);
      break;
    case IT_REF:
      if (it.autoFlag) cell.SetAuto(true);
      cell.SetReference(*pv++);
      break;
    default:
      break;  // IT_NIL: the all-zero cell
  }
}

// Puts item `it` into a list's element as the element assignment would.
inline void AssignElement(Var& element, const FastCode::Item& it, const int32_t*& iv, Var* const*& pv) {
  if (it.kind == IT_REF) {
    Var value;
    if (it.autoFlag) value.SetAuto(true);
    value.SetReference(*pv++);
    element.Assign(value);
  } else if (it.kind == IT_BOOL) {
    element.SetBool(*iv++ != 0);  // what copying a scalar in comes to
  } else {
    element.SetInt(*iv++);
  }
  element.SetAuto(true);
}

// Pushes a new list as the array creation and the element assignments that follow it
// would have left it; `head` is followed by its element items.
inline void PushList(Frame& f, const FastCode::Item* head, const int32_t*& iv, Var* const*& pv) {
  Var& cell = f.Push();
  VarArray* array = VarArray::NewListIn(cell);
  array->Resize(head->arg);
  for (int32_t i = 0; i < head->arg; ++i) array->At(i)->SetAuto(true);
  for (uint32_t e = 1; e <= head->elements; ++e) AssignElement(*array->At(head[e].arg), head[e], iv, pv);
}

// A cell that a store or step left on the stack (the target's reference, or a post
// step's old value where `ref` is null), held back by the segment loop: mostly the
// statement's end takes it away again at once (a block's statements leave theirs until
// the block ends).
struct Held {
  Var* ref;
  int32_t value;
  bool autoFlag;
};
constexpr uint32_t kMaxHeld = 8;

// Pushes the held cells, as the plain instructions would have left them.
inline void PushHeld(Frame& f, const Held* held, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    Var& cell = f.Push();
    if (held[i].ref) {
      if (held[i].autoFlag) cell.SetAuto(true);
      cell.SetReference(held[i].ref);
    } else {
      cell.SetInt(held[i].value);
      if (held[i].autoFlag) cell.SetAuto(true);
    }
  }
}

}  // namespace

uint32_t FastCode::Exec(Frame* frame, uint32_t pc, uint64_t& roundsLeft) const {
  // clang-format off
  static const void* const kEntries[] = {
      &&e_general,
      &&e_branch_lk_lt, &&e_branch_lk_le, &&e_branch_lk_gt, &&e_branch_lk_ge, &&e_branch_lk_eq, &&e_branch_lk_ne,
      &&e_branch_ll_lt, &&e_branch_ll_le, &&e_branch_ll_gt, &&e_branch_ll_ge, &&e_branch_ll_eq, &&e_branch_ll_ne,
      &&e_incdec, &&e_jump, &&e_store,
      &&e_store_l_set, &&e_store_l_add, &&e_store_l_sub, &&e_store_l,
      &&e_store_k_set, &&e_store_k_add, &&e_store_k_sub, &&e_store_k,
      &&e_top_store, &&e_push_ref,
      &&e_elem_store_set, &&e_elem_store, &&e_elem_store_k_set, &&e_elem_store_k,
      &&e_store_elem, &&e_stop,
  };
  // The micro-ops, by code: each binary operator in its nine forms.
#define CSS_OP_LABEL(FORM, OP, NAME) &&m_##FORM##_##NAME,
#define CSS_FORM_LABELS(FORM) CSS_INT_OPS(CSS_OP_LABEL, FORM)
  static const void* const kMOps[] = {
      &&m_end, &&m_const, &&m_local, &&m_local_flag, &&m_truth_local, &&m_elem, &&m_ref_local, &&m_ref_elem,
      &&m_negate, &&m_bitnot, &&m_not,
      CSS_FORM_LABELS(s) CSS_FORM_LABELS(k) CSS_FORM_LABELS(l) CSS_FORM_LABELS(lk) CSS_FORM_LABELS(ll)
      CSS_FORM_LABELS(add_lk) CSS_FORM_LABELS(sub_lk) CSS_FORM_LABELS(add_ll) CSS_FORM_LABELS(sub_ll)
      &&m_store_set_end, &&m_store_end,
  };
#undef CSS_FORM_LABELS
#undef CSS_OP_LABEL
  // clang-format on
  static_assert(std::size(kEntries) == E_COUNT);
  static_assert(std::size(kMOps) == M_COUNT);
  const Segment* s = pc < m_At.size() ? m_At[pc] : nullptr;
  if (!s) {
    // The constructor's call: each segment learns where the loop runs it.
    if (pc == kLinkPc) {
      for (std::vector<Segment>* list :
           {&const_cast<FastCode*>(this)->m_Segments, &const_cast<FastCode*>(this)->m_Stops})
        for (Segment& seg : *list) {
          seg.code = kEntries[seg.entry];
          seg.checkedCode = seg.entry == E_STOP ? &&e_stop : &&e_check;
        }
    }
    return pc;
  }
  Frame& f = *frame;
  // The loop budget in a register while segments run (a cell written through a pointer
  // could be it, for all the compiler knows), given back on the way out.
  uint64_t rounds = roundsLeft;
  // Leaving gives back the offset of the segment `s` (which has changed nothing), with
  // the cells held back pushed.
#define LEAVE()          \
  do {                   \
    UNHOLD();            \
    roundsLeft = rounds; \
    return s->start;     \
  } while (0)
  // The micro-ops' scratch: the int on top stays in a register (`top`) while they run,
  // the ones under it go to `iv` (`sp` where the next goes), and `iv[-1]` takes the
  // first push's nothing: `iv` points one cell into an array of kMaxInts + 1. Cell
  // registers go to `pv` (`np` of them), the auto flags of the values read to `autoMask`.
  int32_t ivCells[kMaxInts + 1];
  int32_t* const iv = ivCells + 1;
  Var* pv[kMaxItems];
  // (Each is set where the micro-ops start that use it.)
  const MOp* m;
  int32_t* sp;
  int32_t top;
  int np;
  uint32_t autoMask;
  // Nor do the module variables' cells, nor what their look-ups kept (only the plain path
  // looks names up): those that may be used are found once. One more stays null.
  Var* modules[kMaxModules + 1] = {};
  for (size_t k = 0; k < m_Modules.size(); ++k)
    modules[k] = KeptCell(*m_Modules[k].slot, m_Modules[k].namePush, f);
  // Locals never move while segments run: the cells and their count are read once.
  Var* const lv = f.locals.Count() > 0 ? f.locals.GetCell(0) : nullptr;
  const int32_t localCount = f.locals.Count();
  // A local's cell by its byte offset.
#define LOCAL(offset) (*reinterpret_cast<Var*>(reinterpret_cast<char*>(lv) + (offset)))
  // The cell holding an array: a local's, or a module variable's (see Module).
#define ARRAY(var, arg)              \
  Var* var;                          \
  if ((arg) >= 0) [[likely]]         \
    var = &LOCAL(arg);               \
  else if (!(var = modules[~(arg)])) \
  LEAVE()
  // Mostly the frame has every local any segment names: no segment needs to ask then.
  // (Otherwise every segment goes through the slot check first.)
  const size_t codeAt = m_MaxSlot < localCount ? offsetof(Segment, code) : offsetof(Segment, checkedCode);
  // Whether the stack is known empty (and no call's argument list noted on it): a
  // statement's end then has nothing to do. The first statement's end finds out; every
  // segment that pushes clears it.
  bool clean = false;
  // The cells held back (see Held), which stand above the stack's.
  Held held[kMaxHeld];
  uint32_t heldCount = 0;
#define UNHOLD()                    \
  do {                              \
    if (heldCount) [[unlikely]] {   \
      PushHeld(f, held, heldCount); \
      heldCount = 0;                \
      clean = false;                \
    }                               \
  } while (0)
#define HOLD(REF, VALUE, AUTO)                  \
  do {                                          \
    if (heldCount == kMaxHeld) UNHOLD();        \
    held[heldCount++] = Held{REF, VALUE, AUTO}; \
  } while (0)
  // The statement's end: the stack emptied, as the plain instruction leaves it.
#define END_STATEMENT()         \
  do {                          \
    heldCount = 0;              \
    if (!clean) [[unlikely]] {  \
      if (f.count != 0)         \
        f.ClearStack();         \
      else                      \
        f.argsOnStackCount = 0; \
      clean = true;             \
    }                           \
  } while (0)
  // A store's or step's end: the statement's end, or the target's reference held back.
#define FINISH(REF)                            \
  do {                                         \
    if (s->eoc)                                \
      END_STATEMENT();                         \
    else                                       \
      HOLD(REF, 0, s->items[0].autoFlag != 0); \
  } while (0)
  // On to the segment `s`: each goes straight to its entry (the stop entry where no
  // segment starts).
#define DISPATCH() goto** reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(s) + codeAt)
  // On to the segment a segment names: the one starting behind it (nextSeg), at its
  // jump target (targetSeg), or where its statement's end goes on (onSeg).
#define GO(TO)  \
  do {          \
    s = s->TO;  \
    DISPATCH(); \
  } while (0)
#define GO_IF(jump)  \
  do {               \
    if (jump)        \
      GO(targetSeg); \
    else             \
      GO(nextSeg);   \
  } while (0)
// A jump that is a loop round: the round that would use up the budget is left to the
// plain jump, which reports the endless loop.
#define ROUND() \
  if (!TakeRound(s->backward, rounds)) LEAVE()
  // Runs the micro-ops from OPS; the last one goes on with the segment's last step.
#define EVAL(OPS)         \
  do {                    \
    m = (OPS);            \
    sp = iv - 1;          \
    top = 0;              \
    goto* kMOps[m->code]; \
  } while (0)
#define MNEXT()           \
  do {                    \
    ++m;                  \
    goto* kMOps[m->code]; \
  } while (0)
  DISPATCH();

e_check:
  if (s->maxSlot >= localCount) LEAVE();
  goto * s->code;

e_stop:
  LEAVE();

  // if (local op constant) / if (local op local) jump, the compare built in (turned
  // round for a jump where it fails).
#define CSS_BRANCHES(UNUSED, OP, NAME)                             \
  e_branch_lk_##NAME : {                                           \
    int32_t x;                                                     \
    if (!IntOf(LOCAL(s->a), x)) LEAVE();                           \
    ROUND();                                                       \
    GO_IF(IntCompare<OP>(x, s->b));                                \
  }                                                                \
  e_branch_ll_##NAME : {                                           \
    int32_t x, y;                                                  \
    if (!IntOf(LOCAL(s->a), x) || !IntOf(LOCAL(s->b), y)) LEAVE(); \
    ROUND();                                                       \
    GO_IF(IntCompare<OP>(x, y));                                   \
  }
  CSS_COMPARES(CSS_BRANCHES, unused)
#undef CSS_BRANCHES

e_incdec : {
  Var& local = LOCAL(s->a);
  Var* const target = IntCell(local);
  if (!target) LEAVE();
  ROUND();
  const int32_t old = target->IntPayload();
  const bool autoFlag = target->IsAuto();
  target->ReplaceInt(static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(s->step)));
  if (s->eoc || !s->post)
    FINISH(&local);
  else
    HOLD(nullptr, old, autoFlag);
  GO(onSeg);
}

e_push_ref : {
  // What the micro-op and item of such a segment do, without them.
  UNHOLD();
  Var& cell = f.Push();
  if (s->items[0].autoFlag) cell.SetAuto(true);
  cell.SetReference(&LOCAL(s->a));
  clean = false;
  GO(nextSeg);
}

e_jump:
  ROUND();
  if (s->eoc) END_STATEMENT();
  GO(onSeg);

e_store:
  // The value's code follows the target's cell (the first op) and ends in a store end:
  // it reads no cells and no auto flags.
  EVAL(s->ops + 1);

// local (op)= local / constant, with `=`, `+=` and `-=` built in.
#define CSS_STORE_LOCAL(LABEL, VALUE, OPX)                                \
  LABEL : {                                                               \
    int32_t value;                                                        \
    VALUE;                                                                \
    if (!StoreInt(LOCAL(s->a), OPX, value, s->backward, rounds)) LEAVE(); \
    FINISH(&LOCAL(s->a));                                                 \
    GO(onSeg);                                                            \
  }
#define CSS_FROM_LOCAL(slot) \
  if (!IntOf(LOCAL(slot), value)) LEAVE()
#define CSS_VALUE(k) value = (k)
  CSS_STORE_LOCAL(e_store_l_set, CSS_FROM_LOCAL(s->b), -1)
  CSS_STORE_LOCAL(e_store_l_add, CSS_FROM_LOCAL(s->b), B_ADD)
  CSS_STORE_LOCAL(e_store_l_sub, CSS_FROM_LOCAL(s->b), B_SUB)
  CSS_STORE_LOCAL(e_store_l, CSS_FROM_LOCAL(s->b), s->op)
  CSS_STORE_LOCAL(e_store_k_set, CSS_VALUE(s->b), -1)
  CSS_STORE_LOCAL(e_store_k_add, CSS_VALUE(s->b), B_ADD)
  CSS_STORE_LOCAL(e_store_k_sub, CSS_VALUE(s->b), B_SUB)
  CSS_STORE_LOCAL(e_store_k, CSS_VALUE(s->b), s->op)
  // The micro-ops ending a store segment's value (the segment's first op names the
  // local): by `=`, by another operator.
  CSS_STORE_LOCAL(m_store_set_end, CSS_VALUE(top), -1)
  CSS_STORE_LOCAL(m_store_end, CSS_VALUE(top), s->op)
#undef CSS_STORE_LOCAL

  // array[local] (op)= local / constant: the index and the element checked once, the
  // int written in place.
#define CSS_ELEM_STORE(LABEL, VALUE, OPX)                           \
  LABEL : {                                                         \
    int32_t index, value;                                           \
    if (!IntOf(LOCAL(s->b), index)) LEAVE();                        \
    ARRAY(holder, s->a);                                            \
    Var* const cell = ArrayElement(*holder, index);                 \
    if (!cell) LEAVE();                                             \
    VALUE;                                                          \
    if (!StoreInt(*cell, OPX, value, s->backward, rounds)) LEAVE(); \
    FINISH(cell);                                                   \
    GO(onSeg);                                                      \
  }
  CSS_ELEM_STORE(e_elem_store_set, CSS_FROM_LOCAL(s->c), -1)
  CSS_ELEM_STORE(e_elem_store, CSS_FROM_LOCAL(s->c), s->op)
  CSS_ELEM_STORE(e_elem_store_k_set, CSS_VALUE(s->c), -1)
  CSS_ELEM_STORE(e_elem_store_k, CSS_VALUE(s->c), s->op)
#undef CSS_ELEM_STORE
#undef CSS_FROM_LOCAL
#undef CSS_VALUE

e_store_elem : {
  // local (op)= array[local].
  int32_t index, value;
  if (!IntOf(LOCAL(s->b), index)) LEAVE();
  ARRAY(holder, s->c);
  Var* const e = ArrayElement(*holder, index);
  if (!e || !IntOf(*e, value)) LEAVE();
  if (!StoreInt(LOCAL(s->a), s->op, value, s->backward, rounds)) LEAVE();
  FINISH(&LOCAL(s->a));
  GO(onSeg);
}

e_top_store : {
  // As the plain assignment: a referenced cell below, the value (its target) an
  // int, then the same int rules as a store segment.
  UNHOLD();
  if (f.count < 2) LEAVE();
  Var& below = f.stack[f.count - 2];
  if (!below.IsReference()) LEAVE();
  const Var& value = Deref(f.stack[f.count - 1]);
  if (value.Kind() != kInt) LEAVE();
  if (!StoreInt(below, s->op, value.IntPayload(), s->backward, rounds)) LEAVE();
  END_STATEMENT();
  GO(onSeg);
}

e_general:
  UNHOLD();
  np = 0;
  autoMask = 0;
  EVAL(s->ops);

  // ---- the micro-ops -----------------------------------------------------------------
  // Each either goes on to the next or, where a check fails, leaves with nothing changed.

m_const:
  *sp++ = top;
  top = m->arg;
  MNEXT();

m_local : {
  const Var* const t = IntCell(LOCAL(m->arg));
  if (!t) LEAVE();
  *sp++ = top;
  top = t->IntPayload();
  MNEXT();
}

m_local_flag : {
  const Var* const t = IntCell(LOCAL(m->arg));
  if (!t) LEAVE();
  autoMask |= static_cast<uint32_t>(t->IsAuto()) << (m->autoBit - 1);
  *sp++ = top;
  top = t->IntPayload();
  MNEXT();
}

m_truth_local : {
  const Var& t = Deref(LOCAL(m->arg));
  int32_t truth;
  if (t.Kind() == kInt) {
    truth = t.IntPayload() != 0;
  } else if (t.Kind() == kBool) {
    truth = t.GetBool();
  } else {
    LEAVE();
  }
  if (m->autoBit) autoMask |= static_cast<uint32_t>(t.IsAuto()) << (m->autoBit - 1);
  *sp++ = top;
  top = truth;
  MNEXT();
}

m_elem : {
  ARRAY(holder, m->arg);
  Var* const e = ArrayElement(*holder, top);
  if (!e) LEAVE();
  const Var& t = Deref(*e);
  if (t.Kind() == kInt) [[likely]] {
    top = t.IntPayload();
  } else if (t.Kind() == kNil && m->arg2) {
    top = 0;
  } else {
    LEAVE();
  }
  if (m->autoBit) autoMask |= static_cast<uint32_t>(t.IsAuto()) << (m->autoBit - 1);
  MNEXT();
}

m_ref_local:
  pv[np++] = &LOCAL(m->arg);
  MNEXT();

m_ref_elem : {
  ARRAY(holder, m->arg);
  Var* const e = ArrayElement(*holder, top);
  if (!e) LEAVE();
  pv[np++] = e;
  top = *--sp;
  MNEXT();
}

m_negate:
  top = IntUnary<U_NEGATE>(top);
  MNEXT();

m_bitnot:
  top = IntUnary<U_BITNOT>(top);
  MNEXT();

m_not:
  top = IntUnary<U_NOT>(top);
  MNEXT();

  // Each binary operator in its nine forms: the operands read (x the left, y the right,
  // leaving where a local holds no int), `top` computed from them (leaving where the
  // operator fails), then what the form does with it. The forms with a local on the left
  // push the int on top first (lk, ll), or add the result to it or take it from it
  // (add_lk, sub_lk, add_ll, sub_ll).
#define CSS_FORM(LABEL, READ, EXPR, THEN) \
  LABEL : {                               \
    READ;                                 \
    EXPR;                                 \
    THEN;                                 \
    MNEXT();                              \
  }
#define CSS_READ_S const int32_t y = top, x = *--sp
#define CSS_READ_K const int32_t y = m->arg, x = top
#define CSS_READ_L                       \
  int32_t y;                             \
  if (!IntOf(LOCAL(m->arg), y)) LEAVE(); \
  const int32_t x = top
#define CSS_READ_LK                      \
  int32_t x;                             \
  if (!IntOf(LOCAL(m->arg), x)) LEAVE(); \
  const int32_t y = m->arg2, below = top
#define CSS_READ_LL                                                   \
  int32_t x, y;                                                       \
  if (!IntOf(LOCAL(m->arg), x) || !IntOf(LOCAL(m->arg2), y)) LEAVE(); \
  const int32_t below = top
#define CSS_KEEP (void)0
#define CSS_PUSH_BELOW *sp++ = below
#define CSS_ADD_ONTO top = static_cast<int32_t>(static_cast<uint32_t>(below) + static_cast<uint32_t>(top))
#define CSS_SUB_ONTO top = static_cast<int32_t>(static_cast<uint32_t>(below) - static_cast<uint32_t>(top))
#define CSS_OP_BODIES(UNUSED, OP, NAME) CSS_OP_FORMS(NAME, if (!IntApply<OP>(x, y, top)) LEAVE())
#define CSS_OP_FORMS(NAME, EXPR)                             \
  CSS_FORM(m_s_##NAME, CSS_READ_S, EXPR, CSS_KEEP)           \
  CSS_FORM(m_k_##NAME, CSS_READ_K, EXPR, CSS_KEEP)           \
  CSS_FORM(m_l_##NAME, CSS_READ_L, EXPR, CSS_KEEP)           \
  CSS_FORM(m_lk_##NAME, CSS_READ_LK, EXPR, CSS_PUSH_BELOW)   \
  CSS_FORM(m_ll_##NAME, CSS_READ_LL, EXPR, CSS_PUSH_BELOW)   \
  CSS_FORM(m_add_lk_##NAME, CSS_READ_LK, EXPR, CSS_ADD_ONTO) \
  CSS_FORM(m_sub_lk_##NAME, CSS_READ_LK, EXPR, CSS_SUB_ONTO) \
  CSS_FORM(m_add_ll_##NAME, CSS_READ_LL, EXPR, CSS_ADD_ONTO) \
  CSS_FORM(m_sub_ll_##NAME, CSS_READ_LL, EXPR, CSS_SUB_ONTO)
  CSS_INT_OPS(CSS_OP_BODIES, unused)
#undef CSS_OP_BODIES
#undef CSS_OP_FORMS
#undef CSS_SUB_ONTO
#undef CSS_ADD_ONTO
#undef CSS_PUSH_BELOW
#undef CSS_KEEP
#undef CSS_READ_LL
#undef CSS_READ_LK
#undef CSS_READ_L
#undef CSS_READ_K
#undef CSS_READ_S
#undef CSS_FORM

m_end : {
  // The general segment's last step, with the ints in `iv` (the top one put in its
  // place) and the cells in `pv`.
  *sp = top;
  const int32_t last = top;
  const Item* items = s->items;
  const uint32_t n = s->itemCount;
  const int32_t* ip = iv;
  Var* const* pp = pv;
  clean = false;  // set again where a statement's end empties the stack
  switch (s->term) {
    case T_NONE:
      for (uint32_t i = 0; i < n; ++i) {
        if (items[i].kind == IT_LIST) {
          PushList(f, items + i, ip, pp);
          i += items[i].elements;
        } else {
          PushItem(f, items[i], ip, pp, autoMask, i);
        }
      }
      GO(nextSeg);

    case T_STORE: {
      // The target's cell and the value are the last cell register and scratch int.
      if (!StoreInt(*pv[s->lastRef], s->op, last, s->backward, rounds)) LEAVE();
      if (s->eoc) {
        END_STATEMENT();
      } else {
        for (uint32_t i = 0; i + 1 < n; ++i) PushItem(f, items[i], ip, pp, autoMask, i);
      }
      GO(onSeg);
    }

    case T_INCDEC: {
      Var& target = Deref(*pv[s->lastRef]);
      if (target.Kind() != kInt) LEAVE();
      ROUND();
      const int32_t old = target.IntPayload();
      const bool autoFlag = target.IsAuto();
      target.ReplaceInt(static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(s->step)));
      if (s->eoc) {
        END_STATEMENT();
      } else {
        for (uint32_t i = 0; i + 1 < n; ++i) PushItem(f, items[i], ip, pp, autoMask, i);
        if (s->post) {
          Var& cell = f.Push();
          cell.SetInt(old);
          if (autoFlag) cell.SetAuto(true);
        } else {
          PushItem(f, items[n - 1], ip, pp, autoMask, n - 1);
        }
      }
      GO(onSeg);
    }

    case T_BRANCH: {
      ROUND();
      const bool truth = last != 0;
      const uint32_t pushed = s->keep ? n : n - 1;
      for (uint32_t i = 0; i < pushed; ++i) PushItem(f, items[i], ip, pp, autoMask, i);
      GO_IF(truth == s->jumpIfTrue);
    }

    case T_JUMP:
      ROUND();
      for (uint32_t i = 0; i < n; ++i) PushItem(f, items[i], ip, pp, autoMask, i);
      GO(targetSeg);

    case T_ARRAY_ASSIGN: {
      if (f.count < 1) LEAVE();
      Var& list = f.stack[f.count - 1];
      if (list.IsReference()) LEAVE();
      VarExtension* object = list.Kind() == kObject ? list.GetExtension() : nullptr;
      VarArray* array = object && object->GetClassInfo() == &VarArray::s_Class
                            ? static_cast<VarArray*>(object)
                            : list.GetExtension<VarArray>();
      Var* element = array ? array->At(s->listIndex) : nullptr;
      if (!element) LEAVE();
      AssignElement(*element, items[0], ip, pp);
      GO(nextSeg);
    }

    default:
      LEAVE();
  }
}
#undef MNEXT
#undef EVAL
#undef ROUND
#undef GO_IF
#undef GO
#undef DISPATCH
#undef END_STATEMENT
#undef FINISH
#undef HOLD
#undef UNHOLD
#undef ARRAY
#undef LOCAL
#undef LEAVE
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace ScriptVM
}  // namespace CSS
