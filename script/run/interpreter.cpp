// The script language's plain path (RunPlain), the driver of a run (ScriptVM::Resume)
// and the calls they make.
//
// A function's code stays the stack bytecode the compiler wrote. The first time a blob
// runs it gets an instruction layout (VarBinary::GetLayout: where each instruction
// starts, the offset of the next one, its int or float operand already read) and its
// decoded records (decoded.h), both built in memory. Resume sets a run's state up
// (RunState) and hands the current frame to the records' loop; RunPlain is that loop's
// general handler and the reference the records are measured against: its only fast
// forms are those of the calls the call records hand it and the look-ups by name it
// keeps for them. Site memories (member slots, name slots, call facts, known natives)
// are checked against the name epoch and the function before each use.
// Line hooks: while a debugger follows the lines (RunState::lines, decided as each
// frame is entered), RunPlain takes everything: it checks the line before each
// instruction, reports a line when the frame's line changes and each function entered
// and left. An idle debugger hears only of threads entering and leaving, of native
// calls (those of natives taking only values when it asks for them:
// Context::GetNativeCallDebugger) and of every kGuardRounds loop rounds.
#include "script/run/interpreter.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <typeinfo>
#include <utility>

#include "script/run/bincode.h"
#include "script/run/call_steps.h"
#include "script/run/callsite.h"
#include "script/run/context.h"
#include "script/run/cycles.h"
#include "script/run/decoded.h"
#include "script/run/instructions.h"
#include "script/run/interface.h"
#include "script/run/kept_cells.h"
#include "script/run/named.h"
#include "script/run/native_call.h"
#include "script/run/return_to.h"
#include "script/run/script_io.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"

