// Cooperative script threads: a stack of call frames run by the interpreter, a state
// the scheduler reads each frame, a result value and named values of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "script/run/bincode.h"
#include "script/run/named.h"
#include "script/run/var.h"
#include "script/run/var_table.h"

namespace CSS {

class Vocabulary;
class Thread;
namespace ScriptVM {
class DecodedCode;
}

// A frame's locals: cells of its own, named by its function's table (kept alive by the
// frame's hold on the function), so a call copies no names and no table. Cells from
// `Count()` up are all-zero; the storage stays with the frame for the next call.
class FrameLocals {
 public:
  FrameLocals() = default;
  ~FrameLocals() { Close(); }  // (a thread let go while it waits)
  FrameLocals(const FrameLocals&) = delete;
  FrameLocals& operator=(const FrameLocals&) = delete;
  int32_t Count() const { return m_Count; }
  Var* GetCell(int32_t i) {
    return static_cast<uint32_t>(i) < static_cast<uint32_t>(m_Count) ? &m_Cells[i] : nullptr;
  }
  const Var* GetCell(int32_t i) const {
    return static_cast<uint32_t>(i) < static_cast<uint32_t>(m_Count) ? &m_Cells[i] : nullptr;
  }
  // The first cell: cells are contiguous (the first Count() of them the locals').
  Var* Cells() { return m_Cells.data(); }
  const Var* Cells() const { return m_Cells.data(); }
  const char* GetName(int32_t i) const {
    return m_Names && static_cast<uint32_t>(i) < static_cast<uint32_t>(m_Count) ? m_Names->GetName(i)
                                                                                : nullptr;
  }
  int32_t Find(const char* name) const {
    const int32_t i = m_Names ? m_Names->Find(name) : -1;
    return i < m_Count ? i : -1;
  }
  // Cells for the variables of `table` (all-zero; the caller fills them).
  [[gnu::always_inline]] void Open(const VarTable& table) { Open(table, table.Count()); }
  // The same where the table's count `n` is known.
  [[gnu::always_inline]] void Open(const VarTable& table, int32_t n) {
    if (m_Count) [[unlikely]]
      Close();  // (a frame a failed run left)
    if (n > m_Room) [[unlikely]]
      Grow(n);
    m_Names = &table;
    m_Count = n;
  }
  // No locals any more: the cells emptied, storage kept (those holding no counted
  // object, numbers and references mostly, only cleared). (A ring the locals alone held
  // is noted as they let it go, and collected later: see cycles.h.)
  [[gnu::always_inline]] void Close() {
    Var* const cells = m_Cells.data();
    const int32_t n = m_Count;
    // (first a pass without a call in it, up to the first cell holding a counted object)
    int32_t i = 0;
    while (i < n && !cells[i].HoldsObject()) cells[i++].ResetScalar();
    for (; i < n; ++i) {
      Var& cell = cells[i];
      if (cell.HoldsObject()) [[unlikely]]
        cell.ResetInline();
      else
        cell.Reset();
    }
    m_Count = 0;
    m_Names = nullptr;
  }
  // `table` becomes a copy of the function's table holding these values.
  void CopyTo(VarTable& table) const;
  // As the table of these names and values writes itself: u16 count, the name pool's
  // block, each cell's stream form.
  bool Serialize(ScriptIO& stream) const;

