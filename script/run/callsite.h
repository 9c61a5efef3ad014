// The shape of a simple call site in stack code, a call by name whose arguments are all
// int constants or locals, which the runtime runs at once (no argument list at all for
// a native that takes plain values):
//
//   array_create k; (push value c [push var 0]; array_assign i)*k;
//   push value <name>; push var by-name; call
#pragma once

#include <cstdint>
#include <vector>

#include "script/run/bincode.h"
#include "script/run/instructions.h"
#include "script/run/named.h"
#include "script/run/var.h"

namespace CSS {

class NativeFunction;
namespace ScriptVM {
class DecodedCode;
}

// What a call site of the decoded form (or the table of natives by bound object)
// remembers of a native: a weak link to the bound object (an object that later takes the
// same address never matches it), the native that object is and whether it reads its
// argument cells only (NativeFunction::ReadsArgCellsOnly). Its owner lets go of the link.
struct NativeMemo {
  ahead::WeakLink* link = nullptr;
  NativeFunction* native = nullptr;
  bool cellsOnly = false;
  [[gnu::always_inline]] bool Holds(const ahead::RefObj* bound) const {
    return link && link->target == bound;
  }
  void Release() {
    if (link) ahead::RefObj::ReleaseWeakLink(link);
    link = nullptr;
  }
};

// What a call site of the decoded form remembers of the script function whose frame it
// entered last, found out once: its parameter cells plain declarations of its facts,
// its other locals plain values, where its code goes on after the parameter copy, the
// decoded form running it. Good while the function is the same and g_CallGeneration has
// not moved (it changes with the name epoch, so with the function's code, with its
// locals table and with any decoded form made anew).
struct EntryMemo {
  const BinCode* function = nullptr;
  uint64_t generation = 0;
  const ScriptVM::DecodedCode* decoded = nullptr;
  uint32_t entry = 0;  // the instruction after the parameter copy
  int32_t params = -1;
  // Whether the function's frame holds numbers only: its parameters int, float or auto,
  // its other locals starting as numbers, its result a number (1), so a script call
  // record enters and leaves it inside the run loop; -1 until the site has looked.
  int8_t numbers = -1;
  // The same for a simple call site, its arguments handed to the parameters as the
  // remembered entry hands them (see CallSite::ObjectEntry).
  int8_t objects = -1;
  // The caller's function whose frames this site's pending calls return into without
  // looking (see PlanReturns, Frame::leavesAt); null until a call has looked.
  mutable const BinCode* returnsTo = nullptr;
  // Whether the memory still holds for `function` (see above).
  [[gnu::always_inline]] bool Holds(const BinCode* callee) const {
    return function == callee && generation == g_CallGeneration;
  }
};

// Argument `arg` (a cell as the list element holds it) into the all-zero cell of a
// parameter declared `kind` (kInt, kFloat or kAutoNil) as the typed copy takes it (see
// ParamTakes); false, the cell untouched, where it is not taken so.
[[gnu::always_inline]] inline bool TakeNumberParam(Var& cell, uint8_t kind, const Var& arg) {
  if (kind == kAutoNil) {
    if (arg.Kind() != kInt && arg.Kind() != kFloat) return false;
    cell.Assign(arg);
    cell.SetAuto(true);
    return true;
  }
  const Var& value = arg.Target();
  if (value.Kind() == kInt && kind == kInt)
    cell.SetInt(value.IntPayload());
  else if (kind == kFloat && value.Kind() == kFloat)
    cell.SetFloat(value.FloatPayload());
  else if (kind == kFloat && value.Kind() == kInt)
    cell.SetFloat(static_cast<float>(value.IntPayload()));
  else
    return false;
  return true;
}

struct CallSite {
  static constexpr int32_t kMaxArgs = 4;
  struct Arg {
    int32_t value;  // the constant, or the local's slot
    bool local;
  };
  int32_t argc = 0;
  Arg args[kMaxArgs];
  uint32_t at = 0;          // the OP_ARRAY_CREATE that opens the site
  uint32_t namePush = 0;    // the OP_PUSH_VALUE of the callee's name
  uint32_t nameLookUp = 0;  // the OP_PUSH_VAR after it
  uint32_t call = 0;        // the OP_CALL
  uint32_t after = 0;       // the instruction after it
  // How many locals the frame needs for the local arguments (their highest slot plus
  // one; UINT32_MAX for a slot no frame has).
  uint32_t localsNeeded = 0;
  // (sites of the decoded form) The callee's look-up memory (VarBinary::NameSlotAt of
  // `nameLookUp`) in the blob the site was read from.
  const VarBinary::NameSlot* slot = nullptr;
  // (sites of the decoded form) The native the callee was last; the script function the
  // call entered last; and what the site found out once about that function where its
  // frame is entered inside the run loop (see EntryMemo::objects): each parameter's kind
  // (and a structure's or string's type record and the shape whose class's entry held
  // that record when the site looked, or Var::kNoShape), its module and blob, its locals'
  // table and their count, the caller's function and decoded form, the entry's record (a
  // DecodedCode::Rec).
  mutable NativeMemo native;
  mutable EntryMemo entered;
  struct ObjectEntry {
    uint8_t param[kMaxArgs] = {};
    const TypeRecord* type[kMaxArgs] = {};
    uint8_t shape[kMaxArgs] = {};
    BinCode* owner = nullptr;
    VarBinary* code = nullptr;
    const VarTable* table = nullptr;
    int32_t localCount = 0;
    const BinCode* caller = nullptr;
    const ScriptVM::DecodedCode* callerForm = nullptr;
    const void* enter = nullptr;
  };
  mutable ObjectEntry objectEntry;

