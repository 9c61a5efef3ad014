// Structures, arrays and modules that hold one another are freed with the module whose
// variables held them, when the context lets go of a module in a ring, and by the
// collections after the frame whose locals held them returns.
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

// A module that stores itself in a structure its own variable holds is a ring with that
// structure: both go when the context lets go of the module, by a reset or by unloading
// it before it is compiled again.
TEST_F(ModuleRings, ModuleHeldByItsOwnVariableGoesWhenDropped) {
  const char* source = "struct s; s.k = rings; s.n = 3;\n";
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "unloaded and compiled again");
    ASSERT_EQ(Compile(source, "rings.cis"), 0) << Output();
    BinCode* module = GetContext().FindModule("rings");
    ASSERT_NE(module, nullptr);
    t_Named* s = static_cast<t_Named*>(Held("s"));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->FindMember("k"), nullptr);
    ASSERT_EQ(s->FindMember("k")->GetExtension(), module);
    ahead::WeakRef watchedModule(module);
    ahead::WeakRef watchedStruct(s);
    if (reset) {
      GetContext().Reset(true, true);
    } else {
      ASSERT_TRUE(GetContext().UnloadModule("rings"));
      ASSERT_EQ(Compile(source, "rings.cis"), 0) << Output();
      // (the new module may take the old one's freed address: the weak references
      // below tell whether the old one went)
      EXPECT_NE(GetContext().FindModule("rings"), nullptr);
    }
    EXPECT_FALSE(watchedModule.IsAlive());
    EXPECT_FALSE(watchedStruct.IsAlive());
  }
}

// The same ring held from outside stays whole, variables and all: by a native's hold
// through a reset, by the frame of a thread that waits in one of the module's functions
// through an unload. Once that hold is gone, the next collection frees it.
TEST_F(ModuleRings, ModuleInARingHeldFromOutsideStays) {
  const char* source =
      "struct s; s.k = rings; s.n = 3;\n"
      "function int Nap() { Sleep(0.5); s.n = s.n + 1; return s.n; }\n";
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "held by a native, reset" : "held by a waiting thread, unloaded");
    ASSERT_EQ(Compile(source, "rings.cis"), 0) << Output();
    ahead::tRefPtr<BinCode> module(GetContext().FindModule("rings"));
    ASSERT_NE(module.Get(), nullptr);
    ahead::tRefPtr<Thread> thread(new Thread);
    if (!reset) {
      ASSERT_TRUE(thread->Start("rings", "Nap"));
      ASSERT_EQ(thread->GetState(), Thread::kWaiting);
    }
    ahead::tRefPtr<VarExtension> s(Held("s"));
    ASSERT_NE(s.Get(), nullptr);
    ahead::WeakRef watchedModule(module.Get());
    ahead::WeakRef watchedStruct(s.Get());
    s = nullptr;
    if (reset) {
      GetContext().Reset(true, true);
    } else {
      ASSERT_TRUE(GetContext().UnloadModule("rings"));
      module = nullptr;
    }
    ASSERT_TRUE(watchedModule.IsAlive());
    ASSERT_TRUE(watchedStruct.IsAlive());
    t_Named* held = static_cast<t_Named*>(watchedStruct.Get());
    ASSERT_NE(held->FindMember("k"), nullptr);
    EXPECT_EQ(held->FindMember("k")->GetExtension(), watchedModule.Get());
    EXPECT_EQ(held->FindMember("n")->GetInt(), 3);
    if (reset) {
      module = nullptr;
    } else {
      RunFrames(1, 1.0f);  // the thread goes on in the unloaded module, and ends
      EXPECT_EQ(thread->GetState(), Thread::kFinished) << thread->GetErrorText();
      EXPECT_EQ(thread->GetResult().GetInt(), 4);
      thread = nullptr;
    }
    CollectNotedRings();
    EXPECT_FALSE(watchedModule.IsAlive());
    EXPECT_FALSE(watchedStruct.IsAlive());
  }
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

  // A thread let go while it waits: its ring goes at the next collection, not with a
  // short run of another thread.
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
  EXPECT_TRUE(Watched()[8].IsAlive());
  CollectNotedRings();
  EXPECT_FALSE(Watched()[8].IsAlive());
}

