// A clean script context with the compiler and the standard library, its output
// captured line by line, and a frame clock for the scheduler.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/context.h"
#include "script/interpreter.h"
#include "script/stdlib.h"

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
    context.Init(new Compiler, [](const char* text) { CompileOutput().push_back(text); }, nullptr);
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
  std::string Output() const {
    std::string out;
    for (const std::string& line : CompileOutput()) out += line + "\n";
    return out;
  }
};

}  // namespace CSS::testing