 private:
  std::vector<Var> m_Cells;
  int32_t m_Room = 0;  // m_Cells.size(), read without a division
  int32_t m_Count = 0;
  const VarTable* m_Names = nullptr;
  [[gnu::cold]] void Grow(int32_t n);
};

// A frame's hold moved over to `object`: calls at one depth often alternate between two
// functions, so the old one's drop is inlined (see RefObj::ReleaseInline).
template <class T>
[[gnu::always_inline]] inline void HoldInline(ahead::tRefPtr<T>& hold, T* object) {
  if (hold.Get() == object) return;
  hold.ResetInline();
  hold = object;
}
// The same for a hold with a second one beside it (`before`): the object the frame held
// last stays held there, so two functions called in turn at one depth are counted once.
template <class T>
[[gnu::always_inline]] inline void HoldAlternating(ahead::tRefPtr<T>& hold, ahead::tRefPtr<T>& before,
                                                   T* object) {
  if (hold.Get() == object) return;
  if (before.Get() != object) {
    before.ResetInline();
    before = object;
  }
  hold.Swap(before);
}

// One active call. (What an entry and a leave write comes first, in one or two cache
// lines; what a leave resets stands together, in pairs a store writes at once.)
struct Frame {
  uint32_t pc = 0;
  int32_t lastLine = -1;
  int32_t line = -1;
  uint32_t rangeStart = 0;
  int32_t rangeEnd = -1;
  // The cell of a return statement's one-element list, which the return never reads,
  // where a fast path pushed it empty (kNoUnread: none): Thread::Serialize writes the
  // list the list instruction makes, so the stream does not depend on the path.
  static constexpr uint32_t kNoUnread = UINT32_MAX;
  uint32_t unreadAt = kNoUnread;
  BinCode* function = nullptr;  // kept alive by `held`
  // A frame a script call record entered inside the run loop, its cells holding numbers
  // only (see EntryMemo::numbers): the call generation then (0: none such), and its
  // result's kind (kInt, kFloat, or kAutoNil for an auto one). While the generation has
  // not moved, nothing its caller's return depends on has changed (the caller's code and
  // decoded form, the function's facts), and the return may leave it inside the loop.
  // Its return then goes on at `numbersResume` in the caller (the caller's record after
  // the call, in the decoded form that made it: a DecodedCode::Rec).
  uint64_t numbersAt = 0;
  // A frame entered by a call left pending on its caller from a site that knows where
  // its returns go on (see EntryMemo::returnsTo): the call generation then (0: none such).
  // While it has not moved and the call is still pending, a return goes on in the caller
  // and the decoded form that made the call without looking for them.
  uint64_t leavesAt = 0;

  // A call a simple call site made (see callsite.h) whose callee stands above this frame
  // while this frame's stack lacks what the plain call leaves there: the list's cell, the
  // argument cells and the callee's reference (the stack stops at `count`, where the list's
  // cell would be). `pendingCallee` is the callee's cell the site's look-up found (null:
  // no such call), `pendingAt` the site's OP_ARRAY_CREATE. A script call record's call
  // (arguments that are expressions) leaves the argument cells it made in `pendingArgs`
  // instead, `pendingKept` their count plus one (0: none kept) and `pendingAt` its
  // OP_CALL: they hold numbers and references to this frame's locals only, nothing to
  // let go, and expanding moves them onto the stack. The call's return puts its
  // result straight into the cell at `count`; anything else that reads this frame's stack
  // while the call stands first builds those cells (ExpandPending), which makes the frame
  // exactly what the plain call leaves.
  //
  // Readers that expand it, and why the list is complete: a frame with a pending call is
  // never the innermost one, and natives, evaluations and the records read the innermost
  // frame only, so only code that reads a frame below the innermost looks at it. That is
  // the return into it (the plain OP_RETURN expands it before ResultCellOf, StackResultCell
  // and CalledArgs read it; the decoded return steps, FindReturnTo and LeaveFrame, take the
  // result straight in and otherwise leave the return to the plain one), the parameter
  // copy that reads its argument cells (OP_PARAMCPY, DecodedParams), and Thread::Serialize.
  // Release, ClearStack (so Thread::Reset and a frame's reuse) drop the marker with the
  // stack. Thread::Error, the debugger's stack view and the game's action list read only
  // a caller's function and pc, which the call sets as the plain call does.
  Var* pendingCallee = nullptr;
  uint32_t pendingKept = 0;
  uint32_t argsOnStackCount = 0;  // the lists kept on the stack (see ArgsOnStack)
  bool nativeReturn = false;
  bool entered = false;  // has run before (a resumed frame does not report its line again)
  uint8_t numbersResult = 0;
  uint32_t pendingAt = 0;
  uint32_t count = 0;
  uint32_t room = 0;         // stack.size() (only Grow resizes it), read without a division
  std::vector<Var> stack;    // cells from `count` up are all-zero
  Thread* thread = nullptr;  // the thread whose frame this is
  // The decoded form that runs this frame's code when the decoded form itself entered
  // the frame (a call) or came back to it (a return); only read right after that.
  const ScriptVM::DecodedCode* running = nullptr;
  // The decoded form that ran this frame when a script call record made the call whose
  // callee stands above it: where its code's kept form is still that one, the return
  // goes on in it without looking it up.
  const ScriptVM::DecodedCode* calledFrom = nullptr;
  FrameLocals locals;
  // The function itself is held while the frame runs it: its module may be compiled
  // anew meanwhile, which takes the function out of the module.
  ahead::tRefPtr<BinCode> held;
  ahead::tRefPtr<BinCode> owner;
  ahead::tRefPtr<VarBinary> code;  // the blob this frame runs, held while it runs
  // The function and blob the frame ran before `held` and `code`, still held: calls made
  // at one depth mostly alternate between two functions, whose holds then change places
  // instead of being counted again (see LeaveKeepingHolds; DropHolds lets them go).
  ahead::tRefPtr<BinCode> heldBefore;
  ahead::tRefPtr<VarBinary> codeBefore;
  const void* numbersResume = nullptr;
  static constexpr int32_t kMaxPendingArgs = 4;
  Var pendingArgs[kMaxPendingArgs];

