// A reference to a structure's member or an array's element that outlives its container
// (the container let go by the assignment's right side, by a call, or by another thread
// while this one waits): the write through it finds a kept nil cell, never freed memory,
// and the storage is freed once no frame refers into it.
#include <string>

#include "foundation/refobj.h"
#include "script/run/context.h"
#include "script/run/interpreter.h"
#include "script/run/kept_cells.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

using KeptCells = CompileTest;

// A new thread that ran `function` of `module` (its one int argument `k`, where given):
// a wait in it leaves it waiting, otherwise it is done.
ahead::tRefPtr<Thread> Started(const char* module, const char* function, const int* k = nullptr) {
  ahead::tRefPtr<Thread> thread(new Thread);
  Var arg;
  if (k) arg.SetInt(*k);
  EXPECT_TRUE(GetContext().CallFunction(thread.Get(), GetContext().FindFunction(module, function), false,
                                        k ? &arg : nullptr, k ? 1 : 0));
  return thread;
}

// The member or element is gone: the write lands in a cell nothing reads and is lost.
TEST_F(KeptCells, WritesThroughReferencesWhoseContainerWentAreLost) {
  const struct {
    const char* name;
    const char* source;
    const char* output;
  } cases[] = {
      {"the assignment's right side",
       "function void Run() {\n  struct b; b.f = 1; auto v; SetSize(v, 2);\n  b.f = b = v[0];\n"
       "  Debugout(b.f, \" \", GetSize(v));\n}\nRun();\n",
       "NULL 2\n"},
      {"a call letting a module structure go",
       "struct g;\nfunction int Drop() { struct n; n.y = 5; g = n; return 7; }\n"
       "function void Run() {\n  g.x = 1;\n  g.x = Drop(); g.y += Drop();\n  Debugout(g.x, \" \", "
       "g.y);\n}\nRun();\n",
       "NULL 5\n"},
      {"a call letting a module array go (an inline cell, a block's cell)",
       "auto v;\nfunction int Drop() { auto n; SetSize(n, 100); n[1] = 3; n[80] = 4; v = n; return 7; }\n"
       "function void Run() {\n  SetSize(v, 100);\n  v[1] = Drop(); v[80] += Drop();\n"
       "  Debugout(v[1], \" \", v[80]);\n}\nRun();\n",
       "3 4\n"},
      {"a parameter standing for the argument's cell",
       "auto v;\nstruct g;\nfunction int Drop() { auto n; v = n; struct m; g = m; return 0; }\n"
       "function void Set(auto x) { Drop(); x = 5; }\n"
       "function void Run() {\n  SetSize(v, 100); Set(v[80]); SetSize(v, 100); Set(v[1]);\n"
       "  g.k = 1; Set(g.k);\n  Debugout(GetSize(v), \" \", g.k);\n}\nRun();\n",
       "0 NULL\n"},
      {"an argument standing for its cell while a later one lets the container go",
       "auto v;\nstruct g;\nfunction int Drop() { auto n; v = n; struct m; g = m; return 0; }\n"
       "function void Set(auto x, auto y) { x = 5; }\n"
       "function void Run() {\n  SetSize(v, 100); Set(v[80], Drop()); SetSize(v, 100); Set(v[1], Drop());\n"
       "  g.k = 1; Set(g.k, Drop());\n  Debugout(GetSize(v), \" \", g.k);\n}\nRun();\n",
       "0 NULL\n"},
      {"a run made by a native (a thread run at once) letting the structure go",
       "struct g;\nfunction int Drop(auto self) { struct n; g = n; return 0; }\n"
       "function int Other() { ThreadCreate(Drop); return 5; }\n"
       "function void Run() {\n  g.x = 1;\n  g.x = Other();\n  Debugout(g.x);\n}\nRun();\n",
       "NULL\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunFresh(c.source, 20000, 1, nullptr), c.output) << c.name;
    // (what the module's own thread let go last is freed by the context's reset)
    SetUp();
    EXPECT_EQ(KeptCellsCount(), 0u) << c.name;
  }
}

// A thread waits in the call whose result goes into a member, and another run lets the
// structure go meanwhile: the member's node stays kept while the waiting frame refers to
// it, through a freeing after that other run, takes the late write, and goes once the
// waiting thread is done.
TEST_F(KeptCells, StorageAWaitingFrameRefersToOutlivesOtherRuns) {
  ASSERT_EQ(Compile("struct g;\n"
                    "function int Nap() { Sleep(1); return 7; }\n"
                    "function int Run() { g.x = 1; g.x = Nap(); return 1; }\n"
                    "function int Drop() { struct n; g = n; return 0; }\n",
                    "keptwait.cis"),
            0);
  ahead::tRefPtr<Thread> thread = Started("keptwait", "Run");
  ASSERT_EQ(thread->GetState(), Thread::kWaiting);
  ahead::tRefPtr<Thread> other = Started("keptwait", "Drop");
  FreeKeptCells();
  EXPECT_GE(KeptCellsCount(), 1u);
  ScriptVM::Resume(thread.Get());
  EXPECT_EQ(thread->GetState(), Thread::kFinished) << thread->GetErrorText();
  EXPECT_EQ(thread->GetResult().GetInt(), 1);
  thread->Reset();
  other->Reset();
  FreeKeptCells();
  EXPECT_EQ(KeptCellsCount(), 0u);
}

// Storage no frame refers into goes at once, in a run and outside one, however many
// threads wait: only what a frame refers into is kept.
TEST_F(KeptCells, StorageNoFrameRefersIntoGoesAtOnce) {
  ASSERT_EQ(Compile("struct g;\n"
                    "function int Nap(int k) { auto list; SetSize(list, 100); Sleep(1000); return k; }\n"
                    "function int Churn() {\n  int i;\n  for (i = 0; i < 100; i++) {\n"
                    "    auto list; SetSize(list, 100); list[70] = i; struct s; s.x = i; g = s;\n  }\n"
                    "  return 1;\n}\n"
                    "function int Hold() { g.x = 1; g.x = Nap(2); return 1; }\n",
                    "keptnone.cis"),
            0);
  // (threads waiting with locals of their own, and one in an assignment to a member)
  ahead::tRefPtr<Thread> waiting[8];
  for (int k = 0; k < 8; ++k) {
    waiting[k] = Started("keptnone", "Nap", &k);
    ASSERT_EQ(waiting[k]->GetState(), Thread::kWaiting);
  }
  ahead::tRefPtr<Thread> holding = Started("keptnone", "Hold");
  ASSERT_EQ(holding->GetState(), Thread::kWaiting);
  EXPECT_EQ(Started("keptnone", "Churn")->GetResult().GetInt(), 1);
  // (the member node `Hold` waits to write into alone)
  EXPECT_EQ(KeptCellsCount(), 1u);
  ScriptVM::Resume(holding.Get());
  EXPECT_EQ(holding->GetState(), Thread::kFinished) << holding->GetErrorText();
  for (ahead::tRefPtr<Thread>& thread : waiting) thread = nullptr;
  holding = nullptr;
  FreeKeptCells();
  EXPECT_EQ(KeptCellsCount(), 0u);
}

// Structures let go outside any run keep their nodes only up to a bound: keeping more
// frees what no frame refers to.
TEST_F(KeptCells, KeptStorageStaysBounded) {
  for (int i = 0; i < 5000; ++i) {
    ahead::tRefPtr<t_Named> s(new t_Named);
    s->GetOrCreateMember("x")->SetInt(i);
    s->GetOrCreateMember("y")->SetInt(i);
  }
  EXPECT_LE(KeptCellsCount(), 1024u);
  FreeKeptCells();
  EXPECT_EQ(KeptCellsCount(), 0u);
}

}  // namespace
}  // namespace CSS::testing
