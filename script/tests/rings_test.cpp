// Structures that hold one another are freed with the module whose variables held them,
// and with the frame whose locals held them.
#include "foundation/refobj.h"
#include "script/run/bincode.h"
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

// A function's locals in a ring go when it returns, whichever local is let go first; a
// ring that is returned, or that the caller holds through a parameter, stays whole.
TEST_F(ModuleRings, LocalRingsGoWhenTheirFunctionReturns) {
  static std::vector<ahead::WeakRef> watched;
  watched.clear();
  GetContext().BindFunction("Watch", new LambdaNative([](t_Interface& call, Var& result) {
                              watched.emplace_back(call.GetArg(0)->GetExtension());
                              result.SetInt(0);
                            }));
  ASSERT_EQ(Compile("function int Rings() {\n"
                    "  struct s; struct x; s.me = s; x.s = s; Watch(s);\n"
                    "  struct a; auto b; SetSize(b, 1); a.b = b; b[0] = a; Watch(a); Watch(b);\n"
                    "  return 1;\n"
                    "}\n"
                    "function struct Made() { struct r; r.me = r; r.n = 5; Watch(r); return r; }\n"
                    "function int Touch(struct p) { p.me = p; return 1; }\n"
                    "struct kept; struct q;\n"
                    "Rings();\n"
                    "kept = Made();\n"
                    "q.n = 6; Touch(q);\n",
                    "rings.cis"),
            0)
      << Output();
  ASSERT_EQ(watched.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(watched[i].IsAlive()) << i;
  EXPECT_TRUE(watched[3].IsAlive());
  for (const char* name : {"kept", "q"}) {
    t_Named* held = static_cast<t_Named*>(Held(name));
    ASSERT_NE(held, nullptr) << name;
    EXPECT_EQ(held->FindMember("me")->GetExtension(), held) << name;
    EXPECT_EQ(held->FindMember("n")->GetInt(), name[0] == 'k' ? 5 : 6) << name;
  }
  ASSERT_TRUE(GetContext().UnloadModule("rings"));
  EXPECT_FALSE(watched[3].IsAlive());

  // A thread let go while it waits.
  ASSERT_EQ(Compile("function int Nap() { struct s; s.me = s; Watch(s); Sleep(1); return 1; }\n", "nap.cis"),
            0);
  BinCode* nap = GetContext().FindModule("nap")->GetMember("Nap")->GetExtension<BinCode>();
  ASSERT_NE(nap, nullptr);
  {
    ahead::tRefPtr<Thread> thread(new Thread);
    ScriptVM::CallFunction(thread.Get(), nap, false, nullptr, 0);
    EXPECT_EQ(thread->GetState(), Thread::kWaiting);
    ASSERT_EQ(watched.size(), 5u);
    EXPECT_TRUE(watched[4].IsAlive());
  }
  EXPECT_FALSE(watched[4].IsAlive());
}

}  // namespace
}  // namespace CSS::testing
