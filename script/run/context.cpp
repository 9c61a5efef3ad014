/*
 * Holds the runtime's state in one Context and drives compiling, error output and the script
 * threads. Modules are members of a root BinCode and functions are members of their module, so one
 * helper serves both lookups; natives sit in a root member called "~bind". A compile request tries
 * the open archive first, then the scripts folder, and tells the debugger on success.
 * UpdateThreads takes the elapsed time, resumes waits that have run out and drops ended threads.
 * Where modules or threads are let go, the references go first and the search for rings follows.
 */
#include "script/run/context.h"
#include "foundation/string.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "backend/sys/folders.h"
#include "backend/sys/paths.h"
#include "foundation/trace.h"
#include "script/run/cycles.h"
#include "script/run/interface.h"
#include "script/run/interpreter.h"
#include "script/run/kept_cells.h"
#include "script/run/module_file.h"
#include "script/run/var_array.h"
#include "script/run/var_string.h"

namespace CSS {

namespace {
// Init reads this once, so a registrar set after Init has run is not called for that context.
Context::LibraryRegistrar g_Library = nullptr;

void ValueErrorToContext(const char* text) { GetContext().Output(text); }

// The module or function held by the member `name` of `module`; null for none.
BinCode* ModuleMember(BinCode* module, const char* name) {
  // A null module or name gives null here, which lets FindFunction pass on the result of
  // FindModule unchecked.
  Var* member = module && name ? module->GetMember(name) : nullptr;
  return member ? member->GetExtension<BinCode>() : nullptr;
}
}  // namespace

// Built on the first call, and C++ runs that initialisation once even if several threads arrive
// together. It is reached through a pointer, so ~Context does not run for it at exit.
Context& GetContext() {
  static Context* context = new Context;  // lives to the very end: threads may outlive main
  return *context;
}

// Root and archive exist from here on, so the other methods use them without a null check. The
// archive is not open before Init, hence the IsOpen tests.
Context::Context() : m_Root(new BinCode), m_Archive(new base::FileArchive) {}

// The order matters: threads go before the modules whose functions their frames may use, and rings
// are searched for after the root is let go, because until then it still holds the modules in
// them.
Context::~Context() {
  m_Threads.clear();
  m_Debugger.reset();
  m_Compiler.reset();
  m_Archive.Reset();
  m_Root.Reset();
  CollectNotedRings();
  FreeKeptCells();
  Vocabulary::FreeRetired();
}

void Context::SetStandardLibrary(LibraryRegistrar registrar) { g_Library = registrar; }

void Context::RegisterTypes() {
  RegisterValueTypes();
  RegisterType("code", kObject, &VarBinary::s_Class);
  RegisterType("func", kObject, &BinCode::s_Class);
  RegisterType("thread", kObject, &Thread::s_Class);
}

// Outputs are set before any registration, so an error raised there has somewhere to go. A false
// result undoes nothing: with no archive open, CompileFile reads from the scripts folder.
bool Context::Init(ICompiler* compiler, OutputCallback output1, OutputCallback output2) {
  m_Compiler.reset(compiler);
  SetOutputs(output1, output2);
  RegisterTypes();
  SetValueErrorSink(&ValueErrorToContext);
  if (g_Library) g_Library(*this);
  return m_Archive->Open(kArchivePath);
}

// Line following belonged to the previous debugger and has to be asked for again. A null debugger
// clears both flags, which gives the interpreter and the natives their fast paths back.
void Context::SetDebugger(IDebugger* debugger) {
  m_DebuggerFollowsLines = false;
  m_Debugger.reset(debugger);
  m_DebuggerHearsValueNatives = debugger && debugger->HearsValueNativeCalls();
}

// ---- output -----------------------------------------------------------------------------

void Context::Output(const char* text) {
  if (!text) return;
  // A debugger takes all the text and the callbacks then get none. Without one, a single callback
  // is used, the second before the first.
  if (m_Debugger) {
    if (m_Debugger->IsEvaluating())
      m_Debugger->EvaluationOutput(text);
    else
      m_Debugger->Output(text);
    return;
  }
  if (m_Output2)
    m_Output2(text);
  else if (m_Output1)
    m_Output1(text);
}

// Goes past the debugger and the second callback, so this text reaches the first callback whatever
// is attached.
void Context::PrintRaw(const char* text) {
  if (m_Output1 && text) m_Output1(text);
}

void Context::ReportError(const char* file, int32_t line, const char* format, ...) {
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  std::string message = base::FormatV(format, args);
  va_end(args);
  ReportErrorText(file, line, message.c_str());
}

void Context::ReportErrorText(const char* file, int32_t line, const char* message) {
  if (message)
    Output((std::string(file ? file : "(unknown)") + "(" + std::to_string(line) + ") : " + message).c_str());
}

// ---- modules ------------------------------------------------------------------------------

bool Context::IsModuleLoaded(const char* name) const { return ModuleMember(m_Root.Get(), name); }

// The name goes through GetSourceName first, whereas IsModuleLoaded and GetOrCreateModule use the
// key exactly as given.
BinCode* Context::FindModule(const char* name) const {
  return name ? ModuleMember(m_Root.Get(), GetSourceName(name).c_str()) : nullptr;
}

// A member that exists but holds no module has its value replaced by a new one. The root's member
// keeps the module alive; the caller gets a borrowed pointer.
BinCode* Context::GetOrCreateModule(const char* name) {
  if (!name) return nullptr;
  Var* member = m_Root->GetOrCreateMember(name);
  if (BinCode* module = member->GetExtension<BinCode>()) return module;
  BinCode* module = new BinCode;
  member->SetExtension(module);
  // The parent is only pointed at, not counted, so this link makes no ring with the root.
  module->SetParent(m_Root.Get());
  return module;
}

// Needs the exact key. The ring search covers what was noted on the calling OS thread, as that
// list is thread local.
bool Context::RemoveModule(const char* name) {
  if (!name || !m_Root->Members().RemoveMember(name)) return false;
  // A module its own variables still hold (through a structure that holds it) is in a
  // ring: it goes now, unless a running frame or anything else holds it (see cycles.h).
  CollectNotedRings();
  return true;
}

// Tries the name as given, then its source name, and stops at the first hit. RemoveModule itself
// does not tell the debugger, which lets Reload send its own notice after compiling.
bool Context::UnloadModule(const char* name) {
  if (!name) return false;
  bool removed = RemoveModule(name) || RemoveModule(GetSourceName(name).c_str());
  if (!removed) return false;
  if (m_Debugger) m_Debugger->OnScriptsChanged();
  return true;
}

BinCode* Context::FindFunction(const char* module, const char* function) const {
  return function ? ModuleMember(FindModule(module), function) : nullptr;
}

// Null until the first BindFunction creates the module.
BinCode* Context::GetNatives() const { return ModuleMember(m_Root.Get(), "~bind"); }

bool Context::BindFunction(const char* name, NativeFunction* native) {
  if (!name) return false;
  // Keeps the native alive to the end of the call, whatever happens to the cell's former value.
  ahead::tRefPtr<NativeFunction> hold(native);
  GetOrCreateModule("~bind")->GetOrCreateMember(name)->SetBind(native);
  return true;
}

// ---- compiling ------------------------------------------------------------------------------

bool Context::NoCompiler(const char* file, const char* text) {
  PrintRaw(text);
  ReportErrorText(file, -1, text);
  return false;
}

// An archive entry wins over a loose file of the same name. With report false, a missing file or a
// missing compiler gives a silent false.
bool Context::CompileFile(const char* name, bool report) {
  if (!name) return false;
  if (!m_Compiler) {
    char text[512];
    std::snprintf(text, sizeof text, "trying to compile file %s without compiler linked in", name);
    return report && NoCompiler(name, text);
  }
  int result;
  // A count and not a flag, because compiles can nest: IsCompiling stays true until the outermost
  // one is done.
  ++m_Compiling;
  if (m_Archive->IsOpen() && m_Archive->FindEntry(name)) {
    uint32_t size = 0;
    // An entry that is listed but cannot be loaded counts as result 1, the same as a file that
    // does not open.
    uint8_t* bytes = m_Archive->LoadFile(name, &size);
    result = bytes ? m_Compiler->CompileBuffer(name, bytes, size) : 1;
    base::FileArchive::FreeBuffer(bytes);
  } else {
    // Archive entries are named without the scripts folder: "ai/a.txt" is looked up as such there,
    // but as "scripts/ai/a.txt" on disk.
    std::string path = std::string(kScriptFolder) + name;
    result = m_Compiler->CompileFile(path.c_str());
  }
  --m_Compiling;
  if (result == 0) {
    base::TraceTagged("included", "Script succesfully compiled %s", name);
    if (m_Debugger) m_Debugger->OnScriptsChanged();
    return true;
  }
  if (result == 1 && report) {
    ReportErrorText(name, -1, "Unable to open file");
    if (!m_ExplainErrors) return false;
    std::string where =
        std::string("  (searched ") + kScriptFolder + name + " in the data folder " + sys::CurrentFolder();
    if (m_Archive->IsOpen()) where += std::string(" and ") + kArchivePath;
    where += ")";
    Output(where.c_str());
  }
  return false;
}

bool Context::IncludeAll(Frame* frame, const char* pattern) {
  BinCode* function = frame ? frame->function : nullptr;
  const char* name = function ? function->GetFileName() : nullptr;
  const char* file = name ? name : "(unknown)";
  const int32_t line = function ? function->LineAt(frame->pc) : -1;
  if (!pattern) return false;
  const std::string text = pattern;
  const size_t cut = text.find_last_of("/\\");
  const std::string prefix = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
  const std::string wildcard = cut == std::string::npos ? text : text.substr(cut + 1);
  // Script content names files inside the scripts folder only.
  const bool escapes =
      text.empty() || text[0] == '/' || text[0] == '\\' || text.find("..") != std::string::npos;
  std::vector<std::string> matches;
  // A refused pattern leaves the list empty and so ends in the same error as one that matches
  // nothing.
  if (!escapes) {
    std::vector<sys::FolderEntry> entries;
    if (sys::ListFolder(std::string(kScriptFolder) + prefix, entries, wildcard))
      for (const sys::FolderEntry& e : entries)
        if (!e.is_folder) matches.push_back(prefix + e.name);
    if (m_Archive->IsOpen())
      for (int32_t i = 0; i < m_Archive->GetEntryCount(); ++i) {
        const std::string name = m_Archive->GetEntryName(i) ? m_Archive->GetEntryName(i) : "";
        // Keeps to the one folder, as the disk listing does: for prefix "ai/", "ai/x.txt" can
        // match, but "ai/sub/x.txt" has a further slash and is passed over.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find_first_of("/\\", prefix.size()) == std::string::npos &&
            sys::MatchWildcard(wildcard, std::string_view(name).substr(prefix.size())))
          matches.push_back(name);
      }
  }
  if (matches.empty()) {
    ReportError(file, line, "Unable to load file %s", pattern);
    return false;
  }
  // Sorting brings equal names together so that unique can drop them; a script both on disk and in
  // the archive would otherwise compile twice. It also fixes the compile order.
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  bool ok = true;
  for (const std::string& match : matches) {
    if (CompileFile(match.c_str(), true)) continue;
    ReportError(file, line, "Unable to load file %s", match.c_str());
    // The file was there: its own error, reported above, stopped it.
    if (m_ExplainErrors && FindModule(match.c_str()))
      Output("  (the file was found: the error reported above stopped it)");
    ok = false;
  }
  return ok;
}