// Rings made in a loop within one run are collected as the noted roots outgrow the
// bound, not only when the run is over. At the run's end a few noted ones wait for a
// later collection; more than kRunRingBound are collected then.
TEST_F(LocalRings, RingsMadeInALoopStayBounded) {
  static size_t alive = 0;
  GetContext().BindFunction("CountAlive", new LambdaNative([](t_Interface&, Var& result) {
                              alive = AliveCount();
                              result.SetInt(0);
                            }));
  const auto run = [this](int rounds) {
    Watched().clear();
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
  };
  // Three bounds' worth and a few more: each bound's worth (with the functions and the
  // module the calls let go) is collected in the run, the few since stay after it.
  const int few = static_cast<int>(kRunRingBound) / 2;
  run(static_cast<int>(kRingBound) * 3 + few);
  EXPECT_GE(alive, static_cast<size_t>(few));
  EXPECT_LE(alive, kRingBound + 1);
  EXPECT_EQ(AliveCount(), alive);
  CollectNotedRings();
  EXPECT_EQ(AliveCount(), 0u);
  // Past the run's bound, all go when the run is over.
  run(static_cast<int>(kRunRingBound) + 10);
  EXPECT_EQ(alive, kRunRingBound + 10);
  EXPECT_EQ(AliveCount(), 0u);
}

// One thread builds a ring across waits while others end, each followed by a
// collection: the half-built ring its locals hold stays whole, and goes at the first
// collection after its own thread is over.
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
  const auto quick = [] {
    RunToEnd("threads", "Quick");
    CollectNotedRings();
  };
  quick();
  whole(false);
  RunFrames(1, 0.2f);  // the ring is closed, and the builder waits again
  ASSERT_EQ(builder->GetState(), Thread::kWaiting);
  CollectNotedRings();
  quick();
  quick();
  whole(true);
  for (size_t i = 2; i < Watched().size(); ++i) EXPECT_FALSE(Watched()[i].IsAlive()) << i;
  RunFrames(1, 0.2f);
  EXPECT_EQ(builder->GetState(), Thread::kFinished);
  CollectNotedRings();
  EXPECT_EQ(AliveCount(), 0u);
}

// A thread held by a structure that its own frames, result or named values hold is a
// ring with it: it goes at the next collection once the thread is over and let go, or
// let go while it waits, however it was run. The thread that ended by "Stop" keeps its frames; the others
// wait, are listed, and end on the next frames.
TEST_F(LocalRings, RingThroughAThreadGoesOnceItIsOverAndLetGo) {
  ASSERT_EQ(
      Compile("function struct Ring() { struct s; s.t = ThreadGetThis(); s.n = 1; Watch(s);\n"
              "  Watch(ThreadGetThis()); return s; }\n"
              "function struct ByResult() { struct s = Ring(); Sleep(0.1); return s; }\n"
              "function int ByValue() { ThreadSetValue(ThreadGetThis(), \"keep\", Ring()); Sleep(0.1);\n"
              "  return 1; }\n"
              "function int ByStop() { struct s = Ring(); Stop(3); return 1; }\n"
              "function int Holds() { struct s; s.t = ThreadGetThis(); Watch(s); Watch(s.t); Stop(3); return "
              "1; }\n",
              "rings.cis"),
      0)
      << Output();
  struct Case {
    const char* function;
    bool waits;   // listed until it ends, else over at once
    bool direct;  // run by the interpreter itself, not through the context
  };
  const Case cases[] = {
      {"ByResult", true, false},
      {"ByValue", true, false},
      {"ByStop", false, false},
      {"Holds", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + (c.direct ? " run directly" : ""));
    Watched().clear();
    {
      ahead::tRefPtr<Thread> thread(new Thread);
      if (c.direct)
        ScriptVM::CallFunction(thread.Get(), GetContext().FindFunction("rings", c.function), false, nullptr,
                               0);
      else
        ASSERT_TRUE(thread->Start("rings", c.function));
      ASSERT_EQ(thread->GetState(), c.waits ? Thread::kWaiting : Thread::kFinished) << thread->GetErrorText();
    }
    ASSERT_EQ(Watched().size(), 2u);
    if (c.waits) {
      CollectNotedRings();  // listed: held by the scheduler while it waits
      ASSERT_EQ(AliveCount(), 2u);
      RunFrames(2, 0.2f);  // ends, and leaves the list
      ASSERT_EQ(GetContext().ThreadCount(), 0u);
    }
    EXPECT_EQ(AliveCount(), 2u);
    CollectNotedRings();
    EXPECT_EQ(AliveCount(), 0u);
  }
}

