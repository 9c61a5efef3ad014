#pragma once
// Scripts for the natives' tests: a body compiled by the real compiler as the function
// Main of a fresh module in the scratch folder's "scripts/", started at once.

#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/scratch_dir.h"
#include "game/tests/stage_fixture.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace gameapitest {

// `more` goes before Main (other functions, globals).
inline ahead::tRefPtr<CSS::Thread> StartMain(const std::string& module, const std::string& body,
                                             const std::string& more = "") {
  testutil::WriteText("scripts/" + module + ".cis", more + "function Main() {\n" + body + "\n}\n");
  EXPECT_TRUE(CSS::GetContext().CompileFile((module + ".cis").c_str(), true))
      << ::testing::PrintToString(stagetest::Said());
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start(module.c_str(), "Main");
  return thread;
}

}  // namespace gameapitest
