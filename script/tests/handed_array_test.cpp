// Arrays that C++ hands to a script function, kept by the script in module variables.
// `=` reads its value as any operand is read: an array of at most one element stands for
// that element (nothing when empty), so only a copy made element by element keeps a
// short list an array.
#include "script/run/thread.h"
#include "script/run/var_array.h"
#include "script/tests/compile_fixture.h"
#include "script/tests/run_helpers.h"

namespace CSS::testing {
namespace {

class HandedArrayTest : public CompileTest {
 protected:
  // Calls `function` of test.cis on a fresh thread with one array of `values`, which
  // `list` keeps.
  bool Hand(const char* function, const std::vector<int32_t>& values) {
    list = new VarArray;
    list->Resize(int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) list->GetElement(int32_t(i))->SetInt(values[i]);
    Var arg;
    arg.SetExtension(list.Get());
    ahead::tRefPtr<Thread> thread(new Thread);
    return thread->Start("test.cis", function, false, &arg, 1);
  }
  bool Call(const char* function) {
    ahead::tRefPtr<Thread> thread(new Thread);
    return thread->Start("test.cis", function, false);
  }
  ahead::tRefPtr<VarArray> list;
};

constexpr const char* kKeeper = R"(
auto kept;
auto used = 5;
int sized[3];
auto copied;
function Keep(auto list) {
  kept = list;
  used = list;
  sized = list;
  SetSize(copied, GetSize(list));
  int i;
  for (i = 0; i < GetSize(list); i++) copied[i] = list[i];
}
function Show() {
  Debugout(GetSize(kept), " ", kept, " ", used, " ", sized, " ", GetSize(copied), " ", copied);
}
)";

// Each list size through both execution paths: two or more elements are shared by the
// module variables (the typed array too: same type, the object is taken), so a change
// the caller makes afterwards shows in them; one stands for its element and none for
// nil. The element copy is an array of the list's size of its own.
TEST_F(HandedArrayTest, KeptInModuleVariables) {
  struct Case {
    std::vector<int32_t> values;
    const char* shown;
  };
  const Case cases[] = {
      {{4, 5, 6}, "3 (4,5,6) (4,5,6) (4,5,6) 3 (4,5,6)\n3 (9,5,6) (9,5,6) (9,5,6) 3 (4,5,6)\n"},
      {{7}, "1 7 7 (7,0,0) 1 (7)\n1 7 7 (7,0,0) 1 (7)\n"},
      {{}, "0 NULL NULL (null) 0 ()\n0 NULL NULL (null) 0 ()\n"},
  };
  for (int path = 0; path < kPaths; ++path)
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "path " << path << ", " << c.values.size() << " elements");
      SetUp();
      SetPath(path);
      Compile(kKeeper);
      ASSERT_EQ(Output(), "");
      ASSERT_TRUE(Hand("Keep", c.values));
      ASSERT_TRUE(Call("Show"));
      if (list->Count()) list->GetElement(0)->SetInt(9);
      ASSERT_TRUE(Call("Show"));
      EXPECT_EQ(Output(), c.shown);
    }
}

}  // namespace
}  // namespace CSS::testing
