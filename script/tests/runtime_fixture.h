// A clean script context per test, with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/thread.h"
#include "script/tests/assembler_helper.h"
#include "script/tests/lambda_native.h"

namespace CSS::testing {

// Resets the one shared script context around each test and gathers the text sent to its first
// output in a static list, which a lambda without captures can reach.
inline std::vector<std::string>& CapturedOutput() {
  static std::vector<std::string> lines;
  return lines;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Context& context = GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    context.SetCompiler(nullptr);
    Context::RegisterTypes();
    // Cleared after the reset, so lines left by an earlier test don't count as this one's.
    CapturedOutput().clear();
    context.SetOutputs([](const char* text) { CapturedOutput().push_back(text); }, nullptr);
    module = context.GetOrCreateModule("test");
    pool = module->CreateVocabulary();
  }
  void TearDown() override {
    GetContext().Reset(true, true);
    GetContext().SetOutputs(nullptr, nullptr);
  }
  void Bind(const char* name, std::function<void(t_Interface&, Var&)> fn) {
    GetContext().BindFunction(name, new LambdaNative(std::move(fn)));
  }
  // Gives a copy of the newest entry: after "a" then "b" it is "b". No output and an empty last
  // output both give "".
  std::string LastOutput() const { return CapturedOutput().empty() ? "" : CapturedOutput().back(); }

  // Null until SetUp runs, so a derived fixture with its own SetUp must call this one before using
  // either pointer.
  BinCode* module = nullptr;
  Vocabulary* pool = nullptr;
};

}  // namespace CSS::testing