  // Argument lists kept on the stack. A list that only carries the arguments of one call
  // is not built: its cell (`base`) stays all-zero, each argument stays on the stack
  // above it as the list's element would hold it, and the call (`callAt`) hands the
  // cells to the callee's parameters or to the native. `called` once the callee's frame
  // stands above this one. Innermost last.
  struct ArgsOnStack {
    uint32_t base = 0;
    uint32_t callAt = 0;
    uint16_t argc = 0;
    uint16_t assigned = 0;
    bool called = false;
  };
  static constexpr uint32_t kMaxArgsOnStack = 8;
  ArgsOnStack argsOnStack[kMaxArgsOnStack];
  // A new innermost list whose `argc` arguments stand assigned above its cell at `base`,
  // for the call at `callAt` (room for it checked by the caller).
  [[gnu::always_inline]] ArgsOnStack& KeepAssignedArgs(uint32_t base, uint32_t callAt, uint32_t argc) {
    ArgsOnStack& a = argsOnStack[argsOnStackCount++];
    a.base = base;
    a.callAt = callAt;
    a.argc = static_cast<uint16_t>(argc);
    a.assigned = static_cast<uint16_t>(argc);
    a.called = false;
    return a;
  }
  // The innermost such list when the callee's frame stands above this one, else null.
  const ArgsOnStack* CalledArgs() const {
    if (!argsOnStackCount) return nullptr;
    const ArgsOnStack& a = argsOnStack[argsOnStackCount - 1];
    return a.called && count == a.base + 2u + a.argc ? &a : nullptr;
  }

  // The marker of a pending call dropped (its cells neither built nor let go).
  void DropPendingCall() {
    pendingCallee = nullptr;
    pendingKept = 0;
  }
  // Builds the cells a pending call lacks (see above) and drops the marker.
  void ExpandPending();
  [[gnu::always_inline]] void ExpandIfPending() {
    if (pendingCallee) [[unlikely]]
      ExpandPending();
  }

  Frame() = default;
  ~Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Pushes an all-zero cell and returns it.
  [[gnu::always_inline]] Var& Push() {
    if (count == room) [[unlikely]]
      Grow();
    return stack[count++];
  }
  void Pop() { stack[--count].Reset(); }
  void ClearStack() {
    DropStackMarks();
    while (count) Pop();
  }
  // Back to an unused frame; keeps its storage for the next call.
  void Release();
  // The same, inlined for the returns of the call steps, and keeping the function, its
  // module and its blob held (`held`, `owner`, `code`): the next call made at this depth
  // mostly runs the same function again, which then costs no count. An unused frame is
  // one without `function`; Thread::DropHolds lets the kept ones go.
  [[gnu::always_inline]] void LeaveKeepingHolds() {
    ClearStack();
    LeaveEmptied();
  }
  // LeaveKeepingHolds for a frame whose stack is empty.
  [[gnu::always_inline]] void LeaveEmptied() {
    DropStackMarks();
    locals.Close();
    // (in the order of the fields, which the compiler then writes in pairs)
    pc = 0;
    lastLine = -1;
    line = -1;
    rangeStart = 0;
    rangeEnd = -1;
    function = nullptr;
    numbersAt = 0;
    leavesAt = 0;
    nativeReturn = false;
    entered = false;
  }
  void DropHolds() {
    code.ResetInline();
    owner.ResetInline();
    held.ResetInline();
    codeBefore.ResetInline();
    heldBefore.ResetInline();
  }
  // More cells for the stack (all-zero).
  [[gnu::cold]] void Grow();

 private:
  // What marks the stack's cells: a pending call, argument lists, the unread cell.
  [[gnu::always_inline]] void DropStackMarks() {
    unreadAt = kNoUnread;
    DropPendingCall();
    argsOnStackCount = 0;
  }
};

class Thread : public VarExtension {
 public:
  static const ClassInfo s_Class;             // "Thread", type "thread"
  static constexpr uint32_t kMaxFrames = 32;  // entry 0 is the base frame