bool Context::IncludeAllRelative(Thread* thread, const char* pattern) {
  if (!pattern) return false;
  std::string full = pattern;
  if (thread) {
    const std::string source = thread->GetCurrentFile();
    const size_t cut = source.find_last_of("/\\");
    if (cut != std::string::npos) {
      std::string folder = source.substr(0, cut + 1);
      // Source names carry the scripts folder; patterns are relative to it.
      if (folder.compare(0, std::strlen(kScriptFolder), kScriptFolder) == 0)
        folder.erase(0, std::strlen(kScriptFolder));
      full = folder + full;
    }
  }
  return IncludeAll(thread ? thread->GetCurrentFrame() : nullptr, full.c_str());
}

bool Context::Evaluate(const char* source, Thread* thread, Var& result) {
  if (!m_Compiler)
    return NoCompiler(nullptr, "trying to compile buffer in context without compiler linked in");
  ++m_Compiling;
  const bool ok = m_Compiler->Evaluate(source, thread, result) == 0;
  --m_Compiling;
  return ok;
}

void Context::Reload(const char* name) {
  if (!name) return;
  // Remembers which key found the cell, since RemoveModule below needs that exact one.
  std::string member = name;
  Var* cell = m_Root->GetMember(name);
  if (!cell) {
    member = GetSourceName(name);
    cell = m_Root->GetMember(member.c_str());
  }
  if (!cell) return;
  // Compiled again from its source, named without the first folder (the scripts').
  BinCode* module = cell->GetExtension<BinCode>();
  const char* source = module ? module->GetFileName() : nullptr;
  const char* slash = source ? std::strchr(source, '/') : nullptr;
  // "scripts/ai/a.txt" becomes "ai/a.txt". The text is copied because source may point into the
  // module that the next step can free.
  const std::string file = source ? (slash ? slash + 1 : source) : name;
  if (!RemoveModule(member.c_str())) return;
  base::TraceTagged("script", "Reloading script file %s", file.c_str());
  // The old module is already gone if this fails. CompileFile tells the debugger only on success,
  // so the failure is passed on here.
  if (!CompileFile(file.c_str(), true) && m_Debugger) m_Debugger->OnScriptsChanged();
}

