#include "script/run/thread.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

#include "script/run/callsite.h"
#include "script/run/context.h"
#include "script/run/cycles.h"
#include "script/run/interpreter.h"
#include "script/run/kept_cells.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"
#include "script/run/var_array.h"

namespace CSS {

namespace {
VarExtension* CreateThread() { return new Thread; }
}  // namespace

const ClassInfo Thread::s_Class = {"Thread", &VarExtension::s_Class, &CreateThread};

void FrameLocals::Grow(int32_t n) {
  m_Cells.resize(static_cast<size_t>(n));
  m_Room = n;
}

void FrameLocals::CopyTo(VarTable& table) const {
  if (!m_Names) return;
  table.CopyFrom(*m_Names);
  for (int32_t i = 0; i < m_Count && i < table.Count(); ++i) {
    Var* cell = table.GetCell(i);
    cell->Reset();
    cell->Assign(m_Cells[i]);
  }
}

bool FrameLocals::Serialize(ScriptIO& stream) const {
  if (!m_Names) {
    static const VarTable none;  // (a frame running nothing: no cells, an empty pool)
    return none.Serialize(stream);
  }
  stream.WriteU16(static_cast<uint16_t>(m_Count));
  m_Names->Names()->Write(stream);
  for (int32_t i = 0; i < m_Count; ++i) m_Cells[i].Serialize(stream);
  return !stream.HasError();
}

void Frame::Grow() {
  stack.resize(stack.size() < 16 ? 16 : stack.size() * 2);
  room = static_cast<uint32_t>(stack.size());
}

void Frame::ExpandPending() {
  if (thread) FramesChanged(thread);  // (a resting thread's, by Serialize: see kept_cells.h)
  Var* const callee = pendingCallee;
  pendingCallee = nullptr;
  const uint32_t kept = pendingKept;
  pendingKept = 0;
  // A script call record's call kept its argument cells; a simple call site's is read
  // again from the code this frame runs (its layout never changes; the decoded form that
  // read it first may have been made anew meanwhile).
  CallSite site;
  uint32_t k = kept ? kept - 1 : 0;
  uint32_t callAt = pendingAt;
  if (!kept) {
    const VarBinary::Layout& layout = code->GetLayout();
    if (!ReadCallSite(code->Data(), layout.next.data(), layout.imm.data(), layout.immKind.data(),
                      layout.validEnd, pendingAt, site))
      return;  // (never: the call was made from this site)
    k = static_cast<uint32_t>(site.argc);
    callAt = site.call;
  }
  if (argsOnStackCount >= kMaxArgsOnStack) return;  // (never: the call checked for room)
  // As the call would have left them: the list's cell all-zero, each argument what its
  // list element holds (the kept cell moved over, or a reference to the local or the int
  // constant, auto), the callee's reference.
  const uint32_t base = count;
  while (base + k + 2u > room) Grow();
  Var* const cells = stack.data() + base;
  Var* const localCells = locals.Cells();
  for (uint32_t i = 0; i < k; ++i) {
    if (kept)
      cells[1 + i].Swap(pendingArgs[i]);
    else
      site.InitArgCell(static_cast<int32_t>(i), cells[1 + i], localCells);
  }
  cells[k + 1].InitReference(callee, false);
  count = base + k + 2u;
  KeepAssignedArgs(base, callAt, k).called = true;
}

void Frame::Release() {
  LeaveKeepingHolds();
  DropHolds();
}

Thread::Thread() {
  ListLiveThread(this);  // (its frames may refer to cells their containers let go)
  m_Values.AddRef();
  // A thread may come to hold itself through what its frames keep (see cycles.h).
  WatchThreadForRings(this);
}

Thread::~Thread() {
  UnlistLiveThread(this);
  // Frames first, top down: their values may hold objects that look at this thread.
  for (uint32_t i = kMaxFrames; i-- > 0;) m_Frames[i].reset();
}

void Thread::Reset() {
  for (uint32_t i = m_Depth + 1; i-- > 1;)
    if (i < kMaxFrames && m_Frames[i]) m_Frames[i]->Release();
  if (m_Frames[0]) m_Frames[0]->Release();
  m_Depth = 0;
  m_State = kFinished;
  DropHolds();
  FramesChanged(this);
}

void Thread::DropHolds() {
  for (uint32_t i = m_Depth + 1; i < kMaxFrames; ++i)
    if (m_Frames[i]) m_Frames[i]->DropHolds();
}

Frame& Thread::MakeNewFrame(uint32_t n) {
  m_Frames[n] = std::make_unique<Frame>();
  m_Frames[n]->thread = this;
  return *m_Frames[n];
}

bool Thread::Run(BinCode* function, bool async, const Var* args, int32_t argc) {
  Context& context = GetContext();
  if (!function) {
    context.Output("Invalid function pointer at Thread::Run(...)");
    return false;
  }
  if (!context.CallFunction(this, function, async, args, argc)) return false;
  if (m_State == kWaiting || m_State == kSuspended || m_State == kHalted) context.AddThread(this);
  return true;
}

bool Thread::Start(const char* moduleName, const char* functionName, bool async, const Var* args,
                   int32_t argc) {
  Context& context = GetContext();
  char text[256];
  std::string key = GetSourceName(moduleName);
  BinCode* module = context.FindModule(key.c_str());
  if (!module) {
    if (!context.CompileFile(moduleName, false)) {
      std::snprintf(text, sizeof text, "Script not found %s", moduleName ? moduleName : "");
      context.Output(text);
      return false;
    }
    module = context.FindModule(key.c_str());
    if (!module) {
      std::snprintf(text, sizeof text, "Invalid script %s (error/empty?)", moduleName ? moduleName : "");
      context.Output(text);
      return false;
    }
  }
  Var* member = functionName ? module->GetMember(functionName) : nullptr;
  BinCode* function = member ? member->GetExtension<BinCode>() : nullptr;
  if (!function) {
    std::snprintf(text, sizeof text, "Script function %s::%s not found", key.c_str(),
                  functionName ? functionName : "");
    context.Output(text);
    return false;
  }
  ExtensionHold hold(function);
  return Run(function, async, args, argc);
}

bool Thread::StartIfValid(const char* moduleName, const char* functionName, bool async, const Var* args,
                          int32_t argc) {
  if (!GetContext().HasFunction(moduleName, functionName)) return false;
  return Start(moduleName, functionName, async, args, argc);
}

void Thread::SetWaitTime(float seconds) {
  m_State = kWaiting;
  m_NumberTag = 0;
  m_Result.Reset();
  m_Result.SetFloat(seconds);
}

void Thread::SetResult(const Var* value) {
  m_State = kFinished;
  m_NumberTag = 0;
  m_Result.Reset();
  if (value) m_Result.Assign(*value);
}

void Thread::MakeNumberResult() {
  const uint32_t tag = m_NumberTag;
  m_NumberTag = 0;
  m_Result.Reset();
  m_Result.SetNumber(tag, m_NumberPayload);
}

BinCode* Thread::GetCurrentFunction() const {
  Frame* frame = GetCurrentFrame();
  return frame ? frame->function : nullptr;
}

const char* Thread::GetCurrentFile() const {
  BinCode* function = GetCurrentFunction();
  const char* file = function ? function->GetFileName() : nullptr;
  return file ? file : "(unknown)";
}

int32_t Thread::GetCurrentLine() const {
  Frame* frame = GetCurrentFrame();
  if (!frame || !frame->function) return -1;
  return frame->function->LineAt(frame->pc);
}

void Thread::Error(Frame* frame, const char* format, ...) {
  m_ErrorText.clear();
  if (!format || !*format) {
    m_ErrorFlag = false;
    return;
  }
  m_ErrorFlag = true;
  format = StringErrorFormat(format);  // a string refused as too long names the cause
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  const char* file = "c-call";
  int32_t line = -1;
  char prefix[300];
  if (frame && frame->function) {
    const char* name = frame->function->GetFileName();
    file = name ? name : "(unknown)";
    line = frame->function->LineAt(frame->pc);
    std::snprintf(prefix, sizeof prefix, "%.250s(%d) : ", file, line);
  } else {
    std::snprintf(prefix, sizeof prefix, "c-call(---) : ");
  }
  GetContext().ReportErrorText(file, line, message);
  // Where the failing function was called from, innermost first, on a line of its own
  // so that the error line keeps its form; callers without a line map are left out.
  std::string callers;
  bool below = false;
  for (uint32_t d = m_Depth; GetContext().ExplainsErrors() && d >= 1 && d < kMaxFrames; --d) {
    Frame* f = m_Frames[d].get();
    if (!f) continue;
    if (f == frame) {
      below = true;
      continue;
    }
    if (!below || !f->function) continue;
    // A caller's position is already behind its call instruction.
    const int32_t callLine = f->function->LineAt(f->pc ? f->pc - 1 : 0);
    if (callLine < 0) continue;
    const char* name = f->function->GetFileName();
    callers += callers.empty() ? "  called from " : " <- ";
    char at[300];
    std::snprintf(at, sizeof at, "%.250s(%d)", name ? name : "(unknown)", callLine);
    callers += at;
  }
  if (!callers.empty()) GetContext().Output(callers.c_str());
  m_ErrorText = prefix;
  m_ErrorText += message;
}

bool Thread::Serialize(ScriptIO& stream) {
  stream.WriteU32(static_cast<uint32_t>(m_State));
  stream.WriteU32(m_Depth);
  GetResult().Serialize(stream);
  m_Values.Serialize(stream);
  for (uint32_t i = 0; i <= m_Depth && i < kMaxFrames; ++i) {
    Frame& frame = MakeFrame(i);
    frame.ExpandIfPending();  // (the stream holds the stack the plain call leaves)
    stream.WriteU32(frame.pc);
    stream.WriteObject(frame.owner.Get());
    stream.WriteObject(frame.function);
    // Arguments kept on the stack are written as the list they stand for (the stack the
    // list instructions build), so the stream does not depend on how the call ran.
    uint32_t kept = 0;
    for (uint32_t a = 0; a < frame.argsOnStackCount; ++a) kept += frame.argsOnStack[a].assigned;
    stream.WriteU32(frame.count - kept);
    // The list of `argc` auto elements whose first `assigned` stand on the stack from `at`.
    const auto writeList = [&](int32_t argc, int32_t assigned, uint32_t at) {
      Var listCell;
      VarArray* list = new VarArray;
      listCell.SetExtension(list);
      list->Resize(argc);
      for (int32_t i = 0; i < argc; ++i) {
        Var* element = list->At(i);
        element->SetAuto(true);
        if (i < assigned) element->Assign(frame.stack[at + static_cast<uint32_t>(i)]);
      }
      listCell.Serialize(stream);
    };
    uint32_t next = 0;  // the next list kept on the stack
    for (uint32_t k = 0; k < frame.count; ++k) {
      if (next < frame.argsOnStackCount && frame.argsOnStack[next].base == k) {
        const Frame::ArgsOnStack& a = frame.argsOnStack[next++];
        writeList(a.argc, a.assigned, k + 1);
        k += a.assigned;
      } else if (k == frame.unreadAt && frame.stack[k].Kind() == kNil) {
        writeList(1, 0, k);
      } else {
        frame.stack[k].Serialize(stream);
      }
    }
    frame.locals.Serialize(stream);
  }
  return !stream.HasError();
}

// ======================================================================================
// t_Interface
// ======================================================================================

}  // namespace CSS