  enum State : int32_t {
    kStopped = 0,
    kFinished = 1,
    kRunning = 2,
    kWaiting = 3,
    kSuspended = 4,
    kReturnedToNative = 5,
    kHalted = 6,
  };

  Thread();
  ~Thread() override;

  void Reset();
  bool Run(BinCode* function, bool async = false, const Var* args = nullptr, int32_t argc = 0);
  bool Start(const char* moduleName, const char* functionName, bool async = false, const Var* args = nullptr,
             int32_t argc = 0);
  bool StartIfValid(const char* moduleName, const char* functionName, bool async = false,
                    const Var* args = nullptr, int32_t argc = 0);

  void SetWaitTime(float seconds);
  void Suspend() { m_State = kSuspended; }
  void SetResult(const Var* value = nullptr);
  void SetState(int32_t state) { m_State = state; }
  int32_t GetState() const { return m_State; }
  Var& GetResult() {
    if (m_NumberTag) [[unlikely]]
      MakeNumberResult();
    return m_Result;
  }
  // The result a return of a number leaves (`tag`: kind kInt or kFloat with the auto
  // flag where it has it; `payload`: the int, or the float's bits), kept as it is: the
  // result's cell is made from it only when something reads the result (GetResult,
  // Serialize), as the plain return would have made it.
  [[gnu::always_inline]] void SetNumberResult(uint32_t tag, uint32_t payload) {
    if (m_Result.HoldsObject()) [[unlikely]]
      m_Result.Reset();  // (an object let go as the plain return lets it go)
    m_NumberTag = tag;
    m_NumberPayload = payload;
  }

  Var* GetValue(const char* name) { return m_Values.GetOrCreateMember(name); }
  Var* FindValue(const char* name) { return m_Values.FindMember(name); }
  t_Named& Values() { return m_Values; }
  bool HasValues() const { return !m_Values.Members().empty(); }

  uint32_t GetDepth() const { return m_Depth; }
  Frame* GetFrame(uint32_t n) const { return n <= m_Depth && n < kMaxFrames ? m_Frames[n].get() : nullptr; }
  Frame* GetCurrentFrame() const { return m_Depth < kMaxFrames ? m_Frames[m_Depth].get() : nullptr; }
  BinCode* GetCurrentFunction() const;
  const char* GetCurrentFile() const;
  int32_t GetCurrentLine() const;

  // Stops the thread with a script error: "file(line) : message" to the context's
  // error report and into the error text. An empty format only clears the error.
  void Error(Frame* frame, const char* format, ...) __attribute__((format(printf, 3, 4)));
  const std::string& GetErrorText() const { return m_ErrorText; }
  bool HasError() const { return m_ErrorFlag; }

  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "thread"; }
  bool Serialize(ScriptIO& stream) override;

  // ---- for the interpreter and the scheduler ----------------------------------------
  // Frame entry n, made when missing.
  Frame& MakeFrame(uint32_t n) {
    if (m_Frames[n]) [[likely]]
      return *m_Frames[n];
    return MakeNewFrame(n);
  }
  // Frame entry n as it stands (null when never made), used or not.
  Frame* FrameAt(uint32_t n) const { return n < kMaxFrames ? m_Frames[n].get() : nullptr; }
  void SetDepth(uint32_t depth) { m_Depth = depth; }
  // Lets go of what the unused frames above the current one still hold (see
  // Frame::LeaveKeepingHolds): a thread that is over keeps no module alive.
  void DropHolds();
  bool m_Listed = false;  // in the context's thread list
  // Where this thread's frames referred when they were last looked at while it rested, and
  // whether they changed since (see kept_cells.h, whose code alone uses these).
  std::vector<const Var*> m_RestingRefs;
  bool m_RestingChanged = false;
  // The standard library's Assert counters: asserts evaluated and asserts failed.
  int16_t m_AssertsEvaluated = 0;
  int16_t m_AssertsFailed = 0;

 private:
  int32_t m_State = kFinished;
  std::string m_ErrorText;
  bool m_ErrorFlag = false;
  Var m_Result;
  // A number result not made into m_Result yet (see SetNumberResult); tag 0: none.
  uint32_t m_NumberTag = 0;
  uint32_t m_NumberPayload = 0;
  t_Named m_Values;  // embedded: holds one count of its own
  std::unique_ptr<Frame> m_Frames[kMaxFrames];
  uint32_t m_Depth = 0;

  Frame& MakeNewFrame(uint32_t n);
  [[gnu::cold]] void MakeNumberResult();
};

}  // namespace CSS