void Context::SaveBinCode(const char* folder) {
  // Joined to the names as plain text, so a folder must bring its own trailing slash.
  const std::string prefix = folder ? folder : "";
  // Modules may be replaced while saving (nothing here runs scripts, but stay safe).
  std::vector<std::pair<std::string, ahead::tRefPtr<BinCode>>> modules;
  // Names starting with '~', such as "~bind", are not saved.
  for (auto& [name, value] : m_Root->Members().Members())
    if (!name.empty() && name[0] != '~')
      if (BinCode* module = value.GetExtension<BinCode>()) modules.emplace_back(name, module);
  for (auto& [name, module] : modules) {
    FileIO file;
    const std::string path = prefix + name + ".bincode";
    if (!file.OpenWrite(path.c_str())) {
      char text[512];
      std::snprintf(text, sizeof text, "Unable to open file '%s'", prefix.c_str());
      PrintRaw(text);
      continue;
    }
    if (MapFile* map = module->GetMap()) {
      // The companion carries the module's line map as it is held in memory.
      FileIO companion;
      if (companion.OpenWrite((prefix + name + ".map").c_str())) {
        companion.Write(map->Data(), map->Size());
        companion.Close();
      }
    }
    file.WriteObject(module.Get());
    file.Close();
  }
}

// ---- threads --------------------------------------------------------------------------------

