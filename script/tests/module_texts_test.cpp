// Text constants handed out of a module (a thread's result, a list of them, an
// evaluation's answer) stay readable after the module is unloaded, recompiled or, for
// an evaluation, let go at once.
#include <string>
#include <utility>

#include "foundation/refobj.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

using ModuleTexts = CompileTest;

TEST_F(ModuleTexts, ResultsKeepTheirTextsAfterTheModuleGoes) {
  const std::string source =
      "function auto Give() { return \"from giver\"; }\n"
      "function auto List() { return (\"one\", \"two\"); }\n";
  for (const bool recompile : {false, true}) {
    SCOPED_TRACE(recompile ? "recompiled" : "unloaded");
    ASSERT_EQ(Compile(source, "giver.cis"), 0) << Output();
    Var text, list;
    for (auto [name, out] : {std::pair{"Give", &text}, std::pair{"List", &list}}) {
      ahead::tRefPtr<Thread> thread(new Thread);
      ASSERT_TRUE(thread->Start("giver", name)) << Output();
      out->Assign(thread->GetResult());
    }
    if (recompile)
      ASSERT_EQ(Compile("function auto Give() { return \"other\"; }\n", "giver.cis"), 0) << Output();
    else
      ASSERT_TRUE(GetContext().UnloadModule("giver"));
    EXPECT_EQ(text.ToText(), "from giver");
    EXPECT_EQ(list.ToText(), "(one,two)");
    if (recompile) ASSERT_TRUE(GetContext().UnloadModule("giver"));
  }
  // An evaluation's module goes as soon as it has run.
  Var answer;
  ASSERT_TRUE(GetContext().Evaluate("return (\"left\", \"right\");", nullptr, answer)) << Output();
  EXPECT_EQ(answer.ToText(), "(left,right)");
}

}  // namespace
}  // namespace CSS::testing
