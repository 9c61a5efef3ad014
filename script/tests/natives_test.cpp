// The native adapters: argument conversion, zero values for missing arguments,
// mismatch reports, object class checks and result values.
#include <string>

#include "script/run/named.h"
#include "script/run/natives.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"
#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

// What the last bound function received, as text.
std::string g_Seen;

void TakeInt(int v) { g_Seen = "int " + std::to_string(v); }
void TakeFloat(float v) { g_Seen = "float " + std::to_string(v); }
void TakeBool(bool v) { g_Seen = v ? "bool true" : "bool false"; }
void TakeTextInt(const char* t, int v) { g_Seen = std::string(t ? t : "(null)") + " " + std::to_string(v); }
void TakeThread(Thread* t) { g_Seen = t ? "thread" : "null"; }
void TakeModule(const BinCode* m) { g_Seen = m ? "module" : "null"; }
const char* GiveNull() { return nullptr; }
BinCode* GiveNoModule(const char*) { return nullptr; }
float Root(float v) { return v * 2; }
Var GiveList(const char* text) {
  Var list;
  auto* array = new VarArray;
  list.SetExtension(array);
  array->Append(MakeBoolVar(true));
  array->Append(VarString::Make(text));
  return list;
}

class NativesTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    Context& c = GetContext();
    RegisterFunction(c, "TakeInt", &TakeInt);
    RegisterFunction(c, "TakeFloat", &TakeFloat);
    RegisterFunction(c, "TakeBool", &TakeBool);
    RegisterFunction(c, "TakeTextInt", &TakeTextInt);
    RegisterFunction(c, "TakeThread", &TakeThread);
    RegisterFunction(c, "TakeModule", &TakeModule);
    RegisterFunction(c, "GiveNull", &GiveNull);
    RegisterFunction(c, "GiveNoModule", &GiveNoModule);
    RegisterFunction(c, "Twice", &Root);
    RegisterFunction(c, "GiveList", &GiveList);
    g_Seen.clear();
  }
};

struct AdapterCase {
  const char* name;
  const char* call;      // one statement
  const char* seen;      // what the native received
  const char* reported;  // the output it caused ("" for none)
};

class AdapterTest : public NativesTest, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(AdapterTest, ConvertsOrReportsAndStillCalls) {
  const AdapterCase& c = GetParam();
  CompileOutput().clear();
  Compile(c.call, "n.cis");
  EXPECT_EQ(g_Seen, c.seen);
  EXPECT_EQ(Output(), c.reported);
}

const AdapterCase kAdapterCases[] = {
    {"IntFromFloat", "TakeInt(2.9);", "int 2", ""},
    {"IntFromNegativeFloat", "TakeInt(-2.9);", "int -2", ""},
    {"IntFromLeadingNumber", "TakeInt(\"12abc\");", "int 12", ""},
    {"IntFromBool", "TakeInt(true);", "int 1", ""},
    {"IntMissing", "TakeInt();", "int 0", ""},
    {"FloatFromTrue", "TakeFloat(true);", "float 1.000000", ""},
    {"FloatFromString", "TakeFloat(\"2\");", "float 0.000000",
     "n.cis(1) : invalid parameter 1: found string / expected float\n"},
    {"FloatFromNil", "TakeFloat(NULL);", "float 0.000000",
     "n.cis(1) : invalid parameter 1: found nil / expected float\n"},
    {"BoolFromEmptyString", "TakeBool(\"\");", "bool false", ""},
    {"BoolMissing", "TakeBool();", "bool false", ""},
    {"TooFewArguments", "TakeTextInt();", "(null) 0", ""},
    {"ExtraArgumentsIgnored", "TakeTextInt(\"a\", 1, 2, 3);", "a 1", ""},
    {"TextFromInt", "TakeTextInt(5, 1);", "(null) 1",
     "n.cis(1) : invalid parameter 1: found int / expected string\n"},
    {"ReportsLastParameterFirst", "TakeTextInt(5, NULL);", "(null) 0",
     "n.cis(1) : invalid parameter 2: found nil / expected int\n"
     "n.cis(1) : invalid parameter 1: found int / expected string\n"},
    {"ObjectOfWrongClass", "TakeThread(ModuleGet(\"n\"));", "null", ""},
    {"ObjectFromInt", "TakeThread(5);", "null",
     "n.cis(1) : invalid parameter 1: found int / expected VarExtension*\n"},
    {"ObjectMissing", "TakeThread();", "null",
     "n.cis(1) : invalid parameter 1: found (null) / expected VarExtension*\n"},
    {"ObjectOfRightClass", "TakeThread(ThreadGetThis());", "thread", ""},
    {"ConstObject", "TakeModule(ModuleGet(\"n\"));", "module", ""},
};

INSTANTIATE_TEST_SUITE_P(Signatures, AdapterTest, ::testing::ValuesIn(kAdapterCases),
                         [](const ::testing::TestParamInfo<AdapterCase>& info) { return info.param.name; });

TEST_F(NativesTest, ResultsBecomeScriptValues) {
  Compile(
      "Debugout(TypeName(GiveNull()), \"[\", GiveNull(), \"]\", IsNil(GiveNoModule(\"x\")), \" \", "
      "Twice(1.5));",
      "n.cis");
  EXPECT_EQ(Output(), "string[]1 3.000000\n");
  CompileOutput().clear();
  Compile(
      "auto l = GiveList(\"two\");\nauto m = GiveList(5);\n"
      "Debugout(TypeName(l), \" \", GetSize(l), \" \", l[1], \" \", strlen(m[1]));",
      "l.cis");
  EXPECT_EQ(Output(), "l.cis(2) : invalid parameter 1: found int / expected string\narray 2 two 0\n");
}

TEST_F(NativesTest, SqrtOfNilReportsAndReturnsZero) {
  Compile("Debugout(sqrt(NULL));", "n.cis");
  EXPECT_EQ(Output(), "n.cis(1) : invalid parameter 1: found nil / expected float\n0.000000\n");
}

TEST_F(NativesTest, LaterBindingOfANameWins) {
  RegisterFunction(
      GetContext(), "TakeInt", +[](int v) { g_Seen = "second " + std::to_string(v); });
  Compile("TakeInt(4);", "n.cis");
  EXPECT_EQ(g_Seen, "second 4");
}

}  // namespace
}  // namespace CSS::testing
