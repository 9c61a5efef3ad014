// Structures and arrays that hold one another are freed with the module whose variables
// held them, and after the frame whose locals held them returns.
#include <string>

#include "foundation/refobj.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/cycles.h"
#include "script/run/interpreter.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/run/var_table.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/lambda_native.h"

namespace CSS::testing {
namespace {

class ModuleRings : public CompileTest {
 protected:
  // The structure module variable `name` of module "rings" holds.
  static VarExtension* Held(const char* name) {
    BinCode* module = GetContext().FindModule("rings");
    if (!module) return nullptr;
    const VarTable& table = module->Locals();
    for (int32_t i = 0; i < table.Count(); ++i)
      if (std::string(table.GetName(i)) == name) return table.GetCell(i)->GetExtension();
    Var* member = module->GetMember(name);
    return member ? member->GetExtension() : nullptr;
  }
};

TEST_F(ModuleRings, RingsGoWithTheModuleAndWhatOthersHoldStays) {
  ASSERT_EQ(Compile("struct self; self.me = self;\n"
                    "struct a; struct b; a.b = b; b.a = a;\n"
                    "struct kept; kept.me = kept; kept.x = 7;\n"
                    "struct inner; inner.me = inner;\n"
                    "struct reached; reached.inner = inner; reached.me = reached;\n"
                    "auto list; SetSize(list, 2); list[0] = list; list[1] = self;\n",
                    "rings.cis"),
            0)
      << Output();
  const char* names[] = {"self", "a", "b", "inner", "reached", "list", "kept"};
  std::vector<ahead::WeakRef> watched;
  for (const char* name : names) {
    VarExtension* object = Held(name);
    ASSERT_NE(object, nullptr) << name;
    watched.emplace_back(object);
  }
  // Held from outside the module: it stays as it is, with what it holds.
  ahead::tRefPtr<VarExtension> outside(Held("kept"));
  ASSERT_TRUE(GetContext().UnloadModule("rings"));
  for (size_t i = 0; i + 1 < watched.size(); ++i) EXPECT_FALSE(watched[i].IsAlive()) << names[i];
  ASSERT_TRUE(watched.back().IsAlive());
  t_Named* kept = static_cast<t_Named*>(outside.Get());
  ASSERT_NE(kept->FindMember("x"), nullptr);
  EXPECT_EQ(kept->FindMember("x")->GetInt(), 7);
  EXPECT_EQ(kept->FindMember("me")->GetExtension(), kept);
  kept->Clear();  // (the test's own ring)
}

TEST_F(ModuleRings, RingsGoWhenTheContextIsReset) {
  ASSERT_EQ(Compile("struct self; self.me = self;\n", "rings.cis"), 0);
  ahead::WeakRef watched(Held("self"));
  ASSERT_TRUE(watched.IsAlive());
  GetContext().Reset(true, true);
  EXPECT_FALSE(watched.IsAlive());
}

// Natives for the tests below: Watch(x) keeps a weak handle on x; Keep(x) holds x from
// C++ until the test lets it go.
class LocalRings : public ModuleRings {
 protected:
  static std::vector<ahead::WeakRef>& Watched() {
    static std::vector<ahead::WeakRef> watched;
    return watched;
  }
  static std::vector<ahead::tRefPtr<VarExtension>>& Kept() {
    static std::vector<ahead::tRefPtr<VarExtension>> kept;
    return kept;
  }
  void SetUp() override {
    ModuleRings::SetUp();
    Watched().clear();
    Kept().clear();
    GetContext().BindFunction("Watch", new LambdaNative([](t_Interface& call, Var& result) {
                                Watched().emplace_back(call.GetArg(0)->GetExtension());
                                result.SetInt(0);
                              }));
    GetContext().BindFunction("Keep", new LambdaNative([](t_Interface& call, Var& result) {
                                Kept().emplace_back(call.GetArg(0)->GetExtension());
                                result.SetInt(0);
                              }));
  }
  void TearDown() override {
    Kept().clear();
    ModuleRings::TearDown();
  }
  static t_Named* WatchedStruct(size_t i) { return static_cast<t_Named*>(Watched()[i].Get()); }
  static size_t AliveCount() {
    size_t alive = 0;
    for (const ahead::WeakRef& weak : Watched()) alive += weak.IsAlive();
    return alive;
  }
  // Runs `function` of module `module` to its end on a thread of its own.
  static void RunToEnd(const char* module, const char* function) {
    ahead::tRefPtr<Thread> thread(new Thread);
    ASSERT_TRUE(thread->Start(module, function));
    ASSERT_EQ(thread->GetState(), Thread::kFinished) << thread->GetErrorText();
  }
};

// A function's locals in a ring go when it returns, whichever local is let go first and
// whether the ring has a structure in it or arrays alone; a ring that is returned, that
// the caller holds through a parameter or that a native holds stays whole through
// collections.
TEST_F(LocalRings, RingsGoWhenTheirFunctionReturnsAndHeldOnesStay) {
  ASSERT_EQ(
      Compile("function int Rings() {\n"
              "  struct s; struct x; s.me = s; x.s = s; Watch(s);\n"
              "  struct a; auto b; SetSize(b, 1); a.b = b; b[0] = a; Watch(a); Watch(b);\n"
              "  auto v; SetSize(v, 2); v[0] = v; v[1] = 3; Watch(v);\n"
              "  auto w; auto u; SetSize(w, 2); SetSize(u, 2); w[0] = u; u[0] = w; Watch(w); Watch(u);\n"
              "  return 1;\n"
              "}\n"
              "function struct Made() { struct r; r.me = r; r.n = 5; Watch(r); return r; }\n"
              "function int Touch(struct p) { p.me = p; return 1; }\n"
              "function int Held() { struct k; k.me = k; k.n = 7; Watch(k); Keep(k); return 1; }\n"
              "struct kept; struct q;\n"
              "Rings();\n"
              "kept = Made();\n"
              "q.n = 6; Touch(q);\n"
              "Held();\n",
              "rings.cis"),
      0)
      << Output();
  ASSERT_EQ(Watched().size(), 8u);
  CollectRings();
  for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(Watched()[i].IsAlive()) << i;
  for (const char* name : {"kept", "q"}) {
    t_Named* held = static_cast<t_Named*>(Held(name));
    ASSERT_NE(held, nullptr) << name;
    ASSERT_NE(held->FindMember("me"), nullptr) << name;
    EXPECT_EQ(held->FindMember("me")->GetExtension(), held) << name;
    EXPECT_EQ(held->FindMember("n")->GetInt(), name[0] == 'k' ? 5 : 6) << name;
  }
  t_Named* native = WatchedStruct(7);
  ASSERT_NE(native, nullptr);
  ASSERT_NE(native->FindMember("me"), nullptr);
  EXPECT_EQ(native->FindMember("me")->GetExtension(), native);
  EXPECT_EQ(native->FindMember("n")->GetInt(), 7);
  // Let go by the module and the native: each goes at the next collection.
  ASSERT_TRUE(GetContext().UnloadModule("rings"));
  EXPECT_FALSE(Watched()[6].IsAlive());
  Kept().clear();
  EXPECT_TRUE(Watched()[7].IsAlive());
  CollectRings();
  EXPECT_FALSE(Watched()[7].IsAlive());

  // A thread let go while it waits: its ring goes when the next thread's run is over.
  ASSERT_EQ(Compile("function int Nap() { struct s; s.me = s; Watch(s); Sleep(1); return 1; }\n"
                    "function int Nothing() { return 1; }\n",
                    "nap.cis"),
            0);
  BinCode* nap = GetContext().FindFunction("nap", "Nap");
  ASSERT_NE(nap, nullptr);
  {
    ahead::tRefPtr<Thread> thread(new Thread);  // (not in the context's list)
    ScriptVM::CallFunction(thread.Get(), nap, false, nullptr, 0);
    EXPECT_EQ(thread->GetState(), Thread::kWaiting);
    ASSERT_EQ(Watched().size(), 9u);
  }
  EXPECT_TRUE(Watched()[8].IsAlive());
  RunToEnd("nap", "Nothing");
  EXPECT_FALSE(Watched()[8].IsAlive());
}

// Rings made in a loop within one run are collected as the noted roots outgrow the
// bound, not only when the run is over.
TEST_F(LocalRings, RingsMadeInALoopStayBounded) {
  static size_t alive = 0;
  GetContext().BindFunction("CountAlive", new LambdaNative([](t_Interface&, Var& result) {
                              alive = AliveCount();
                              result.SetInt(0);
                            }));
  const int rounds = static_cast<int>(kRingBound) * 3;
  ASSERT_EQ(Compile("function int Ring() { auto v; SetSize(v, 2); v[0] = v; Watch(v); return 1; }\n"
                    "function int Many() {\n"
                    "  int i;\n"
                    "  for (i = 0; i < " +
                        std::to_string(rounds) +
                        "; i = i + 1) Ring();\n"
                        "  CountAlive();\n"
                        "  return 1;\n"
                        "}\n",
                    "loop.cis"),
            0)
      << Output();
  RunToEnd("loop", "Many");
  ASSERT_EQ(Watched().size(), static_cast<size_t>(rounds));
  EXPECT_GT(alive, 0u);
  EXPECT_LE(alive, kRingBound + 1);
  EXPECT_EQ(AliveCount(), 0u);  // (the rest when the run was over)
}

// One thread builds a ring across waits while others end, each ending with a
// collection: the half-built ring its locals hold stays whole, and goes when its own
// thread is over.
TEST_F(LocalRings, RingBuiltAcrossWaitsSurvivesOtherThreadsEnding) {
  ASSERT_EQ(Compile("function int Builder() {\n"
                    "  struct a; struct b; b.n = 0; a.b = b; Watch(a); Watch(b);\n"
                    "  Sleep(0.1);\n"
                    "  b.a = a;\n"
                    "  Sleep(0.1);\n"
                    "  a.n = 1;\n"
                    "  return 1;\n"
                    "}\n"
                    "function int Quick() { auto v; SetSize(v, 2); v[0] = v; Watch(v); return 1; }\n",
                    "threads.cis"),
            0)
      << Output();
  ahead::tRefPtr<Thread> builder(new Thread);
  ASSERT_TRUE(builder->Start("threads", "Builder"));
  ASSERT_EQ(builder->GetState(), Thread::kWaiting);
  const auto whole = [](bool closed) {
    t_Named* a = WatchedStruct(0);
    t_Named* b = WatchedStruct(1);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a->FindMember("b"), nullptr);
    EXPECT_EQ(a->FindMember("b")->GetExtension(), b);
    if (closed) {
      ASSERT_NE(b->FindMember("a"), nullptr);
      EXPECT_EQ(b->FindMember("a")->GetExtension(), a);
    }
  };
  RunToEnd("threads", "Quick");
  whole(false);
  RunFrames(1, 0.2f);  // the ring is closed, and the builder waits again
  ASSERT_EQ(builder->GetState(), Thread::kWaiting);
  RunToEnd("threads", "Quick");
  RunToEnd("threads", "Quick");
  whole(true);
  for (size_t i = 2; i < Watched().size(); ++i) EXPECT_FALSE(Watched()[i].IsAlive()) << i;
  RunFrames(1, 0.2f);
  EXPECT_EQ(builder->GetState(), Thread::kFinished);
  EXPECT_EQ(AliveCount(), 0u);
}

}  // namespace
}  // namespace CSS::testing