#include "script/run/interface.h"

namespace CSS {

int32_t t_Interface::GetStackPos() const {
  Frame* frame = thread ? thread->GetCurrentFrame() : nullptr;
  return frame ? static_cast<int32_t>(frame->count) : -1;
}

int32_t t_Interface::GetPC() const {
  Frame* frame = thread ? thread->GetCurrentFrame() : nullptr;
  return frame ? static_cast<int32_t>(frame->pc) : -1;
}

int32_t t_Interface::GetLine() const {
  Frame* frame = thread ? thread->GetCurrentFrame() : nullptr;
  if (!frame || !frame->owner) return -1;
  return frame->function ? frame->function->LineAt(frame->pc) : -1;
}

void ReportArgTypeError(int32_t index, const Var* value, const char* expected) {
  char text[256];
  std::snprintf(text, sizeof text, "invalid parameter %d: found %s / expected %s", index + 1,
                value ? value->GetTypeName() : "(null)", expected ? expected : "(null)");
  std::string message = text;
  Context& context = GetContext();
  if (IDebugger* debugger = context.GetDebugger()) {
    const char* native = debugger->CurrentNativeName();
    if (native && *native) {
      message += " at c-call ";
      message += native;
    }
  }
  context.Output(message.c_str());
}

const char* t_Interface::GetSourceFile() const {
  Frame* frame = thread ? thread->GetCurrentFrame() : nullptr;
  if (!frame || !frame->owner) return nullptr;
  Var* file = frame->owner->GetMember("~file");
  return file ? file->GetCString() : nullptr;
}

}  // namespace CSS