namespace CSS {
namespace ScriptVM {

namespace {

uint64_t g_LoopBudget = kDefaultLoopBudget;

inline bool IsNumber(uint32_t kind) { return kind == kInt || kind == kFloat; }

// Replaces a reference cell by a copy of the value it refers to.
inline void Dereference(Var& cell) {
  Var copy(*cell.GetReferenced());
  cell.Reset();
  cell.Swap(copy);
}

// The int an operand comes to where the layout did not read one (a constant of another kind).
int32_t OtherOperand(const uint8_t* p, const uint8_t* end, i_NamePool* pool) {
  Var v;
  v.DecodeConstant(p, static_cast<size_t>(end - p), pool);
  return v.GetInt();
}

const Var kNilValue;  // (what a missing value reads as)

// The value a condition or an assignment reads: references followed, and an array of at most one element
// standing for that element (an empty one for nil, never handing out a cell to write into).
const Var& Resolved(const Var& v) {
  const Var& t = v.Target();
  VarArray* const array = t.Kind() == kObject ? t.GetExtension<VarArray>() : nullptr;
  if (array && array->Count() <= 1) return array->Count() == 1 ? array->At(0)->Target() : kNilValue;
  return t;
}

// Declares what `cell` declares, and the members of its structures to a depth of 16 (deeper ones left as is).
void DeclareDefaults(Var& cell, int depth) {
  if (cell.Kind() == kDeclaration)
    cell.Declare(cell.GetDeclarationText());
  else if (t_Named* named = depth <= 16 ? cell.GetExtension<t_Named>() : nullptr)
    for (auto& [name, member] : named->Members()) DeclareDefaults(member, depth + 1);
}

// The default of a function's declared return type.
void DefaultResult(BinCode* function, const BinCode::CallFacts& facts, Var& result) {
  result.Reset();
  if (facts.resultDefault == BinCode::kResultAuto)
    result.SetAuto(true);
  else if (facts.resultDefault == BinCode::kResultKind)
    result.SetKind(facts.returnKind);
  else if (facts.resultDefault == BinCode::kResultDeclare)
    facts.returnType ? result.DeclareType(facts.returnType) : result.Declare(function->GetReturnType());
}

// Sets up a new frame for `function` at `depth`: its locals from the function's table,
// parameters as the table declares them, for the parameter copy to fill.
Frame& EnterFrame(Thread* thread, uint32_t depth, BinCode* function) {
  Frame& frame = thread->MakeFrame(depth);
  // A frame left by a return is released already (a failed run may leave one that is not).
  if (frame.function || frame.count) frame.Release();
  frame.function = function;
  HoldAlternating(frame.held, frame.heldBefore, function);
  // The file-level module: the one just below the root (or the outermost of a chain
  // that is not under the root). It keeps the code alive and names the source file.
  HoldInline(frame.owner, function->GetCallFacts().owner);
  const VarTable& table = static_cast<const BinCode*>(function)->Locals();
  frame.locals.Open(table);
  if (const int32_t n = table.Count()) {
    Var* const cells = frame.locals.Cells();
    const Var* const from = table.GetCell(0);
    const int32_t params = std::min<int32_t>(function->GetParamCount(), n);  // (their declarations stay)
    for (int32_t i = 0; i < params; ++i) cells[i].Assign(from[i]);
    OpenNumberLocals(cells, from, params, n);
  }
  thread->SetDepth(depth);
  return frame;
}

// The array a value holds when exactly a VarArray (a derived class may read its elements its own way).
VarArray* PlainList(const Var& value) {
  VarExtension* object = value.GetExtension();
  return object && typeid(*object) == typeid(VarArray) ? static_cast<VarArray*>(object) : nullptr;
}

// The cell of `caller` that takes a finished call's result: the argument list and the
// callee always become that one value, so a call is one value in any expression.
// Arguments kept on the stack (`onStack`): they go, the list's empty cell takes the result.
[[gnu::always_inline]] inline Var& StackResultCell(Frame& caller, const Frame::ArgsOnStack& onStack) {
  const uint32_t base = onStack.base;
  --caller.argsOnStackCount;
  while (caller.count > base + 1) caller.Pop();
  return caller.stack[base];
}

// A call's result into the caller's emptied cell: a plain int or float (no flags, no type record) by value.
inline void StoreResult(Var& cell, const Var& result) {
  if (result.Tag() == kInt && !result.GetTypeRecord())
    cell.SetInt(result.IntPayload());
  else if (result.Tag() == kFloat && !result.GetTypeRecord())
    cell.SetFloat(result.FloatPayload());
  else
    cell.Assign(result);
}

Var& ResultCellOf(Frame& caller, const Frame::ArgsOnStack* onStack) {
  if (onStack) return StackResultCell(caller, *onStack);
  caller.Pop();
  Var& at = caller.stack[caller.count - 1];
  // The finished argument list goes back to the spares for the next call.
  if (VarArray* list = PlainList(at)) VarArray::KeepAsSpare(at, list);
  return at;
}

// Natives by bound object, for calls whose site keeps no memory of its own. Entries go in pairs, an object's
// place chosen by its address: natives whose addresses meet in one place (which depends on how the heap was
// used before) take a pair's two entries rather than pushing each other out on every call.
struct NativeTable {
  NativeMemo entries[32];
  ~NativeTable() {
    for (NativeMemo& e : entries) e.Release();
  }
} g_Natives;

// The call of a call by name with int constants or locals for arguments (see callsite.h) whose callee is
// `target`, a native: done at once, its result in the cell the list would take; kBack (nothing changed) where
// `target` is no native, a debugger hears of native calls the plain way or a local argument is out of range.
[[gnu::always_inline]] inline CallStep SimpleNativeCall(Frame& f, const CallSite& site, const Var& target) {
  NativeFunction* const native = KnownNative(target.GetBindObject(), &site.native);
  if (!native || TheContext().GetNativeCallDebugger() ||
      site.localsNeeded > static_cast<uint32_t>(f.locals.Count()))
    return CallStep::kBack;
  const int32_t k = site.argc;
  Var* const locals = f.locals.GetCell(0);
  NumberArg values[kMaxDirectArgs];
  bool plain = true;
  for (int32_t i = 0; plain && i < k; ++i)
    if (const CallSite::Arg& arg = site.args[i]; arg.local)
      plain = NumberArgOf(locals[arg.value], values[i]);
    else
      values[i] = {kInt, arg.value, 0.0f, nullptr};
  return CallNative(f, native, plain ? values : nullptr, k, site.call, site.after,
                    [&site, locals, k](ArgCells& room) {
                      for (int32_t i = 0; i < k; ++i) site.InitArgCell(i, room.Add(), locals);
                      return &room.At(0);
                    });
}

// The script function of a simple call site, its callee's cell `found` (its look-up checked): the stack the
// list instructions and the callee's push leave for the call instruction (the list's cell all-zero, the
// arguments, the callee's reference to `found`), kToCall; or kBack (nothing changed).
CallStep SimpleScriptCall(Frame& f, const CallSite& site, Var* found) {
  // What pushing the found cell as a reference and following it gives.
  const Var* const target = found->Kind() == kReference ? found->GetReferenced() : found;
  if (site.localsNeeded > static_cast<uint32_t>(f.locals.Count()) || !target ||
      !(AsFunction(*target) || target->GetExtension<BinCode>()) ||
      f.argsOnStackCount >= Frame::kMaxArgsOnStack)
    return CallStep::kBack;
  const int32_t k = site.argc;
  const uint32_t base = f.count;
  while (base + static_cast<uint32_t>(k) + 2u > f.room) f.Grow();
  Var* const cells = f.stack.data() + base;  // (the cells from the stack's count up are all-zero)
  for (int32_t i = 0; i < k; ++i) site.InitArgCell(i, cells[1 + i], f.locals.Cells());
  cells[k + 1].InitReference(found, false);
  f.count = base + static_cast<uint32_t>(k) + 2u;
  f.KeepAssignedArgs(base, site.call, static_cast<uint32_t>(k));
  return CallStep::kToCall;
}

// A list whose arguments are on the stack (the frame's innermost one, its callee on top) built as the list
// instructions would have built it, in its cell, the callee above it: the stack the plain call finds.
void BuildArgsList(Frame& f) {
  const Frame::ArgsOnStack a = f.argsOnStack[--f.argsOnStackCount];
  f.stack[a.base].Reset();
  VarArray* const list = VarArray::NewListIn(f.stack[a.base]);
  list->Resize(a.argc);
  // Each cell holds exactly what its element would (see OP_ARRAY_ASSIGN); a new list's elements are all-zero.
  for (int32_t i = 0; i < a.argc; ++i) list->At(i)->Swap(f.stack[a.base + 1 + static_cast<uint32_t>(i)]);
  f.stack[a.base + 1].Swap(f.stack[f.count - 1]);  // the callee, above the list
  while (f.count > a.base + 2) f.Pop();
}

// A binary operator instruction's value operator: `a op b` stored in a; false where refused.
bool ValueOperator(uint8_t op, Var& a, const Var& b) {
  // (in the order of the instructions, OP_MUL to OP_LOGIC_OR)
  static constexpr bool (Var::*kOperators[])(const Var&) = {
      &Var::Mul,        &Var::Div,       &Var::Mod,    &Var::Add,          &Var::Sub,        &Var::ShiftLeft,
      &Var::ShiftRight, &Var::LessEqual, &Var::Less,   &Var::GreaterEqual, &Var::Greater,    &Var::Equal,
      &Var::NotEqual,   &Var::BitAnd,    &Var::BitXor, &Var::BitOr,        &Var::LogicalAnd, &Var::LogicalOr};
  static_assert(std::size(kOperators) == OP_LOGIC_OR - OP_MUL + 1);
  return (a.*kOperators[op - OP_MUL])(b);
}

void LineLookUp(Frame& frame) {
  frame.line = frame.function->LineRangeAt(frame.pc, frame.rangeStart, frame.rangeEnd);
}

// A native may replace or remove the debugger (freeing the one it had): after one returns, the run takes the
// context's current one. A debugger attached meanwhile is heard from the next run on, as before; one removed
// takes its guard's slices along (the budget left runs as one).
void DebuggerChanged(DecodedCode::RunState& s) {
  if (!s.hooks) return;
  Context& context = TheContext();
  s.hooks = context.GetDebugger();
  s.plain = context.GetNativeCallDebugger();
  if (s.debugger) s.debugger = context.GetLineDebugger();
  if (s.guard && s.guard != s.hooks) s.guard = s.debugger ? nullptr : s.hooks;
  if (!s.guard) s.rounds += std::exchange(s.reserve, 0);  // (a run that never had a guard has no reserve)
}

// Takes up the thread's current frame (a run's first, or one a call or return made so): its code checked and
// held, its line looked up where a debugger follows the lines and the run is fresh, its code's decoded form
// built where missing (both modes: the plain path asks it where records start). Null after a script error.
const DecodedCode* EnterCurrent(Thread* thread, DecodedCode::RunState& s) {
  Frame* const f = thread->GetCurrentFrame();
  VarBinary* const blob = f && f->function ? f->function->GetCallFacts().code : nullptr;
  if (!blob || blob->Size() == 0) return thread->Error(f, "No code specified for executing"), nullptr;
  f->code = blob;
  if (s.debugger && s.fresh) {
    LineLookUp(*f);
    f->lastLine = f->entered ? f->line : -1;
  }
  s.fresh = false;
  f->entered = true;
  s.lines = s.debugger != nullptr;
  s.running = &blob->GetDecoded(f->function->GetCallFacts().vocabulary);
  return s.running;
}

}  // namespace

std::string g_DecodedError;

// (see native_call.h)
NativeEnd RunNative(Thread* thread, Frame* f, uint32_t depth, IDebugger* debugger, NativeFunction* native,
                    uint32_t slot, t_Interface& call, std::string& error) {
  call.thread = thread;
  if (debugger) debugger->OnNativeCall(thread, native);
  Var result;
  if (!Guarded([&] { return native->Call(call, result), true; }, false, error)) return NativeEnd::kFailed;
  // The native may have replaced or removed the debugger (freeing the one it had).
  if (IDebugger* now = debugger ? GetContext().GetDebugger() : nullptr) now->OnNativeReturn(thread);
  return FinishNative(thread, f, depth, slot, result);
}

// (see native_call.h; a pair's miss: the new entry takes the first place, the first one the second)
[[gnu::noinline]] const NativeMemo* LookUpNative(ahead::RefObj* bound, NativeMemo* memo) {
  if (!bound) return nullptr;  // (a dead entry's link has a null target)
  NativeMemo* const pair =
      &g_Natives.entries[(reinterpret_cast<uintptr_t>(bound) >> 3) & 30];  // (bits 4 to 7)
  NativeMemo* e = pair[0].Holds(bound) ? pair : pair[1].Holds(bound) ? pair + 1 : nullptr;
  if (!e) {
    NativeFunction* const native = dynamic_cast<NativeFunction*>(bound);
    if (!native) return nullptr;
    pair[1].Release();
    pair[1] = pair[0];
    pair[0] = {bound->AcquireWeakLink(), native, native->ReadsArgCellsOnly()};
    e = pair;
  }
  if (!memo) return e;
  memo->Release();
  *memo = {bound->AcquireWeakLink(), e->native, e->cellsOnly};
  return memo;
}

void SetLoopBudget(uint64_t rounds) { g_LoopBudget = rounds ? rounds : 1; }

Var* FindInScopes(const BinCode* function, const char* name) {
  Var* found = nullptr;
  BinCode* scope = const_cast<BinCode*>(function);
  for (int guard = 0; scope && !found && guard < 1024; ++guard, scope = scope->GetParent())
    found = scope->GetMember(name);
  if (BinCode* natives = found ? nullptr : TheContext().GetNatives()) found = natives->GetMember(name);
  return found;
}

uint32_t RunPlain(Frame& frame, uint32_t pc, bool handed, DecodedCode::RunState& s) {
  Thread* const thread = frame.thread;
  // (records handing an instruction back may have called natives)
  if (handed) DebuggerChanged(s);
  Frame* f = &frame;
  goto run_frame;
switch_frame:
  // A call or return made another frame current: the run goes on there.
  if (!EnterCurrent(thread, s)) return kPlainFailed;
  f = thread->GetCurrentFrame();
  pc = f->pc;
  handed = false;
run_frame:
  const uint8_t* const code = f->code->Data();
  const uint32_t size = f->code->Size();
  const VarBinary::Layout& layout = f->code->GetLayout();
  const uint8_t* const boundary = layout.boundary.data();
  i_NamePool* const pool = f->function->GetCallFacts().vocabulary;
  const uint32_t depth = thread->GetDepth();

#define FAIL(...) return f->pc = start, thread->Error(f, __VA_ARGS__), kPlainFailed
#define TOP (f->stack[f->count - 1])
#define SECOND (f->stack[f->count - 2])

  // An instruction a record handed back runs at once (the records made the checks before it).
  for (handed = handed && pc < layout.validEnd;; handed = false) {
    if (!handed) {
      if (thread->GetState() != Thread::kRunning) break;
      if (pc >= layout.validEnd) {
        f->pc = pc;
        if (pc < size) thread->Error(f, "Fatal: damaged instruction at code offset %u", pc);
        return pc < size ? kPlainFailed : kDecodedLeave;  // (off the end: the caller stops the thread)
      }
      if (s.debugger) [[unlikely]] {
        f->pc = pc;
        if (pc < f->rangeStart || (f->rangeEnd >= 0 && pc >= static_cast<uint32_t>(f->rangeEnd)))
          LineLookUp(*f);
        if (f->line != f->lastLine) {
          f->lastLine = f->line;
          if (f->line != -1) s.debugger->OnLine(thread);
          if (thread->GetState() != Thread::kRunning) return kDecodedLeave;
        }
      }
      // A record starts here: the records run from it (never while a debugger follows the lines).
      if (!s.lines && s.running->CoverAt(pc)) return pc;
    }
    const uint32_t start = pc;
    const uint8_t op = code[pc];
    const uint8_t* operand = code + pc + 1;
    const int32_t imm = layout.imm[start];
    const bool immInt = layout.immKind[start] == kInt;
    pc = layout.next[start];
    const uint8_t* const codeEnd = code + size;
#define INT_OPERAND() (immInt ? imm : OtherOperand(operand, codeEnd, pool))
    switch (op) {
      case OP_DATA:
      case OP_NONE:
        break;

      case OP_PUSH_VALUE:
        f->Push().DecodeConstant(operand, static_cast<size_t>(codeEnd - operand), pool);
        break;

      case OP_PUSH_VAR: {
        const int32_t flags = INT_OPERAND();
        uint32_t at = f->count;
        const bool byName = flags & PUSHVAR_BY_NAME;
        if (at < 1) FAIL(byName ? "missing variable name" : "missing variable index");
        const Var& key = f->stack[--at];
        const char* const name = byName ? key.GetCString() : nullptr;
        if (byName && !name) FAIL("missing variable name");
        // The operands below the key, each where its flag asks for it.
        const Var* const index = (flags & PUSHVAR_INDEXED) && at ? &f->stack[--at] : nullptr;
        if ((flags & PUSHVAR_INDEXED) && !index) FAIL("missing array index");
        if ((flags & PUSHVAR_QUALIFIED) && at < 1) FAIL("missing module");
        const char* const moduleName = flags & PUSHVAR_QUALIFIED ? f->stack[--at].GetCString() : nullptr;
        if ((flags & PUSHVAR_QUALIFIED) && !moduleName) FAIL("missing module name");
        const char* const memberName = (flags & PUSHVAR_MEMBER) && at ? f->stack[--at].GetCString() : nullptr;
        if ((flags & PUSHVAR_MEMBER) && !memberName) FAIL("missing property map name");
        Var* found = nullptr;
        if (!byName) {
          found = f->locals.GetCell(key.GetInt());
          const char* const local = found ? nullptr : f->locals.GetName(key.GetInt());
          if (!found) FAIL("The variable '%.250s' is undefined.", local ? local : "(unknown)");
        } else if (moduleName) {
          Var* member = TheContext().GetRoot()->GetMember(moduleName);
          BinCode* module = member ? member->GetExtension<BinCode>() : nullptr;
          // File modules are keyed by their lower-cased file name ("Util::" finds util.cis).
          if (!module) module = TheContext().FindModule(moduleName);
          if (!module) FAIL("module %s not found", moduleName);
          found = module->GetMember(name);
          if (!found) FAIL("The variable '%.125s::%.125s' is undefined.", moduleName, name);
        } else if (VarBinary::NameSlot& kept = f->code->NameSlotAt(start);
                   kept.epoch == g_NameEpoch && kept.function == f->function &&
                   kept.name == key.BorrowedText() && kept.name && !thread->HasValues()) {
          // The look-up's memory (the records' too): a cell found before, nothing it depends on changed.
          found = kept.found;
        } else {
          found = thread->FindValue(name);
          if (!found) found = FindInScopes(f->function, name);
          if (!found) FAIL("The variable '%.250s' is undefined.", name);
          // Keep the cell for the next run, when the name came from the constant pushed
          // just before (its text then lives as long as the code's pool).
          if (!thread->HasValues() && kept.prev >= 0 && code[kept.prev] == OP_PUSH_VALUE) {
            Var constant;
            constant.DecodeConstant(code + kept.prev + 1, size - static_cast<uint32_t>(kept.prev) - 1, pool);
            if (constant.BorrowedText() == name && key.BorrowedText() == name)
              kept = {g_NameEpoch, f->function, name, found, kept.prev};
          }
        }
        if (memberName) {
          Var& holder = found->Target();
          VarExtension* const object = holder.GetExtension();
          found = object ? object->GetOrCreateMember(memberName) : nullptr;
          if (!found && !holder.GetExtension<BinCode>()) {
            holder.SetExtension(new t_Named);
            found = holder.GetExtension()->GetOrCreateMember(memberName);
          }
          if (!found)
            FAIL("Unable to get the member '%s' of the structure %s.", memberName, name ? name : "");
          if (found->Kind() == kNil && !found->IsAuto()) found->SetAuto(true);
        }
        if (index) found = found->Target().GetElement(index->GetInt());
        if (!found) FAIL("index %d is out of range or value is not an array", index->GetInt());
        while (f->count > at) f->Pop();
        f->Push().InitReference(found, false);
        break;
      }

      case OP_ARRAY_CREATE: {
        const int32_t k = INT_OPERAND();
        if (k < 0 || k > VarArray::kMaxCount) FAIL("Fatal: Accessing array outside range('%d')", k);
        VarArray* const array = VarArray::NewListIn(f->Push());
        array->Resize(k);
        for (int32_t i = 0; i < k; ++i) array->At(i)->SetAuto(true);
        break;
      }

      case OP_ARRAY_ASSIGN: {
        const int32_t i = INT_OPERAND();
        if (DecodedArgAssign<true>(*f, i)) break;  // an argument kept on the stack
        if (f->count < 2) FAIL("Fatal: Accessing stack outside range");
        if (SECOND.IsReference()) Dereference(SECOND);
        VarArray* const array = SECOND.GetExtension<VarArray>();
        Var* element = array ? array->At(i) : nullptr;
        if (!element) FAIL("Fatal: Accessing array outside range('%d')", i);
        element->Assign(TOP);
        element->SetAuto(true);
        f->Pop();
        break;
      }

      case OP_JUMP ... OP_JUMP_FALSE_CHECK: {
        if (layout.immKind[start] != kPosition) FAIL("programm counter expected at OP_JUMP");
        const uint32_t target = static_cast<uint32_t>(imm);
        if (target == 0xFFFFFFFFu) FAIL("fatal: unlinkt jump found to -1");
        if (target > size || !boundary[target]) FAIL("Fatal: jump outside the code to %u", target);
        if (target <= start && --s.rounds == 0) {
          if (!s.guard || s.reserve == 0)
            FAIL("Endless loop: the script ran %llu loop rounds without waiting and was stopped",
                 static_cast<unsigned long long>(g_LoopBudget));
          f->pc = start;
          s.guard->OnLoopRounds(thread);
          s.rounds = s.reserve < s.slice ? s.reserve : s.slice;
          s.reserve -= s.rounds;
        }
        if (op != OP_JUMP && f->count < 1)
          FAIL("jump condition expected at %s", op <= OP_JUMP_TRUE_CHECK ? "OP_JUMP_TRUE" : "OP_JUMP_FALSE");
        const bool jumps = op == OP_JUMP || Resolved(TOP).GetBool() == (op <= OP_JUMP_TRUE_CHECK);
        if (op == OP_JUMP_TRUE || op == OP_JUMP_FALSE) f->Pop();
        if (jumps) pc = target;
        break;
      }

      case OP_SWITCH: {
        const int32_t n = INT_OPERAND();
        if (f->count < 1) FAIL("Fatal: Accessing stack outside range at '%s'", GetCommandName(op));
        const uint32_t table = pc;
        if (n <= 0) break;  // layout checked that the table fits
        const Var& value = TOP.Target();
        pc = table + 5u * static_cast<uint32_t>(n);  // (where no label matches: after the table)
        for (int32_t lo = 0, hi = n;;) {
          const int32_t mid = lo + (hi - lo) / 2;
          const uint32_t target = LoadU32(code + table + 5u * static_cast<uint32_t>(mid) + 1);
          if (target >= size || !boundary[target] || code[target] >= 128) FAIL("Fatal: damaged switch table");
          Var label;
          const size_t labelSize = label.DecodeConstant(code + target + 1, size - target - 1, pool);
          const bool less = Var::CaseLess(label, value);
          if (!less && !Var::CaseLess(value, label)) {
            pc = target + 1 + static_cast<uint32_t>(labelSize);
            break;
          }
          int32_t& bound = less ? lo : hi;  // (the half the label leaves out)
          if (bound == mid) break;
          bound = mid;
        }
        break;
      }

      case OP_PRE_INC ... OP_PRE_DEC:
      case OP_POST_INC ... OP_POST_DEC: {
        if (f->count < 1) FAIL("Fatal: Accessing stack outside range at '%s'", GetCommandName(op));
        const bool post = op >= OP_POST_INC;  // (the reference replaced by the old value)
        if (!TOP.IsReference() && !post)
          FAIL("Fatal: Trying to %s a non lvalue", op == OP_PRE_INC ? "increment" : "decrement");
        if (!TOP.IsReference()) FAIL("Fatal: Unable to execute %s on non lvalue", GetCommandName(op));
        Var& target = TOP.Target();
        if (target.Kind() == kDeclaration) target.Declare(target.GetDeclarationText());
        Var old;
        if (post) old.Assign(target);
        if (!target.AddInt(op == OP_PRE_INC || op == OP_POST_INC ? 1 : -1))
          FAIL("Unable to execute unary operation '%s' on value '%s'", GetCommandName(op),
               target.ToText().c_str());
        if (post) TOP.Swap(old);  // (a reference holds nothing to let go)
        break;
      }

      case OP_NEG ... OP_MINUS: {
        if (f->count < 1) FAIL("Fatal: Accessing stack outside range at '%s'", GetCommandName(op));
        Var& cell = TOP;
        if (cell.IsReference()) Dereference(cell);
        // (in the order of the instructions, OP_NEG to OP_MINUS; unary plus changes nothing)
        static constexpr bool (Var::*kUnary[])() = {&Var::BitNot, &Var::LogicalNot, nullptr, &Var::Negate};
        if (op != OP_PLUS && !(cell.*kUnary[op - OP_NEG])())
          FAIL("Unable to execute unary operation '%s' on value '%s'", GetCommandName(op),
               cell.ToText().c_str());
        break;
      }

      case OP_MUL ... 223: {  // (those after OP_LOGIC_OR are refused)
        if (f->count < 2) FAIL("Fatal: Accessing stack outside range at '%s'", GetCommandName(op));
        Var& a = SECOND;
        const Var& b = TOP.Target();
        if (a.IsReference()) Dereference(a);
        if (op > OP_LOGIC_OR || !ValueOperator(op, a, b))
          FAIL(kBinaryOperationFailed, GetCommandName(op), a.ToText().c_str(), a.GetTypeName(),
               b.ToText().c_str(), b.GetTypeName());
        f->Pop();
        break;
      }

      case OP_ASSIGN ... OP_OR_ASSIGN: {
        if (f->count < 2)
          FAIL("ScriptVM::_DoAssign - InternalError: Missing paramters on assign(%s)", GetCommandName(op));
        if (!SECOND.IsReference()) FAIL("Can only assign(%s) values to lvalues", GetCommandName(op));
        Var& target = SECOND.Target();
        const Var& value = Resolved(TOP);
        if (target.Kind() == kDeclaration) target.Declare(target.GetDeclarationText());
        // (the compound assignments in their order: *= /= %= += -= >>= <<= &= ^= |=)
        static constexpr uint8_t kBinaryOf[] = {OP_MUL, OP_DIV, OP_MOD,     OP_ADD,     OP_SUB,
                                                OP_SHR, OP_SHL, OP_BIT_AND, OP_BIT_XOR, OP_BIT_OR};
        const bool ok = op == OP_ASSIGN ? target.AssignTyped(value)
                                        : ValueOperator(kBinaryOf[op - OP_MUL_ASSIGN], target, value);
        if (!ok) FAIL(kAssignFailed, GetCommandName(op), value.ToText().c_str(), target.GetTypeName());
        f->Pop();
        break;
      }

      case OP_EOC:
        f->ClearStack();
        break;

      case OP_CALL: {
        // Arguments kept on the stack for this call: a script function's frame takes them from there (its
        // call below passes every check, so they count as called now); other callees get the list first.
        if (f->argsOnStackCount) {
          Frame::ArgsOnStack& a = f->argsOnStack[f->argsOnStackCount - 1];
          if (!a.called && a.callAt == start && a.assigned == a.argc && f->count == a.base + 2u + a.argc) {
            if (!s.debugger && TOP.Target().GetExtension<BinCode>() && depth + 1 < kMaxCallDepth)
              a.called = true;
            else
              BuildArgsList(*f);
          }
        }
        if (f->count < 2) FAIL("fatal: to less arguments on stack at function call");
        const Var& callee = TOP.Target();
        if (callee.Kind() == kNil || (callee.IsReference() && !callee.GetReferenced()))
          FAIL("fatal: function is not defined");
        f->pc = pc;  // (a failure below sets it back to the call)
        if (BinCode* function = callee.GetExtension<BinCode>()) {
          if (depth + 1 >= kMaxCallDepth)
            FAIL("Unable to call script function, because maximal call depth(%d) is reached", kMaxCallDepth);
          Frame& next = EnterFrame(thread, depth + 1, function);
          if (s.debugger) {
            LineLookUp(next);
            next.lastLine = -1;
            s.debugger->OnFunctionEnter(thread, function->GetDisplayName());
          }
          goto switch_frame;
        }
        if (callee.Kind() != kBind) FAIL("trying to call a non function");
        NativeFunction* native = KnownNative(callee.GetBindObject());
        if (!native) FAIL("C-Function not found");
        NativeHold hold(native);
        f->Pop();  // the callee
        // The argument list leaves the stack for the call, so nested calls the native
        // makes may grow this frame's stack without moving the cells it reads.
        const uint32_t slot = f->count - 1;
        Var argList;
        argList.Swap(TOP);
        VarArray* const list = PlainList(argList);
        NumberArg values[kMaxDirectArgs];
        const auto element = [list](int32_t i) -> const Var& { return *list->At(i); };
        const bool plain = list && !s.plain && PlainNumbers(list->Count(), element, values);
        std::string error;
        const NativeEnd end = NativeOnValues(
            thread, f, depth, slot, native, plain ? values : nullptr, plain ? list->Count() : 0, error, [&] {
              t_Interface call{
                  .argc = list ? list->Count() : argList.Count(), .args = &argList, .list = list};
              const NativeEnd ran = RunNative(thread, f, depth, s.hooks, native, slot, call, error);
              DebuggerChanged(s);
              return ran;
            });
        if (end == NativeEnd::kLeave) return kDecodedLeave;
        if (end == NativeEnd::kFailed) FAIL("%s", error.c_str());
        if (list) VarArray::KeepAsSpare(argList, list);
        break;
      }

      case OP_RETURN:
      case OP_STOP: {
        f->pc = start;
        Var& result = thread->GetResult();
        const BinCode::CallFacts& returnFacts = f->function->GetCallFacts();
        const char* type = f->function->GetReturnType();
        DefaultResult(f->function, returnFacts, result);
        // The value returned: none for a bare return or a stop, which only a nil or auto default allows.
        const Var* value = op == OP_STOP || f->count == 0 ? nullptr : &TOP.Target();
        bool missing = !value && !result.IsNil() && !result.IsAuto();
        VarArray* const list = value ? value->GetExtension<VarArray>() : nullptr;
        if (list && (result.IsAuto() || returnFacts.returnArray)) {
          // (the list returned: its references to this frame's locals would dangle)
          for (int32_t i = 0; i < list->Count(); ++i)
            if (Var* e = list->At(i); e->IsReference()) {
              Dereference(*e);
              e->SetAuto(true);
            }
        } else if (list) {
          if (list->Count() > 1) FAIL("Too much return values found for a %s function", type);
          value = list->Count() == 1 ? &list->At(0)->Target() : nullptr;
          if (value && value->IsNil()) value = nullptr;  // (an empty list or nil: no value)
          missing = !value && !returnFacts.returnVoid;   // (the default is no auto one here)
        }
        if (missing) FAIL("return: missing return value (%s)", type);
        if (!value || returnFacts.returnVoid) {
          result.Reset();
          if (value && !value->IsNil()) FAIL("void functions cannot return a value");
        } else if (Var copy(*value); !result.AssignTyped(copy)) {
          result.Reset();
          FAIL("A %s function cannot return a %s value.", type, copy.GetTypeName());
        }
        if (s.debugger) s.debugger->OnFunctionReturn(thread);  // (the frame is left)
        // Lists left on its stack (the return's own too) go back to the spares, not freed with the frame.
        for (uint32_t i = 0; i < f->count; ++i)
          if (Var& cell = f->stack[i]; cell.Kind() == kObject)
            if (VarArray* list = PlainList(cell)) VarArray::KeepAsSpare(cell, list);
        f->Release();
        const uint32_t below = depth - 1;
        thread->SetDepth(below);
        Frame* caller = thread->GetFrame(below);
        if (caller) caller->ExpandIfPending();
        const Frame::ArgsOnStack* onStack = caller ? caller->CalledArgs() : nullptr;
        if (onStack || (caller && caller->count >= 2)) {
          Var& cell = ResultCellOf(*caller, onStack);
          cell.Reset();
          StoreResult(cell, result);
        }
        if (below != 0) {
          if (!caller->nativeReturn) goto switch_frame;
          caller->nativeReturn = false;  // (the native that made the call goes on)
          return thread->SetState(Thread::kReturnedToNative), kDecodedLeave;
        }
        // The base frame keeps nothing once the outermost call is over: a thread passed
        // in its own argument list must not keep itself alive.
        if (caller) caller->ClearStack();
        thread->DropHolds();
        return thread->SetState(Thread::kFinished), kDecodedLeave;
      }

      case OP_PARAMCPY: {
        Frame* caller = thread->GetFrame(depth - 1);
        BinCode* function = f->function;
        if (caller) caller->ExpandIfPending();
        // The arguments: kept on the caller's stack, or its list.
        const Frame::ArgsOnStack* onStack = caller ? caller->CalledArgs() : nullptr;
        if (!caller || (!onStack && caller->count < 2))
          FAIL("Fatal: Accessing stack outside range at '%s'", GetCommandName(op));
        const Var* const cells = onStack ? &caller->stack[onStack->base + 1] : nullptr;
        const Var& args = caller->stack[caller->count - 2];
        const int32_t argc = onStack ? onStack->argc : args.Count();
        const int32_t params = function->GetParamCount();
        if (argc > params)
          FAIL("Try to call the function '%s' which is defined with %d paramters with %d values.",
               function->GetDisplayName(), params, argc);
        for (int32_t i = 0; i < params; ++i) {
          Var* cell = f->locals.GetCell(i);
          // (a damaged table: the call fails without a message)
          if (!cell) return f->pc = start, thread->SetState(Thread::kStopped), kPlainFailed;
          if (i < argc) {
            const Var* arg = cells ? cells + i : args.GetElement(i);
            if (!arg) arg = &kNilValue;
            if (!cell->AssignTyped(*arg))
              FAIL(
                  "Unable to initialize the parameter %d of function call of '%s'. A parameter from "
                  "the type '%s' was expected, but it was found a value of the type '%s'",
                  i + 1, function->GetDisplayName(), cell->GetTypeName(), arg->GetTypeName());
          } else if (cell->Kind() == kDeclaration)
            FAIL("Missing parameters at function call of '%s'. The parameter %d is missing.",
                 function->GetDisplayName(), i + 1);
        }
        break;
      }

      case OP_LINE:
      case OP_LABEL_TAB:
        FAIL("Unsupported or invalid operation: %d (%s)", op, GetCommandName(op));
      case OP_LABEL:
        FAIL("unexpected command found: OP_LABEL");

      default:
        if (op >= 146 && op <= 159 && (f->count < 1 || !TOP.IsReference()))
          FAIL("Fatal: Unable to execute %s on non lvalue", GetCommandName(op));
        if ((op >= 134 && op <= 143) || (op >= 146 && op <= 159))
          FAIL("Sorry, the unary operation %s is not implemented yet", GetCommandName(op));
        FAIL("Unsupported or invalid operation: %d (%s)", op, GetCommandName(op));
    }
    f->pc = pc;
  }
  f->pc = pc;
  return kDecodedLeave;
#undef INT_OPERAND
#undef FAIL
#undef TOP
#undef SECOND
}

bool Resume(Thread* thread) {
  if (!thread) return false;
  ahead::tRefPtr<Thread> hold(thread);
  Context& context = GetContext();
  IDebugger* debugger = context.GetDebugger();
  if (debugger) debugger->OnThreadEnter(thread);
  // (see the line hooks above) A run starts fresh (RunState::fresh): a resumed run does not report its line
  // again, a frame's first run does. Calls and returns carry their frames' own line state.
  DecodedCode::RunState run{.debugger = context.GetLineDebugger(),
                            .hooks = context.GetDebugger(),
                            .plain = context.GetNativeCallDebugger()};
  run.guard = run.debugger ? nullptr : run.hooks;
  run.rounds = run.slice = run.guard && g_LoopBudget > kGuardRounds ? kGuardRounds : g_LoopBudget;
  run.reserve = g_LoopBudget - run.slice;
  thread->SetState(Thread::kRunning);
  RunBegins(thread);
  bool ok = false;
  if (const DecodedCode* const decoded = EnterCurrent(thread, run)) {
    Frame& f = *thread->GetCurrentFrame();
    const uint32_t end = decoded->Run(f, f.pc, run);
    if (end == kDecodedFailed) thread->Error(thread->GetCurrentFrame(), "%s", DecodedCallError());
    ok = end == kDecodedLeave;
  }
  if (!ok || thread->GetState() == Thread::kRunning) thread->SetState(Thread::kStopped);
  // A native may have replaced or removed the debugger meanwhile (freeing this one).
  if (IDebugger* now = debugger ? context.GetDebugger() : nullptr) {
    now->OnThreadLeave(thread);
    const int32_t state = thread->GetState();
    if (state == Thread::kStopped || state == Thread::kFinished) now->OnThreadFinished(thread);
  }
  // The run is over: rings its frames let go are looked for once enough are noted (see
  // cycles.h), and cells their containers let go are freed once enough are kept, where no
  // frame refers to them (see kept_cells.h).
  RunEnds(thread);
  CollectRingsAfterRun();
  FreeKeptCellsAfterRun();
  return ok;
}

bool CallFunction(Thread* thread, BinCode* function, bool async, const Var* args, int32_t argc) {
  if (!thread || !function) return false;
  ahead::tRefPtr<Thread> hold(thread);
  ahead::tRefPtr<BinCode> keep(function);
  if (thread->GetState() == Thread::kStopped) thread->Reset();
  thread->MakeFrame(0);
  const uint32_t depth = thread->GetDepth();
  Frame* current = thread->GetFrame(depth);
  if (depth + 1 >= kMaxCallDepth) {
    thread->Error(current, "Unable to call script function, because maximal call depth(%d) is reached",
                  kMaxCallDepth);
    return false;
  }
  VarArray* const list = new VarArray;
  current->Push().SetExtension(list);
  if (argc > 0 && args) list->Resize(argc);
  for (int32_t i = 0; args && i < argc; ++i) list->At(i)->Assign(args[i]);
  current->Push().SetExtension(function);
  current->nativeReturn = true;
  EnterFrame(thread, depth + 1, function);
  FramesChanged(thread);  // (a resting thread's frames: looked at again, see kept_cells.h)
  if (async) {
    thread->SetWaitTime(0.0f);
    return true;
  }
  const bool ok = Resume(thread);
  // (still running above the caller, a wait or a suspension inside: a later return into
  // the caller's frame just carries on there, instead of parking the thread)
  if (Frame* caller = thread->GetFrame(depth)) caller->nativeReturn = false;
  return ok;
}

// ---- calls made by the decoded form ---------------------------------------------------
// Each step checks everything its plain instruction's common path depends on before it
// changes anything, then does what that path does (see RunPlain's OP_ARRAY_CREATE,
// OP_ARRAY_ASSIGN, OP_CALL, OP_PARAMCPY and OP_RETURN).
// A thread in the middle of a call made here has this shape (RunPlain's list and call
// steps read it as well as the plain call's list): the argument cells on the caller's
// stack (each as its list element would hold it, the list kept there), the callee's
// reference above them, the caller's pc after the call; the callee's parameters hold
// their copies; the return leaves its value in the thread's result and in the caller's
// cell for the call. A call entering the function its site remembers leaves that shape
// to be made on demand (see Frame::pendingCallee), and its return puts the result
// straight into the caller's cell, or the local the caller's next record assigns it to.

const char* DecodedCallError() { return g_DecodedError.c_str(); }

namespace {
// Whether `arg` goes into parameter `i` as the copy below does it: an int into an int parameter, an int or
// float into a float one, a number that is no reference into an auto one (the cell itself, auto, as the typed
// copy assigns it). An object parameter takes what the typed copy takes unconverted: an object value, nil, an
// object of its type (or none) behind a reference; a string one a text too (its own string made).
inline bool ParamTakes(const BinCode::CallFacts& facts, int32_t i, const Var& arg) {
  const uint8_t declared = facts.paramKind[i];
  if (declared == kAutoNil) return IsNumber(arg.Kind());
  if (declared == kObject) {
    const Var& object = arg.Target();
    if (arg.Kind() == kObject || object.Kind() == kNil) return true;
    if (object.Kind() == kString) return Var::IsStringType(facts.paramType[i]);
    return (object.Kind() == kObject || object.Kind() == kWeakObject) &&
           (!object.GetExtension() || object.GetTypeRecord() == facts.paramType[i]);
  }
  const uint32_t kind = arg.Target().Kind();
  return (declared == kInt && kind == kInt) || (declared == kFloat && IsNumber(kind));
}

// Argument `arg` into parameter `i` as the typed copy takes it where ParamTakes does: a number by
// TakeNumberParam's steps (refusing other parameter kinds). `cell` is the parameter's declaration; or, with
// `from` (the declaration's template), all-zero, and ParamTakes is asked here: false, the cell as it was.
[[gnu::always_inline]] inline bool StoreParam(Var& cell, const BinCode::CallFacts& facts, int32_t i,
                                              const Var& arg, const Var* from = nullptr) {
  if (facts.paramKind[i] != kObject) return TakeNumberParam(cell, facts.paramKind[i], arg);
  // (a structure or string of the parameter's type is held once more: nothing to check)
  if (from && cell.AssignDeclaredFresh(facts.paramType[i], arg)) return true;
  if (from && !ParamTakes(facts, i, arg)) return false;
  if (cell.AssignDeclared(facts.paramType[i], arg)) return true;  // (a structure or string of the type)
  if (from) cell.Assign(*from);
  // The declaration made from the type looked up once (as the typed copy would make
  // it from the text), then the copy; ParamTakes made sure it takes the argument as it is.
  if (cell.Kind() == kDeclaration && cell.GetDeclarationText() == facts.paramText[i])
    cell.DeclareType(facts.paramType[i]);
  cell.AssignTyped(arg);
  return true;
}

// Whether `decl` is parameter `i`'s declaration as the function's facts tell it.
inline bool DeclaredAsFacts(const BinCode::CallFacts& facts, int32_t i, const Var& decl) {
  return decl.Kind() == kDeclaration && (!decl.IsAuto() || facts.paramKind[i] == kAutoNil) &&
         facts.paramText[i] == decl.GetDeclarationText();
}

// The parameter copy of frame `f` from the argument cells `args` kept on its caller's stack, where each
// parameter given is declared as the facts tell and takes its argument as it is (ParamTakes), the rest with
// defaults of their own; false (nothing changed) where the plain path is to do it.
bool CopyParams(Frame& f, const Var* args, int32_t argc) {
  const BinCode::CallFacts& facts = f.function->GetCallFacts();
  const int32_t params = f.function->GetParamCount();
  if (argc > params || params > BinCode::CallFacts::kKnownParams || params > f.locals.Count()) return false;
  Var* const cells = params ? f.locals.GetCell(0) : nullptr;
  for (int32_t i = 0; i < params; ++i)
    if (i < argc ? !DeclaredAsFacts(facts, i, cells[i]) || !ParamTakes(facts, i, args[i])
                 : cells[i].Kind() == kDeclaration)
      return false;
  for (int32_t i = 0; i < argc; ++i) StoreParam(cells[i], facts, i, args[i]);
  return true;
}

// Whether the parameters of `function` are all given (`argc`) and declared as its facts
// tell, looked at once while its table is not asked for writing.
bool PlainParams(BinCode* function, const BinCode::CallFacts& facts, int32_t argc) {
  const VarTable& table = static_cast<const BinCode*>(function)->Locals();
  if (argc != function->GetParamCount() || argc > BinCode::CallFacts::kKnownParams || argc > table.Count())
    return false;
  if (!function->HasPlainParams()) {
    const Var* const from = table.GetCell(0);
    for (int32_t i = 0; i < argc; ++i)
      if (!DeclaredAsFacts(facts, i, from[i])) return false;
    function->MarkPlainParams();
  }
  return true;
}

// EnterFrame's locals and CopyParams in one pass, for the released frame at `depth`, where `function`'s
// parameters are all given and declared as its facts tell (the site's memory `memo` checked by the caller,
// else PlainParams), each taking its argument of the `argc` cells `args` as it is (StoreParam): the frame, to
// be entered; else null (nothing changed). (Made at a depth's first call only where the memory holds.)
[[gnu::always_inline]] inline Frame* TakeFrame(Thread* thread, uint32_t depth, BinCode* function,
                                               const BinCode::CallFacts& facts, const EntryMemo* memo,
                                               const Var* args, int32_t argc) {
  Frame* frame = thread->FrameAt(depth);
  if (!frame && memo) [[unlikely]]
    frame = &thread->MakeFrame(depth);
  if (!frame || frame->function || frame->count ||
      (memo ? argc != memo->params : !PlainParams(function, facts, argc))) [[unlikely]]
    return nullptr;
  const VarTable& table = static_cast<const BinCode*>(function)->Locals();
  frame->locals.Open(table);
  const int32_t n = frame->locals.Count();
  Var* const cells = frame->locals.Cells();
  const Var* const from = n ? table.GetCell(0) : nullptr;
  // (all-zero cells: the template's declaration taken over by the argument's number leaves nothing of it)
  for (int32_t i = 0; i < argc; ++i) {
    if (!StoreParam(cells[i], facts, i, args[i], &from[i])) [[unlikely]] {
      frame->locals.Close();  // (the parameters stored so far let go again)
      return nullptr;
    }
  }
  if (n > argc) OpenNumberLocals(cells, from, argc, n);
  return frame;
}

// The frame of the script function `found` refers to entered on the site's memory `memo`, its parameters
// taking the `argc` cells `args`, and the call left pending on `f` (see EnterPending; `at` its OP_CALL,
// `next` the instruction after it). False, nothing changed, where the memory fails, the depth or `f`'s lists
// allow no frame, the frame is not free or an argument not taken.
[[gnu::always_inline]] inline bool EnterRemembered(Frame& f, const EntryMemo& memo, const Var* args,
                                                   int32_t argc, Var* found, uint32_t at, uint32_t next) {
  BinCode* const function = AsFunction(found->Target());
  const uint32_t depth = f.thread->GetDepth();
  if (!function || !memo.Holds(function) || depth + 1 >= kMaxCallDepth ||
      f.argsOnStackCount >= Frame::kMaxArgsOnStack) [[unlikely]]
    return false;
  const BinCode::CallFacts& facts = function->GetCallFacts();
  Frame* const callee = TakeFrame(f.thread, depth + 1, function, facts, &memo, args, argc);
  if (!callee) [[unlikely]]
    return false;
  EnterPending(f, *callee, depth + 1, function, memo, facts.owner, facts.code, f.calledFrom, found, at, next);
  // (where its return goes on is known: Frame::leavesAt; the outermost call finishes the thread)
  const bool known = !f.nativeReturn && depth >= 1 && (memo.returnsTo == f.function || PlanReturns(f, memo));
  callee->leavesAt = known ? g_CallGeneration : 0;
  return true;
}

// A simple call site's call (see DecodedSimpleCall; kEnter: DecodedSimpleScriptCall). A script function found
// by the site's look-up whose entry the site remembers is entered at once (kEnter): the call left pending on
// this frame (see Frame::pendingCallee), the argument cells the plain call would leave on the stack made here
// for the parameters to take, and gone again. Otherwise a native is called at once, or a script function's
// arguments pushed for its call, whose frame is then entered as the call record would enter it (kEnter).
template <bool kEnter>
[[gnu::always_inline]] inline CallStep SimpleSiteCall(Frame& f, const CallSite& site) {
  if (f.thread->HasValues()) return CallStep::kBack;
  // (the checks whose failure leaves the instructions to run one by one come first; the
  // decoded form gives each of its sites its look-up memory)
  const VarBinary::NameSlot& slot = *site.slot;
  if (slot.prev != static_cast<int32_t>(site.namePush) || slot.epoch != g_NameEpoch ||
      slot.function != f.function)
    return CallStep::kBack;
  if (kEnter && site.localsNeeded <= static_cast<uint32_t>(f.locals.Count())) [[likely]] {
    alignas(Var) unsigned char raw[sizeof(Var) * CallSite::kMaxArgs];
    Var* const args = reinterpret_cast<Var*>(raw);  // (references and ints: nothing to free)
    for (int32_t i = 0; i < site.argc; ++i) site.InitArgCell(i, *new (args + i) Var, f.locals.Cells());
    if (EnterRemembered(f, site.entered, args, site.argc, slot.found, site.at, site.after)) [[likely]]
      return CallStep::kSwitched;
  }
  const Var& target = slot.found->Target();
  const CallStep step =
      target.Kind() == kBind ? SimpleNativeCall(f, site, target) : SimpleScriptCall(f, site, slot.found);
  if (!kEnter || step != CallStep::kToCall) return step;
  // The call record's step (see DecodedCall) on the stack just made, without going
  // through the record; where it does not enter the frame, the record makes the call.
  const CallStep entered = DecodedScriptCall(f, f.argsOnStack[f.argsOnStackCount - 1],
                                             f.stack[f.count - 1].Target(), site.after, &site.entered);
  return entered == CallStep::kBack ? CallStep::kToCall : entered;
}

// The frame left for its caller (`to`). Lists left on its stack go back to the spares as the plain return
// keeps them (see RunPlain's OP_RETURN), in the one pass that empties the stack.
[[gnu::always_inline]] inline void LeaveFrame(Frame& f, const ReturnTo& to) {
  to.caller->calledFrom = nullptr;
  for (uint32_t i = f.count; i-- > 0;) {
    Var& cell = f.stack[i];
    if (cell.HoldsObject()) [[unlikely]] {
      if (cell.Kind() == kObject)
        if (VarArray* list = PlainList(cell)) VarArray::KeepAsSpare(cell, list);
      cell.ResetInline();
    } else {
      cell.Reset();  // (a number, a reference, ...: nothing to let go)
    }
  }
  f.count = 0;
  f.LeaveKeepingHolds();
  Thread* const thread = f.thread;
  thread->SetDepth(thread->GetDepth() - 1);
  to.caller->running = to.decoded;
}

// The caller's cell (emptied) that takes the result: the one the plain return would leave above its count
// where the call was `pending` (see DropPending), else the one standing for the call on its stack.
[[gnu::always_inline]] inline Var& ResultCell(const ReturnTo& to, bool pending) {
  if (pending) return to.caller->Push();
  Var& cell = to.onStack ? StackResultCell(*to.caller, *to.onStack) : ResultCellOf(*to.caller, nullptr);
  cell.Reset();
  return cell;
}

// A pending call's `result` taken by the caller's record after the call, an assignment or a statement's end
// (see DecodedCode::TakeReturned): true, the caller to go on behind it; false, nothing changed.
[[gnu::always_inline]] inline bool TakenByCaller(const ReturnTo& to, Var& result) {
  const uint32_t after = to.decoded->TakeReturned(*to.caller, to.caller->pc, result);
  return after && ((to.caller->pc = after), true);
}

// The return of any other value the typed copy takes (a string, a structure, ...) as the plain return makes
// it, where no list is returned or read and the function is no void one. The result cell is made first: where
// the typed copy refuses the value, the plain return makes it again from its default and reports the error.
[[gnu::noinline]] CallStep ReturnValue(Frame& f, const Var& top) {
  BinCode* const function = f.function;
  const BinCode::CallFacts& facts = function->GetCallFacts();
  if (facts.returnVoid || facts.returnArray || top.Kind() == kIgnore || top.GetExtension<VarArray>())
    return CallStep::kBack;
  ReturnTo to;
  if (!FindReturnTo(f, to)) return CallStep::kBack;
  Var& result = f.thread->GetResult();
  bool held = false;  // the result holds an object under its class's record
  if (facts.resultDefault == BinCode::kResultDeclare && facts.returnType && top.Kind() == kObject &&
      &top != &result && result.AssignDeclared(facts.returnType, top)) {
    // The declared type's object, as the default's declaration and the copy below leave it (no old result;
    // no auto flag: AssignDeclared takes no auto cell).
    held = true;
  } else if (top.Kind() == kString && facts.resultDefault == BinCode::kResultDeclare &&
             Var::IsStringType(facts.returnType)) {
    // A returned text constant into a string result, as the default's declaration and the typed copy make it.
    result.ResetToNewString(facts.returnType, top.BorrowedText());
  } else {
    DefaultResult(function, facts, result);
    if (result.Kind() == top.Kind() && result.Kind() != kDeclaration && !result.IsAuto() && &top != &result) {
      // What the typed copy does for a value of the declared kind, without the copy the
      // general case makes first (`top` lives on this frame, not in the result).
      result.Assign(top);
      result.SetAuto(false);
    } else {
      Var copy(top);
      if (!result.AssignTyped(copy)) return CallStep::kBack;
    }
  }
  LeaveFrame(f, to);
  const bool pending = DropPending(*to.caller);
  if (pending && TakenByCaller(to, result)) return CallStep::kSwitched;
  Var& cell = ResultCell(to, pending);
  if (held || result.HoldsUnderClassRecord())
    cell.AssignHeldObject(result);  // (what Assign makes of it, without the look-up)
  else
    StoreResult(cell, result);
  return CallStep::kSwitched;
}

}  // namespace

[[gnu::noinline]] bool PlanReturns(const Frame& f, const EntryMemo& memo) {
  if (!f.function) return false;
  const BinCode::CallFacts& facts = f.function->GetCallFacts();
  if (facts.code != f.code.Get() || !facts.code->KeepsDecoded(f.calledFrom, facts.vocabulary)) return false;
  memo.returnsTo = f.function;
  return true;
}

// A script function called with the list kept on the stack (`a`): its frame entered.
// Kept apart from the native calls, which need none of its registers.
[[gnu::noinline]] CallStep DecodedScriptCall(Frame& f, Frame::ArgsOnStack& a, const Var& target,
                                             uint32_t next, EntryMemo* memo) {
  BinCode* const function = AsFunction(target);
  Thread* const thread = f.thread;
  const uint32_t depth = thread->GetDepth() + 1;
  if (!function || depth >= kMaxCallDepth) return CallStep::kBack;
  const BinCode::CallFacts& facts = function->GetCallFacts();
  const Var* const args = &f.stack[a.base + 1];
  // The site's memory of the function it entered last, where it still holds.
  Frame* callee =
      memo && memo->Holds(function) ? TakeFrame(thread, depth, function, facts, memo, args, a.argc) : nullptr;
  const DecodedCode* const decoded = callee ? memo->decoded : DecodedFor(facts);
  if (!decoded) return CallStep::kBack;
  f.pc = next;
  a.called = true;
  if (callee) {
    callee->pc = memo->entry;
  } else {
    // The parameter copy the callee's code opens with, done at once where it would go the records' way.
    const VarBinary::Layout& layout = facts.code->GetLayout();
    const bool opensWithCopy = facts.code->Data()[0] == OP_PARAMCPY && layout.validEnd > 0;
    if (opensWithCopy && (callee = TakeFrame(thread, depth, function, facts, nullptr, args, a.argc))) {
      callee->pc = layout.next[0];
      if (memo) *memo = {function, g_CallGeneration, decoded, callee->pc, a.argc};
    } else {
      callee = &EnterFrame(thread, depth, function);
      if (opensWithCopy && CopyParams(*callee, args, a.argc)) callee->pc = layout.next[0];
    }
  }
  // (entered as EnterPending enters a frame, without the pending call)
  callee->function = function;
  HoldAlternating(callee->held, callee->heldBefore, function);
  HoldInline(callee->owner, facts.owner);
  thread->SetDepth(depth);
  HoldAlternating(callee->code, callee->codeBefore, facts.code);
  callee->entered = true;
  callee->running = decoded;
  return CallStep::kSwitched;
}

CallStep DecodedSimpleCall(Frame& f, const CallSite& site) { return SimpleSiteCall<false>(f, site); }
CallStep DecodedSimpleScriptCall(Frame& f, const CallSite& site) { return SimpleSiteCall<true>(f, site); }

CallStep DecodedKeptScriptCall(Frame& f, Var* found, int32_t argc, uint32_t at, uint32_t next,
                               const EntryMemo& memo) {
  if (!EnterRemembered(f, memo, f.pendingArgs, argc, found, at, next)) [[unlikely]]
    return CallStep::kBack;
  f.pendingKept = static_cast<uint32_t>(argc) + 1u;
  return CallStep::kSwitched;
}

void OpenNumberLocals(Var* cells, const Var* from, int32_t begin, int32_t end) {
  for (int32_t i = begin; i < end; ++i) {
    Var& cell = cells[i];
    cell.Assign(from[i]);
    if (cell.Kind() >= kReference) DeclareDefaults(cell, 0);  // (the rest have no defaults to set)
  }
}

CallStep DecodedCall(Frame& f, uint32_t at, uint32_t next) {
  if (!f.argsOnStackCount) return CallStep::kBack;
  Frame::ArgsOnStack& a = f.argsOnStack[f.argsOnStackCount - 1];
  if (a.called || a.callAt != at || a.assigned != a.argc || f.count != a.base + 2u + a.argc)
    return CallStep::kBack;
  const Var& target = f.stack[f.count - 1].Target();
  if (target.Kind() != kBind) return DecodedScriptCall(f, a, target, next);
  // A native taking argument cells, the list's empty cell taking the result. The cells
  // leave the stack for the call (a native may look at the frame, its nested calls may
  // grow this frame's stack); see CallNative. A debugger hears of native calls the plain way.
  const NativeMemo* const known =
      TheContext().GetNativeCallDebugger() ? nullptr : LookUpNative(target.GetBindObject(), nullptr);
  if (!known || !known->cellsOnly) return CallStep::kBack;
  const int32_t argc = a.argc;
  --f.argsOnStackCount;
  ArgCells cells;
  for (int32_t i = 0; i < argc; ++i) cells.Take(f.stack[a.base + 1 + static_cast<uint32_t>(i)]);
  while (f.count > a.base) f.Pop();  // (the list's cell too: the call pushes it anew)
  return CallNativeOnCells(f, known->native, &cells.At(0), argc, at, next);
}

CallStep DecodedParams(Frame& f) {
  const uint32_t depth = f.thread->GetDepth();
  Frame* const caller = depth ? f.thread->GetFrame(depth - 1) : nullptr;
  if (!caller) return CallStep::kBack;
  caller->ExpandIfPending();
  const Frame::ArgsOnStack* const onStack = caller->CalledArgs();
  return onStack && CopyParams(f, &caller->stack[onStack->base + 1], onStack->argc) ? CallStep::kNext
                                                                                    : CallStep::kBack;
}

CallStep DecodedReturnValue(Frame& f, uint32_t kind, int32_t i, float x) {
  uint32_t tag, payload;
  const uint8_t result = NumberResultOf(f.function->GetCallFacts());
  if (!result || !NumberTag(kind, i, x, result, tag, payload)) return CallStep::kBack;
  ReturnTo to;
  if (!FindReturnTo(f, to)) return CallStep::kBack;
  Thread* const thread = f.thread;
  thread->SetNumberResult(tag, payload);
  LeaveFrame(f, to);
  Frame& caller = *to.caller;
  const bool pending = DropPending(caller);
  // The caller's record after the call reading the number at once (or making the return that follows).
  const uint8_t cover = pending ? to.decoded->CoverAt(caller.pc) : 0;
  const uint32_t after =
      cover == DecodedCode::kCoversNumber ? to.decoded->TakeNumber(caller, caller.pc, tag, payload) : 0;
  if (after || (cover == DecodedCode::kCoversTaking && TakenByCaller(to, thread->GetResult()))) {
    if (after) caller.pc = after;
    return CallStep::kSwitched;
  }
  ResultCell(to, pending).SetNumber(tag, payload);
  return CallStep::kSwitched;
}

CallStep DecodedReturn(Frame& f) {
  if (f.count == 0) return CallStep::kBack;
  const Var& returned = f.stack[f.count - 1].Target();
  if (IsNumber(returned.Kind()))
    if (const CallStep step =
            DecodedReturnValue(f, returned.Kind(), returned.IntPayload(), returned.FloatPayload());
        step != CallStep::kBack)
      return step;
  return ReturnValue(f, returned);
}

}  // namespace ScriptVM
}  // namespace CSS
