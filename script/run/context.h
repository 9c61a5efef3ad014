// The one global script runtime: loaded modules by key, natives bound by name, the
// scheduled threads, the compiler, the debugger, the output channels and the scripts
// archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/refobj.h"
#include "script/run/bincode.h"
#include "script/run/debug_hooks.h"
#include "script/run/thread.h"

namespace CSS {

struct Frame;
class NativeFunction;

// The compiler, as the context drives it. 0 is success, 1 a file that does not open;
// anything else a failure the compiler has reported itself.
class ICompiler {
 public:
  virtual ~ICompiler() = default;
  virtual int CompileFile(const char* path) = 0;
  virtual int CompileBuffer(const char* name, const uint8_t* bytes, uint32_t size) = 0;
  virtual int Evaluate(const char* source, Thread* thread, Var& result) = 0;
};

using OutputCallback = void (*)(const char* text);

class Context {
 public:
  static constexpr const char* kArchivePath = "data/scripts.dat2";
  static constexpr const char* kScriptFolder = "scripts/";

  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Takes the compiler (owned), registers the type names and the standard library,
  // opens the scripts archive; the result is the archive's.
  bool Init(ICompiler* compiler, OutputCallback output1, OutputCallback output2);
  // Where the standard library registers itself (installed by the library above).
  using LibraryRegistrar = void (*)(Context& context);
  static void SetStandardLibrary(LibraryRegistrar registrar);
  static void RegisterTypes();

  // Owned; null allowed.
  void SetDebugger(IDebugger* debugger);
  IDebugger* GetDebugger() const { return m_Debugger.get(); }
  ICompiler* GetCompiler() const { return m_Compiler.get(); }
  void SetCompiler(ICompiler* compiler) { m_Compiler.reset(compiler); }
  void SetOutputs(OutputCallback output1, OutputCallback output2) {
    m_Output1 = output1;
    m_Output2 = output2;
  }

  // ---- output --------------------------------------------------------------------------
  void Output(const char* text);
  void PrintRaw(const char* text);
  // "file(line) : " plus the formatted message to Output; nothing for an empty format.
  void ReportError(const char* file, int32_t line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // The same for a ready message (never read as a format).
  void ReportErrorText(const char* file, int32_t line, const char* message);

  // ---- modules ---------------------------------------------------------------------------
  BinCode* GetRoot() const { return m_Root.Get(); }
  bool IsModuleLoaded(const char* name) const;
  BinCode* FindModule(const char* name) const;
  BinCode* GetOrCreateModule(const char* name);
  bool RemoveModule(const char* name);
  bool UnloadModule(const char* name);
  BinCode* FindFunction(const char* module, const char* function) const;
  bool HasFunction(const char* module, const char* function) const { return FindFunction(module, function); }
  // Binds a native under a script name; a later binding of the name replaces it.
  bool BindFunction(const char* name, NativeFunction* native);
  BinCode* GetNatives() const;

  // ---- compiling -------------------------------------------------------------------------
  bool CompileFile(const char* name, bool report);
  bool IncludeFile(const char* name) { return CompileFile(name, true); }
  // Compiles every script matching a wildcard pattern (below the scripts folder or in
  // the archive); errors name the frame's file and line. False when nothing matched
  // or any file failed (the others are still compiled).
  bool IncludeAll(Frame* frame, const char* pattern);
  // The pattern taken relative to the folder of the thread's current source file.
  bool IncludeAllRelative(Thread* thread, const char* pattern);
  bool Evaluate(const char* source, Thread* thread, Var& result);
  void Reload(const char* name);
  // Every loaded module to folder + name + ".bincode", its line map to ".map".
  void SaveBinCode(const char* folder);

  // ---- threads ---------------------------------------------------------------------------
  void AddThread(Thread* thread);
  bool UpdateThreads(float dt);
  void StopAllThreads();
  void Reset(bool resetModules, bool clearThreads);
  size_t ThreadCount() const { return m_Threads.size(); }
  bool CallFunction(Thread* thread, BinCode* function, bool async, const Var* args, int32_t argc);

  // Errors explained for a game maker, each by a line of its own after the error: a
  // run-time error's calling lines, the folder a missing script was looked for in, why a
  // file that was found did not load. Off unless the game turns it on.
  void SetExplainErrors(bool on) { m_ExplainErrors = on; }
  bool ExplainsErrors() const { return m_ExplainErrors; }

  // ---- what the debugger needs -------------------------------------------------------
  // The debugger while it follows every line (a tool is connected), else null; the
  // interpreter keeps its fast paths while this is null.
  IDebugger* GetLineDebugger() const { return m_DebuggerFollowsLines ? m_Debugger.get() : nullptr; }
  void SetDebuggerFollowsLines(bool on) { m_DebuggerFollowsLines = on && m_Debugger; }
  // The debugger while every native call must go the plain way for it (it follows the
  // lines, or it hears of the calls of value natives too), else null; natives keep their
  // direct paths while this is null.
  IDebugger* GetNativeCallDebugger() const {
    return m_DebuggerFollowsLines || m_DebuggerHearsValueNatives ? m_Debugger.get() : nullptr;
  }
  // True while the compiler runs (what it runs must not halt half way).
  bool IsCompiling() const { return m_Compiling > 0; }
  const std::vector<ahead::tRefPtr<Thread>>& Threads() const { return m_Threads; }

 private:
  bool m_DebuggerFollowsLines = false;
  bool m_DebuggerHearsValueNatives = false;
  bool m_ExplainErrors = false;
  int32_t m_Compiling = 0;
  ahead::tRefPtr<BinCode> m_Root;
  std::vector<ahead::tRefPtr<Thread>> m_Threads;
  OutputCallback m_Output1 = nullptr;
  OutputCallback m_Output2 = nullptr;
  std::unique_ptr<IDebugger> m_Debugger;
  std::unique_ptr<ICompiler> m_Compiler;
  ahead::tRefPtr<base::FileArchive> m_Archive;
  // Reports that there is no compiler to run, to the raw output and as an error; false.
  bool NoCompiler(const char* file, const char* text);
};

// The program's one context.
Context& GetContext();

}  // namespace CSS
