// Small pieces shared by the tests and the fuzz target that compare runs of a program.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

#include "script/run/context.h"
#include "script/run/debug_hooks.h"
#include "script/run/interpreter.h"

namespace CSS::testing {

// A program and the output every path must give it.
struct ProgramCase {
  const char* name;
  const char* source;
  const char* expected;
  uint64_t loopBudget = ScriptVM::kDefaultLoopBudget;
};

// A debugger that hears everything and does nothing; tests override what they watch.
struct NullDebugger : IDebugger {
  void OnThreadLeave(Thread*) override {}
  bool Poll() override { return true; }
  bool IsPaused() override { return false; }
  void OnScriptsChanged() override {}
  bool IsEvaluating() override { return false; }
  void EvaluationOutput(const char*) override {}
  void Output(const char*) override {}
  void SetMode(int32_t) override {}
  const char* CurrentNativeName() override { return ""; }
  void OnThreadEnter(Thread*) override {}
  bool OnThreadFinished(Thread*) override { return true; }
  void OnFunctionReturn(Thread*) override {}
  void OnNativeReturn(Thread*) override {}
  void OnLine(Thread*) override {}
  void OnFunctionEnter(Thread*, const char*) override {}
  void OnNativeCall(Thread*, ahead::RefObj*) override {}
  void Attach() override {}
};

// The paths a program may take: 0 the plain path, which a debugger following the lines
// keeps every instruction on (as its line hooks need); 1 the one execution form (decoded
// records and their int segments).
// (The debugger hands the output it hears on to the context's first output, as the
// context gives it without a debugger, less the note on the native that an attached
// debugger adds to a native's argument error.)
struct PlainPathDebugger : NullDebugger {
  void Output(const char* text) override {
    std::string line = text;
    static const std::string kNote = " at c-call (unknown)";
    if (const size_t at = line.find(kNote); at != std::string::npos) line.erase(at, kNote.size());
    GetContext().PrintRaw(line.c_str());
  }
};
constexpr int kPaths = 2;
inline void SetPath(int path) {
  Context& context = GetContext();
  context.SetDebugger(path == 0 ? new PlainPathDebugger : nullptr);
  context.SetDebuggerFollowsLines(path == 0);
}

// The text with every run of eight or more hex digits (an object's address, which
// differs from run to run; long numbers alike) made "#".
inline std::string WithoutAddresses(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i >= 8) {
      out += '#';
      i = j;
    } else if (j > i) {
      out.append(text, i, j - i);
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace CSS::testing
