// The call side of natives, shared by the plain path and the decoded form's records: a native found by bound
// object (a site's memory, else a table), called on plain values where it takes nothing else, else on
// argument cells (or a list they move into), its result left in the cell the call's list would take.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "script/run/call_steps.h"
#include "script/run/callsite.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/interpreter.h"
#include "script/run/thread.h"
#include "script/run/var.h"
#include "script/run/var_array.h"

namespace CSS::ScriptVM {

// The context GetContext gives (one for the program's life), without a call each time a native asks for it.
inline Context* g_Context = nullptr;
[[gnu::always_inline]] inline Context& TheContext() {
  if (!g_Context) [[unlikely]]
    g_Context = &GetContext();
  return *g_Context;
}

// A native held while it runs (it may unbind itself); letting go costs no call while its binding holds it.
struct NativeHold {
  explicit NativeHold(NativeFunction* held) : native(held) { held->AddRef(); }
  NativeHold(const NativeHold&) = delete;
  ~NativeHold() { native->ReleaseInline(); }
  NativeFunction* const native;
};

// How a native call ended: next instruction, run ended (a nested call waits above), or failed (`error`).
enum class NativeEnd { kNext, kLeave, kFailed };

// After a native returned: its result goes to `slot` (the frame's cells may have moved), a plain int copied
// by value (no wider load of the value just written), and the frame drops what nested calls left above it.
[[gnu::always_inline]] inline NativeEnd FinishNative(Thread* thread, Frame* f, uint32_t depth, uint32_t slot,
                                                     Var& result) {
  Var& cell = f->stack[slot];
  cell.Reset();
  if (result.Tag() == kInt && !result.GetTypeRecord())
    cell.SetInt(result.GetInt());
  else
    cell.Swap(result);
  if (thread->GetState() == Thread::kReturnedToNative) thread->SetState(Thread::kRunning);
  if (thread->GetDepth() != depth) return NativeEnd::kLeave;  // a nested call is waiting above us
  while (f->count > slot + 1) f->Pop();                       // what nested calls left behind
  return NativeEnd::kNext;
}

// What `call()` gives, or `thrown` with the throw turned into the error text.
template <class R, class Call>
[[gnu::always_inline]] inline R Guarded(Call&& call, R thrown, std::string& error) {
  try {
    return call();
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown exception in a native function";
  }
  return thrown;
}

// Runs `native` on the arguments `call` holds (a list that has left the stack, or cells), the frame's count
// slot + 1 and its cell at `slot` all-zero, and leaves the result at `slot`. `debugger` hears of the call.
NativeEnd RunNative(Thread* thread, Frame* f, uint32_t depth, IDebugger* debugger, NativeFunction* native,
                    uint32_t slot, t_Interface& call, std::string& error);

// Argument cells moved off a frame's stack for a native call (at most kMaxStackArgs), released after it.
class ArgCells {
 public:
  ArgCells() = default;
  ArgCells(const ArgCells&) = delete;
  ArgCells& operator=(const ArgCells&) = delete;
  ~ArgCells() {
    for (int32_t i = m_Count; i-- > 0;) At(i).~Var();
  }
  // Moves the cell's content in (the cell is left all-zero).
  void Take(Var& cell) { new (m_Raw + sizeof(Var) * static_cast<size_t>(m_Count++)) Var(std::move(cell)); }
  // A new all-zero cell.
  Var& Add() { return *new (m_Raw + sizeof(Var) * static_cast<size_t>(m_Count++)) Var; }
  Var& At(int32_t i) { return reinterpret_cast<Var*>(m_Raw)[i]; }

 private:
  alignas(Var) unsigned char m_Raw[sizeof(Var) * kMaxStackArgs];
  int32_t m_Count = 0;
};

constexpr int32_t kMaxDirectArgs = CallSite::kMaxArgs;  // the most values handed over directly

// `native` called with argument values (see NumberArg, `values` where given) when it takes nothing but
// values, its result left at `slot` (see FinishNative); else, or where it refuses them, `otherwise()`.
template <class Otherwise>
[[gnu::always_inline]] inline NativeEnd NativeOnValues(Thread* thread, Frame* f, uint32_t depth,
                                                       uint32_t slot, NativeFunction* native,
                                                       const NumberArg* values, int32_t argc,
                                                       std::string& error, Otherwise otherwise) {
  if (values) {
    Var result;
    const auto call = [&] { return native->CallWithNumbers(values, argc, result) ? 1 : 0; };
    const int called = Guarded(call, -1, error);  // (1 called, 0 refused, -1 threw)
    if (called > 0) return FinishNative(thread, f, depth, slot, result);
    if (called < 0) return NativeEnd::kFailed;
  }
  return otherwise();
}

// The values of `n` arguments (`at(i)`, followed through references) where each is a plain int, float or bool
// and there are at most kMaxDirectArgs: what a native taking nothing but values is handed.
template <class At>
[[gnu::always_inline]] inline bool PlainNumbers(int32_t n, At at, NumberArg* out) {
  if (n > kMaxDirectArgs) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!NumberArgOf(at(i), out[i])) return false;
  return true;
}

