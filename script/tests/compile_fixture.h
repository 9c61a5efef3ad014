// A clean script context with the compiler and the standard library, its output
// captured line by line, and a frame clock for the scheduler.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/interpreter.h"
#include "script/run/stdlib.h"

namespace CSS::testing {

inline std::vector<std::string>& CompileOutput() {
  static std::vector<std::string> lines;
  return lines;
}

class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Context& context = GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    Context::SetStandardLibrary(&RegisterStandardLibrary);
    CompileOutput().clear();
    context.Init(
        new Compiler, [](const char* text) { CompileOutput().push_back(text); }, nullptr);
    ScriptVM::SetLoopBudget(ScriptVM::kDefaultLoopBudget);
  }
  void TearDown() override {
    Context& context = GetContext();
    context.Reset(true, true);
    context.SetOutputs(nullptr, nullptr);
    context.SetCompiler(nullptr);
    ScriptVM::SetLoopBudget(ScriptVM::kDefaultLoopBudget);
  }
  int Compile(const std::string& text, const char* name = "test.cis") {
    return static_cast<Compiler*>(GetContext().GetCompiler())->CompileText(name, text.c_str());
  }
  // The frame clock: `frames` updates of `dt` seconds.
  void RunFrames(int frames, float dt) {
    for (int i = 0; i < frames; ++i) GetContext().UpdateThreads(dt);
  }
  // Compiles and runs `source` in a fresh context: `prepare` (switches, natives) first,
  // then the loop budget, the compile and `frames` updates of 0.1 s. The output.
  std::string RunFresh(const std::string& source, uint64_t loopBudget, int frames,
                       const std::function<void()>& prepare) {
    SetUp();
    if (prepare) prepare();
    ScriptVM::SetLoopBudget(loopBudget);
    Compile(source);
    RunFrames(frames, 0.1f);
    return Output();
  }
  std::string Output() const {
    std::string out;
    for (const std::string& line : CompileOutput()) out += line + "\n";
    return out;
  }
};

}  // namespace CSS::testing