bool Context::CallFunction(Thread* thread, BinCode* function, bool async, const Var* args, int32_t argc) {
  return ScriptVM::CallFunction(thread, function, async, args, argc);
}

// The flag keeps a thread from being listed twice, which would take the elapsed time off its wait
// twice in each update.
void Context::AddThread(Thread* thread) {
  if (!thread || thread->m_Listed) return;
  thread->m_Listed = true;
  m_Threads.emplace_back(thread);
}

bool Context::UpdateThreads(float dt) {
  bool result = false;
  if (m_Debugger) {
    // Poll may change the debugger, so the pointer is tested again. While paused, no thread's wait
    // runs down.
    result = m_Debugger->Poll();
    if (m_Debugger && m_Debugger->IsPaused()) return result;
  }
  if (!m_Threads.empty()) result = true;
  // Goes by index because a resumed script may add threads and move the vector's storage; threads
  // added that way are still visited in this pass.
  for (size_t i = 0; i < m_Threads.size();) {
    // An own reference keeps the thread alive even if the script it runs empties the list.
    ahead::tRefPtr<Thread> thread = m_Threads[i];
    const int32_t state = thread->GetState();
    if (state == Thread::kStopped || state == Thread::kFinished) {
      thread->m_Listed = false;
      // A thread ended by a native ("Stop") still has its frames; their locals may
      // hold the thread itself.
      thread->Reset();
      // Puts back the state read above, so other holders still see how the thread ended. After the
      // erase the next thread is in slot i, hence no increment.
      thread->SetState(state);
      m_Threads.erase(m_Threads.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (state == Thread::kWaiting) {
      // The result of a waiting thread is its time left. With 0.5 left and dt 0.2 it drops to 0.3,
      // then about 0.1, and the third update resumes it. A dt equal to the rest leaves 0 and
      // resumes on a later update.
      const float remaining = thread->GetResult().GetFloat();
      if (dt <= remaining) {
        thread->GetResult().SetFloat(remaining - dt);
      } else {
        ScriptVM::Resume(thread.Get());
        if (m_Debugger) m_Debugger->OnThreadLeave(thread.Get());
      }
    }
    ++i;
  }
  return result;
}

// Leaves the list as it is; UpdateThreads takes out the threads that have ended.
void Context::StopAllThreads() {
  for (auto& thread : m_Threads) {
    const int32_t state = thread->GetState();
    if (state != Thread::kStopped && state != Thread::kFinished) thread->SetResult(nullptr);
  }
}

void Context::Reset(bool resetModules, bool clearThreads) {
  if (clearThreads) {
    std::vector<ahead::tRefPtr<Thread>> threads;
    // The member list is empty before any frame is let go, so changes to it meanwhile cannot upset
    // the loop below.
    threads.swap(m_Threads);
    // Their frames go too: a thread started with itself as argument (or holding itself
    // in a local) would otherwise keep itself alive for ever.
    for (auto& thread : threads) {
      thread->m_Listed = false;
      thread->Reset();
    }
  }
  // Everything below the root is let go together, "~bind" included, so natives bound earlier are
  // no longer found.
  if (resetModules) m_Root = new BinCode;
  // What the threads' frames and the modules let go may be rings (see cycles.h).
  CollectNotedRings();
  FreeKeptCells();
  if (resetModules) Vocabulary::FreeRetired();
}

}  // namespace CSS