  // The all-zero `cell` made what argument i's list element holds: a reference to the
  // local (of the frame whose first local is `locals`) or the int constant, auto.
  [[gnu::always_inline]] void InitArgCell(int32_t i, Var& cell, Var* locals) const {
    if (args[i].local) {
      cell.InitReference(locals + args[i].value, true);
    } else {
      cell.SetInt(args[i].value);
      cell.SetAuto(true);
    }
  }
};

// Reads the call site whose OP_ARRAY_CREATE is at `at` from a code blob's decoded
// layout (next instruction, int operand and operand kind by offset). False when the
// code there has another shape.
inline bool ReadCallSite(const uint8_t* code, const uint32_t* next, const int32_t* imm,
                         const uint8_t* immKind, uint32_t validEnd, uint32_t at, CallSite& site) {
  if (at >= validEnd || code[at] != OP_ARRAY_CREATE || immKind[at] != kInt) return false;
  const int32_t k = imm[at];
  if (k < 0 || k > CallSite::kMaxArgs) return false;
  uint32_t p = next[at];
  uint32_t localsNeeded = 0;
  for (int32_t i = 0; i < k; ++i) {
    if (p >= validEnd || code[p] != OP_PUSH_VALUE || immKind[p] != kInt) return false;
    CallSite::Arg& arg = site.args[i];
    arg.value = imm[p];
    arg.local = false;
    p = next[p];
    if (p < validEnd && code[p] == OP_PUSH_VAR && immKind[p] == kInt && imm[p] == 0) {
      arg.local = true;
      const uint32_t end = arg.value < 0 ? UINT32_MAX : static_cast<uint32_t>(arg.value) + 1u;
      if (end > localsNeeded) localsNeeded = end;
      p = next[p];
    }
    if (p >= validEnd || code[p] != OP_ARRAY_ASSIGN || immKind[p] != kInt || imm[p] != i) return false;
    p = next[p];
  }
  if (p >= validEnd || code[p] != OP_PUSH_VALUE || immKind[p] == kInt) return false;
  const uint32_t q = next[p];
  if (q >= validEnd || code[q] != OP_PUSH_VAR || immKind[q] != kInt || imm[q] != PUSHVAR_BY_NAME)
    return false;
  const uint32_t c = next[q];
  if (c >= validEnd || code[c] != OP_CALL) return false;
  site.argc = k;
  site.at = at;
  site.namePush = p;
  site.nameLookUp = q;
  site.call = c;
  site.after = next[c];
  site.localsNeeded = localsNeeded;
  return true;
}

// What the list an OP_ARRAY_CREATE makes is used for, read from the code that follows
// it: stack effects walked, instruction by instruction, up to the one that takes the
// list. Anything the walk does not know (a jump, a switch, an end of statement, ...)
// leaves the list a plain value.
enum class ListUse : uint8_t {
  kValue,      // a value like any other: the list is built
  kArguments,  // its elements are assigned in order, then a call takes it with its callee
  kUnread,     // the return instruction takes the value above it, never the list
};
struct ListPlan {
  ListUse use = ListUse::kValue;
  uint32_t callAt = 0;  // kArguments: the call
};

constexpr int32_t kMaxStackArgs = 16;  // the most arguments kept on the stack

// `assignAt` (optional, kMaxStackArgs entries) receives the offsets of the list's own
// OP_ARRAY_ASSIGN instructions.
inline ListPlan ReadListPlan(const uint8_t* code, const uint32_t* next, const int32_t* imm,
                             const uint8_t* immKind, uint32_t validEnd, uint32_t at,
                             uint32_t* assignAt = nullptr) {
  ListPlan plan;
  const uint32_t end = validEnd;
  if (at >= end || code[at] != OP_ARRAY_CREATE || immKind[at] != kInt) return plan;
  const int32_t k = imm[at];
  if (k < 0 || k > kMaxStackArgs) return plan;
  // `depth` counts the cells from the list up: 1 is the list alone on top.
  int32_t depth = 1, assigned = 0;
  uint32_t p = next[at];
  for (int steps = 0; steps < 4096 && p < end; ++steps, p = next[p]) {
    const uint8_t op = code[p];
    int32_t pops = 0, pushes = 0;
    switch (op) {
      case OP_DATA:
      case OP_NONE:
        continue;
      case OP_PUSH_VALUE:
      case OP_ARRAY_CREATE:
        pushes = 1;
        break;
      case OP_PUSH_VAR: {
        if (immKind[p] != kInt) return plan;
        const int32_t flags = imm[p];
        pops = 1 + ((flags & PUSHVAR_QUALIFIED) != 0) + ((flags & PUSHVAR_INDEXED) != 0) +
               ((flags & PUSHVAR_MEMBER) != 0);
        pushes = 1;
        break;
      }
      case OP_ARRAY_ASSIGN:
        if (depth == 2) {
          // Into this list: in order, each element once.
          if (immKind[p] != kInt || imm[p] != assigned || assigned >= k) return plan;
          if (assignAt) assignAt[assigned] = p;
          ++assigned;
          depth = 1;
          continue;
        }
        pops = 2;
        pushes = 1;
        break;
      case OP_CALL:
        if (depth == 2) {
          if (assigned != k) return plan;
          plan.use = ListUse::kArguments;
          plan.callAt = p;
          return plan;
        }
        pops = 2;
        pushes = 1;
        break;
      case OP_RETURN:
      case OP_STOP:
        if (depth == 2 && assigned == 0 && k == 1) plan.use = ListUse::kUnread;
        return plan;
      default:
        if ((op >= OP_PRE_INC && op <= OP_MINUS) || op == OP_POST_INC || op == OP_POST_DEC) {
          pops = pushes = 1;  // (a unary operator)
        } else if ((op >= OP_MUL && op <= OP_LOGIC_OR) || (op >= OP_ASSIGN && op <= OP_OR_ASSIGN)) {
          pops = 2;
          pushes = 1;
        } else {
          return plan;
        }
    }
    if (depth - pops < 1) return plan;  // the list itself is read
    depth += pushes - pops;
  }
  return plan;
}

// Marks (1 by offset) the OP_ARRAY_ASSIGN instructions of the lists whose arguments stay
// on the stack: they leave the value where it is instead of storing it into a list.
inline std::vector<uint8_t> ArgumentAssigns(const uint8_t* code, const uint8_t* boundary,
                                            const uint32_t* next, const int32_t* imm, const uint8_t* immKind,
                                            uint32_t validEnd) {
  std::vector<uint8_t> marks(validEnd + 1, 0);
  uint32_t assignAt[kMaxStackArgs];
  for (uint32_t p = 0; p < validEnd; ++p) {
    if (!boundary[p] || code[p] != OP_ARRAY_CREATE) continue;
    const ListPlan plan = ReadListPlan(code, next, imm, immKind, validEnd, p, assignAt);
    if (plan.use != ListUse::kArguments) continue;
    for (int32_t i = 0; i < imm[p]; ++i) marks[assignAt[i]] = 1;
  }
  return marks;
}

}  // namespace CSS