// The bound object's entry in the table of natives by bound object, remembered by the
// site's memory `memo` where there is one; null where the object is no native.
const NativeMemo* LookUpNative(ahead::RefObj* bound, NativeMemo* memo);

// The native the bound object is, null where it is none: the site's memory `memo`
// (optional) answers while the callee stays the same object, else the table.
[[gnu::always_inline]] inline NativeFunction* KnownNative(ahead::RefObj* bound, NativeMemo* memo = nullptr) {
  if (memo && memo->Holds(bound) && bound) [[likely]]
    return memo->native;
  const NativeMemo* const known = LookUpNative(bound, memo);
  return known ? known->native : nullptr;
}

extern std::string g_DecodedError;  // the text a call made by the decoded form failed with

// CallNative's call on the argument cells `cells(room)` makes (in `room` where it needs
// to): handed the cells where the native reads nothing else, else a list they move into.
template <class Cells>
[[gnu::noinline]] NativeEnd NativeOnCells(Frame& f, NativeFunction* native, int32_t argc, Cells cells) {
  const uint32_t slot = f.count - 1;  // (the cell CallNative pushed)
  ArgCells room;
  Var* const args = cells(room);
  Thread* const thread = f.thread;
  IDebugger* const debugger = TheContext().GetDebugger();
  if (native->ReadsArgCellsOnly()) {
    t_Interface call{.argc = argc, .cells = args};
    return RunNative(thread, &f, thread->GetDepth(), debugger, native, slot, call, g_DecodedError);
  }
  Var argList;
  VarArray* const list = VarArray::NewListIn(argList);
  list->Resize(argc);
  for (int32_t i = 0; i < argc; ++i) list->At(i)->Swap(args[i]);
  t_Interface call{.argc = argc, .args = &argList, .list = list};
  const NativeEnd end =
      RunNative(thread, &f, thread->GetDepth(), debugger, native, slot, call, g_DecodedError);
  if (end == NativeEnd::kNext) VarArray::KeepAsSpare(argList, list);
  return end;
}

// The call of a native the decoded form makes, where no list is made: the cell the list would take pushed
// (empty while the native runs), the frame's pc `next`, `at` the call. `values` (where given) go to a native
// that takes nothing but values; else, or where it refuses them, it runs on the argument cells `cells` makes
// (see NativeOnCells), which cannot fail then: every check is made before the call.
template <class Cells>
[[gnu::always_inline]] inline CallStep CallNative(Frame& f, NativeFunction* native, const NumberArg* values,
                                                  int32_t argc, uint32_t at, uint32_t next, Cells cells) {
  Thread* const thread = f.thread;
  const uint32_t depth = thread->GetDepth();
  NativeHold hold(native);  // (it may unbind itself)
  const uint32_t slot = f.count;
  f.Push();  // the list's cell: empty while the native runs
  f.pc = next;
  const auto onCells = [&] { return NativeOnCells(f, native, argc, cells); };
  const NativeEnd end =
      NativeOnValues(thread, &f, depth, slot, native, values, argc, g_DecodedError, onCells);
  if (end == NativeEnd::kNext) [[likely]]
    return thread->GetState() == Thread::kRunning ? CallStep::kNext : CallStep::kLeave;
  if (end == NativeEnd::kLeave) return CallStep::kLeave;
  f.pc = at;  // (a failed call leaves the frame at the call)
  return CallStep::kFailed;
}

// CallNative on the `argc` cells `args` made first: their values go to a native taking only values if plain.
[[gnu::always_inline]] inline CallStep CallNativeOnCells(Frame& f, NativeFunction* native, Var* args,
                                                         int32_t argc, uint32_t at, uint32_t next) {
  NumberArg values[kMaxDirectArgs];
  const bool plain = PlainNumbers(
      argc, [args](int32_t i) -> const Var& { return args[i]; }, values);
  return CallNative(f, native, plain ? values : nullptr, argc, at, next, [args](ArgCells&) { return args; });
}

}  // namespace CSS::ScriptVM
