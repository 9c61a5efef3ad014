/*
 * Lets an outside tool steer running scripts over a network link: breakpoints, steps, evaluation,
 * and listings of modules, threads and variables. The link handler only queues commands; Poll
 * takes one per call and answers it. The interpreter's hooks decide at a script line whether to
 * stop, and Break then marks the thread halted and sets m_Paused. Commands that let it go on
 * merely set m_Resume, which a later Poll turns into Resume. m_Held is the followed thread, m_Mode
 * and m_SavedDepth describe the step under way, and m_Evaluating silences the hooks while an
 * expression runs.
 */
#include "script/debug/debugger.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include "backend/sys/paths.h"
#include "foundation/trace.h"
#include "script/debug/devlink.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/interpreter.h"
#include "script/run/module_file.h"
#include "script/run/thread.h"

namespace CSS {

namespace {

// The count is spelled out in the text, so a change of kLineGuard, which OnLine compares with,
// does not show up here by itself.
const char* kGuardText = "possible endless loop (200000 script lines processed in one call)";

std::string QualifiedName(const BinCode* function) {
  if (!function) return "(unknown)";
  std::string name;
  function->GetQualifiedName(name);
  return name;
}

// The first function or module among the members of `module` (hidden ones left out)
// that `match` accepts.
BinCode* FindFunction(const BinCode* module, const std::function<bool(const BinCode*)>& match) {
  for (const auto& [name, value] : module->Members().Members()) {
    BinCode* function = name.empty() || name[0] == '~' ? nullptr : value.Target().GetExtension<BinCode>();
    if (function && match(function)) return function;
  }
  return nullptr;
}

// The cell `path` names below `module`: parts separated by `cut` (none empty), each a
// member of the module the part before it names. With `byFile` the first part may also
// be a module's file name.
Var* FindMemberPath(BinCode* module, const std::string& path, const std::string& cut, bool byFile) {
  Var* cell = nullptr;
  // For "a/b" the start goes 0, 2, npos, giving "a" and then "b". A trailing separator leaves an
  // empty last part, which fails like an empty path does.
  for (size_t start = 0; start != std::string::npos;) {
    const size_t at = path.find(cut, start);
    const std::string part = path.substr(start, at == std::string::npos ? std::string::npos : at - start);
    start = at == std::string::npos ? at : at + cut.size();
    if (!module || part.empty()) return nullptr;
    Var* member = module->GetMember(part.c_str());
    if (!member && byFile && !cell) member = module->GetMember(GetSourceName(part.c_str()).c_str());
    cell = member;
    if (!cell) return nullptr;
    // Null when the cell holds no module. That matters only if another part follows, so the last
    // part may name a value of any kind.
    module = cell->Target().GetExtension<BinCode>();
  }
  return cell;
}

// A cell named by a module path: parts separated by "/", the first one a member of the
// root.
Var* FindPathCell(const char* path) {
  return path ? FindMemberPath(GetContext().GetRoot(), path, "/", true) : nullptr;
}

}  // namespace

// Null both when the path leads nowhere and when it ends at something that is not a script module.
BinCode* FindModulePath(const char* path) {
  Var* cell = FindPathCell(path);
  return cell ? cell->Target().GetExtension<BinCode>() : nullptr;
}

Debugger::Debugger(ZUZ::ZUZNetwork* link) : m_Link(link ? link : &ZUZ::GetNetwork()) {
  // Both registrations pass `this` as their user pointer, so the destructor has to take both back
  // before the object goes away.
  m_HandlerId = m_Link->RegisterHandler(kChannel, &OnLinkMessage, this);
  m_StateHandlerId = m_Link->RegisterHandler("", &OnLinkState, this);
}

Debugger::~Debugger() {
  m_Link->UnregisterHandler(m_HandlerId);
  m_Link->UnregisterHandler(m_StateHandlerId);
}

bool Debugger::IsConnected() const { return m_Link->IsConnected(); }

// Runs inside the link's dispatch, so it touches no thread: a command is queued and a log message
// at most sets m_Resume, both left for Poll. A payload under 4 bytes cannot hold a command code.
void Debugger::OnLinkMessage(void* user, ZUZ::ZUZNetwork&, const ZUZ::Message& message) {
  auto* self = static_cast<Debugger*>(user);
  if (message.type == ZUZ::kLog) {
    if (self->m_Paused) self->m_Resume = true;
    return;
  }
  if (message.type != ZUZ::kChannel || message.Length() < 4) return;
  // With the queue full the newcomer is dropped and the commands already waiting keep their order.
  if (self->m_Queue.size() >= kMaxQueued)
    return base::TraceTagged("debugger", "debugger: too many commands waiting, one dropped");
  // The payload is copied into the queued message, which therefore does not depend on the link's
  // buffer later.
  self->m_Queue.emplace_back(message.Payload(), message.Length());
}

void Debugger::OnLinkState(void* user, ZUZ::ZUZNetwork&, const ZUZ::Message&) {
  static_cast<Debugger*>(user)->FollowLink();
}

// The interpreter takes its plain path, line by line, only while a tool follows.
void Debugger::FollowLink() {
  Context& context = GetContext();
  // Another debugger may be the one the context uses; then its setting is left alone.
  if (context.GetDebugger() == this) context.SetDebuggerFollowsLines(IsConnected());
}

void Debugger::Send(const DebugMessage& message) {
  if (!IsConnected()) return;
  m_Link->Send(ZUZ::kChannel, kChannel, kChannel, 0, 0, message.Data(), message.Size());
}

// ---- hooks ---------------------------------------------------------------------------------

bool Debugger::Poll() {
  FollowLink();
  bool result = false;
  // A halted thread is let go when the tool has gone, a command asked for it, or the thread is no
  // longer held or has ended. This comes before the queue, so a step command handled in one call
  // takes effect in the next, ahead of any command behind it.
  if (m_Paused && (!IsConnected() || m_Resume || !m_Held || m_Held->GetState() == Thread::kFinished ||
                   m_Held->GetState() == Thread::kStopped)) {
    Resume();
    result = true;
  }
  if (!m_Queue.empty()) {
    DebugMessage message = std::move(m_Queue.front());
    // Taken off the queue before it is handled, so commands arriving meanwhile line up behind it
    // and cannot disturb the one in hand.
    m_Queue.pop_front();
    Handle(message);
    result = true;
  }
  return result;
}

// Ends the pause and runs the halted thread on, or finishes it if a stop was asked for.
void Debugger::Resume() {
  // A halted thread the tool let go of (command 7) runs on too, rather than waiting in
  // state 6 for ever.
  ahead::tRefPtr<Thread> thread = m_Held ? m_Held : m_PausedThread;
  if (m_Paused) {
    // Must be cleared before the thread runs: OnLine stops nothing while m_Paused is set, so the
    // next breakpoint or step would be missed.
    m_Paused = false;
    m_PausedThread.Reset();
    Send(DebugMessage(kResumed));
  }
  // A thread that ended during the pause has nothing to run on; only the tool's view of the pause
  // was cleared.
  if (!thread || thread->GetState() != Thread::kHalted) return;
  if (m_StopFlag) {
    m_StopFlag = false;
    // A stop finishes the thread without running another line of it.
    thread->SetState(Thread::kFinished);
    LetGo();
    return;
  }
  // Break may halt the thread again before ScriptVM::Resume returns, so its state after the call
  // need not be running.
  thread->SetState(Thread::kRunning);
  ScriptVM::Resume(thread.Get());
  OnThreadLeave(thread.Get());
}

void Debugger::OnScriptsChanged() {
  // Waiting breakpoints are tried whether or not a tool is connected; only the module list depends
  // on one.
  PlacePending();
  if (IsConnected()) SendModules();
}

void Debugger::EvaluationOutput(const char* text) {
  // Gathers text for Evaluate, which empties the buffer before it runs the expression and takes
  // the contents afterwards as the error.
  if (text) m_EvaluationText += text;
}

void Debugger::Output(const char* text) {
  if (!text) return;
  if (IsConnected()) Send(DebugMessage(kOutput).PutString(text));
  // The context prints the text in either case; a connected tool gets a copy, not the only one.
  GetContext().PrintRaw(text);
}

// Finds the name by searching the natives for the object being called. The text is empty when no
// native is running and "(unknown)" when none matches. The pointer is into m_NativeName and holds
// until the next call.
const char* Debugger::CurrentNativeName() {
  m_NativeName.clear();
  BinCode* natives = GetContext().GetNatives();
  if (!m_CurrentNative || !natives) return m_NativeName.c_str();
  m_NativeName = "(unknown)";
  for (const auto& [name, value] : static_cast<const BinCode*>(natives)->Members().Members())
    if (value.GetBindObject() == m_CurrentNative) {
      m_NativeName = name;
      break;
    }
  return m_NativeName.c_str();
}

void Debugger::OnThreadEnter(Thread*) {
  // The count starts anew with each thread entry, so the guard measures one call. An evaluation
  // must not reset it, or it would give a looping script a fresh allowance.
  if (!m_Evaluating) m_LineCounter = 0;
}

void Debugger::OnNativeCall(Thread*, ahead::RefObj* native) {
  if (!m_Evaluating) m_CurrentNative = native;
}

void Debugger::OnNativeReturn(Thread*) {
  if (!m_Evaluating) m_CurrentNative = nullptr;
}

void Debugger::OnFunctionEnter(Thread* thread, const char*) {
  // Once the held thread enters a script function, the native noted before is no longer what it is
  // executing.
  if (!m_Evaluating && thread == m_Held.Get()) m_CurrentNative = nullptr;
}

bool Debugger::OnThreadFinished(Thread* thread) {
  // The end of an evaluation's thread is no event for the tool, and must not release the held
  // thread.
  if (m_Evaluating) return true;
  Send(DebugMessage(kThreadFinished));
  if (thread && thread == m_Held.Get()) {
    LetGo();
    // An empty position tells the tool that no thread is followed now.
    Send(DebugMessage(kPosition).PutString(""));
  }
  return true;
}

void Debugger::OnFunctionReturn(Thread* thread) {
  if (m_Evaluating || (m_Held && thread != m_Held.Get())) return;
  const int32_t depth = static_cast<int32_t>(thread->GetDepth());
  // Keeps a step over from stopping in a function called later from a shallower frame: with 3
  // saved and a return seen at depth 2, the saved depth becomes 2 and lines at depth 3 no longer
  // match.
  if (m_Mode == kStepOverMode && depth < m_SavedDepth) m_SavedDepth = depth;
  // The frame that was current when the tool asked to step out is leaving: the caller's
  // next line breaks.
  if (m_Mode == kStepOutMode && depth <= m_SavedDepth) m_Mode = kBreakNext;
}

void Debugger::OnLoopRounds(Thread* thread) {
  if (m_Evaluating) return;
  GetContext().ReportErrorText(thread->GetCurrentFile(), thread->GetCurrentLine(), kGuardText);
  m_Mode = kBreakNext;
  // With no thread held, OnLine accepts any thread for a step. Together with kBreakNext this makes
  // the looping thread itself break, on this very line when OnLine made the call.
  m_Held.Reset();
  // Without this the report would repeat on every further line; now it takes another full count.
  m_LineCounter = 0;
}

void Debugger::OnLine(Thread* thread) {
  if (m_Evaluating) return;
  // Counted ahead of the returns below, so a loop is also reported when the compiler runs the code
  // or while another thread is halted.
  if (++m_LineCounter > kLineGuard) OnLoopRounds(thread);
  // What the compiler runs (top-level statements, constant expressions) must not stop
  // half way while the compilation goes on.
  if (GetContext().IsCompiling()) return;
  // One thread is halted at a time; others (a GUI handler the program calls meanwhile)
  // run on.
  if (m_Paused) return;
  // Steps follow the held thread; a breakpoint stops whichever thread reaches it, a
  // handler called from a native as well as a scheduled thread.
  const bool held = !m_Held || thread == m_Held.Get();
  // After a step over from depth 2, a line at depth 3 runs on, while one at depth 2 or 1 stops.
  const bool step =
      held && (m_Mode == kBreakNext ||
               (m_Mode == kStepOverMode && static_cast<int32_t>(thread->GetDepth()) <= m_SavedDepth));
  // Breakpoints are looked up only if no step applies, and they hold for any thread and in any
  // mode.
  if (step || AtBreakpoint(thread)) Break(thread);
}

void Debugger::Attach() {
  m_Resume = false;
  // The old registration goes first, so that there is one channel handler at a time. The link
  // state handler stays as it is.
  m_Link->UnregisterHandler(m_HandlerId);
  m_HandlerId = m_Link->RegisterHandler(kChannel, &OnLinkMessage, this);
}

// ---- breaking --------------------------------------------------------------------------------

bool Debugger::Matches(const Breakpoint& bp, const char* file, int32_t line) const {
  return strcasecmp(bp.file, file) == 0 && (bp.line == -1 || bp.line == line);
}

bool Debugger::AtBreakpoint(Thread* thread) const {
  // This runs for script lines while a tool follows, so the common case of no breakpoints leaves
  // before any name is built.
  if (m_Breakpoints.empty()) return false;
  BinCode* function = thread->GetCurrentFunction();
  const char* file = function && function->GetMap() ? function->GetMap()->FileName() : nullptr;
  if (!file) return false;
  // Breakpoints store module keys, so the map's file name is reduced to the same form before
  // comparing.
  const std::string key = GetSourceName(file);
  const int32_t line = thread->GetCurrentLine();
  for (const Breakpoint& bp : m_Breakpoints)
    if (Matches(bp, key.c_str(), line)) return true;
  return false;
}

void Debugger::Break(Thread* thread) {
  // Without a tool nobody could let the thread go on, so it is not halted at all.
  if (!IsConnected()) return;
  BinCode* function = thread->GetCurrentFunction();
  const char* file = thread->GetCurrentFile();
  // Position and names are copied, so that kStatus can still report the last break after the
  // thread has moved on.
  m_BreakFile = file ? file : "";
  m_BreakFunction = function ? function->GetDisplayName() : "(unknown)";
  m_BreakLine = thread->GetCurrentLine();
  // A resume or stop left over from earlier would otherwise end this new pause at the next Poll.
  m_Resume = false;
  m_StopFlag = false;
  // The tool hears of a change of thread before it gets the position and the break that belong to
  // it.
  if (thread != m_Held.Get()) {
    m_Held = thread;
    Send(DebugMessage(kNewThread));
  }
  SendPosition();
  Send(DebugMessage(kBreak).PutString(m_BreakFile).PutString(m_BreakFunction).PutI32(m_BreakLine));
  m_PausedThread = thread;
  m_Paused = true;
  // Resume runs only a thread in this state; m_Paused alone would not bring it back.
  thread->SetState(Thread::kHalted);
}

void Debugger::SendPosition() {
  std::string text;
  if (Thread* held = m_Held.Get()) {
    const char* file = held->GetCurrentFile();
    text = std::string("file:") + (file ? file : "") + "\r\n" + QualifiedName(held->GetCurrentFunction());
    // The cut is by bytes and falls at the end, so a long function name is shortened and the file
    // stays in front.
    if (text.size() > 511) text.resize(511);
  }
  Send(DebugMessage(kPosition).PutString(text));
}

void Debugger::SendModules() {
  DebugMessage reply(kModules);
  // Each entry is led by a true and the list closes with a false, so no count has to be known
  // beforehand. Members that are not modules are left out.
  for (const auto& [name, value] : static_cast<const BinCode*>(GetContext().GetRoot())->Members().Members())
    if (value.Target().GetExtension<BinCode>()) reply.PutBool(true).PutString(name);
  reply.PutBool(false);
  Send(reply);
}

// ---- commands --------------------------------------------------------------------------------

void Debugger::StepCommand(int32_t mode, bool saveDepth) {
  m_Mode = mode;
  if (saveDepth) m_SavedDepth = static_cast<int32_t>(m_Held->GetDepth());
  m_Resume = true;
}

void Debugger::Handle(DebugMessage& in) {
  in.Rewind();
  const uint32_t code = in.GetU32();
  // These need a followed thread; the tool learns why nothing else comes.
  static constexpr uint32_t kNeedHeld[] = {kStatus,   kRelease, kIgnored, kStepInto, kStepOver, kStepOut,
                                           kContinue, kStop,    kWhere,   kLocals,   kCallStack};
  if (!m_Held && std::find(std::begin(kNeedHeld), std::end(kNeedHeld), code) != std::end(kNeedHeld)) {
    // kIgnored is dropped in silence; for the others the notice spares the tool waiting for a
    // reply that will not come.
    if (code != kIgnored) Notice("no script thread is held: set a breakpoint and let a thread reach it");
    return;
  }
  std::string text;
  switch (code) {
    case kStatus:
      Send(DebugMessage(kStatus)
               .PutString(m_BreakFile)
               .PutString(m_BreakFunction)
               .PutI32(m_BreakLine)
               .PutU32(m_Paused ? 1 : 0));
      break;
    case kRelease:
      LetGo();
      break;
    case kEvaluate:
      // An expression under evaluation owns m_EvaluationText and the m_Evaluating flag, so a
      // second one cannot start inside it.
      if (m_Evaluating) return;
      in.GetString(text);
      Evaluate(text);
      break;
    case kIgnored:
      in.GetString(text);
      in.GetString(text);
      break;
    case kStepInto:
      // For a thread that is running this is enough to break it at its next line; a resume is
      // asked for only when one is halted.
      m_Mode = kBreakNext;
      if (m_Paused) m_Resume = true;
      break;
    case kStepOver:
    case kStepOut:
      StepCommand(code == kStepOver ? kStepOverMode : kStepOutMode, true);
      break;
    case kStop:
      // A stop is a continue with this flag set; Resume reads the flag and finishes the thread
      // instead of running it.
      m_StopFlag = true;
      [[fallthrough]];
    case kContinue:
      StepCommand(kRun, false);
      break;
    case kBreakpoints: {
      // Those waiting for their module are listed by the name they were given.
      DebugMessage reply(kBreakpoints);
      // The one count covers both lists, placed breakpoints first and then the waiting ones.
      reply.PutU32(static_cast<uint32_t>(m_Breakpoints.size() + m_Pending.size()));
      for (const Breakpoint& bp : m_Breakpoints) reply.PutString(bp.file).PutI32(bp.line);
      for (const Pending& p : m_Pending)
        reply.PutString(p.function.empty() ? p.module : p.module + "::" + p.function).PutI32(p.line);
      Send(reply);
      break;
    }
    case kAddBreakpoint:
    case kRemoveBreakpoint: {
      in.GetString(text);
      const int32_t line = in.GetI32();
      if (code == kAddBreakpoint)
        AddBreakpoint(text, line);
      else
        RemoveBreakpoint(text, line);
      break;
    }
    case kClearBreakpoints:
      m_Breakpoints.clear();
      m_Pending.clear();
      break;
    case kFinishNone:
      Send(DebugMessage(kThreadFinished));
      if (!m_Held) Send(DebugMessage(kPosition).PutString(""));
      // This command is accepted without a held thread, which works because no depth is saved and
      // m_Held is not touched.
      StepCommand(kRun, false);
      break;
    case kPosition:
      SendPosition();
      break;
    case kThreads: {
      DebugMessage reply(kThreads);
      for (const auto& thread : GetContext().Threads()) {
        if (!thread->GetCurrentFrame()) continue;
        const Var& result = thread->GetResult();
        // A float result is sent as the wait, anything else as 0. It travels as its bit pattern,
        // so 1.0 goes out as 0x3F800000.
        const float wait = result.Target().Kind() == kFloat ? result.GetFloat() : 0.0f;
        reply.PutBool(true)
            .PutString(QualifiedName(thread->GetCurrentFunction()))
            .PutI32(thread->GetCurrentLine())
            .PutU32(static_cast<uint32_t>(thread->GetState()))
            .PutU32(std::bit_cast<uint32_t>(wait))
            .PutU32(thread->GetObjectNumber());
      }
      reply.PutBool(false);
      Send(reply);
      break;
    }
    case kWhere: {
      char where[600];
      const char* file = m_Held->GetCurrentFile();
      // The file is limited to 500 characters; brackets, line and number add at most 24 and the
      // NUL one, so 600 bytes hold it all.
      std::snprintf(where, sizeof where, "%.500s(%d) : %08x", file ? file : "", m_Held->GetCurrentLine(),
                    m_Held->GetObjectNumber());
      Send(DebugMessage(kWhere).PutString(where));
      break;
    }
    case kCode:
      ReplyCode(in);
      break;
    case kNames:
      ReplyNames(in);
      break;
    case kModules:
      SendModules();
      break;
    case kReload:
      in.GetString(text);
      Reload(text);
      break;
    case kUnload:
      if (in.GetString(text)) GetContext().UnloadModule(text.c_str());
      break;
    case kMembers:
      ReplyMembers(in);
      break;
    case kSourcePosition:
      ReplySourcePosition(in);
      break;
    case kLocals: {
      DebugMessage reply(kLocals);
      // Only the innermost frame is listed. Cells without a name are skipped, and a thread without
      // a frame gives an empty list.
      if (Frame* f = m_Held->GetCurrentFrame())
        for (int32_t i = 0; i < f->locals.Count(); ++i) {
          const char* name = f->locals.GetName(i);
          const Var* cell = f->locals.GetCell(i);
          if (!name || !*name || !cell) continue;
          reply.PutBool(true)
              .PutString(name)
              .PutString(cell->Target().GetTypeName())
              .PutString(cell->Target().ToText());
        }
      reply.PutBool(false);
      Send(reply);
      break;
    }
    case kCallStack: {
      const uint32_t depth = m_Held->GetDepth();
      DebugMessage reply(kCallStack);
      // This is the number of callers, not of entries: at depth 3 it is 2, and three entries
      // follow, from the innermost frame out to the first.
      reply.PutU32(depth - 1);
      for (uint32_t d = depth; d >= 1; --d) {
        Frame* f = m_Held->GetFrame(d);
        if (!f || !f->function) {
          reply.PutString("(unknown)").PutI32(-1);
          continue;
        }
        // A caller's position is already behind its call instruction.
        const uint32_t pc = d == depth || f->pc == 0 ? f->pc : f->pc - 1;
        // With the position moved back by one, LineAt gives the line of the call even where the
        // next line's code starts right behind it.
        reply.PutString(QualifiedName(f->function)).PutI32(f->function->LineAt(pc));
      }
      Send(reply);
      break;
    }
    default:
      break;  // other codes are ignored
  }
}

// ---- breakpoints ------------------------------------------------------------------------------

namespace {

// Whether a function declared in `module` (or in a module inside it) runs code on `line`.
// A file's top-level statements run only while it is compiled, where nothing halts.
bool FunctionHasLine(const BinCode* module, int32_t line, int depth = 0) {
  // The parent check leaves out functions that are merely referred to from this module, whose
  // lines belong to another file. The depth limit bounds the search through nested modules.
  return module && depth <= 8 && FindFunction(module, [&](const BinCode* inner) {
           return inner->GetParent() == module &&
                  (inner->HasLine(line) || FunctionHasLine(inner, line, depth + 1));
         });
}

// "menu/guimainmenu.cis", "GuiMainMenu" and "guimainmenu" name the same module;
// "module::Function" (or "module::Inner::Function") a function in it.
Debugger::Pending ParseBreakpoint(const std::string& name, int32_t line) {
  Debugger::Pending wish{GetSourceName(name.c_str()), "", line};
  // The cut is at the first "::", so "a::b::c" gives module "a" and function "b::c", which
  // FindFunctionPath then takes apart.
  const size_t cut = name.find("::");
  if (cut != std::string::npos) {
    wish.module = GetSourceName(name.substr(0, cut).c_str());
    wish.function = name.substr(cut + 2);
  }
  return wish;
}

// "Function" or "Inner::Function" below a module.
BinCode* FindFunctionPath(BinCode* module, const std::string& path) {
  Var* cell = FindMemberPath(module, path, "::", false);
  return cell ? cell->Target().GetExtension<BinCode>() : nullptr;
}

// The next 200 line numbers after `line`, as far as a line number goes.
std::vector<int32_t> LinesAfter(int32_t line) {
  std::vector<int32_t> lines;
  for (int64_t next = int64_t(line) + 1; next <= int64_t(line) + 200 && next <= INT32_MAX; ++next)
    lines.push_back(static_cast<int32_t>(next));
  return lines;
}

// Where a function breakpoint stops: the first line of the body, where the parameters
// hold their values; a function written on one line stops there. -1 without a map.
int32_t EntryLine(const BinCode* function) {
  const int32_t header = function->LineAt(0);
  if (header < 0) return -1;
  for (const int32_t next : LinesAfter(header))
    if (function->HasLine(next)) return next;
  return header;
}

std::string Describe(const Debugger::Pending& wish) {
  if (!wish.function.empty()) return wish.module + "::" + wish.function;
  return wish.line == -1 ? wish.module + " (every line)" : wish.module + " line " + std::to_string(wish.line);
}

}  // namespace

// Reaches the tool only, as Send drops it when none is connected.
void Debugger::Notice(const std::string& text) { Send(DebugMessage(kOutput).PutString("debugger: " + text)); }

// Turns a wish into a stored breakpoint once its module is loaded. On refusal `why` is filled and
// the tool has already been told, so callers need not send it again.
bool Debugger::Place(const Pending& wish, std::string& why) {
  const auto refuse = [&](std::string reason) {
    why = std::move(reason);
    Notice("breakpoint " + Describe(wish) + " refused: " + why);
    return false;
  };
  BinCode* module = GetContext().FindModule(wish.module.c_str());
  if (!module) return refuse("no module " + wish.module + " is loaded");
  int32_t line = wish.line;
  if (!wish.function.empty()) {
    BinCode* function = FindFunctionPath(module, wish.function);
    if (!function) return refuse("module " + wish.module + " has no function " + wish.function);
    // For a function the line sent along is ignored and its entry line is taken instead.
    line = EntryLine(function);
    if (line < 0) return refuse(wish.module + "::" + wish.function + " has no line map");
  } else if (line != -1 && !FunctionHasLine(module, line)) {
    // Top-level code has a line in the map and still cannot stop, so that case gets its own reason
    // rather than "no code".
    std::string reason = module->HasLine(line)
                             ? "line " + std::to_string(line) + " of " + wish.module +
                                   " is top-level code, which runs only while the file is compiled"
                             : "no code runs on line " + std::to_string(line) + " of " + wish.module;
    for (const int32_t next : LinesAfter(line))
      if (FunctionHasLine(module, next)) {
        reason += " (the next line with code is " + std::to_string(next) + ")";
        break;
      }
    return refuse(std::move(reason));
  }
  // Zeroed first: the copy below leaves the last byte alone, so the name ends in a NUL even when
  // it is cut.
  Breakpoint bp{};
  // Only compared with module keys, never opened.
  std::strncpy(bp.file, wish.module.c_str(), sizeof bp.file - 1);
  bp.line = line;
  bool covered = false;
  for (const Breakpoint& other : m_Breakpoints) covered = covered || Matches(other, bp.file, line);
  if (!covered) m_Breakpoints.push_back(bp);
  Notice("breakpoint " + Describe(wish) + (wish.function.empty() ? "" : " at line " + std::to_string(line)) +
         " placed");
  return true;
}

void Debugger::AddBreakpoint(const std::string& name, int32_t line) {
  const Pending wish = ParseBreakpoint(name, line);
  if (wish.module.empty() || wish.module == "(memory)")
    return Notice("breakpoint \"" + name + "\" refused: it names no module");
  std::string why;
  if (!GetContext().FindModule(wish.module.c_str())) {
    // Menu scripts load with their screen: wait for the module.
    if (std::find(m_Pending.begin(), m_Pending.end(), wish) != m_Pending.end()) return;
    // Kept as parsed, since neither the function nor the line can be checked until the module
    // exists.
    m_Pending.push_back(wish);
    Notice("breakpoint " + Describe(wish) + " waits: no module " + wish.module +
           " is loaded yet; it is placed when the module is compiled");
    return;
  }
  Place(wish, why);
}

void Debugger::RemoveBreakpoint(const std::string& name, int32_t line) {
  const Pending wish = ParseBreakpoint(name, line);
  // A wish still waiting was never turned into a breakpoint, so removing it here completes the
  // command.
  if (auto it = std::find(m_Pending.begin(), m_Pending.end(), wish); it != m_Pending.end()) {
    m_Pending.erase(it);
    return;
  }
  int32_t at = wish.line;
  if (!wish.function.empty()) {
    BinCode* module = GetContext().FindModule(wish.module.c_str());
    BinCode* function = module ? FindFunctionPath(module, wish.function) : nullptr;
    if (!function) return;
    // Placed breakpoints store only a line, so a function's name is turned back into the entry
    // line Place would choose.
    at = EntryLine(function);
  }
  for (auto it = m_Breakpoints.begin(); it != m_Breakpoints.end(); ++it)
    if (Matches(*it, wish.module.c_str(), at)) {
      m_Breakpoints.erase(it);
      return;
    }
}

void Debugger::PlacePending() {
  for (size_t i = 0; i < m_Pending.size();) {
    // A copy, because the entry is erased before Place uses it. After the erase the next wish sits
    // at the same index, so i moves on only past those that keep waiting.
    const Pending wish = m_Pending[i];
    if (!GetContext().FindModule(wish.module.c_str())) {
      ++i;
      continue;
    }
    m_Pending.erase(m_Pending.begin() + static_cast<std::ptrdiff_t>(i));
    std::string why;
    // A refused wish is not put back. The trace records it too, since the notice is lost when no
    // tool is connected.
    if (!Place(wish, why))
      base::TraceTagged("debugger", "debugger: breakpoint %s refused: %s", Describe(wish).c_str(),
                        why.c_str());
  }
}

// Runs the expression as the body of a return statement, with the held thread if there is one, and
// sends back either its value or the error text.
void Debugger::Evaluate(const std::string& expression) {
  const std::string source = "return (" + expression + ");";
  Var result;
  // While set, the hooks return early, so the expression can neither hit a breakpoint nor change
  // the step under way.
  m_Evaluating = true;
  m_EvaluationText.clear();
  const bool ok = GetContext().Evaluate(source.c_str(), m_Held.Get(), result);
  m_Evaluating = false;
  // An error (an unknown name, a broken expression, a run-time error) is the answer.
  std::string error;
  error.swap(m_EvaluationText);
  while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
  // Any text gathered counts as an error, even when the call itself reported success.
  if (!ok || !error.empty()) {
    if (error.empty()) error = "the expression could not be evaluated";
    // The expression has no file: "(1) : message" says nothing the tool needs.
    if (error[0] == '(') {
      // In "(1) : message" the bracket closes at 2, which is also the first character that is no
      // digit, so 6 characters go and "message" stays. A message that opens with other text in
      // brackets is kept whole.
      const size_t cut = error.find(") : ");
      if (cut != std::string::npos && error.find_first_not_of("0123456789-", 1) == cut)
        error.erase(0, cut + 4);
    }
    Send(DebugMessage(kEvaluate).PutString(expression).PutString("error: " + error));
    return;
  }
  std::string text;
  const Var& value = result.Target();
  // A function is described by its name, return type and parameters, numbered from 1, instead of
  // by a value.
  if (BinCode* function = value.GetExtension<BinCode>()) {
    text = QualifiedName(function) + " (script function)\nRet:" + function->GetReturnType() + "\nPar:";
    const int32_t params = function->GetParamCount();
    if (params == 0) text += " -";
    for (int32_t i = 0; i < params; ++i) {
      // The parameters are the first cells of the function's locals, in order. One that holds a
      // declaration shows its text, another only its type name between question marks.
      const Var* cell = function->Locals().GetCell(i);
      text += (i ? " , " : "") + std::to_string(i + 1) + ":";
      if (cell && cell->IsDeclaration()) {
        const char* declared = cell->GetDeclarationText();
        text += std::string("new(") + (declared ? declared : "") + ")";
      } else {
        text += std::string("?") + (cell ? cell->GetTypeName() : "") + "?";
      }
    }
  } else {
    text = value.ToText() + " (" + value.GetTypeName() + ")";
  }
  Send(DebugMessage(kEvaluate).PutString(expression).PutString(text));
}

void Debugger::ReplyCode(DebugMessage& in) {
  const uint32_t id = in.GetU32();
  std::string path;
  in.GetString(path);
  const int32_t line = in.GetI32();
  DebugMessage reply(kCode);
  // The id comes back unchanged, so the tool can match the reply to its request.
  reply.PutU32(id);
  BinCode* module = FindModulePath(path.c_str());
  // A size of -1 marks a failure, and a text follows in place of the code bytes.
  if (!module) return Send(reply.PutI32(-1).PutString("module " + path.substr(0, 600) + " not found"));
  BinCode* found =
      line == -1 ? module : FindFunction(module, [line](const BinCode* f) { return f->HasLine(line); });
  if (!found) return Send(reply.PutI32(-1).PutString("no code on line " + std::to_string(line)));
  VarBinary* code = found->GetCode();
  // A function without code is no failure: it answers with size 0 and no bytes.
  const uint32_t size = code ? code->Size() : 0;
  reply.PutU32(size);
  if (size) reply.PutBytes(code->Data(), size);
  Send(reply);
}

void Debugger::ReplyNames(DebugMessage& in) {
  const uint32_t id = in.GetU32();
  std::string path;
  in.GetString(path);
  const uint32_t count = in.GetU32();
  DebugMessage reply(kNames);
  reply.PutU32(id);
  BinCode* module = FindModulePath(path.c_str());
  Vocabulary* vocabulary = module ? module->GetVocabulary() : nullptr;
  if (vocabulary)
    // As many offsets as the buffer holds, whatever count it claims.
    for (uint32_t i = 0; i < count && in.Remaining() >= 4; ++i) {
      const uint32_t offset = in.GetU32();
      // Skipped rather than ending the loop, so the offsets behind it are still answered.
      if (offset > 0x7FFFFFFFu) continue;
      const int32_t at = static_cast<int32_t>(offset);
      const char* name = vocabulary->StringAt(at);
      // Only where a string starts: an offset inside one names nothing.
      const char* before = at > 0 ? vocabulary->StringAt(at - 1) : nullptr;
      // With "ab" and "cd" stored one after the other, offsets 0 and 3 are answered, while 1 and 4
      // fall inside a string and are left out.
      if (name && (at == 0 || (before && *before == 0))) reply.PutU32(offset).PutString(name);
    }
  // The closing -1 cannot be taken for an entry, because offsets above 0x7FFFFFFF were skipped.
  Send(reply.PutI32(-1));
}

void Debugger::ReplyMembers(DebugMessage& in) {
  std::string path;
  in.GetString(path);
  DebugMessage reply(kMembers);
  Var* cell = FindPathCell(path.c_str());
  // The reply takes three forms: a lone false for an unknown path; true, path, false and a text
  // for a plain value; true, path, true and a list of type and name pairs for a module.
  if (!cell) return Send(reply.PutBool(false));
  reply.PutBool(true).PutString(path);
  BinCode* module = cell->Target().GetExtension<BinCode>();
  if (!module) return Send(reply.PutBool(false).PutString(cell->Target().ToText()));
  reply.PutBool(true);
  for (const auto& [name, value] : static_cast<const BinCode*>(module)->Members().Members())
    reply.PutBool(true).PutString(value.Target().GetTypeName()).PutString(name);
  Send(reply.PutBool(false));
}

void Debugger::ReplySourcePosition(DebugMessage& in) {
  std::string path;
  in.GetString(path);
  const int32_t line = in.GetI32();
  BinCode* module = FindModulePath(path.c_str());
  MapFile* map = module ? module->GetMap() : nullptr;
  const char* file = map ? map->FileName() : nullptr;
  // Without a map there is no source to point to, and no reply is sent.
  if (!file) return;
  // (a client's line may be anything: the sum wraps as the 32-bit field it is sent in)
  const int32_t position = static_cast<int32_t>(static_cast<uint32_t>(map->FirstLine()) +
                                                static_cast<uint32_t>(line == -1 ? 0 : line));
  Send(DebugMessage(kSourcePosition).PutString(path).PutI32(position).PutString(file));
}

void Debugger::Reload(const std::string& name) {
  Context& context = GetContext();
  // The name is only looked up among loaded modules; the module is read again from its
  // own source, which must lie inside the scripts folder or the archive.
  const auto relative = [](const std::string& path) {
    std::string clean;
    return !path.empty() && sys::CleanRelativePath(path, clean) && path.find("..") == std::string::npos;
  };
  const auto refuse = [&name](const char* why) {
    base::TraceTagged("debugger", "debugger: reload of \"%s\" refused%s", name.c_str(), why);
  };
  if (!relative(name)) return refuse("");
  BinCode* module = context.FindModule(name.c_str());
  if (!module) return refuse(": no such module loaded");
  const char* source = module->GetMap() ? module->GetMap()->FileName() : nullptr;
  std::string file = source ? source : "";
  const std::string folder = Context::kScriptFolder;
  // Only a leading script folder is removed. A source stored under some other root keeps its full
  // path and has to pass the check below as it is.
  if (file.compare(0, folder.size(), folder) == 0) file.erase(0, folder.size());
  if (!relative(file)) return refuse(": its source lies outside the scripts");
  context.Reload(name.c_str());
}

}  // namespace CSS