// Held from outside, a thread in such a ring stays whole through collections: while it
// runs and waits (held by what runs it, then by the scheduler's list) and once over while
// a C++ hold keeps it. It goes on as if none had run, and goes once let go.
TEST_F(LocalRings, RingThroughAThreadStaysWhileHeld) {
  GetContext().BindFunction("Collect", new LambdaNative([](t_Interface&, Var& result) {
                              CollectRings();
                              result.SetInt(0);
                            }));
  ASSERT_EQ(Compile("function struct Ring() { struct s; s.t = ThreadGetThis(); s.n = 1; Watch(s);\n"
                    "  Watch(ThreadGetThis()); return s; }\n"
                    "function int Running() { struct s = Ring(); Collect(); s.n = s.n + 1; Sleep(0.1);\n"
                    "  s.n = s.n + 1; Collect(); return s.n; }\n"
                    "function int Stopped() { struct s = Ring(); s.n = 5; Stop(7); return 1; }\n",
                    "rings.cis"),
            0)
      << Output();
  const auto whole = [](int n) {
    ASSERT_EQ(AliveCount(), 2u);
    t_Named* s = WatchedStruct(0);
    ASSERT_NE(s->FindMember("t"), nullptr);
    EXPECT_EQ(s->FindMember("t")->GetExtension(), Watched()[1].Get());
    EXPECT_EQ(s->FindMember("n")->GetInt(), n);
  };
  {
    ahead::tRefPtr<Thread> thread(new Thread);
    ASSERT_TRUE(thread->Start("rings", "Running"));
    ASSERT_EQ(thread->GetState(), Thread::kWaiting) << thread->GetErrorText();
  }
  ASSERT_EQ(Watched().size(), 2u);
  whole(2);
  CollectNotedRings();
  whole(2);
  Thread* running = static_cast<Thread*>(Watched()[1].Get());
  RunFrames(1, 0.2f);
  ASSERT_EQ(running->GetState(), Thread::kFinished) << running->GetErrorText();
  EXPECT_EQ(running->GetResult().GetInt(), 3);
  RunFrames(1, 0.2f);  // leaves the list: its locals went as it returned, and no ring is left
  EXPECT_EQ(AliveCount(), 0u);

  Watched().clear();
  ahead::tRefPtr<Thread> kept(new Thread);
  ASSERT_TRUE(kept->Start("rings", "Stopped"));
  ASSERT_EQ(kept->GetState(), Thread::kFinished) << kept->GetErrorText();
  EXPECT_EQ(kept->GetResult().GetInt(), 7);
  CollectNotedRings();
  whole(5);
  EXPECT_EQ(kept->GetResult().GetInt(), 7);
  kept = nullptr;
  EXPECT_EQ(AliveCount(), 2u);
  CollectNotedRings();
  EXPECT_EQ(AliveCount(), 0u);
}

}  // namespace
}  // namespace CSS::testing
