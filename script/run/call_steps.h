// The argument-list steps of the decoded form's call records (see ScriptVM::DecodedCall),
// small enough to run in its loop: what OP_ARRAY_CREATE and OP_ARRAY_ASSIGN do for a list
// whose arguments stay on the stack (Frame::ArgsOnStack), or nothing (false).
#pragma once

#include <cstdint>

#include "script/run/callsite.h"
#include "script/run/interface.h"
#include "script/run/interpreter.h"
#include "script/run/thread.h"
#include "script/run/var.h"

namespace CSS::ScriptVM {

// A simple call site of the frame's code (see callsite.h): a native called at once, or
// a script function's arguments pushed for its call (kToCall); by DecodedSimpleScriptCall
// its frame then entered as the call record would enter it (kSwitched), where it would.
CallStep DecodedSimpleCall(Frame& f, const CallSite& site);
CallStep DecodedSimpleScriptCall(Frame& f, const CallSite& site);

// An argument cell's value (a reference followed) as a native taking nothing but values
// is handed it; false where it is no int, float or bool.
[[gnu::always_inline]] inline bool NumberArgOf(const Var& cell, NumberArg& out) {
  const Var& value = cell.Target();
  const uint32_t kind = value.Kind();
  if (kind != kInt && kind != kFloat && kind != kBool) return false;
  out = {kind, value.IntPayload(), value.FloatPayload(), &value};
  return true;
}

// The call of a script function `target` whose arguments the list kept on the stack
// (`a`) holds, all assigned, the callee's reference on top, `next` the instruction after
// the call: kSwitched, its frame entered, else kBack (nothing changed). `memo`
// (optional): the site's memory of the function it entered last.
CallStep DecodedScriptCall(Frame& f, Frame::ArgsOnStack& a, const Var& target, uint32_t next,
                           EntryMemo* memo = nullptr);

// The call of the script function `found` refers to on the site's memory `memo`, the
// `argc` argument cells made in `f.pendingArgs` (as the list kept on the stack would hold
// them): its frame entered and the call left pending on `f` (Frame::pendingCallee; `at`
// its OP_CALL, `next` the instruction after it). kSwitched, else kBack (nothing changed
// but the kept cells).
CallStep DecodedKeptScriptCall(Frame& f, Var* found, int32_t argc, uint32_t at, uint32_t next,
                               const EntryMemo& memo);

// The frame `callee` at `depth` (its locals made) entered for `function` (its module
// `owner`, its blob `code`) at the entry a site's memory `memo` of `function` holds, the
// call of `f` (at `at`, on the callee's cell `found`) left pending (see
// Frame::pendingCallee), `f` to go on at `after` in the decoded form `self`. (The
// callee's stores with `f`'s between them: the recursive calls cost measurably more
// where `f`'s come after them all.)
[[gnu::always_inline]] inline void EnterPending(Frame& f, Frame& callee, uint32_t depth, BinCode* function,
                                                const EntryMemo& memo, BinCode* owner, VarBinary* code,
                                                const DecodedCode* self, Var* found, uint32_t at,
                                                uint32_t after) {
  callee.function = function;
  HoldAlternating(callee.held, callee.heldBefore, function);
  HoldInline(callee.owner, owner);
  f.thread->SetDepth(depth);
  f.calledFrom = self;
  f.pc = after;
  f.pendingCallee = found;
  f.pendingAt = at;
  callee.pc = memo.entry;
  HoldAlternating(callee.code, callee.codeBefore, code);
  callee.entered = true;
  callee.running = memo.decoded;
}

// Whether the returns of calls the site of `memo` leaves pending on `f` go on in `f` and
// the decoded form that made the call (f.calledFrom), as FindReturnTo would find them:
// `f` runs its function's code and that form is its code's kept one. Noted in the memory
// (EntryMemo::returnsTo), which the call generation keeps so; false (nothing noted) otherwise.
bool PlanReturns(const Frame& f, const EntryMemo& memo);

// Locals `begin` to `end` of a frame entered (all-zero cells) made from their table's
// cells `from` as the entry makes the locals after the parameters.
void OpenNumberLocals(Var* cells, const Var* from, int32_t begin, int32_t end);

// The return of frame `f` of a value of `kind` (payload `i` or `x`) that stands on no
// cell, its stack empty otherwise: as DecodedReturn does it for the value on top.
CallStep DecodedReturnValue(Frame& f, uint32_t kind, int32_t i, float x);

// OP_ARRAY_CREATE k of a list that carries the arguments of the call at `callAt`.
[[gnu::always_inline]] inline bool DecodedArgsList(Frame& f, int32_t k, uint32_t callAt) {
  if (f.argsOnStackCount >= Frame::kMaxArgsOnStack || k < 0 || k > kMaxStackArgs) return false;
  f.KeepAssignedArgs(f.count, callAt, static_cast<uint32_t>(k)).assigned = 0;  // (none assigned yet)
  f.Push();
  return true;
}

// OP_ARRAY_ASSIGN i of such a list: the cell on top becomes what the element would hold
// (a copy of an object or a value with flags made only with `kCopy`, else left to the
// plain path).
template <bool kCopy = false>
[[gnu::always_inline]] inline bool DecodedArgAssign(Frame& f, int32_t i) {
  if (!f.argsOnStackCount) return false;
  Frame::ArgsOnStack& a = f.argsOnStack[f.argsOnStackCount - 1];
  if (a.called || i != a.assigned || f.count != a.base + 2u + a.assigned) return false;
  Var& cell = f.stack[f.count - 1];
  const uint32_t kind = cell.Kind();
  if (kind == kObject || kind == kWeakObject || cell.GetTypeRecord() ||
      (cell.Tag() & ~(kKindMask | kAutoFlag))) {
    if (!kCopy) return false;
    Var element;
    element.SetAuto(true);
    element.Assign(cell);
    cell.Reset();
    cell.Swap(element);
  }
  cell.SetAuto(true);
  ++a.assigned;
  return true;
}

}  // namespace CSS::ScriptVM
