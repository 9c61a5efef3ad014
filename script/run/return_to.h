// The steps a script function's return shares between the decoded form's return records
// and its run loop: where the return goes on, the result a number returned makes.
#pragma once

#include <bit>
#include <cstdint>

#include "script/run/bincode.h"
#include "script/run/module_file.h"
#include "script/run/thread.h"
#include "script/run/var.h"

namespace CSS::ScriptVM {

// The decoded form a frame of `function` runs, as the run loop picks it on entering
// the frame; null where the loop would not run the frame at all.
[[gnu::always_inline]] inline const DecodedCode* DecodedFor(const BinCode::CallFacts& facts) {
  VarBinary* blob = facts.code;
  if (!blob || blob->Size() == 0) return nullptr;
  return &blob->GetDecoded(facts.vocabulary);
}

// The kind of result a function with these facts returns where that is a number: kInt,
// kFloat, or kAutoNil for an auto result; 0 where it is no number.
[[gnu::always_inline]] inline uint8_t NumberResultOf(const BinCode::CallFacts& facts) {
  if (facts.resultDefault == BinCode::kResultAuto) return kAutoNil;
  if (facts.resultDefault == BinCode::kResultKind && (facts.returnKind == kInt || facts.returnKind == kFloat))
    return static_cast<uint8_t>(facts.returnKind);
  return 0;
}

// The result a frame whose function returns `result` (see NumberResultOf) leaves for a
// number of `kind` (payload `i` or `x`), as the typed copy into its result cell makes it:
// `tag` (kind and auto flag) and `payload` (the int, or the float's bits). False where
// that is no number (the plain return decides).
[[gnu::always_inline]] inline bool NumberTag(uint32_t kind, int32_t i, float x, uint8_t result, uint32_t& tag,
                                             uint32_t& payload) {
  if (kind == kInt && result != kFloat) {
    tag = kInt;
    payload = static_cast<uint32_t>(i);
  } else if (kind == kFloat ? result == kInt : kind != kInt) {
    return false;
  } else {
    tag = kFloat;
    payload = std::bit_cast<uint32_t>(kind == kFloat ? x : static_cast<float>(i));
  }
  if (result == kAutoNil) tag |= kAutoFlag;
  return true;
}

// Where a return goes on in the caller's records: the caller's frame, its argument list
// kept on the stack (or null) and the decoded form it runs. False, nothing changed,
// where the plain return is to do it.
struct ReturnTo {
  Frame* caller = nullptr;
  const Frame::ArgsOnStack* onStack = nullptr;
  const DecodedCode* decoded = nullptr;
};
[[gnu::always_inline]] inline bool FindReturnTo(Frame& f, ReturnTo& to) {
  Thread* const thread = f.thread;
  const uint32_t depth = thread->GetDepth();
  // Where `f`'s entry noted where its returns go on (Frame::leavesAt) and its call is
  // still pending, that is what the look below would find (the caller, no list on its
  // stack, the decoded form that made the call), known without looking. (A pending call
  // the caller's stack was built for meanwhile goes the general way.)
  if (f.leavesAt == g_CallGeneration) {
    Frame* const caller = thread->FrameAt(depth - 1);
    if (caller->pendingCallee) {
      to.caller = caller;
      to.decoded = caller->calledFrom;
      return true;
    }
  }
  if (depth < 2) return false;  // the outermost call finishes the thread
  Frame* const caller = thread->GetFrame(depth - 1);
  if (!caller || caller->nativeReturn || !caller->function) return false;
  const BinCode::CallFacts& callerFacts = caller->function->GetCallFacts();
  // (a caller whose function was given other code meanwhile goes on in that code)
  if (callerFacts.code != caller->code.Get()) return false;
  // A pending call (see Frame::pendingCallee) takes its result at the caller's count.
  if (!caller->pendingCallee) {
    to.onStack = caller->CalledArgs();
    if (!to.onStack && caller->count < 2) return false;
  }
  to.decoded = DecodedFor(callerFacts);
  if (!to.decoded) return false;
  to.caller = caller;
  return true;
}

// Where the call whose frame was just left is a pending one (see Frame::pendingCallee):
// its marker dropped, true. The result then takes the all-zero cell above the caller's
// count (as the plain return leaves it), unless the caller's next record takes it at once.
[[gnu::always_inline]] inline bool DropPending(Frame& caller) {
  if (!caller.pendingCallee) return false;
  caller.DropPendingCall();
  return true;
}

}  // namespace CSS::ScriptVM
